#pragma once
// 8- and 16-bit shared-memory stores of compute shaders become calls of the compare-and-swap
// store helper of their memory.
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

struct SharedStoreSmallIntCas {
    static bool IsEnabled(IGpuAccessor& gpuAccessor, ShaderStage stage, TargetLanguage targetLanguage,
                          FeatureFlags usedFeatures);
    // Rewrites at most the operation of node (new operations go before it); returns the node
    // after which the walk continues.
    static IntermediateRepresentation::INode* RunPass(TransformContext& context,
                                                      IntermediateRepresentation::INode* node);
    // False for operations RunPass returns untouched, without any other effect.
    static bool MayRewrite(const IntermediateRepresentation::Operation& operation) {
        return operation.Instruction == IntermediateRepresentation::Instruction::Store &&
               (operation.StorageKind == IntermediateRepresentation::StorageKind::SharedMemory8 ||
                operation.StorageKind == IntermediateRepresentation::StorageKind::SharedMemory16);
    }
};

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
