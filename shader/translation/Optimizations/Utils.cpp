/*
 * Answers questions about IR nodes: whether one loads an input, whether sources agree, and which
 * source of a phi counts in a given block. The phi walk goes deepest: FindLastOperation asks
 * BlockConditionsMatch about the incoming edges, which finds the two branches with
 * FindBranchSource and compares their conditions through IsSameCondition, down to single operands.
 * These functions read the graph without changing it; DeleteNode is the exception.
 */
#include "shader/translation/Optimizations/Utils.h"

#include "shader/translator/IntermediateRepresentation/PhiNode.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::Utils {

using IR::Instruction;
using IR::OperandType;

namespace {

bool IsSameOperand(const IR::Operand* x, const IR::Operand* y) {
    if (x == nullptr || y == nullptr) {
        return x == y;
    }
    if (x->Type != y->Type || x->Value != y->Value) {
        return false;
    }
    // Equal constants and constant-buffer words can be separate operand objects, so type and value
    // decide for them. For other types an equal Value does not prove the same variable, and only
    // identity counts.
    return x == y || x->Type == OperandType::Constant || x->Type == OperandType::ConstantBuffer;
}

bool IsConstant(const IR::Operand* operand, int value) {
    return operand != nullptr && operand->Type == OperandType::Constant && operand->Value == value;
}

}  // namespace

bool IsInputLoad(const IR::INode* node) {
    const IR::Operation* operation = IR::As<IR::Operation>(node);
    return operation != nullptr && operation->Instruction == Instruction::Load &&
           operation->StorageKind == IR::StorageKind::Input;
}

bool IsInputLoad(const IR::INode* node, IR::IoVariable variable, int component) {
    if (!IsInputLoad(node)) {
        return false;
    }
    const IR::Operation* operation = static_cast<const IR::Operation*>(node);
    return operation->SourcesCount() == 2 && IsConstant(operation->GetSource(0), static_cast<int>(variable)) &&
           IsConstant(operation->GetSource(1), component);
}

bool AreAllSourcesEqual(const IR::INode* a, const IR::INode* b) {
    const int count = a->SourcesCount();
    if (count != b->SourcesCount()) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (!IsSameOperand(a->GetSource(i), b->GetSource(i))) {
            return false;
        }
    }
    return true;
}

bool AreAllSourcesTheSameOperand(const IR::INode* node) {
    const int count = node->SourcesCount();
    if (count < 2) {
        return true;
    }
    const IR::Operand* first = node->GetSource(0);
    for (int i = 1; i < count; ++i) {
        if (!IsSameOperand(first, node->GetSource(i))) {
            return false;
        }
    }
    return true;
}

IR::Operation* FindBranchSource(const IR::BasicBlock* block) {
    for (IR::BasicBlock* predecessor : block->Predecessors) {
        if (predecessor->Operations.Empty()) {
            continue;
        }
        IR::Operation* last = IR::As<IR::Operation>(predecessor->GetLastOp());
        if (last != nullptr &&
            (last->Instruction == Instruction::BranchIfFalse || last->Instruction == Instruction::BranchIfTrue) &&
            predecessor->Next == block) {
            return last;
        }
    }
    return nullptr;
}

bool IsSameCondition(const IR::Operand* x, const IR::Operand* y) {
    if (x == y) {
        return true;
    }
    const IR::Operation* xOp = x != nullptr ? IR::As<IR::Operation>(x->Assigner) : nullptr;
    const IR::Operation* yOp = y != nullptr ? IR::As<IR::Operation>(y->Assigner) : nullptr;
    return xOp != nullptr && yOp != nullptr && xOp->Instruction == yOp->Instruction && AreAllSourcesEqual(xOp, yOp);
}

bool BlockConditionsMatch(const IR::BasicBlock* current, const IR::BasicBlock* query) {
    const IR::Operation* currentBranch = FindBranchSource(current);
    const IR::Operation* queryBranch = FindBranchSource(query);
    // The instruction must agree as well, since falling through BranchIfTrue and BranchIfFalse on
    // one condition means opposite outcomes.
    if (currentBranch == nullptr || queryBranch == nullptr || currentBranch->Instruction != queryBranch->Instruction ||
        currentBranch->SourcesCount() == 0 || queryBranch->SourcesCount() == 0) {
        return false;
    }
    return IsSameCondition(currentBranch->GetSource(0), queryBranch->GetSource(0));
}

IR::Operand* FindLastOperation(IR::Operand* source, const IR::BasicBlock* block, bool recurse) {
    const IR::PhiNode* phi = source != nullptr ? IR::As<IR::PhiNode>(source->Assigner) : nullptr;
    if (phi == nullptr) {
        return source;
    }
    const int count = phi->SourcesCount();
    int undefinedCount = 0;
    // A matching edge wins at once, searching from the last source down; undefined sources are
    // only tallied for the fallback below. The nested call passes recurse as false, which stops
    // phis that feed each other from recursing without end.
    for (int i = count - 1; i >= 0; --i) {
        IR::Operand* operand = phi->GetSource(i);
        if (BlockConditionsMatch(block, phi->GetBlock(i))) {
            return operand;
        }
        if (recurse && IR::Is<IR::PhiNode>(operand->Assigner)) {
            IR::Operand* last = FindLastOperation(operand, block, false);
            if (last != operand) {
                return last;
            }
        } else if (operand->Type == OperandType::Undefined) {
            ++undefinedCount;
        }
    }
    // With three sources of which two are undefined, the third is taken although no condition
    // matched. A single defined source passes the test too, as its undefined count 0 equals 1 - 1.
    if (count > 0 && undefinedCount == count - 1) {
        for (int i = count - 1; i >= 0; --i) {
            if (phi->GetSource(i)->Type != OperandType::Undefined) {
                return phi->GetSource(i);
            }
        }
    }
    return source;
}

// Operands needed later must be read before the call. A node in no list is accepted and only loses
// its operands.
void DeleteNode(IR::INode* node, IR::Operation* operation) {
    if (IR::NodeList* list = node->List()) {
        list->Remove(node);
    }
    for (int i = 0; i < operation->SourcesCount(); ++i) {
        operation->SetSource(i, nullptr);
    }
    operation->SetDest(nullptr);
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::Utils
