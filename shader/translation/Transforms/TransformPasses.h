#pragma once
// The transform passes run over each translated function after the optimizer.
#include "shader/translator/Translation/TransformContext.h"

namespace Vesmorn::Graphics::Shader::Translation::Transforms::TransformPasses {

// Runs every enabled pass, in their fixed order, over every operation of the function's blocks
// (operations a pass inserts are seen by the later passes). A pass's enabling rule is evaluated
// once, with the used features the earlier passes left.
void RunPass(TransformContext& context);

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms::TransformPasses
