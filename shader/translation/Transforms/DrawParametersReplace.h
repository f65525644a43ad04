#pragma once
// Marks DrawParameters in the used features when an operation reads the draw parameters the
// host places in constant buffer 0 (words 400 to 402). Vertex stage only.
#include "shader/translator/FeatureFlags.h"
#include "shader/translator/IntermediateRepresentation/INode.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/ShaderStage.h"
#include "shader/translator/Translation/TransformContext.h"
#include "shader/translator/Translation/TranslationOptions.h"

namespace Vesmorn::Graphics::Shader {
class IGpuAccessor;
}

namespace Vesmorn::Graphics::Shader::Translation::Transforms {

struct DrawParametersReplace {
    static bool IsEnabled(IGpuAccessor& gpuAccessor, ShaderStage stage, TargetLanguage targetLanguage,
                          FeatureFlags usedFeatures);
    // Rewrites at most the operation of node (new operations go before it); returns the node
    // after which the walk continues.
    static IntermediateRepresentation::INode* RunPass(TransformContext& context,
                                                      IntermediateRepresentation::INode* node);
    // False for operations RunPass returns untouched, without any other effect.
    static bool MayRewrite(const IntermediateRepresentation::Operation&) { return true; }
};

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
