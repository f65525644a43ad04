/*
 * Lowers narrow shared-memory stores in compute shaders to helper calls. The storage kind picks
 * the 8- or 16-bit helper and the constant memory id picks the function for that memory, after
 * which ReplaceWithCall swaps the store for the call.
 */
#include "shader/translation/Transforms/SharedStoreSmallIntCas.h"

#include "shader/translation/Transforms/HelperCall.h"

namespace Vesmorn::Graphics::Shader::Translation::Transforms {

namespace IR = IntermediateRepresentation;

bool SharedStoreSmallIntCas::IsEnabled(IGpuAccessor&, ShaderStage stage, TargetLanguage, FeatureFlags usedFeatures) {
    return stage == ShaderStage::Compute && HasFlag(usedFeatures, FeatureFlags::SharedMemory);
}

IR::INode* SharedStoreSmallIntCas::RunPass(TransformContext& context, IR::INode* node) {
    IR::Operation* operation = static_cast<IR::Operation*>(node);
    if (operation->Instruction != IR::Instruction::Store || operation->SourcesCount() != 3) {
        return node;
    }
    HelperFunctionName name;
    if (operation->StorageKind == IR::StorageKind::SharedMemory8) {
        name = HelperFunctionName::SharedStore8;
    } else if (operation->StorageKind == IR::StorageKind::SharedMemory16) {
        name = HelperFunctionName::SharedStore16;
    } else {
        return node;
    }
    // A memory id known only at run time cannot select a function, so such a store stays as it is.
    IR::Operand* memoryId = operation->GetSource(0);
    if (memoryId->Type != IR::OperandType::Constant) {
        return node;
    }
    const int function = Helpers(context).GetOrCreateFunctionId(name, memoryId->Value);
    // A store yields no value, hence the null destination; only sources 1 and 2 are passed.
    return ReplaceWithCall(context, node, function, nullptr, {operation->GetSource(1), operation->GetSource(2)});
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
