#pragma once
// A constant-buffer load with a run-time vector component becomes a load of each component and
// a chain of selects, for hosts that cannot index vectors dynamically (never enabled here).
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

struct VectorComponentSelect {
    static bool IsEnabled(IGpuAccessor& gpuAccessor, ShaderStage stage, TargetLanguage targetLanguage,
                          FeatureFlags usedFeatures);
    // Rewrites at most the operation of node (new operations go before it); returns the node
    // after which the walk continues.
    static IntermediateRepresentation::INode* RunPass(TransformContext& context,
                                                      IntermediateRepresentation::INode* node);
    // False for operations RunPass returns untouched, without any other effect.
    static bool MayRewrite(const IntermediateRepresentation::Operation& operation) {
        return operation.Instruction == IntermediateRepresentation::Instruction::Load &&
               operation.StorageKind == IntermediateRepresentation::StorageKind::ConstantBuffer;
    }
};

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
