#pragma once
// Shuffles become calls of the shuffle helpers, which apply the guest's clamp and segment
// rules; the valid flag is the helper's output argument.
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

struct ShufflePass {
    static bool IsEnabled(IGpuAccessor& gpuAccessor, ShaderStage stage, TargetLanguage targetLanguage,
                          FeatureFlags usedFeatures);
    // Rewrites at most the operation of node (new operations go before it); returns the node
    // after which the walk continues.
    static IntermediateRepresentation::INode* RunPass(TransformContext& context,
                                                      IntermediateRepresentation::INode* node);
    // False for operations RunPass returns untouched, without any other effect.
    static bool MayRewrite(const IntermediateRepresentation::Operation& operation) {
        switch (operation.Instruction) {
        case IntermediateRepresentation::Instruction::Shuffle:
        case IntermediateRepresentation::Instruction::ShuffleDown:
        case IntermediateRepresentation::Instruction::ShuffleUp:
        case IntermediateRepresentation::Instruction::ShuffleXor: return true;
        default: return false;
        }
    }
};

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
