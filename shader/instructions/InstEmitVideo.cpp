// VMAD, VMNMX and VSETP: integer operations on byte, half-word or word parts of registers.

#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitAluHelper.h"
#include "shader/instructions/InstEmitHelper.h"
#include "shader/instructions/InstEmitOperands.h"
#include "shader/instructions/InstEmitShared.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;

namespace {

constexpr std::uint32_t SelectValue(VectorSelect select) { return static_cast<std::uint32_t>(select); }
// Bit 3 of a select marks the part as signed. The remaining bits choose which part is read, so two
// selects that differ only in this bit read the same bits and widen them differently.
constexpr bool IsSigned(VectorSelect select) { return (SelectValue(select) & 8) != 0; }

// Operand A: the selected part of register SrcA.
template <class View>
Operand* GetSrcA(EmitterContext& context, const View& op) {
    // The whole register is read first, and Extend then picks the part and widens it to 32 bits,
    // so later arithmetic can treat byte, half-word and word operands alike.
    Operand* reg = GetGpr(context, op.SrcA());
    return InstEmitAluHelper::Extend(context, reg, op.ASelect());
}

// Operand B: the selected part of register SrcB, or the 16-bit immediate extended by the
// select's sign.
template <class View>
Operand* GetSrcB(EmitterContext& context, const View& op) {
    if (op.BVideo()) {
        Operand* reg = GetGpr(context, op.SrcB());
        return InstEmitAluHelper::Extend(context, reg, op.BSelect());
    }
    const std::uint32_t imm = op.Imm16();
    // Narrowing to 16 bits before the signed cast lets bit 15 fill the upper half: 0x8000 becomes
    // -32768 with a signed select and 32768 with an unsigned one. Only the select's sign matters
    // for an immediate.
    const std::int32_t value = IsSigned(op.BSelect()) ? static_cast<std::int16_t>(static_cast<std::uint16_t>(imm))
                                                      : static_cast<std::int32_t>(imm);
    return context.Const(value);
}

}  // namespace

// Builds A * B + C as a 64-bit value in a low and high word pair, then optionally scales it down,
// saturates it and writes 32 bits to Dest. Keeping the high word until the end is what lets the
// shift pull upper bits down and lets saturation detect overflow.
void Vmad(EmitterContext& context) {
    const InstVmad op = context.GetOp<InstVmad>();
    const bool aSigned = IsSigned(op.ASelect());
    const bool bSigned = IsSigned(op.BSelect());
    const std::uint32_t madMode = op.MadMode();

    Operand* srcA = GetSrcA(context, op);
    Operand* srcC = GetGpr(context, op.SrcC());
    if (madMode == 1) {
        srcC = context.INegate(srcC);
    }
    Operand* srcB = GetSrcB(context, op);

    // The low word of a product is the same for signed and unsigned operands; only the high word
    // depends on the signs.
    Operand* low = context.IMultiply(srcA, srcB);
    Operand* high;
    if (aSigned == bSigned) {
        high = aSigned ? context.MultiplyHighS32(srcA, srcB) : context.MultiplyHighU32(srcA, srcB);
    } else {
        // The high word of a mixed-sign product: the unsigned high word plus U * (S >> 31).
        Operand* signedOp = aSigned ? srcA : srcB;
        Operand* unsignedOp = aSigned ? srcB : srcA;
        Operand* thirtyOne = context.Const(31);
        Operand* signWord = context.ShiftRightS32(signedOp, thirtyOne);
        // signWord is -1 for a negative operand and 0 otherwise, so this is either -U or 0. For S
        // = -1 and U = 2 the unsigned high word is 1 and the correction is -2, giving high = -1
        // with low = 0xFFFFFFFE, which is -2.
        Operand* correction = context.IMultiply(unsignedOp, signWord);
        Operand* unsignedHigh = context.MultiplyHighU32(srcA, srcB);
        high = context.IAdd(correction, unsignedHigh);
    }

    if (madMode == 2) {
        // The product must be negated before C is added, or C would change sign too: a product of
        // 6 with C = 10 gives 4.
        const auto negated = InstEmitAluHelper::NegateLong(context, low, high);
        low = negated.first;
        high = negated.second;
    }

    Operand* carry = nullptr;
    // The helper fills in carry, which has to reach the high word: 0xFFFFFFFF + 1 leaves low = 0
    // and carries 1.
    low = InstEmitAluHelper::AddWithCarry(context, low, srcC, carry);
    high = context.IAdd(high, carry);
    if (madMode == 1) {
        // -C is added as a 64-bit value: its sign fills the high word.
        Operand* thirtyOne = context.Const(31);
        // With a product of 10 and C = 5, low is 10 + 0xFFFFFFFB = 5 with a carry of 1; the -1
        // added here cancels that carry and high returns to 0.
        Operand* negCHigh = context.ShiftRightS32(srcC, thirtyOne);
        high = context.IAdd(high, negCHigh);
    }
    if (madMode == 3) {
        // The extra one goes in before scaling, so it can change the shifted result: 127 becomes
        // 128, and a shift by 7 then gives 1 instead of 0.
        Operand* one = context.Const(1);
        Operand* carry2 = nullptr;
        low = InstEmitAluHelper::AddWithCarry(context, low, one, carry2);
        high = context.IAdd(high, carry2);
    }

    // This choice drives both later steps: an arithmetic or logical shift of the high word, and
    // the signed or unsigned clamping range.
    const bool resultSigned =
        op.ASelect() == VectorSelect::S32 || op.BSelect() == VectorSelect::S32 || madMode == 1 || madMode == 2;

    const int shift = op.Scale() == 1 ? 7 : op.Scale() == 2 ? 15 : 0;
    // An unscaled result skips this block, since the back shift would otherwise be 32, outside the
    // valid range for a 32-bit shift.
    if (shift != 0) {
        Operand* shiftConst = context.Const(shift);
        Operand* lowShifted = context.ShiftRightU32(low, shiftConst);
        Operand* backShift = context.Const(32 - shift);
        // The bits leaving the bottom of high enter the top of low. With high = 1, low = 0 and a
        // shift of 15, this gives 1 << 17, which is 2^32 / 2^15.
        Operand* highBits = context.ShiftLeft(high, backShift);
        low = context.BitwiseOr(lowShifted, highBits);
        Operand* highShift = context.Const(shift);
        high = resultSigned ? context.ShiftRightS32(high, highShift) : context.ShiftRightU32(high, highShift);
    }

    Operand* result = low;
    if (op.Sat()) {
        Operand* thirtyOne = context.Const(31);
        Operand* sign = context.ShiftRightS32(high, thirtyOne);
        if (resultSigned) {
            Operand* thirtyOneAgain = context.Const(31);
            Operand* lowSign = context.ShiftRightS32(low, thirtyOneAgain);
            // A 64-bit value fits in a signed word only if high repeats the sign bit of low. For
            // high = 0 and low = 0x80000000 the words differ, and the non-negative sign selects
            // 0x7FFFFFFF.
            Operand* overflow = context.ICompareNotEqual(high, lowSign);
            Operand* minValue = context.Const(static_cast<std::int32_t>(0x80000000u));
            Operand* maxValue = context.Const(0x7FFFFFFF);
            Operand* limit = context.ConditionalSelect(sign, minValue, maxValue);
            result = context.ConditionalSelect(overflow, limit, low);
        } else {
            Operand* zero = context.Const(0);
            Operand* overflow = context.ICompareNotEqual(high, zero);
            // sign is 0 or -1, so its complement is the limit itself: 0xFFFFFFFF when the top bit
            // of high is clear, 0 when it is set.
            Operand* limit = context.BitwiseNot(sign);
            result = context.ConditionalSelect(overflow, limit, low);
        }
    }

    Operand* dest = GetGpr(context, op.Dest());
    context.Copy(dest, result);
}

// Takes the minimum or maximum of A and B, optionally saturates it, and then merges or combines it
// with the full register C as PostOp selects.
void Vmnmx(EmitterContext& context) {
    const InstVmnmx op = context.GetOp<InstVmnmx>();
    const bool aSigned = IsSigned(op.ASelect());
    const bool bSigned = IsSigned(op.BSelect());
    Operand* srcA = GetSrcA(context, op);
    Operand* srcC = GetGpr(context, op.SrcC());
    Operand* srcB = GetSrcB(context, op);

    Operand* result;
    bool resultSigned;
    if (aSigned != bSigned) {
        resultSigned = !op.Mn();
        result = op.Mn() ? context.IMaximumU32(srcA, srcB) : context.IMinimumS32(srcA, srcB);
        // The unsigned operand wins when its top bit is set.
        Operand* unsignedOp = aSigned ? srcB : srcA;
        Operand* zero = context.Const(0);
        Operand* topBit = context.ICompareLess(unsignedOp, zero);
        result = context.ConditionalSelect(topBit, unsignedOp, result);
    } else {
        resultSigned = aSigned;
        if (op.Mn()) {
            result = resultSigned ? context.IMaximumS32(srcA, srcB) : context.IMaximumU32(srcA, srcB);
        } else {
            result = resultSigned ? context.IMinimumS32(srcA, srcB) : context.IMinimumU32(srcA, srcB);
        }
    }

    if (op.Sat()) {
        // DFormat selects a signed destination. Clamping is needed only when the result's
        // signedness differs: a large unsigned value is capped at 0x7FFFFFFF, and a negative one
        // is raised to 0 for an unsigned destination.
        if (op.DFormat() && !resultSigned) {
            Operand* maxValue = context.Const(0x7FFFFFFF);
            result = context.IMinimumU32(result, maxValue);
        } else if (!op.DFormat() && resultSigned) {
            Operand* zero = context.Const(0);
            result = context.IMaximumS32(result, zero);
        }
    }

    auto insert = [&](int offset, int bits) {
        Operand* offsetConst = context.Const(offset);
        Operand* bitsConst = context.Const(bits);
        // C is the base, so its bits outside the inserted field survive. With C = 0x11112222 and a
        // result of 0xABCD, case 0 gives 0xABCD2222 and case 1 gives 0x1111ABCD.
        return context.BitfieldInsert(srcC, result, offsetConst, bitsConst);
    };
    switch (op.PostOp()) {
    case 0: result = insert(16, 16); break;
    case 1: result = insert(0, 16); break;
    case 2: result = insert(0, 8); break;
    case 3: result = insert(16, 8); break;
    case 4: result = context.IAdd(result, srcC); break;
    // The comparison with C follows the destination's signedness, not that of the A and B
    // comparison, which is why saturation has to come first.
    case 5: result = op.DFormat() ? context.IMinimumS32(result, srcC) : context.IMinimumU32(result, srcC); break;
    case 6: result = op.DFormat() ? context.IMaximumS32(result, srcC) : context.IMaximumU32(result, srcC); break;
    default: break;
    }

    Operand* dest = GetGpr(context, op.Dest());
    context.Copy(dest, result);
}

// Compares A with B and writes two predicates: the comparison and its inverse, each combined with
// the same source predicate through BoolOp.
void Vsetp(EmitterContext& context) {
    const InstVsetp op = context.GetOp<InstVsetp>();
    const bool aSigned = IsSigned(op.ASelect());
    const bool bSigned = IsSigned(op.BSelect());
    Operand* srcA = GetSrcA(context, op);
    Operand* srcB = GetSrcB(context, op);

    Operand* test;
    if (aSigned == bSigned) {
        test = GetIntComparison(context, op.VComp(), srcA, srcB, aSigned);
    } else if ((SelectValue(op.ASelect()) & ~8u) == 6 || (SelectValue(op.BSelect()) & ~8u) == 6) {
        // A whole word of one sign against a part of the other is never compared.
        test = context.Const(0);
    } else {
        // Both parts are narrower than a word here, so after extension each fits in a signed
        // 32-bit value and one signed comparison orders them correctly, such as -1 below 65535.
        test = GetIntComparison(context, op.VComp(), srcA, srcB, true);
    }
    // A bitwise complement inverts the test only because true is all ones: ~(-1) is 0, whereas ~1
    // would still be non-zero.
    Operand* inverse = context.BitwiseNot(test);
    Operand* predicate = InstEmitHelper::GetPredicate(context, static_cast<int>(op.SrcPred()), op.SrcPredInv());
    Operand* first = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOp(), test, predicate);
    Operand* second = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOp(), inverse, predicate);
    // Both results are computed before either predicate is written, so a destination that is also
    // the source predicate cannot affect the second result. If both destinations name the same
    // predicate, the second write remains.
    Operand* firstDest = GetPred(context, op.DestPred());
    context.Copy(firstDest, first);
    Operand* secondDest = GetPred(context, op.DestPredInv());
    context.Copy(secondDest, second);
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
