#pragma once
// Signed shared-memory atomic maximum and minimum become calls of compare-and-swap helpers
// (targets other than SPIR-V only).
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

struct SharedAtomicSignedCas {
    static bool IsEnabled(IGpuAccessor& gpuAccessor, ShaderStage stage, TargetLanguage targetLanguage,
                          FeatureFlags usedFeatures);
    // Rewrites at most the operation of node (new operations go before it); returns the node
    // after which the walk continues.
    static IntermediateRepresentation::INode* RunPass(TransformContext& context,
                                                      IntermediateRepresentation::INode* node);
    // False for operations RunPass returns untouched, without any other effect.
    static bool MayRewrite(const IntermediateRepresentation::Operation& operation) {
        // The instruction sits in the node's first cache line, the storage kind may not.
        return (operation.Instruction == IntermediateRepresentation::Instruction::AtomicMaxS32 ||
                operation.Instruction == IntermediateRepresentation::Instruction::AtomicMinS32) &&
               operation.StorageKind == IntermediateRepresentation::StorageKind::SharedMemory;
    }
};

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
