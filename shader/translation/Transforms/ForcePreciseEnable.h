#pragma once
// On reduced-precision hosts, keeps the additive term of 1.0 / (x + c) free of contraction,
// so that the reciprocal of a near-zero sum keeps its sign. Fragment stage only.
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

struct ForcePreciseEnable {
    static bool IsEnabled(IGpuAccessor& gpuAccessor, ShaderStage stage, TargetLanguage targetLanguage,
                          FeatureFlags usedFeatures);
    // Rewrites at most the operation of node (new operations go before it); returns the node
    // after which the walk continues.
    static IntermediateRepresentation::INode* RunPass(TransformContext& context,
                                                      IntermediateRepresentation::INode* node);
    // False for operations RunPass returns untouched, without any other effect.
    static bool MayRewrite(const IntermediateRepresentation::Operation& operation) {
        return operation.Instruction ==
               (IntermediateRepresentation::Instruction::Divide | IntermediateRepresentation::Instruction::FP32);
    }
};

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
