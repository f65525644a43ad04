// IADD, IADD32I, IADD3, IMAD, IMAD32I, IMUL, IMUL32I, ISCADD, ISCADD32I, LEA, LEA.HI, XMAD and
// IMNMX.

#include <fmt/format.h>

#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitAluHelper.h"
#include "shader/instructions/InstEmitHelper.h"
#include "shader/instructions/InstEmitOperands.h"
#include "shader/instructions/InstEmitShared.h"
#include "shader/translator/IntermediateRepresentation/OperandType.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;
using IntermediateRepresentation::OperandType;

namespace {

// The decoded register field is unsigned, while the shared bodies take rd as an int and cast it
// back for GetGpr.
int Rd(std::uint32_t dest) { return static_cast<int>(dest); }

// The carry flag as an integer 0 or 1.
Operand* GetCarryIn(EmitterContext& context) {
    // A true flag has all bits set, so adding it directly would add -1; masking with 1 makes it a
    // usable carry of 1.
    Operand* carry = GetCF(context);
    Operand* one = context.Const(1);
    return context.BitwiseAnd(carry, one);
}

// A 16-bit half of value (the high one when high), widened as signed or unsigned.
Operand* ExtractHalf(EmitterContext& context, Operand* value, bool high, bool isSigned) {
    // The right shift alone both moves and widens the high half: for 0x80011234 the signed form
    // gives 0xFFFF8001 and the unsigned form 0x00008001, so no mask is needed.
    if (high) {
        Operand* sixteen = context.Const(16);
        return isSigned ? context.ShiftRightS32(value, sixteen) : context.ShiftRightU32(value, sixteen);
    }
    if (isSigned) {
        Operand* offset = context.Const(0);
        Operand* bits = context.Const(16);
        return context.BitfieldExtractS32(value, offset, bits);
    }
    Operand* mask = context.Const(0xFFFF);
    return context.BitwiseAnd(value, mask);
}

}  // namespace

// ---- Shared bodies -----------------------------------------------------------------------

void EmitIadd(EmitterContext& context, Operand* srcA, Operand* srcB, int rd, std::uint32_t negateMode, bool extended,
              bool writeFlags) {
    // Mode 2 negates A and mode 1 negates B, so 5 and 3 in mode 1 add up as 5 + (-3) = 2; other
    // modes leave both as they are. The negated operands, not the original ones, go on to
    // SetIaddFlags.
    if (negateMode == 2) {
        srcA = context.INegate(srcA);
    } else if (negateMode == 1) {
        srcB = context.INegate(srcB);
    }
    Operand* res = context.IAdd(srcA, srcB);
    if (extended) {
        // This is how a wide addition is chained: the low-word add writes CF and the high-word add
        // picks it up here. It must be read before SetIaddFlags replaces CF.
        Operand* carryIn = GetCarryIn(context);
        res = context.IAdd(res, carryIn);
    }
    // Flags come before the write to rd, because rd may be the same register as a source and the
    // flag tests still need the source's old value.
    SetIaddFlags(context, res, srcA, srcB, writeFlags, extended);
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
}

// Derives carry and overflow by comparing the finished sum with its operands. Callers must
// therefore pass the two values that were really added, after negation, shifting or half
// selection, and with extended set the sum must already include the carry in. With writeFlags
// false nothing is emitted and the flags keep their values.
void SetIaddFlags(EmitterContext& context, Operand* res, Operand* srcA, Operand* srcB, bool writeFlags, bool extended) {
    if (!writeFlags) {
        return;
    }
    Operand* carry = nullptr;
    if (extended) {
        // An unsigned sum that wrapped is below its operand: 0xFFFFFFFF + 2 gives 1. With a carry
        // in there is one more case: srcA + 0xFFFFFFFF + 1 comes back to exactly srcA, so equality
        // also means a carry, but only if the incoming CF was set.
        Operand* equal = context.ICompareEqual(res, srcA);
        Operand* below = context.ICompareLessUnsigned(res, srcA);
        Operand* carryIn = GetCF(context);
        Operand* carriedThrough = context.BitwiseAnd(equal, carryIn);
        carry = context.BitwiseOr(carriedThrough, below);
    } else {
        carry = context.ICompareLessUnsigned(res, srcA);
    }
    // CF is overwritten only now, since the extended test above still reads its old value.
    Operand* carryFlag = GetCF(context);
    context.Copy(carryFlag, carry);

    // Signed overflow means both operands have the same sign and the result has the other one;
    // only the sign bit of the combined value matters. For 0x7FFFFFFF + 1 the result is
    // 0x80000000, resultXorA is 0xFFFFFFFF, sameSign is 0x80000001, and their AND is negative, so
    // VF is set.
    Operand* resultXorA = context.BitwiseExclusiveOr(res, srcA);
    Operand* aXorB = context.BitwiseExclusiveOr(srcA, srcB);
    Operand* sameSign = context.BitwiseNot(aXorB);
    Operand* overflowBits = context.BitwiseAnd(resultXorA, sameSign);
    Operand* zero = context.Const(0);
    Operand* overflow = context.ICompareLess(overflowBits, zero);
    Operand* overflowFlag = GetVF(context);
    context.Copy(overflowFlag, overflow);

    InstEmitAluHelper::SetZnFlags(context, res, true, extended);
}

// Computes ((A + B) shifted by shiftMode) + C in 32-bit arithmetic. Each source first goes through
// prepare, which picks a half and then negates.
void EmitIadd3(EmitterContext& context, std::uint32_t shiftMode, Operand* srcA, Operand* srcB, Operand* srcC,
               std::uint32_t partA, std::uint32_t partB, std::uint32_t partC, int rd, bool negateA, bool negateB,
               bool negateC) {
    auto prepare = [&context](Operand* value, std::uint32_t part, bool negate) {
        // Part 1 takes the low half, part 2 the high half, both zero-extended, and 0 the whole
        // word. Part 3 only logs a warning and goes on with the whole word. Negation comes after
        // the selection, so 0x00020001 with part 2 and negate gives -2.
        if (part == 1) {
            Operand* mask = context.Const(0xFFFF);
            value = context.BitwiseAnd(value, mask);
        } else if (part == 2) {
            Operand* sixteen = context.Const(16);
            value = context.ShiftRightU32(value, sixteen);
        } else if (part == 3) {
            LogWarning(context, fmt::format("Iadd3 has invalid component selection {}.", part));
        }
        if (negate) {
            value = context.INegate(value);
        }
        return value;
    };
    srcA = prepare(srcA, partA, negateA);
    srcB = prepare(srcB, partB, negateB);
    srcC = prepare(srcC, partC, negateC);

    Operand* sum = context.IAdd(srcA, srcB);
    // Only the sum of A and B is shifted; C is added afterwards at full width. If A + B is
    // 0x00050000 and C is 7, mode 1 gives 5 + 7 = 12. Modes other than 1 and 2 leave the sum
    // unshifted.
    if (shiftMode == 1) {
        Operand* sixteen = context.Const(16);
        sum = context.ShiftRightU32(sum, sixteen);
    } else if (shiftMode == 2) {
        Operand* sixteen = context.Const(16);
        sum = context.ShiftLeft(sum, sixteen);
    }
    Operand* res = context.IAdd(sum, srcC);
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
}

// Computes A * B + C, taking either the low or the high 32 bits of the 64-bit product before C is
// added. The multiply emitters use it too, with a constant zero for C.
void EmitImad(EmitterContext& context, Operand* srcA, Operand* srcB, Operand* srcC, int rd, std::uint32_t negateMode,
              bool signedA, bool signedB, bool highHalf) {
    // Mode 2 negates the product by way of one factor, so 3 * 4 + C becomes 3 * (-4) + C; mode 1
    // negates the addend instead.
    if (negateMode == 2) {
        srcB = context.INegate(srcB);
    } else if (negateMode == 1) {
        srcC = context.INegate(srcC);
    }

    Operand* res = nullptr;
    if (!highHalf) {
        // The low 32 bits of a product are the same for signed and unsigned factors, so signedA
        // and signedB matter only for the high half.
        res = context.IMultiply(srcA, srcB);
    } else if (signedA && signedB) {
        res = context.MultiplyHighS32(srcA, srcB);
    } else {
        res = context.MultiplyHighU32(srcA, srcB);
        // With one signed factor, the unsigned high word is too large by the other factor whenever
        // the signed one is negative. The arithmetic shift by 31 gives -1 or 0, so the correction
        // is minus that factor or nothing. For A = -1 signed and B = 2 the unsigned high word is
        // 1, the correction is -2, and the sum -1 is the high word of -2.
        if (signedA) {
            Operand* thirtyOne = context.Const(31);
            Operand* signOfA = context.ShiftRightS32(srcA, thirtyOne);
            Operand* correction = context.IMultiply(srcB, signOfA);
            res = context.IAdd(res, correction);
        } else if (signedB) {
            Operand* thirtyOne = context.Const(31);
            Operand* signOfB = context.ShiftRightS32(srcB, thirtyOne);
            Operand* correction = context.IMultiply(srcA, signOfB);
            res = context.IAdd(res, correction);
        }
    }

    // Skips a useless addition when the addend is a literal zero, as the multiply emitters pass. A
    // value that merely happens to be zero at run time is still added.
    const bool isZeroConstant = srcC->Type == OperandType::Constant && srcC->Value == 0;
    if (!isZeroConstant) {
        res = context.IAdd(res, srcC);
    }
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
}

// Computes (A << shift) + B. The negation applies to the shifted value in mode 2 and to B in mode
// 1: A = 3, B = 5 and shift 2 in mode 2 give -12 + 5 = -7.
void EmitIscadd(EmitterContext& context, Operand* srcA, Operand* srcB, int rd, int shift, std::uint32_t negateMode,
                bool writeFlags) {
    Operand* shiftAmount = context.Const(shift);
    Operand* shifted = context.ShiftLeft(srcA, shiftAmount);
    if (negateMode == 2) {
        shifted = context.INegate(shifted);
    } else if (negateMode == 1) {
        srcB = context.INegate(srcB);
    }
    Operand* res = context.IAdd(shifted, srcB);
    // The shifted and possibly negated value is passed as the first addend, because the carry test
    // compares the sum with what was really added and not with the raw srcA.
    SetIaddFlags(context, res, shifted, srcB, writeFlags, false);
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
}

// The same shift-and-add as EmitIscadd, but only the shifted A can be negated. When writeFlags is
// set, the carry it leaves in CF can feed an EmitLeaHi call with extended set.
void EmitLea(EmitterContext& context, Operand* srcA, Operand* srcB, int rd, bool negateA, int shift, bool writeFlags) {
    Operand* shiftAmount = context.Const(shift);
    Operand* shifted = context.ShiftLeft(srcA, shiftAmount);
    if (negateA) {
        shifted = context.INegate(shifted);
    }
    Operand* res = context.IAdd(shifted, srcB);
    SetIaddFlags(context, res, shifted, srcB, writeFlags, false);
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
}

// Produces the high word of the 64-bit value srcAHigh:srcA shifted left and optionally negated,
// plus B. The low word is worked out only because negation needs it; it is not written anywhere.
void EmitLeaHi(EmitterContext& context, Operand* srcA, Operand* srcB, Operand* srcAHigh, int rd, bool negateA,
               int shift, bool extended) {
    Operand* shiftAmount = context.Const(shift);
    Operand* low = context.ShiftLeft(srcA, shiftAmount);
    Operand* carried = nullptr;
    // These are the bits of srcA that the shift pushes into the high word: 0x80000001 with shift 4
    // passes on 8. Shift 0 has its own branch since 32 - 0 would ask for a shift by the full word
    // width, which does not reliably give 0.
    if (shift != 0) {
        Operand* rightAmount = context.Const(32 - shift);
        carried = context.ShiftRightU32(srcA, rightAmount);
    } else {
        carried = context.Const(0);
    }
    Operand* highShiftAmount = context.Const(shift);
    Operand* highShifted = context.ShiftLeft(srcAHigh, highShiftAmount);
    Operand* high = context.BitwiseOr(carried, highShifted);

    // Negates the 64-bit value as NOT plus one across both words. The one reaches the high word
    // only if NOT low is 0xFFFFFFFF, that is, if low is 0: for high 1 and low 0 the new high word
    // is 0xFFFFFFFE + 1 = -1, but with low 0x10 it stays 0xFFFFFFFE.
    if (negateA) {
        Operand* notLow = context.BitwiseNot(low);
        Operand* notHigh = context.BitwiseNot(high);
        Operand* one = context.Const(1);
        Operand* carry = nullptr;
        // Only the carry out matters here, so the returned sum is dropped.
        InstEmitAluHelper::AddWithCarry(context, notLow, one, carry);
        high = context.IAdd(notHigh, carry);
    }
    Operand* res = context.IAdd(high, srcB);
    if (extended) {
        Operand* carryIn = GetCarryIn(context);
        res = context.IAdd(res, carryIn);
    }
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
}

// Adapter for the forms whose mode field has the type XmadCop2. Modes 0 to 3 are carried over by
// number, so the two enums must keep the same meaning for these values.
void EmitXmad(EmitterContext& context, XmadCop2 mode, Operand* srcA, Operand* srcB, Operand* srcC, int rd, bool signedA,
              bool signedB, bool highA, bool highB, bool productShiftLeft, bool merge, bool extended, bool writeFlags) {
    const auto value = static_cast<std::uint32_t>(mode);
    // An invalid mode is logged and emits nothing, which leaves rd and the flags as they were.
    if (value > 3) {
        LogWarning(context, fmt::format("Invalid XMAD mode \"{}\".", EnumToString(mode)));
        return;
    }
    EmitXmad(context, static_cast<XmadCop>(value), srcA, srcB, srcC, rd, signedA, signedB, highA, highB,
             productShiftLeft, merge, extended, writeFlags);
}

// Multiplies two 16-bit halves and adds a 32-bit addend chosen by mode. Three such steps can build
// a 32-bit product. For x = 0x00020003 and y = 0x00040005: low times low gives 15; x low times y
// high with merge gives 0x0005000C; then x high times the upper half of that, with
// productShiftLeft and Cbcc, gives 0x000A0000 + 15 + 0x000C0000 = 0x0016000F, the low word of x *
// y.
void EmitXmad(EmitterContext& context, XmadCop mode, Operand* srcA, Operand* srcB, Operand* srcC, int rd, bool signedA,
              bool signedB, bool highA, bool highB, bool productShiftLeft, bool merge, bool extended, bool writeFlags) {
    Operand* halfA = ExtractHalf(context, srcA, highA, signedA);
    Operand* halfB = ExtractHalf(context, srcB, highB, signedB);

    Operand* product = context.IMultiply(halfA, halfB);
    if (productShiftLeft) {
        Operand* sixteen = context.Const(16);
        product = context.ShiftLeft(product, sixteen);
    }

    Operand* addend = nullptr;
    // The mode changes only the addend: Clo and Chi take one zero-extended half of C, while the
    // other cases start from all of C.
    switch (mode) {
    case XmadCop::Cfull: addend = srcC; break;
    case XmadCop::Clo: {
        Operand* mask = context.Const(0xFFFF);
        addend = context.BitwiseAnd(srcC, mask);
        break;
    }
    case XmadCop::Chi: {
        Operand* sixteen = context.Const(16);
        addend = context.ShiftRightU32(srcC, sixteen);
        break;
    }
    // Subtracts 0x10000 from C for each negative half. The logical shift by 31 gives 1 for a
    // negative widened half and 0 otherwise, so a half extracted as unsigned never contributes.
    // With halves -1 and 3 the addend is C - 0x10000; with -1 and -3 it is C - 0x20000.
    case XmadCop::Csfu: {
        Operand* thirtyOneA = context.Const(31);
        Operand* signA = context.ShiftRightU32(halfA, thirtyOneA);
        Operand* sixteenA = context.Const(16);
        Operand* adjustA = context.ShiftLeft(signA, sixteenA);
        Operand* thirtyOneB = context.Const(31);
        Operand* signB = context.ShiftRightU32(halfB, thirtyOneB);
        Operand* sixteenB = context.Const(16);
        Operand* adjustB = context.ShiftLeft(signB, sixteenB);
        Operand* adjust = context.IAdd(adjustA, adjustB);
        addend = context.ISubtract(srcC, adjust);
        break;
    }
    case XmadCop::Cbcc: {
        Operand* sixteen = context.Const(16);
        // Uses srcB itself and not halfB, so its low 16 bits land in the upper half whichever half
        // was multiplied.
        Operand* shiftedB = context.ShiftLeft(srcB, sixteen);
        addend = context.IAdd(srcC, shiftedB);
        break;
    }
    // No result is written in this case, though the half extraction and the product have already
    // been emitted.
    default: LogWarning(context, fmt::format("Invalid XMAD mode \"{}\".", EnumToString(mode))); return;
    }

    Operand* res = context.IAdd(product, addend);
    if (extended) {
        Operand* carryIn = GetCarryIn(context);
        res = context.IAdd(res, carryIn);
    }
    // The flags describe the complete 32-bit sum of product and addend. They have to be set before
    // the merge below, which replaces the upper half of res.
    SetIaddFlags(context, res, product, addend, writeFlags, extended);

    // Keeps the low half of the sum and puts the low half of srcB above it: a sum of 0x12345678
    // and srcB 0x0000ABCD give 0xABCD5678.
    if (merge) {
        Operand* mask = context.Const(0xFFFF);
        Operand* low = context.BitwiseAnd(res, mask);
        Operand* sixteen = context.Const(16);
        Operand* shiftedB = context.ShiftLeft(srcB, sixteen);
        res = context.BitwiseOr(low, shiftedB);
    }
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
}

// Emits both the minimum and the maximum and lets the predicate choose at run time, so no branch
// is needed in the generated code. Signedness changes the comparison: for 0xFFFFFFFF and 1 the
// signed minimum is 0xFFFFFFFF and the unsigned one is 1.
void EmitImnmx(EmitterContext& context, Operand* srcA, Operand* srcB, Operand* srcPred, int rd, bool isSigned,
               bool writeFlags) {
    Operand* resMin = isSigned ? context.IMinimumS32(srcA, srcB) : context.IMinimumU32(srcA, srcB);
    Operand* resMax = isSigned ? context.IMaximumS32(srcA, srcB) : context.IMaximumU32(srcA, srcB);
    // A true predicate selects the minimum, a false one the maximum.
    Operand* res = context.ConditionalSelect(srcPred, resMin, resMax);
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
    InstEmitAluHelper::SetZnFlags(context, res, writeFlags, false);
}

// ---- Emitters ----------------------------------------------------------------------------

void IaddR(EmitterContext& context) {
    InstIaddR op = context.GetOp<InstIaddR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    EmitIadd(context, srcA, srcB, Rd(op.Dest()), op.AvgMode(), op.X(), op.WriteCC());
}

void IaddI(EmitterContext& context) {
    InstIaddI op = context.GetOp<InstIaddI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetImm20(context, op.Imm20());
    EmitIadd(context, srcA, srcB, Rd(op.Dest()), op.AvgMode(), op.X(), op.WriteCC());
}

void IaddC(EmitterContext& context) {
    InstIaddC op = context.GetOp<InstIaddC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    EmitIadd(context, srcA, srcB, Rd(op.Dest()), op.AvgMode(), op.X(), op.WriteCC());
}

void Iadd32i(EmitterContext& context) {
    InstIadd32i op = context.GetOp<InstIadd32i>();
    Operand* srcA = GetGpr(context, op.SrcA());
    // The immediate fills the whole word, so it becomes a constant directly and does not go
    // through GetImm20.
    Operand* srcB = context.Const(op.Imm32());
    EmitIadd(context, srcA, srcB, Rd(op.Dest()), op.AvgMode(), op.X(), op.WriteCC());
}

void Iadd3R(EmitterContext& context) {
    InstIadd3R op = context.GetOp<InstIadd3R>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    Operand* srcC = GetGpr(context, op.SrcC());
    // This form alone supplies a shift mode and half selectors; the immediate and constant buffer
    // forms pass 0 for all four, which means whole words and no shift.
    EmitIadd3(context, op.Lrs(), srcA, srcB, srcC, op.Apart(), op.Bpart(), op.Cpart(), Rd(op.Dest()), op.NegA(),
              op.NegB(), op.NegC());
}

void Iadd3I(EmitterContext& context) {
    InstIadd3I op = context.GetOp<InstIadd3I>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetImm20(context, op.Imm20());
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitIadd3(context, 0, srcA, srcB, srcC, 0, 0, 0, Rd(op.Dest()), op.NegA(), op.NegB(), op.NegC());
}

void Iadd3C(EmitterContext& context) {
    InstIadd3C op = context.GetOp<InstIadd3C>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitIadd3(context, 0, srcA, srcB, srcC, 0, 0, 0, Rd(op.Dest()), op.NegA(), op.NegB(), op.NegC());
}

void ImadR(EmitterContext& context) {
    InstImadR op = context.GetOp<InstImadR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitImad(context, srcA, srcB, srcC, Rd(op.Dest()), op.AvgMode(), op.ASigned(), op.BSigned(), op.Hilo());
}

void ImadI(EmitterContext& context) {
    InstImadI op = context.GetOp<InstImadI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetImm20(context, op.Imm20());
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitImad(context, srcA, srcB, srcC, Rd(op.Dest()), op.AvgMode(), op.ASigned(), op.BSigned(), op.Hilo());
}

void ImadC(EmitterContext& context) {
    InstImadC op = context.GetOp<InstImadC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitImad(context, srcA, srcB, srcC, Rd(op.Dest()), op.AvgMode(), op.ASigned(), op.BSigned(), op.Hilo());
}

void ImadRc(EmitterContext& context) {
    InstImadRc op = context.GetOp<InstImadRc>();
    Operand* srcA = GetGpr(context, op.SrcA());
    // In this form the multiplier sits in the SrcC field and the constant buffer supplies the
    // addend, the reverse of ImadC.
    Operand* srcB = GetGpr(context, op.SrcC());
    Operand* srcC = GetCbuf(context, op);
    EmitImad(context, srcA, srcB, srcC, Rd(op.Dest()), op.AvgMode(), op.ASigned(), op.BSigned(), op.Hilo());
}

void Imad32i(EmitterContext& context) {
    InstImad32i op = context.GetOp<InstImad32i>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = context.Const(op.Imm32());
    // The destination register is also the addend, so this is rd = A * imm + rd. EmitImad reads it
    // before its final copy into rd.
    Operand* srcC = GetGpr(context, op.Dest());
    EmitImad(context, srcA, srcB, srcC, Rd(op.Dest()), op.AvgMode(), op.ASigned(), op.BSigned(), op.Hilo());
}

void ImulR(EmitterContext& context) {
    InstImulR op = context.GetOp<InstImulR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    // A multiply is a multiply-add with no addend: the literal zero makes EmitImad skip the
    // addition, and negate mode 0 leaves both factors alone. The other IMUL forms do the same.
    Operand* zero = context.Const(0);
    EmitImad(context, srcA, srcB, zero, Rd(op.Dest()), 0, op.ASigned(), op.BSigned(), op.Hilo());
}

void ImulI(EmitterContext& context) {
    InstImulI op = context.GetOp<InstImulI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetImm20(context, op.Imm20());
    Operand* zero = context.Const(0);
    EmitImad(context, srcA, srcB, zero, Rd(op.Dest()), 0, op.ASigned(), op.BSigned(), op.Hilo());
}

void ImulC(EmitterContext& context) {
    InstImulC op = context.GetOp<InstImulC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    Operand* zero = context.Const(0);
    EmitImad(context, srcA, srcB, zero, Rd(op.Dest()), 0, op.ASigned(), op.BSigned(), op.Hilo());
}

void Imul32i(EmitterContext& context) {
    InstImul32i op = context.GetOp<InstImul32i>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = context.Const(op.Imm32());
    Operand* zero = context.Const(0);
    EmitImad(context, srcA, srcB, zero, Rd(op.Dest()), 0, op.ASigned(), op.BSigned(), op.Hilo());
}

void IscaddR(EmitterContext& context) {
    InstIscaddR op = context.GetOp<InstIscaddR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    // The five-bit field keeps the shift within 0..31, the range EmitIscadd's left shift needs.
    EmitIscadd(context, srcA, srcB, Rd(op.Dest()), static_cast<int>(op.Imm5()), op.AvgMode(), op.WriteCC());
}

void IscaddI(EmitterContext& context) {
    InstIscaddI op = context.GetOp<InstIscaddI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetImm20(context, op.Imm20());
    EmitIscadd(context, srcA, srcB, Rd(op.Dest()), static_cast<int>(op.Imm5()), op.AvgMode(), op.WriteCC());
}

void IscaddC(EmitterContext& context) {
    InstIscaddC op = context.GetOp<InstIscaddC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    EmitIscadd(context, srcA, srcB, Rd(op.Dest()), static_cast<int>(op.Imm5()), op.AvgMode(), op.WriteCC());
}

void Iscadd32i(EmitterContext& context) {
    InstIscadd32i op = context.GetOp<InstIscadd32i>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = context.Const(op.Imm32());
    // Does the work of EmitIscadd in negate mode 0 inline. As there, the flags are taken from the
    // shifted value and set before rd is written.
    Operand* shiftAmount = context.Const(op.Imm5());
    Operand* shifted = context.ShiftLeft(srcA, shiftAmount);
    Operand* res = context.IAdd(shifted, srcB);
    SetIaddFlags(context, res, shifted, srcB, op.WriteCC(), false);
    Operand* dest = GetGpr(context, op.Dest());
    context.Copy(dest, res);
}

void LeaR(EmitterContext& context) {
    InstLeaR op = context.GetOp<InstLeaR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    EmitLea(context, srcA, srcB, Rd(op.Dest()), op.NegA(), static_cast<int>(op.ImmU5()), op.WriteCC());
}

void LeaI(EmitterContext& context) {
    InstLeaI op = context.GetOp<InstLeaI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetImm20(context, op.Imm20());
    EmitLea(context, srcA, srcB, Rd(op.Dest()), op.NegA(), static_cast<int>(op.ImmU5()), op.WriteCC());
}

void LeaC(EmitterContext& context) {
    InstLeaC op = context.GetOp<InstLeaC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    EmitLea(context, srcA, srcB, Rd(op.Dest()), op.NegA(), static_cast<int>(op.ImmU5()), op.WriteCC());
}

void LeaHiR(EmitterContext& context) {
    InstLeaHiR op = context.GetOp<InstLeaHiR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    // The third register supplies the upper word of the 64-bit A, and SrcA the lower one.
    Operand* srcAHigh = GetGpr(context, op.SrcC());
    EmitLeaHi(context, srcA, srcB, srcAHigh, Rd(op.Dest()), op.NegA(), static_cast<int>(op.ImmU5()), op.X());
}

void LeaHiC(EmitterContext& context) {
    InstLeaHiC op = context.GetOp<InstLeaHiC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    Operand* srcAHigh = GetGpr(context, op.SrcC());
    EmitLeaHi(context, srcA, srcB, srcAHigh, Rd(op.Dest()), op.NegA(), static_cast<int>(op.ImmU5()), op.X());
}

void XmadR(EmitterContext& context) {
    InstXmadR op = context.GetOp<InstXmadR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitXmad(context, op.XmadCop(), srcA, srcB, srcC, Rd(op.Dest()), op.ASigned(), op.BSigned(), op.HiloA(), op.HiloB(),
             op.Psl(), op.Mrg(), op.X(), op.WriteCC());
}

void XmadI(EmitterContext& context) {
    InstXmadI op = context.GetOp<InstXmadI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = context.Const(op.Imm16());
    Operand* srcC = GetGpr(context, op.SrcC());
    // The immediate is only 16 bits wide, so the high-half choice for B is fixed to false.
    EmitXmad(context, op.XmadCop(), srcA, srcB, srcC, Rd(op.Dest()), op.ASigned(), op.BSigned(), op.HiloA(), false,
             op.Psl(), op.Mrg(), op.X(), op.WriteCC());
}

void XmadC(EmitterContext& context) {
    InstXmadC op = context.GetOp<InstXmadC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    Operand* srcC = GetGpr(context, op.SrcC());
    // XmadCop2 picks the overload that checks the mode and converts it before the common body
    // runs.
    EmitXmad(context, op.XmadCop2(), srcA, srcB, srcC, Rd(op.Dest()), op.ASigned(), op.BSigned(), op.HiloA(),
             op.HiloB(), op.Psl(), op.Mrg(), op.X(), op.WriteCC());
}

void XmadRc(EmitterContext& context) {
    InstXmadRc op = context.GetOp<InstXmadRc>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcC());
    Operand* srcC = GetCbuf(context, op);
    // B comes from the SrcC register and the addend from the constant buffer. The two false
    // arguments turn off the product shift and the merge for this form.
    EmitXmad(context, op.XmadCop2(), srcA, srcB, srcC, Rd(op.Dest()), op.ASigned(), op.BSigned(), op.HiloA(),
             op.HiloB(), false, false, op.X(), op.WriteCC());
}

void ImnmxR(EmitterContext& context) {
    InstImnmxR op = context.GetOp<InstImnmxR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    // Predicate 7 is constant true, so it always gives the minimum, and with the invert bit set
    // always the maximum; other predicates decide at run time.
    Operand* srcPred = InstEmitHelper::GetPredicate(context, static_cast<int>(op.SrcPred()), op.SrcPredInv());
    EmitImnmx(context, srcA, srcB, srcPred, Rd(op.Dest()), op.Signed(), op.WriteCC());
}

void ImnmxI(EmitterContext& context) {
    InstImnmxI op = context.GetOp<InstImnmxI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetImm20(context, op.Imm20());
    Operand* srcPred = InstEmitHelper::GetPredicate(context, static_cast<int>(op.SrcPred()), op.SrcPredInv());
    EmitImnmx(context, srcA, srcB, srcPred, Rd(op.Dest()), op.Signed(), op.WriteCC());
}

void ImnmxC(EmitterContext& context) {
    InstImnmxC op = context.GetOp<InstImnmxC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    Operand* srcPred = InstEmitHelper::GetPredicate(context, static_cast<int>(op.SrcPred()), op.SrcPredInv());
    EmitImnmx(context, srcA, srcB, srcPred, Rd(op.Dest()), op.Signed(), op.WriteCC());
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
