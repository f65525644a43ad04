/*
 * Walks the node list of a block and replaces double-precision operations in place. The pack and
 * unpack of a double become Call operations on helper functions whose ids come from a callback,
 * and the rest is left to the operation's own TurnDoubleIntoFloat. RunPass drives the walk, while
 * InsertSoftFloat64 hands back the node that now stands where the old one was.
 */
#include "shader/translation/Optimizations/DoubleToFloat.h"

#include "shader/translation/Optimizations/Utils.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::DoubleToFloat {

namespace {

using IR::Instruction;

// The call is linked in first because node marks the insertion point and is gone after DeleteNode.
IR::INode* ReplaceWithCall(IR::INode* node, IR::Operation* operation, IR::Operation* call) {
    IR::NodeList* list = node->List();
    list->AddBefore(node, call);
    Utils::DeleteNode(node, operation);
    return call;
}

}  // namespace

void RunPass(IR::IrArena& arena, const HelperFunctionIds& helperFunctionIds, IR::BasicBlock* block) {
    for (IR::INode* node = block->Operations.First(); node != nullptr;) {
        if (IR::Is<IR::Operation>(node)) {
            // The walk must go on from the returned node, since the one passed in may have been
            // deleted.
            node = InsertSoftFloat64(arena, helperFunctionIds, node);
        }
        node = node->ListNext();
    }
}

IR::INode* InsertSoftFloat64(IR::IrArena& arena, const HelperFunctionIds& helperFunctionIds, IR::INode* node) {
    IR::Operation* operation = static_cast<IR::Operation*>(node);
    if (operation->Instruction == Instruction::PackDouble2x32) {
        const int function = helperFunctionIds(HelperFunctionName::ConvertDoubleToFloat);
        IR::Operand* dest = operation->Dest();
        IR::Operand* low = operation->GetSource(0);
        IR::Operand* high = operation->GetSource(1);
        // dest leaves the old operation before the call takes it, so the two never share a result.
        operation->SetDest(nullptr);
        IR::Operand* id = IR::OperandHelper::Const(arena, function);
        IR::Operation* call = IR::Operation::New(arena, Instruction::Call, 0, {dest}, {id, low, high});
        return ReplaceWithCall(node, operation, call);
    }
    if (operation->Instruction == Instruction::UnpackDouble2x32) {
        const int function = helperFunctionIds(HelperFunctionName::ConvertFloatToDouble);
        IR::Operand* dest = operation->Dest();
        IR::Operand* value = operation->GetSource(0);
        // Index tells which word the unpack produces. With Index 0, dest takes the low word and a
        // fresh local the high one; with Index 1 it is the reverse. The helper needs both output
        // arguments either way.
        IR::Operand* low = operation->Index == 0 ? dest : IR::OperandHelper::Local(arena);
        IR::Operand* high = operation->Index == 1 ? dest : IR::OperandHelper::Local(arena);
        operation->SetDest(nullptr);
        IR::Operand* id = IR::OperandHelper::Const(arena, function);
        // The outputs are passed as sources and the call has no destination, so their Assigner is
        // set by hand.
        IR::Operation* call = IR::Operation::New(arena, Instruction::Call, 0, {}, {id, value, low, high});
        // The helper writes both words through its output arguments.
        low->Assigner = call;
        high->Assigner = call;
        return ReplaceWithCall(node, operation, call);
    }
    operation->TurnDoubleIntoFloat();
    return node;
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::DoubleToFloat
