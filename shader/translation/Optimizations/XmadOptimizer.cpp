/*
 * Recognises 32-bit multiplications spelled out as sums of 16-bit partial products and replaces
 * each with one Multiply, plus an Add if a third value was summed in. RunPass walks a block
 * forwards and offers its operations to the two pattern functions, which start at the final Add
 * and follow assigners backwards, filling Factors as they go. Only that final Add is removed here;
 * the operations that made the partial products stay in the block.
 */
#include "shader/translation/Optimizations/XmadOptimizer.h"

#include "shader/common/Prefetch.h"
#include "shader/translation/Optimizations/Optimizer.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::XmadOptimizer {

namespace {

using IR::Instruction;

// Filled while matching is still under way, so the contents count only when a pattern function
// returns true. A null C then means nothing is added to the product.
struct Factors {
    IR::Operand* A = nullptr;
    IR::Operand* B = nullptr;
    IR::Operand* C = nullptr;
};

// Null for constants and other non-local operands and for locals written by a phi, so a match
// cannot continue past them.
IR::Operation* Assigner(const IR::Operand* operand) {
    if (operand == nullptr || operand->Type != IR::OperandType::LocalVariable) {
        return nullptr;
    }
    return IR::As<IR::Operation>(operand->Assigner);
}

bool IsConstant(const IR::Operand* operand, int value) {
    return operand->Type == IR::OperandType::Constant && operand->Value == value;
}

// The operation is inst with two sources.
bool Is(const IR::Operation* operation, Instruction inst) {
    return operation != nullptr && operation->Instruction == inst && operation->SourcesCount() == 2;
}

// x for an operand written as x & 0xFFFF.
IR::Operand* GetMasked16Source(const IR::Operand* value) {
    const IR::Operation* operation = Assigner(value);
    // The mask is looked for as the second source only; 0xFFFF & x does not match.
    if (!Is(operation, Instruction::BitwiseAnd) || !IsConstant(operation->GetSource(1), 0xFFFF)) {
        return nullptr;
    }
    return operation->GetSource(0);
}

// x for an operand written as x shifted by 16 with inst.
IR::Operand* GetShifted16Source(const IR::Operand* value, Instruction inst) {
    const IR::Operation* operation = Assigner(value);
    if (!Is(operation, inst) || !IsConstant(operation->GetSource(1), 16)) {
        return nullptr;
    }
    return operation->GetSource(0);
}

bool IsCopy(const IR::Operation* operation) {
    if (operation == nullptr || operation->SourcesCount() == 0) {
        return false;
    }
    // Adding 0 counts as a copy, so such a step between partial products does not hide the
    // pattern.
    return operation->Instruction == Instruction::Copy ||
           (Is(operation, Instruction::Add) && IsConstant(operation->GetSource(1), 0));
}

IR::Operand* GetCopySource(IR::Operand* value) {
    // A chain of copies in SSA form ends; the bound only guards malformed cycles.
    for (int steps = 0; steps < 1024; ++steps) {
        const IR::Operation* operation = Assigner(value);
        if (!IsCopy(operation)) {
            break;
        }
        value = operation->GetSource(0);
    }
    return value;
}

// (a & 0xFFFF) * (b & 0xFFFF) [+ c].
bool TryMatchLowTimesLow(const IR::Operation* node, Factors& factors) {
    if (Is(node, Instruction::Add)) {
        // c is taken from the right and the product from the left. Without this Add, C stays null
        // from the reset in the calling pattern function.
        factors.C = node->GetSource(1);
        node = Assigner(node->GetSource(0));
    }
    if (!Is(node, Instruction::Multiply)) {
        return false;
    }
    factors.A = GetMasked16Source(node->GetSource(0));
    factors.B = GetMasked16Source(node->GetSource(1));
    return factors.A != nullptr && factors.B != nullptr;
}

// (((a & 0xFFFF) * (b >> 16)) & 0xFFFF) | (b << 16): the merged word.
bool TryMatchLowTimesHigh(const IR::Operation* node, const IR::Operand* a, const IR::Operand* b) {
    if (!Is(node, Instruction::BitwiseOr)) {
        return false;
    }
    IR::Operand* product = GetMasked16Source(node->GetSource(0));
    if (product == nullptr) {
        return false;
    }
    // a and b are compared by identity here, so both must be the very operands found in the low
    // product.
    const IR::Operation* multiply = Assigner(GetCopySource(product));
    if (!Is(multiply, Instruction::Multiply) || GetMasked16Source(multiply->GetSource(0)) != a ||
        GetShifted16Source(multiply->GetSource(1), Instruction::ShiftRightU32) != b) {
        return false;
    }
    return GetShifted16Source(node->GetSource(1), Instruction::ShiftLeft) == b;
}

// ((a >> 16) * (merged >> 16)) << 16.
bool TryMatchHighTimesHigh(const IR::Operation* node, const IR::Operand* a, const IR::Operand* merged) {
    if (!Is(node, Instruction::ShiftLeft) || !IsConstant(node->GetSource(1), 16)) {
        return false;
    }
    const IR::Operation* multiply = Assigner(node->GetSource(0));
    if (!Is(multiply, Instruction::Multiply) ||
        GetShifted16Source(multiply->GetSource(0), Instruction::ShiftRightU32) != a) {
        return false;
    }
    IR::Operand* z = GetShifted16Source(multiply->GetSource(1), Instruction::ShiftRightU32);
    return z != nullptr && GetCopySource(z) == merged;
}

// ((a >> 16) * (b & 0xFFFF)) << 16, b compared by value.
bool TryMatchHighTimesLow(const IR::Operation* node, const IR::Operand* a, const IR::Operand* b) {
    if (!Is(node, Instruction::ShiftLeft) || !IsConstant(node->GetSource(1), 16)) {
        return false;
    }
    const IR::Operation* multiply = Assigner(node->GetSource(0));
    if (!Is(multiply, Instruction::Multiply) ||
        GetShifted16Source(multiply->GetSource(0), Instruction::ShiftRightU32) != a) {
        return false;
    }
    const IR::Operand* low = GetMasked16Source(multiply->GetSource(1));
    // Constants may be separate objects, hence the comparison of type and value. For a variable
    // that would prove too little, but the caller accepts only a constant B.
    return low != nullptr && low->Type == b->Type && low->Value == b->Value;
}

// Modulo 2^32, a * b is aL*bL + ((aL*bH + aH*bL) << 16), with L and H the 16-bit halves. For a =
// 0x00020003 and b = 0x00040005 the low product is 15, merged is 0x0005000C, its shifted form
// 0x000C0000, and the last term (2 * 5) << 16 is 0x000A0000; the sum 0x0016000F is the low word of
// a * b.
bool TryMatchXmad32x32Pattern(const IR::Operation* operation, Factors& factors) {
    factors = Factors{};
    if (!Is(operation, Instruction::Add)) {
        return false;
    }
    const IR::Operation* inner = Assigner(operation->GetSource(1));
    if (!Is(inner, Instruction::Add)) {
        return false;
    }
    // The low product has to be matched first because it supplies the A and B that the later steps
    // compare against.
    if (!TryMatchLowTimesLow(Assigner(GetCopySource(inner->GetSource(0))), factors)) {
        return false;
    }
    IR::Operand* x = GetShifted16Source(inner->GetSource(1), Instruction::ShiftLeft);
    if (x == nullptr) {
        return false;
    }
    IR::Operand* merged = GetCopySource(x);
    if (!TryMatchLowTimesHigh(Assigner(merged), factors.A, factors.B)) {
        return false;
    }
    return TryMatchHighTimesHigh(Assigner(operation->GetSource(0)), factors.A, merged);
}

bool TryMatchXmad32x16Pattern(const IR::Operation* operation, Factors& factors) {
    factors = Factors{};
    if (!Is(operation, Instruction::Add)) {
        return false;
    }
    if (!TryMatchLowTimesLow(Assigner(GetCopySource(operation->GetSource(1))), factors)) {
        return false;
    }
    if (!TryMatchHighTimesLow(Assigner(operation->GetSource(0)), factors.A, factors.B)) {
        return false;
    }
    // No term here covers a high half of b, so b must fit in 16 bits. a = 0x00020003 and b = 5
    // give 15 + (10 << 16) = 0x000A000F, the full product, while b = 0x10005 would lose its upper
    // part.
    return factors.B->Type == IR::OperandType::Constant && factors.B->Value >= 0 && factors.B->Value <= 0xFFFF;
}

}  // namespace

void RunPass(IR::IrArena& arena, IR::BasicBlock* block) {
    const Vesmorn::Common::ForwardPrefetch prefetch;
    for (IR::INode* node = block->Operations.First(); node != nullptr;) {
        prefetch.At(node);
        IR::Operation* operation = IR::As<IR::Operation>(node);
        Factors factors;
        if (operation == nullptr ||
            (!TryMatchXmad32x32Pattern(operation, factors) && !TryMatchXmad32x16Pattern(operation, factors))) {
            node = node->ListNext();
            continue;
        }
        IR::Operand* dest = operation->Dest();
        IR::INode* last;
        if (factors.C == nullptr) {
            IR::Operation* multiply = IR::Operation::New(arena, Instruction::Multiply, dest, {factors.A, factors.B});
            last = block->Operations.AddAfter(operation, multiply);
        } else {
            // The product gets a fresh local so that, of the two new operations, only the Add
            // writes dest.
            IR::Operand* product = IR::OperandHelper::Local(arena);
            IR::Operation* multiply = IR::Operation::New(arena, Instruction::Multiply, product, {factors.A, factors.B});
            block->Operations.AddAfter(operation, multiply);
            IR::Operation* add = IR::Operation::New(arena, Instruction::Add, dest, {product, factors.C});
            last = block->Operations.AddAfter(multiply, add);
        }
        Optimizer::RemoveNode(block, operation);
        // last stays linked after the removal, so the walk goes on behind the inserted operations
        // and does not examine them.
        node = last->ListNext();
    }
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::XmadOptimizer
