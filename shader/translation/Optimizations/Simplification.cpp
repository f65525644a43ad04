#include "shader/translation/Optimizations/Simplification.h"

#include "shader/translator/IntermediateRepresentation/OperandHelper.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::Simplification {

namespace {

using IR::Instruction;

bool IsConstEqual(const IR::Operand* operand, int comparand) {
    return operand->Type == IR::OperandType::Constant && operand->Value == comparand;
}

// x op identity = x, identity op y = y.
void TryEliminateBinaryOpCommutative(IR::Operation* operation, int comparand) {
    IR::Operand* x = operation->GetSource(0);
    IR::Operand* y = operation->GetSource(1);
    if (IsConstEqual(x, comparand)) {
        operation->TurnInto(Instruction::Copy, y);
    } else if (IsConstEqual(y, comparand)) {
        operation->TurnInto(Instruction::Copy, x);
    }
}

// x op identity = x.
void TryEliminateBinaryOpRight(IR::Operation* operation, int comparand) {
    if (IsConstEqual(operation->GetSource(1), comparand)) {
        operation->TurnInto(Instruction::Copy, operation->GetSource(0));
    }
}

void TryEliminateBitwiseAnd(IR::IrArena& arena, IR::Operation* operation) {
    IR::Operand* x = operation->GetSource(0);
    IR::Operand* y = operation->GetSource(1);
    if (IsConstEqual(x, -1)) {
        operation->TurnInto(Instruction::Copy, y);
    } else if (IsConstEqual(y, -1)) {
        operation->TurnInto(Instruction::Copy, x);
    } else if (IsConstEqual(x, 0) || IsConstEqual(y, 0)) {
        IR::Operand* zero = IR::OperandHelper::Const(arena, 0);
        operation->TurnInto(Instruction::Copy, zero);
    }
}

void TryEliminateBitwiseOr(IR::IrArena& arena, IR::Operation* operation) {
    IR::Operand* x = operation->GetSource(0);
    IR::Operand* y = operation->GetSource(1);
    if (IsConstEqual(x, 0)) {
        operation->TurnInto(Instruction::Copy, y);
    } else if (IsConstEqual(y, 0)) {
        operation->TurnInto(Instruction::Copy, x);
    } else if (IsConstEqual(x, -1) || IsConstEqual(y, -1)) {
        IR::Operand* allOnes = IR::OperandHelper::Const(arena, -1);
        operation->TurnInto(Instruction::Copy, allOnes);
    }
}

// x2 = x ^ y; y2 = x2 ^ y; x3 = x2 ^ y2  ->  x3 = y, y2 = x (x2 read by nothing else).
bool TryEliminateXorSwap(IR::Operation* operation) {
    IR::Operand* x2 = operation->GetSource(0);
    IR::Operand* y2 = operation->GetSource(1);
    IR::Operation* xOp = IR::As<IR::Operation>(x2->Assigner);
    IR::Operation* yOp = IR::As<IR::Operation>(y2->Assigner);
    if (xOp == nullptr || yOp == nullptr || xOp == yOp || xOp->Instruction != Instruction::BitwiseExclusiveOr ||
        yOp->Instruction != Instruction::BitwiseExclusiveOr || xOp->SourcesCount() != 2 ||
        yOp->SourcesCount() != 2) {
        return false;
    }
    if (yOp->GetSource(0) != x2 || yOp->GetSource(1) != xOp->GetSource(1)) {
        return false;
    }
    if (x2->Uses.Count() != 2 || !x2->Uses.Contains(yOp) || !x2->Uses.Contains(operation)) {
        return false;
    }
    IR::Operand* x = xOp->GetSource(0);
    IR::Operand* y = xOp->GetSource(1);
    xOp->TurnInto(Instruction::Copy, y);
    yOp->TurnInto(Instruction::Copy, x);
    operation->TurnInto(Instruction::Copy, x2);
    return true;
}

// (comparison != 0) is the comparison itself: comparisons already give -1 or 0.
void TryEliminateCompareNotEqual(IR::Operation* operation) {
    IR::Operand* l = operation->GetSource(0);
    IR::Operand* r = operation->GetSource(1);
    if (l->Type == IR::OperandType::Constant) {
        IR::Operand* swapped = l;
        l = r;
        r = swapped;
    }
    if (!IsConstEqual(r, 0)) {
        return;
    }
    const IR::Operation* assigner = IR::As<IR::Operation>(l->Assigner);
    if (assigner != nullptr && IR::InstructionExtensions::IsComparison(assigner->Instruction)) {
        operation->TurnInto(Instruction::Copy, l);
    }
}

void TryEliminateConditionalSelect(IR::Operation* operation) {
    IR::Operand* condition = operation->GetSource(0);
    if (condition->Type != IR::OperandType::Constant) {
        return;
    }
    IR::Operand* chosen = condition->Value != 0 ? operation->GetSource(1) : operation->GetSource(2);
    operation->TurnInto(Instruction::Copy, chosen);
}

}  // namespace

void RunPass(IR::IrArena& arena, IR::Operation* operation) {
    switch (operation->Instruction) {
        case Instruction::Add: TryEliminateBinaryOpCommutative(operation, 0); break;
        case Instruction::BitwiseAnd: TryEliminateBitwiseAnd(arena, operation); break;
        case Instruction::BitwiseExclusiveOr:
            if (!TryEliminateXorSwap(operation)) {
                TryEliminateBinaryOpCommutative(operation, 0);
            }
            break;
        case Instruction::BitwiseOr: TryEliminateBitwiseOr(arena, operation); break;
        case Instruction::CompareNotEqual: TryEliminateCompareNotEqual(operation); break;
        case Instruction::ConditionalSelect: TryEliminateConditionalSelect(operation); break;
        case Instruction::Divide: TryEliminateBinaryOpRight(operation, 1); break;
        case Instruction::Multiply: TryEliminateBinaryOpCommutative(operation, 1); break;
        case Instruction::ShiftLeft:
        case Instruction::ShiftRightS32:
        case Instruction::ShiftRightU32:
        case Instruction::Subtract: TryEliminateBinaryOpRight(operation, 0); break;
        default: break;
    }
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::Simplification
