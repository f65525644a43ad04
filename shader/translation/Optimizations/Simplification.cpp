/*
 * Replaces integer operations whose result is already known to equal a source or a constant with a
 * Copy of it. RunPass picks one helper by instruction; the helper checks its operands and either
 * rewrites the operation in place or leaves it alone. No node is removed or relinked here: the
 * copies are left for the optimiser's copy propagation, which runs right after this pass on the
 * same operation. Rewrites go through the DirtyBlocks tracker when the caller has one.
 */
#include "shader/translation/Optimizations/Simplification.h"

#include "shader/translation/Optimizations/DirtyBlocks.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::Simplification {

namespace {

using IR::Instruction;

// TurnInto replaces the operation's sources, so callers fetch the operands they still need
// beforehand.
void Rewrite(IR::Operation* operation, Instruction inst, IR::Operand* source, DirtyBlocks* dirty) {
    if (dirty != nullptr) {
        dirty->TurnInto(operation, inst, source);
    } else {
        operation->TurnInto(inst, source);
    }
}

bool IsConstEqual(const IR::Operand* operand, int comparand) {
    return operand->Type == IR::OperandType::Constant && operand->Value == comparand;
}

// x op identity = x, identity op y = y.
void TryEliminateBinaryOpCommutative(IR::Operation* operation, int comparand, DirtyBlocks* dirty) {
    IR::Operand* x = operation->GetSource(0);
    IR::Operand* y = operation->GetSource(1);
    // If both operands equal the identity, the first test wins and copies the other one, which has
    // the same value.
    if (IsConstEqual(x, comparand)) {
        Rewrite(operation, Instruction::Copy, y, dirty);
    } else if (IsConstEqual(y, comparand)) {
        Rewrite(operation, Instruction::Copy, x, dirty);
    }
}

// x op identity = x.
void TryEliminateBinaryOpRight(IR::Operation* operation, int comparand, DirtyBlocks* dirty) {
    // The left operand is not tested, because 0 - x, 0 << x and 1 / x are not x.
    if (IsConstEqual(operation->GetSource(1), comparand)) {
        Rewrite(operation, Instruction::Copy, operation->GetSource(0), dirty);
    }
}

void TryEliminateBitwiseAnd(IR::IrArena& arena, IR::Operation* operation, DirtyBlocks* dirty) {
    IR::Operand* x = operation->GetSource(0);
    IR::Operand* y = operation->GetSource(1);
    // All ones is tested before zero, so -1 & 0 copies the other operand, the 0, which is still
    // right.
    if (IsConstEqual(x, -1)) {
        Rewrite(operation, Instruction::Copy, y, dirty);
    } else if (IsConstEqual(y, -1)) {
        Rewrite(operation, Instruction::Copy, x, dirty);
    } else if (IsConstEqual(x, 0) || IsConstEqual(y, 0)) {
        // A new constant saves working out which of the two operands was the zero.
        IR::Operand* zero = IR::OperandHelper::Const(arena, 0);
        Rewrite(operation, Instruction::Copy, zero, dirty);
    }
}

void TryEliminateBitwiseOr(IR::IrArena& arena, IR::Operation* operation, DirtyBlocks* dirty) {
    IR::Operand* x = operation->GetSource(0);
    IR::Operand* y = operation->GetSource(1);
    if (IsConstEqual(x, 0)) {
        Rewrite(operation, Instruction::Copy, y, dirty);
    } else if (IsConstEqual(y, 0)) {
        // With neither operand 0, an all-ones operand on either side fixes the result at -1,
        // whatever the other holds.
        Rewrite(operation, Instruction::Copy, x, dirty);
    } else if (IsConstEqual(x, -1) || IsConstEqual(y, -1)) {
        IR::Operand* allOnes = IR::OperandHelper::Const(arena, -1);
        Rewrite(operation, Instruction::Copy, allOnes, dirty);
    }
}

// x2 = x ^ y; y2 = x2 ^ y; x3 = x2 ^ y2  ->  x3 = y, y2 = x (x2 read by nothing else).
bool TryEliminateXorSwap(IR::Operation* operation, DirtyBlocks* dirty) {
    // Traced with x = 5 and y = 3: x2 = 6, y2 = 6 ^ 3 = 5 and x3 = 6 ^ 5 = 3, so the values have
    // changed places.
    IR::Operand* x2 = operation->GetSource(0);
    IR::Operand* y2 = operation->GetSource(1);
    IR::Operation* xOp = IR::As<IR::Operation>(x2->Assigner);
    IR::Operation* yOp = IR::As<IR::Operation>(y2->Assigner);
    if (xOp == nullptr || yOp == nullptr || xOp == yOp || xOp->Instruction != Instruction::BitwiseExclusiveOr ||
        yOp->Instruction != Instruction::BitwiseExclusiveOr || xOp->SourcesCount() != 2 || yOp->SourcesCount() != 2) {
        return false;
    }
    // The operand order must match exactly; y ^ x2 in the second step is not recognised.
    if (yOp->GetSource(0) != x2 || yOp->GetSource(1) != xOp->GetSource(1)) {
        return false;
    }
    // x2 is about to hold y instead of x ^ y, so a third reader would see a wrong value. y2 needs
    // no such test, since its value stays x.
    if (x2->Uses.Count() != 2 || !x2->Uses.Contains(yOp) || !x2->Uses.Contains(operation)) {
        return false;
    }
    // Both are fetched before the first rewrite, which overwrites the sources of xOp.
    IR::Operand* x = xOp->GetSource(0);
    IR::Operand* y = xOp->GetSource(1);
    Rewrite(xOp, Instruction::Copy, y, dirty);
    Rewrite(yOp, Instruction::Copy, x, dirty);
    // By now x2 is a copy of y, so copying x2 gives the swapped value.
    Rewrite(operation, Instruction::Copy, x2, dirty);
    return true;
}

// (comparison != 0) is the comparison itself: comparisons already give -1 or 0.
void TryEliminateCompareNotEqual(IR::Operation* operation, DirtyBlocks* dirty) {
    IR::Operand* l = operation->GetSource(0);
    IR::Operand* r = operation->GetSource(1);
    // Moves a constant to the right, so 0 != c is handled like c != 0.
    if (l->Type == IR::OperandType::Constant) {
        IR::Operand* swapped = l;
        l = r;
        r = swapped;
    }
    if (!IsConstEqual(r, 0)) {
        return;
    }
    const IR::Operation* assigner = IR::As<IR::Operation>(l->Assigner);
    // A true comparison gives -1, and -1 != 0 is again -1; a false one gives 0 both times. Another
    // integer such as 5 would become -1, so the assigner has to be a comparison.
    if (assigner != nullptr && IR::InstructionExtensions::IsComparison(assigner->Instruction)) {
        Rewrite(operation, Instruction::Copy, l, dirty);
    }
}

void TryEliminateConditionalSelect(IR::Operation* operation, DirtyBlocks* dirty) {
    IR::Operand* condition = operation->GetSource(0);
    if (condition->Type != IR::OperandType::Constant) {
        return;
    }
    // Any non-zero condition picks source 1, not just -1.
    IR::Operand* chosen = condition->Value != 0 ? operation->GetSource(1) : operation->GetSource(2);
    Rewrite(operation, Instruction::Copy, chosen, dirty);
}

}  // namespace

void RunPass(IR::IrArena& arena, IR::Operation* operation) { RunPass(arena, operation, nullptr); }

void RunPass(IR::IrArena& arena, IR::Operation* operation, DirtyBlocks* dirty) {
    // The whole instruction is matched, type flag included, so FP32 | Multiply does not reach the
    // Multiply case. Its constants are float bits, for which the integer 1 is not 1.0.
    switch (operation->Instruction) {
    case Instruction::Add: TryEliminateBinaryOpCommutative(operation, 0, dirty); break;
    case Instruction::BitwiseAnd: TryEliminateBitwiseAnd(arena, operation, dirty); break;
    case Instruction::BitwiseExclusiveOr:
        // The swap is tried first because it rewrites three operations at once; the identity with
        // 0 is the fallback when the pattern is absent.
        if (!TryEliminateXorSwap(operation, dirty)) {
            TryEliminateBinaryOpCommutative(operation, 0, dirty);
        }
        break;
    case Instruction::BitwiseOr: TryEliminateBitwiseOr(arena, operation, dirty); break;
    case Instruction::CompareNotEqual: TryEliminateCompareNotEqual(operation, dirty); break;
    case Instruction::ConditionalSelect: TryEliminateConditionalSelect(operation, dirty); break;
    case Instruction::Divide: TryEliminateBinaryOpRight(operation, 1, dirty); break;
    case Instruction::Multiply: TryEliminateBinaryOpCommutative(operation, 1, dirty); break;
    // Shifts share the case of subtraction, since 0 is their identity on the right side only.
    case Instruction::ShiftLeft:
    case Instruction::ShiftRightS32:
    case Instruction::ShiftRightU32:
    case Instruction::Subtract: TryEliminateBinaryOpRight(operation, 0, dirty); break;
    default: break;
    }
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::Simplification
