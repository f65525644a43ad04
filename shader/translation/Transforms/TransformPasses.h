#pragma once
// The transform passes run over each translated function after the optimizer.
#include <cstdint>

#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/Translation/TransformContext.h"

namespace Vesmorn::Graphics::Shader::Translation::Transforms::TransformPasses {

// Runs every enabled pass, in their fixed order, over every operation of the function's blocks
// (operations a pass inserts are seen by the later passes). A pass's enabling rule is evaluated
// once, with the used features the earlier passes left.
// Blocks that context.TransformCandidates (when it has one entry per block) shows without a node
// a pass may rewrite are not walked for that pass; the entries are used up.
void RunPass(TransformContext& context);

// Bits of the passes that may rewrite operation, for TransformContext::TransformCandidates.
std::uint16_t CandidatesOf(const IntermediateRepresentation::Operation& operation);

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms::TransformPasses
