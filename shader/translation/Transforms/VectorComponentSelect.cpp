/*
 * Each suitable constant-buffer load is expanded into constant-index loads, compares and selects
 * placed ahead of it, and the load itself then becomes a copy of the chosen value. RunPass checks
 * the shape of the operation before it inserts anything, so an unsuitable load comes back
 * unchanged. IsEnabled returns false, so the loop that drives the passes leaves before it calls
 * RunPass.
 */
#include "shader/translation/Transforms/VectorComponentSelect.h"

#include <vector>

#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/ResourceManager.h"

namespace Vesmorn::Graphics::Shader::Translation::Transforms {

namespace IR = IntermediateRepresentation;
using IR::Instruction;

namespace {

int ElementCount(AggregateType type) {
    // Bits 8-9 hold the count minus one. The array bit 0x400 lies outside the mask, so 0x700 gives
    // 4 just as 0x300 does.
    switch (static_cast<int>(type) & static_cast<int>(AggregateType::ElementCountMask)) {
    case 0x100: return 2;
    case 0x200: return 3;
    case 0x300: return 4;
    default: return 1;
    }
}

IR::Operand* Insert(IR::INode* node, IR::Operation* operation) {
    node->List()->AddBefore(node, operation);
    return operation->Dest();
}

}  // namespace

bool VectorComponentSelect::IsEnabled(IGpuAccessor&, ShaderStage, TargetLanguage, FeatureFlags) {
    // Every host this translator serves indexes vectors dynamically.
    return false;
}

IR::INode* VectorComponentSelect::RunPass(TransformContext& context, IR::INode* node) {
    IR::Operation* operation = static_cast<IR::Operation*>(node);
    const int count = operation->SourcesCount();
    if (operation->Instruction != Instruction::Load || operation->StorageKind != IR::StorageKind::ConstantBuffer ||
        count < 3) {
        return node;
    }
    IR::Operand* binding = operation->GetSource(0);
    IR::Operand* field = operation->GetSource(1);
    IR::Operand* elementIndex = operation->GetSource(count - 1);
    // With a constant element index there is nothing to select. The binding and field must be
    // constants because the field's type is looked up here, at translation time.
    if (binding->Type != IR::OperandType::Constant || field->Type != IR::OperandType::Constant ||
        elementIndex->Type == IR::OperandType::Constant) {
        return node;
    }
    const auto* definition = context.ResourceManager.Properties().ConstantBuffers.Find(binding->Value);
    if (definition == nullptr || field->Value < 0 ||
        static_cast<std::size_t>(field->Value) >= definition->Type.Fields.size()) {
        return node;
    }
    const int elements = ElementCount(definition->Type.Fields[static_cast<std::size_t>(field->Value)].Type);
    if (elements == 1) {
        return node;
    }
    IR::IrArena& arena = context.Arena;
    IR::Operand* result = nullptr;
    for (int i = 0; i < elements; ++i) {
        // Copying all the sources keeps any index between the field and the element; only the last
        // one is replaced.
        std::vector<IR::Operand*> sources(operation->Sources().begin(), operation->Sources().end());
        sources.back() = IR::OperandHelper::Const(arena, i);
        IR::Operand* value = IR::OperandHelper::Local(arena);
        Insert(node, IR::Operation::New(arena, Instruction::Load, IR::StorageKind::ConstantBuffer, value, sources));
        // Component 0 starts the chain without a compare, so an index that matches no component
        // yields component 0.
        if (i == 0) {
            result = value;
            continue;
        }
        IR::Operand* index = IR::OperandHelper::Const(arena, i);
        IR::Operand* isElement = IR::OperandHelper::Local(arena);
        Insert(node, IR::Operation::New(arena, Instruction::CompareEqual, isElement, {elementIndex, index}));
        // With three elements and index 2, the first select keeps component 0 and the second takes
        // component 2.
        IR::Operand* selected = IR::OperandHelper::Local(arena);
        Insert(node, IR::Operation::New(arena, Instruction::ConditionalSelect, selected, {isElement, value, result}));
        result = selected;
    }
    operation->TurnInto(Instruction::Copy, result);
    return node;
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
