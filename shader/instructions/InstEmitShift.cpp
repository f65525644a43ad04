// SHF (left and right funnel shifts), SHL and SHR.

#include <optional>

#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitAluHelper.h"
#include "shader/instructions/InstEmitOperands.h"
#include "shader/instructions/InstEmitShared.h"
#include "shader/translator/IntermediateRepresentation/OperandType.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;
using IntermediateRepresentation::OperandType;

// Emits IR for funnel, left and right shifts; the emitters at the end fetch operands from
// registers, immediates or constant buffers and pass them to three shared bodies. EmitShf treats
// srcC:srcA as a 64-bit pair with srcC on top, and gives the high word for a left shift and the
// low word for a right one. In each body the count is either masked to the width or checked
// against it afterwards, since an oversized count must not reach the result through a plain 32-bit
// shift. The destination is written last, followed in EmitShf by the optional flags.
void EmitShf(EmitterContext& context, MaxShift maxShift, Operand* srcA, Operand* srcB, Operand* srcC, int rd, bool mask,
             bool left, bool writeFlags) {
    const bool isLongShift = maxShift == MaxShift::U64 || maxShift == MaxShift::S64;
    const std::int32_t width = isLongShift ? 64 : 32;

    // Set only when the count is known during translation, and masked the same way as the emitted
    // count, so the zero test below agrees with it: a masked 32-bit shift by 32 counts as 0.
    std::optional<std::int32_t> constantShift;
    if (srcB->Type == OperandType::Constant) {
        constantShift = mask ? (srcB->Value & (width - 1)) : srcB->Value;
    }

    Operand* shift = srcB;
    if (mask) {
        Operand* widthMask = context.Const(width - 1);
        shift = context.BitwiseAnd(srcB, widthMask);
    }

    Operand* res = nullptr;
    if (left) {
        // For counts 1 to 31 the bits leaving the top of srcA fill the bottom of srcC: a shift by
        // 8 gives srcC << 8 | srcA >> 24. A count of 0 would need a shift by 32 here, which is why
        // zero is settled separately below.
        Operand* highPart = context.ShiftLeft(srcC, shift);
        Operand* thirtyTwo = context.Const(32);
        Operand* reverseShift = context.ISubtract(thirtyTwo, shift);
        Operand* lowPart = context.ShiftRightU32(srcA, reverseShift);
        res = context.BitwiseOr(highPart, lowPart);
        if (isLongShift) {
            Operand* thirtyTwoLong = context.Const(32);
            // From 32 up, only srcA can still supply bits to the high word: a count of 40 gives
            // srcA << 8. Below 32 this difference wraps around, but the select then keeps the
            // earlier result.
            Operand* longShift = context.ISubtract(shift, thirtyTwoLong);
            Operand* shiftedA = context.ShiftLeft(srcA, longShift);
            Operand* thirtyTwoLimit = context.Const(32);
            Operand* isLong = context.ICompareGreaterOrEqualUnsigned(shift, thirtyTwoLimit);
            res = context.ConditionalSelect(isLong, shiftedA, res);
        }
    } else {
        // Mirror of the left case: a shift by 8 gives srcA >> 8 | srcC << 24. The signedness of
        // the shift does not matter yet, because the vacated bits come from srcC.
        Operand* lowPart = context.ShiftRightU32(srcA, shift);
        Operand* thirtyTwo = context.Const(32);
        Operand* reverseShift = context.ISubtract(thirtyTwo, shift);
        Operand* highPart = context.ShiftLeft(srcC, reverseShift);
        res = context.BitwiseOr(lowPart, highPart);
        if (isLongShift) {
            Operand* thirtyTwoLong = context.Const(32);
            Operand* longShift = context.ISubtract(shift, thirtyTwoLong);
            // From 32 up the low word comes from srcC alone, so this is where signedness counts: a
            // count of 40 gives srcC >> 8, filled with sign bits for S64 and with zeros otherwise.
            Operand* shiftedC = maxShift == MaxShift::S64 ? context.ShiftRightS32(srcC, longShift)
                                                          : context.ShiftRightU32(srcC, longShift);
            Operand* thirtyTwoLimit = context.Const(32);
            Operand* isLong = context.ICompareGreaterOrEqualUnsigned(shift, thirtyTwoLimit);
            res = context.ConditionalSelect(isLong, shiftedC, res);
        }
    }

    // A zero count must return the word untouched. A run-time count needs a select for that, a
    // constant 0 replaces the result directly, and a nonzero constant needs neither.
    Operand* unchanged = left ? srcC : srcA;
    if (!constantShift.has_value()) {
        Operand* zero = context.Const(0);
        Operand* isZero = context.ICompareEqual(shift, zero);
        res = context.ConditionalSelect(isZero, unchanged, res);
    } else if (*constantShift == 0) {
        res = unchanged;
    }

    // An unmasked count at or beyond the width gives 0. The compare is unsigned, so a negative
    // count is out of range too.
    if (!mask) {
        Operand* widthOperand = context.Const(width);
        Operand* inRange = context.ICompareLessUnsigned(shift, widthOperand);
        Operand* zero = context.Const(0);
        res = context.ConditionalSelect(inRange, res, zero);
    }

    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
    if (writeFlags) {
        // The flags are taken from res and not from the destination, so they hold even for
        // register 255, where the copy vanishes.
        InstEmitAluHelper::SetZnFlags(context, res, true, false);
    }
}

// The mask flag decides what a large count does: 33 shifts by 1 when masked and gives 0 when not.
void EmitShl(EmitterContext& context, Operand* srcA, Operand* srcB, int rd, bool mask) {
    Operand* shift = srcB;
    if (mask) {
        Operand* thirtyOne = context.Const(31);
        shift = context.BitwiseAnd(srcB, thirtyOne);
    }
    Operand* res = context.ShiftLeft(srcA, shift);
    if (!mask) {
        Operand* thirtyTwo = context.Const(32);
        Operand* inRange = context.ICompareLessUnsigned(shift, thirtyTwo);
        Operand* zero = context.Const(0);
        res = context.ConditionalSelect(inRange, res, zero);
    }
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
}

void EmitShr(EmitterContext& context, Operand* srcA, Operand* srcB, int rd, bool mask, bool bitReverse, bool isSigned) {
    // Reversal comes first, so both the shift and the sign fill below work on the reversed value.
    if (bitReverse) {
        srcA = context.BitfieldReverse(srcA);
    }
    Operand* shift = srcB;
    if (mask) {
        Operand* thirtyOne = context.Const(31);
        shift = context.BitwiseAnd(srcB, thirtyOne);
    }
    Operand* res = isSigned ? context.ShiftRightS32(srcA, shift) : context.ShiftRightU32(srcA, shift);
    if (!mask) {
        // An unmasked count of 32 or more leaves only fill: 0 for unsigned, and for signed the
        // sign bit spread over the word, so 0x80000000 shifted by 40 gives -1. A masked 40 would
        // shift by 8 instead.
        Operand* fill = nullptr;
        if (isSigned) {
            Operand* thirtyOne = context.Const(31);
            fill = context.ShiftRightS32(srcA, thirtyOne);
        } else {
            fill = context.Const(0);
        }
        Operand* thirtyTwo = context.Const(32);
        Operand* inRange = context.ICompareLessUnsigned(shift, thirtyTwo);
        res = context.ConditionalSelect(inRange, res, fill);
    }
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
}

// ---- Emitters ----------------------------------------------------------------------------

void ShfLR(EmitterContext& context) {
    InstShfLR op = context.GetOp<InstShfLR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitShf(context, op.MaxShift(), srcA, srcB, srcC, static_cast<int>(op.Dest()), op.M(), true, op.WriteCC());
}

void ShfRR(EmitterContext& context) {
    InstShfRR op = context.GetOp<InstShfRR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitShf(context, op.MaxShift(), srcA, srcB, srcC, static_cast<int>(op.Dest()), op.M(), false, op.WriteCC());
}

void ShfLI(EmitterContext& context) {
    InstShfLI op = context.GetOp<InstShfLI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    // An immediate count is a constant operand, so EmitShf settles the zero case during
    // translation and emits no select for it.
    Operand* srcB = context.Const(op.Imm6());
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitShf(context, op.MaxShift(), srcA, srcB, srcC, static_cast<int>(op.Dest()), op.M(), true, op.WriteCC());
}

void ShfRI(EmitterContext& context) {
    InstShfRI op = context.GetOp<InstShfRI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = context.Const(op.Imm6());
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitShf(context, op.MaxShift(), srcA, srcB, srcC, static_cast<int>(op.Dest()), op.M(), false, op.WriteCC());
}

void ShlR(EmitterContext& context) {
    InstShlR op = context.GetOp<InstShlR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    EmitShl(context, srcA, srcB, static_cast<int>(op.Dest()), op.M());
}

void ShlI(EmitterContext& context) {
    InstShlI op = context.GetOp<InstShlI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    // The count is sign-extended, so 0xFFFFF becomes -1: masked it shifts by 31, unmasked it is
    // out of range and gives 0.
    Operand* srcB = GetImm20(context, op.Imm20());
    EmitShl(context, srcA, srcB, static_cast<int>(op.Dest()), op.M());
}

void ShlC(EmitterContext& context) {
    InstShlC op = context.GetOp<InstShlC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    EmitShl(context, srcA, srcB, static_cast<int>(op.Dest()), op.M());
}

void ShrR(EmitterContext& context) {
    InstShrR op = context.GetOp<InstShrR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    EmitShr(context, srcA, srcB, static_cast<int>(op.Dest()), op.M(), op.Brev(), op.Signed());
}

void ShrI(EmitterContext& context) {
    InstShrI op = context.GetOp<InstShrI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    // As in ShlI the count is sign-extended; unmasked, a negative one yields the fill value of
    // EmitShr.
    Operand* srcB = GetImm20(context, op.Imm20());
    EmitShr(context, srcA, srcB, static_cast<int>(op.Dest()), op.M(), op.Brev(), op.Signed());
}

void ShrC(EmitterContext& context) {
    InstShrC op = context.GetOp<InstShrC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    // The count is a constant-buffer word, so the range check in EmitShr has to be part of the
    // emitted code.
    Operand* srcB = GetCbuf(context, op);
    EmitShr(context, srcA, srcB, static_cast<int>(op.Dest()), op.M(), op.Brev(), op.Signed());
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
