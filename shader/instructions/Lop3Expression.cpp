/*
 * Turns a three-input truth table into a short chain of bitwise operations. GetFromTruthTable
 * walks 64 candidates, each a mix of operand exchanges and complements, and uses PermuteTable to
 * rewrite the table so that it still describes the same function of the changed operands. GetExpr
 * then looks the table up among a small set of known forms, first as it is and then complemented.
 * The first match wins, so plain exchanges are tried before candidates that append NOT operations.
 */
#include "shader/instructions/Lop3Expression.h"

#include <utility>

namespace Vesmorn::Graphics::Shader::Instructions::Lop3Expression {

namespace {

// Steps of the candidate search, by bit of the candidate number: the operand change and the
// table permutation that keeps the function the same.
enum CandidateStep : int {
    SwapXY = 1,
    SwapXZ = 2,
    SwapYZ = 4,
    NotX = 8,
    NotY = 16,
    NotZ = 32,
};

constexpr int CandidateCount = 64;

}  // namespace

// The array lists the targets from bit 0 upwards, the reverse of the argument order, so
// positions[k] is where bit k goes. For example 0xCC (second operand alone) with the SwapXY order
// moves bits 7, 6, 3, 2 to 7, 6, 5, 4 and gives 0xF0 (first operand alone).
std::uint8_t PermuteTable(std::uint8_t imm, int bit7, int bit6, int bit5, int bit4, int bit3, int bit2, int bit1,
                          int bit0) {
    const int positions[8] = {bit0, bit1, bit2, bit3, bit4, bit5, bit6, bit7};
    unsigned result = 0;
    for (int k = 0; k < 8; k++) {
        const unsigned bit = (static_cast<unsigned>(imm) >> k) & 1u;
        result |= bit << (static_cast<unsigned>(positions[k]) & 7u);
    }
    return static_cast<std::uint8_t>(result);
}

// Candidate 0 is the table unchanged. For 0x0C, which is ~a & b, candidates 0 to 7 find nothing;
// candidate 8 complements x, moves bits 3 and 2 to 7 and 6, and matches 0xC0, giving (~a) & b.
Operand* GetFromTruthTable(EmitterContext& context, Operand* srcA, Operand* srcB, Operand* srcC, int imm) {
    for (int i = 0; i < CandidateCount; i++) {
        Operand* x = srcA;
        Operand* y = srcB;
        Operand* z = srcC;
        std::uint8_t table = static_cast<std::uint8_t>(imm & 0xFF);

        // The steps build on one another: the tests below act on x, y and z as the earlier
        // exchanges left them, and the table follows in the same order. Moving a step without its
        // permutation changes the function.
        if ((i & SwapXY) != 0) {
            std::swap(x, y);
            table = PermuteTable(table, 7, 6, 3, 2, 5, 4, 1, 0);
        }
        if ((i & SwapXZ) != 0) {
            std::swap(x, z);
            table = PermuteTable(table, 7, 3, 5, 1, 6, 2, 4, 0);
        }
        if ((i & SwapYZ) != 0) {
            std::swap(y, z);
            table = PermuteTable(table, 7, 5, 6, 4, 3, 1, 2, 0);
        }
        // Complementing x flips the bit of weight 4 in the index, so the upper and lower halves of
        // the table trade places; for y the weight is 2 and for z it is 1.
        if ((i & NotX) != 0) {
            x = context.BitwiseNot(x);
            table = PermuteTable(table, 3, 2, 1, 0, 7, 6, 5, 4);
        }
        if ((i & NotY) != 0) {
            y = context.BitwiseNot(y);
            table = PermuteTable(table, 5, 4, 7, 6, 1, 0, 3, 2);
        }
        if ((i & NotZ) != 0) {
            z = context.BitwiseNot(z);
            table = PermuteTable(table, 6, 7, 4, 5, 2, 3, 0, 1);
        }

        Operand* result = GetExpr(table, context, x, y, z);
        if (result != nullptr) {
            return result;
        }
        // One final NOT covers the inverse tables: 0x3F has the complement 0xC0 and becomes ~(x &
        // y). The cast drops the high bits that ~ sets after promotion to int.
        const std::uint8_t complement = static_cast<std::uint8_t>(~table);
        Operand* complementResult = GetExpr(complement, context, x, y, z);
        if (complementResult != nullptr) {
            return context.BitwiseNot(complementResult);
        }
    }
    return nullptr;
}

Operand* GetExpr(std::uint8_t imm, EmitterContext& context, Operand* x, Operand* y, Operand* z) {
    switch (imm) {
    case 0x00: return context.Const(0);
    // True when exactly one input is 1: with x and y both 1, both sides of the XOR are 1 and
    // cancel.
    case 0x16: {
        Operand* t1 = context.BitwiseOr(x, y);
        Operand* t2 = context.BitwiseAnd(x, y);
        Operand* t3 = context.BitwiseOr(z, t2);
        return context.BitwiseExclusiveOr(t1, t3);
    }
    // Gives x ^ z, but 0 where y is 1 and z is 0.
    case 0x1A: {
        Operand* t1 = context.BitwiseExclusiveOr(x, z);
        Operand* t2 = context.BitwiseNot(y);
        Operand* t3 = context.BitwiseOr(t2, z);
        return context.BitwiseAnd(t1, t3);
    }
    case 0x1E: {
        Operand* t1 = context.BitwiseOr(y, z);
        return context.BitwiseExclusiveOr(x, t1);
    }
    case 0x3C: return context.BitwiseExclusiveOr(x, y);
    case 0x60: {
        Operand* t1 = context.BitwiseExclusiveOr(y, z);
        return context.BitwiseAnd(x, t1);
    }
    case 0x78: {
        Operand* t1 = context.BitwiseAnd(y, z);
        return context.BitwiseExclusiveOr(x, t1);
    }
    // True unless all three inputs are equal.
    case 0x7E: {
        Operand* t1 = context.BitwiseExclusiveOr(x, y);
        Operand* t2 = context.BitwiseExclusiveOr(x, z);
        return context.BitwiseOr(t1, t2);
    }
    case 0x80: {
        Operand* t1 = context.BitwiseAnd(y, z);
        return context.BitwiseAnd(x, t1);
    }
    case 0x96: {
        Operand* t1 = context.BitwiseExclusiveOr(y, z);
        return context.BitwiseExclusiveOr(x, t1);
    }
    case 0xC0: return context.BitwiseAnd(x, y);
    // A bitwise select: y where x is 1, z where x is 0.
    case 0xCA: {
        Operand* t1 = context.BitwiseAnd(x, y);
        Operand* t2 = context.BitwiseNot(x);
        Operand* t3 = context.BitwiseAnd(t2, z);
        return context.BitwiseOr(t1, t3);
    }
    case 0xE0: {
        Operand* t1 = context.BitwiseOr(y, z);
        return context.BitwiseAnd(x, t1);
    }
    // The majority of the three inputs: either z joins one of x and y, or x and y are both 1.
    case 0xE8: {
        Operand* t1 = context.BitwiseOr(x, y);
        Operand* t2 = context.BitwiseAnd(x, y);
        Operand* t3 = context.BitwiseOr(z, t2);
        return context.BitwiseAnd(t1, t3);
    }
    // Hands back the operand itself, so a table that only passes one input through appends nothing
    // here.
    case 0xF0: return x;
    case 0xF6: {
        Operand* t1 = context.BitwiseExclusiveOr(y, z);
        return context.BitwiseOr(x, t1);
    }
    case 0xF8: {
        Operand* t1 = context.BitwiseAnd(y, z);
        return context.BitwiseOr(x, t1);
    }
    case 0xFC: return context.BitwiseOr(x, y);
    case 0xFE: {
        Operand* t1 = context.BitwiseOr(y, z);
        return context.BitwiseOr(x, t1);
    }
    case 0xFF: return context.Const(-1);
    default: return nullptr;
    }
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::Lop3Expression
