/*
 * Lowers signed maximum and minimum atomics on shared memory to helper calls. RunPass checks the
 * shape of the operation, picks the helper by instruction, gets its function id for the memory in
 * question and lets ReplaceWithCall swap the node; an operation that fails a check comes back
 * unchanged.
 */
#include "shader/translation/Transforms/SharedAtomicSignedCas.h"

#include "shader/translation/Transforms/HelperCall.h"

namespace Vesmorn::Graphics::Shader::Translation::Transforms {

namespace IR = IntermediateRepresentation;

bool SharedAtomicSignedCas::IsEnabled(IGpuAccessor&, ShaderStage stage, TargetLanguage targetLanguage,
                                      FeatureFlags usedFeatures) {
    return targetLanguage != TargetLanguage::Spirv && stage == ShaderStage::Compute &&
           HasFlag(usedFeatures, FeatureFlags::SharedMemory);
}

IR::INode* SharedAtomicSignedCas::RunPass(TransformContext& context, IR::INode* node) {
    IR::Operation* operation = static_cast<IR::Operation*>(node);
    if (operation->StorageKind != IR::StorageKind::SharedMemory || operation->SourcesCount() != 3) {
        return node;
    }
    HelperFunctionName name;
    if (operation->Instruction == IR::Instruction::AtomicMaxS32) {
        name = HelperFunctionName::SharedAtomicMaxS32;
    } else if (operation->Instruction == IR::Instruction::AtomicMinS32) {
        name = HelperFunctionName::SharedAtomicMinS32;
    } else {
        return node;
    }
    // The memory id selects the function while translating, so it has to be a constant, and it is
    // not passed on as a call argument.
    IR::Operand* memoryId = operation->GetSource(0);
    if (memoryId->Type != IR::OperandType::Constant) {
        return node;
    }
    const int function = Helpers(context).GetOrCreateFunctionId(name, memoryId->Value);
    // Sources 1 and 2 become the arguments and the old destination receives the call's result.
    return ReplaceWithCall(context, node, function, operation->Dest(),
                           {operation->GetSource(1), operation->GetSource(2)});
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
