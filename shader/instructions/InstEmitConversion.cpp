// F2F, F2I, I2F and I2I, and the FP source reads and result writes by format they share.

#include <fmt/format.h>

#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitAluHelper.h"
#include "shader/instructions/InstEmitFloat.h"
#include "shader/instructions/InstEmitHelper.h"
#include "shader/instructions/InstEmitOperands.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;

namespace {

int Idx(std::uint32_t index) { return static_cast<int>(index); }

// The attribute lets the Unpack functions end with this call and no return value, so the throw
// below must not become a plain log message.
[[noreturn]] void ThrowInvalidFPType(DstFmt format) {
    ThrowArgument(fmt::format("Invalid floating point type \"{}\".", EnumToString(format)));
}

// A destination WriteFP fills as a register pair (F64, and the formats without a member).
bool IsPairDestination(DstFmt format) { return format != DstFmt::F16 && format != DstFmt::F32; }

// Unpacks both halves of the word and picks one: index 0 is the low half, index 1 the high half.
Operand* HalfLane(EmitterContext& context, Operand* src, bool high) {
    InstEmitHelper::HalfPair pair = InstEmitHelper::GetHalfUnpacked(context, src, HalfSwizzle::F16);
    return pair[high ? 1 : 0];
}

// Keeps the low 32 bits, which suits both signed and unsigned bounds: -32768 becomes 0xFFFF8000
// and 4294967295 becomes 0xFFFFFFFF. Whether they are read as signed depends on the clamp that
// uses them.
Operand* IntConst(EmitterContext& context, std::int64_t value) {
    return context.Const(static_cast<std::uint32_t>(value));
}

// The sub-word at bit 8 * byteSelection of width 8 or 16 (the low two bits of the format 0
// or 1), sign- or zero-extended; whole words pass unchanged. A 16-bit field at byte 3 would
// run past bit 31 (an undefined extraction), so it takes the 8 bits that exist, extended as
// the field would be.
Operand* ExtractSubWord(EmitterContext& context, Operand* src, std::uint32_t format, bool isSigned,
                        std::uint32_t byteSelection) {
    const std::uint32_t width = format & 3u;
    if (width > 1) {
        return src;
    }
    const std::uint32_t start = (byteSelection & 3u) * 8u;
    const std::uint32_t count = width == 1 ? 16u : 8u;
    Operand* offset = context.Const(start);
    // At byte 2 a 16-bit field ends exactly at bit 32 and keeps its width; at byte 3 it would end
    // at 40, so 32 - 24 = 8 bits are read.
    Operand* bits = context.Const(start + count > 32u ? 32u - start : count);
    return isSigned ? context.BitfieldExtractS32(src, offset, bits) : context.BitfieldExtractU32(src, offset, bits);
}

// The clamp of an I2I value to the range of dstType. The comparison follows the source's
// signedness: a negative signed value saturates to 0 in an unsigned format (an unsigned
// compare would read it as a large number), and an unsigned value never falls below 0 in a
// signed one.
Operand* SaturateInteger(EmitterContext& context, Operand* value, bool srcSigned, ISrcDstFmt dstType, bool dstSigned) {
    const std::int64_t maxValue = InstEmitAluHelper::GetIntMax(dstType);
    // With equal signedness the bounds and the value are read the same way, so one clamp with the
    // format's own minimum and maximum is enough.
    if (srcSigned == dstSigned) {
        Operand* min = IntConst(context, InstEmitAluHelper::GetIntMin(dstType));
        Operand* max = IntConst(context, maxValue);
        return dstSigned ? context.IClampS32(value, min, max) : context.IClampU32(value, min, max);
    }
    Operand* zero = context.Const(0);
    // An unsigned source going to a signed format needs only the upper bound. With a maximum of
    // 127, 0xFFFFFFFF becomes 127, where a signed clamp would have taken it for -1.
    if (!srcSigned) {
        Operand* max = IntConst(context, maxValue);
        return context.IClampU32(value, zero, max);
    }
    // A maximum above 0x7FFFFFFF would read as a negative number in the signed clamp below;
    // 0xFFFFFFFF would be -1, under the lower bound. No signed 32-bit value can exceed such a
    // maximum, so raising negatives to 0 is all that is needed.
    if (maxValue > 0x7FFFFFFF) {
        return context.IMaximumS32(value, zero);
    }
    Operand* max = IntConst(context, maxValue);
    return context.IClampS32(value, zero, max);
}

// The conversion of an FP64 value to a 32-bit integer, saturating (the conversion alone is
// undefined out of range). Unsigned values must be at least 0 already; a NaN gives an undefined
// result. The bounds are exact doubles.
Operand* ConvertSaturatedFP64(EmitterContext& context, Operand* value, bool isSigned) {
    // Only signed values get a lower bound here; for unsigned ones EmitF2I has already raised
    // negatives to 0.
    if (isSigned) {
        Operand* low = context.PackDouble2x32(-2147483648.0);
        value = context.FPMaximum(value, low, Instruction::FP64);
    }
    // Both limits are whole numbers a double can hold, so the clamped value converts straight to
    // the largest integer and, unlike the FP32 version, needs no final select: 3000000000.0 signed
    // gives 2147483647.
    Operand* high = context.PackDouble2x32(isSigned ? 2147483647.0 : 4294967295.0);
    Operand* clamped = context.FPMinimum(value, high, Instruction::FP64);
    return isSigned ? context.FP64ConvertToS32(clamped) : context.FP64ConvertToU32(clamped);
}

// The same for FP32, whose largest value below the top of the range is 128 (or 256) short of
// it: values above that one are at least 2^31 (2^32) and give the largest integer.
Operand* ConvertSaturatedFP32(EmitterContext& context, Operand* value, bool isSigned) {
    // These are 2^31 - 128 and 2^32 - 256. The true integer limits would round up to 2^31 and 2^32
    // as floats, which are out of range for the conversion.
    const float below = isSigned ? 2147483520.0f : 4294967040.0f;
    if (isSigned) {
        Operand* low = context.ConstF(-2147483648.0f);
        value = context.FPMaximum(value, low, Instruction::FP32);
    }
    Operand* high = context.ConstF(below);
    Operand* clamped = context.FPMinimum(value, high, Instruction::FP32);
    Operand* converted = isSigned ? context.FP32ConvertToS32(clamped) : context.FP32ConvertToU32(clamped);
    Operand* limit = context.ConstF(below);
    // The test uses value, not clamped, which can never exceed the limit. For 2147483648.0 signed,
    // the clamp alone would give 2147483520; the comparison is true and the select puts 0x7FFFFFFF
    // in its place. An input of exactly 2147483520.0 is not over and keeps its converted value.
    Operand* over = context.FPCompareLess(limit, value, Instruction::FP32);
    Operand* largest = context.Const(isSigned ? 0x7FFFFFFFu : 0xFFFFFFFFu);
    return context.ConditionalSelect(over, largest, converted);
}

}  // namespace

// ---- FP sources and results by format ----------------------------------------------------

Operand* UnpackReg(EmitterContext& context, DstFmt format, bool high, int reg) {
    const auto index = static_cast<std::uint32_t>(reg);
    if (format == DstFmt::F32) {
        return GetGpr(context, index);
    }
    if (format == DstFmt::F16) {
        Operand* src = GetGpr(context, index);
        return HalfLane(context, src, high);
    }
    if (format == DstFmt::F64) {
        return GetDoubleReg(context, index);
    }
    ThrowInvalidFPType(format);
}

// The constant buffer counterpart of UnpackReg, with the same handling of high and of unknown
// formats.
Operand* UnpackCbuf(EmitterContext& context, DstFmt format, bool high, int slot, int offset) {
    if (format == DstFmt::F32) {
        return context.Cbuf(slot, offset);
    }
    if (format == DstFmt::F16) {
        Operand* src = context.Cbuf(slot, offset);
        return HalfLane(context, src, high);
    }
    if (format == DstFmt::F64) {
        return GetDoubleCbuf(context, slot, offset);
    }
    ThrowInvalidFPType(format);
}

// Expects imm already moved to the top of the word, as F2fI and F2iI do.
Operand* UnpackImm(EmitterContext& context, DstFmt format, bool high, std::int32_t imm) {
    if (format == DstFmt::F32) {
        return context.Const(imm);
    }
    if (format == DstFmt::F16) {
        Operand* src = context.Const(imm);
        return HalfLane(context, src, high);
    }
    // The immediate gives only the upper word of the double, and the lower word is 0. 0x3FF00000
    // thus becomes 1.0.
    if (format == DstFmt::F64) {
        Operand* low = context.Const(0);
        Operand* highWord = context.Const(imm);
        return context.PackDouble2x32(low, highWord);
    }
    ThrowInvalidFPType(format);
}

// Writes one register for F16 and F32, and a pair for other formats. The value must be FP32 in the
// first case and FP64 in the second, which the callers ensure by choosing the conversion with
// IsPairDestination.
void WriteFP(EmitterContext& context, DstFmt format, Operand* value, int rd) {
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    if (format == DstFmt::F32) {
        context.Copy(dest, value);
    } else if (format == DstFmt::F16) {
        Operand* zero = context.Const(0);
        // The value goes in the low half and the upper half is cleared, so 1.0 is stored as
        // 0x00003C00 and nothing of the old register survives.
        Operand* packed = context.PackHalf2x16(value, zero);
        context.Copy(dest, packed);
    } else {
        Operand* low = context.UnpackDouble2x32(value, 0);
        context.Copy(dest, low);
        Operand* high = context.UnpackDouble2x32(value, 1);
        // For an even rd this is rd + 1, so 4 pairs with 5. An index of 255 stays 255, where
        // adding 1 would give 256.
        Operand* highDest = GetGpr(context, static_cast<std::uint32_t>(rd) | 1u);
        context.Copy(highDest, high);
    }
}

// ---- Shared bodies -----------------------------------------------------------------------

void EmitF2F(EmitterContext& context, DstFmt srcType, DstFmt dstType, IntegerRound roundingMode, Operand* src, int rd,
             bool absolute, bool negate, bool saturate) {
    const bool srcIsFP64 = srcType == DstFmt::F64;
    const bool dstIsFP64 = IsPairDestination(dstType);
    const Instruction srcFlag = srcIsFP64 ? Instruction::FP64 : Instruction::FP32;
    const Instruction dstFlag = dstIsFP64 ? Instruction::FP64 : Instruction::FP32;

    // The absolute value comes before the negation, so with both set the result is -|x|; the other
    // order would undo the sign.
    if (absolute) {
        src = context.FPAbsolute(src, srcFlag);
    }
    if (negate) {
        src = context.FPNegate(src, srcFlag);
    }

    // Rounding to a whole number happens only when the format stays the same: F32 to F32 with
    // Floor turns 2.7 into 2.0, while a conversion between formats ignores the mode here. The
    // formats being equal, dstFlag also describes the source.
    if (srcType == dstType) {
        switch (roundingMode) {
        case IntegerRound::Round: src = context.FPRound(src, dstFlag); break;
        case IntegerRound::Floor: src = context.FPFloor(src, dstFlag); break;
        case IntegerRound::Ceil: src = context.FPCeiling(src, dstFlag); break;
        case IntegerRound::Trunc: src = context.FPTruncate(src, dstFlag); break;
        default: break;
        }
    }

    // F16 and F32 are both FP32 values; only the width changes to or from FP64.
    if (!srcIsFP64 && dstIsFP64) {
        src = context.FP32ConvertToFP64(src);
    } else if (srcIsFP64 && !dstIsFP64) {
        src = context.FP64ConvertToFP32(src);
    }

    // The value already has the destination's width here, hence dstFlag and not srcFlag.
    if (saturate) {
        src = context.FPSaturate(src, dstFlag);
    }
    WriteFP(context, dstType, src, rd);
}

// Converts in floating point as far as it can: modifiers, rounding and range limits come first,
// then the conversion, then the NaN and 16-bit corrections on the integer. Results out of range
// saturate in every case; there is no flag for it.
void EmitF2I(EmitterContext& context, DstFmt srcType, IDstFmt dstType, RoundMode2 roundingMode, Operand* src, int rd,
             bool absolute, bool negate) {
    if (dstType == IDstFmt::U64) {
        LogWarning(context, "Unimplemented 64-bits F2I.");
    }
    const auto dst = static_cast<std::uint32_t>(dstType);
    // The signed members of the enum are those numbered 5 to 7, so this test depends on their
    // order.
    const bool isSigned = dst >= 5 && dst <= 7;
    const bool isNarrow = dstType == IDstFmt::U16 || dstType == IDstFmt::S16;
    const bool srcIsFP64 = srcType == DstFmt::F64;
    const Instruction flag = srcIsFP64 ? Instruction::FP64 : Instruction::FP32;

    if (absolute) {
        src = context.FPAbsolute(src, flag);
    }
    if (negate) {
        src = context.FPNegate(src, flag);
    }

    // Rounding has to come before the conversion, which drops the fraction itself. With Ceil, 1.2
    // becomes 2.0 and then 2; afterwards there would be nothing left to round. An unlisted mode
    // leaves the fraction to the conversion, which cuts it off.
    switch (roundingMode) {
    case RoundMode2::Round: src = context.FPRound(src, flag); break;
    case RoundMode2::Floor: src = context.FPFloor(src, flag); break;
    case RoundMode2::Ceil: src = context.FPCeiling(src, flag); break;
    case RoundMode2::Trunc: src = context.FPTruncate(src, flag); break;
    default: break;
    }

    // The clamps below leave NaN undefined; it converts to 0.
    Operand* nan = context.IsNan(src, flag);

    // Provides the non-negative input that the unsigned conversions require, so -5.0 ends up as 0.
    // The integer constant 0 has the same bits as 0.0f, but FP64 needs a packed double.
    if (!isSigned) {
        Operand* zero = srcIsFP64 ? context.PackDouble2x32(0.0) : context.Const(0);
        src = context.FPMaximum(src, zero, flag);
    }

    if (srcIsFP64) {
        src = ConvertSaturatedFP64(context, src, isSigned);
    } else {
        src = ConvertSaturatedFP32(context, src, isSigned);
    }
    Operand* zero = context.Const(0);
    src = context.ConditionalSelect(nan, zero, src);

    // The limits above are those of a 32-bit integer, so a 16-bit format needs a second clamp:
    // 70000.0 becomes 65535 for U16 and 32767 for S16. The 0 chosen for a NaN lies in both ranges
    // and passes unchanged.
    if (isNarrow) {
        Operand* min = IntConst(context, InstEmitAluHelper::GetIntMin(dstType));
        Operand* max = IntConst(context, InstEmitAluHelper::GetIntMax(dstType));
        src = isSigned ? context.IClampS32(src, min, max) : context.IClampU32(src, min, max);
    }

    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, src);
}

void EmitI2F(EmitterContext& context, ISrcDstFmt srcType, DstFmt dstType, Operand* src, std::uint32_t byteSelection,
             int rd, bool absolute, bool negate) {
    const auto format = static_cast<std::uint32_t>(srcType);
    // Bit 2 of the format marks a signed source and decides both the extension and the conversion:
    // byte 0x80 becomes -128.0 when signed and 128.0 when unsigned.
    const bool isSigned = (format & 4u) != 0;

    if (absolute) {
        src = context.IAbsolute(src);
    }
    if (negate) {
        src = context.INegate(src);
    }

    src = ExtractSubWord(context, src, format, isSigned, byteSelection);

    // F16 also takes the FP32 path, and WriteFP then packs the value into half precision.
    if (IsPairDestination(dstType)) {
        src = isSigned ? context.IConvertS32ToFP64(src) : context.IConvertU32ToFP64(src);
    } else {
        src = isSigned ? context.IConvertS32ToFP32(src) : context.IConvertU32ToFP32(src);
    }
    WriteFP(context, dstType, src, rd);
}

void EmitI2I(EmitterContext& context, ISrcDstFmt srcType, ISrcDstFmt dstType, Operand* src, std::uint32_t byteSelection,
             int rd, bool absolute, bool negate, bool saturate, bool writeCC) {
    const auto srcFormat = static_cast<std::uint32_t>(srcType);
    const auto dstFormat = static_cast<std::uint32_t>(dstType);
    // The low two bits of a format give its size, and 3 is refused for source and destination
    // alike. The return comes before any write, so the register and the flags keep their values.
    if ((srcFormat & 3u) > 2 || (dstFormat & 3u) > 2) {
        LogWarning(context, "Invalid I2I encoding.");
        return;
    }
    const bool srcSigned = (srcFormat & 4u) != 0;
    const bool dstSigned = (dstFormat & 4u) != 0;

    // The field is extended first so that the modifiers work on its real value and not on the
    // whole word.
    src = ExtractSubWord(context, src, srcFormat, srcSigned, byteSelection);

    if (absolute) {
        src = context.IAbsolute(src);
    }
    if (negate) {
        src = context.INegate(src);
    }

    // Saturation must follow the modifiers, which can leave the range again: the signed byte 0x80
    // is -128, its absolute value is 128, and a signed byte limit of 127 brings it back.
    if (saturate) {
        src = SaturateInteger(context, src, srcSigned, dstType, dstSigned);
    }

    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, src);
    // The flags describe the value after saturation, the same one that was written to the
    // register.
    InstEmitAluHelper::SetZnFlags(context, src, writeCC, false);
}

// ---- F2F ---------------------------------------------------------------------------------

void F2fR(EmitterContext& context) {
    InstF2fR op = context.GetOp<InstF2fR>();
    // Sh picks the half of the register when the source is F16 and has no effect on F32 and F64.
    Operand* src = UnpackReg(context, op.SrcFmt(), op.Sh(), Idx(op.SrcB()));
    EmitF2F(context, op.SrcFmt(), op.DstFmt(), op.RoundMode(), src, Idx(op.Dest()), op.AbsB(), op.NegB(), op.Sat());
}

void F2fI(EmitterContext& context) {
    InstF2fI op = context.GetOp<InstF2fI>();
    // The 20 bits become the top of the word and the low 12 bits are 0, so 0x3F800 gives
    // 0x3F800000, which is 1.0f.
    const auto imm = static_cast<std::int32_t>((op.Imm20() & 0xFFFFFu) << 12);
    Operand* src = UnpackImm(context, op.SrcFmt(), op.Sh(), imm);
    EmitF2F(context, op.SrcFmt(), op.DstFmt(), op.RoundMode(), src, Idx(op.Dest()), op.AbsB(), op.NegB(), op.Sat());
}

void F2fC(EmitterContext& context) {
    InstF2fC op = context.GetOp<InstF2fC>();
    Operand* src = UnpackCbuf(context, op.SrcFmt(), op.Sh(), Idx(op.CbufSlot()), Idx(op.CbufOffset()));
    EmitF2F(context, op.SrcFmt(), op.DstFmt(), op.RoundMode(), src, Idx(op.Dest()), op.AbsB(), op.NegB(), op.Sat());
}

// ---- F2I ---------------------------------------------------------------------------------

void F2iR(EmitterContext& context) {
    InstF2iR op = context.GetOp<InstF2iR>();
    // The destination format decides only the integer range; the source is unpacked by its own
    // format, exactly as in F2fR.
    Operand* src = UnpackReg(context, op.SrcFmt(), op.Sh(), Idx(op.SrcB()));
    EmitF2I(context, op.SrcFmt(), op.IDstFmt(), op.RoundMode(), src, Idx(op.Dest()), op.AbsB(), op.NegB());
}

void F2iI(EmitterContext& context) {
    InstF2iI op = context.GetOp<InstF2iI>();
    // The same placement as in F2fI. For F64 the word becomes the upper half of the double, so
    // 0x40080 gives 3.0.
    const auto imm = static_cast<std::int32_t>((op.Imm20() & 0xFFFFFu) << 12);
    Operand* src = UnpackImm(context, op.SrcFmt(), op.Sh(), imm);
    EmitF2I(context, op.SrcFmt(), op.IDstFmt(), op.RoundMode(), src, Idx(op.Dest()), op.AbsB(), op.NegB());
}

void F2iC(EmitterContext& context) {
    InstF2iC op = context.GetOp<InstF2iC>();
    Operand* src = UnpackCbuf(context, op.SrcFmt(), op.Sh(), Idx(op.CbufSlot()), Idx(op.CbufOffset()));
    EmitF2I(context, op.SrcFmt(), op.IDstFmt(), op.RoundMode(), src, Idx(op.Dest()), op.AbsB(), op.NegB());
}

// ---- I2F ---------------------------------------------------------------------------------

void I2fR(EmitterContext& context) {
    InstI2fR op = context.GetOp<InstI2fR>();
    // The whole register is read here, and EmitI2F takes the byte or half that ByteSel names.
    Operand* src = GetGpr(context, op.SrcB());
    EmitI2F(context, op.ISrcFmt(), op.DstFmt(), src, op.ByteSel(), Idx(op.Dest()), op.AbsB(), op.NegB());
}

void I2fI(EmitterContext& context) {
    InstI2fI op = context.GetOp<InstI2fI>();
    // This is an integer, so it is not shifted into the top bits as the floating point immediates
    // of F2fI and F2iI are.
    Operand* src = GetImm20(context, op.Imm20());
    EmitI2F(context, op.ISrcFmt(), op.DstFmt(), src, op.ByteSel(), Idx(op.Dest()), op.AbsB(), op.NegB());
}

void I2fC(EmitterContext& context) {
    InstI2fC op = context.GetOp<InstI2fC>();
    Operand* src = GetCbuf(context, op);
    EmitI2F(context, op.ISrcFmt(), op.DstFmt(), src, op.ByteSel(), Idx(op.Dest()), op.AbsB(), op.NegB());
}

// ---- I2I ---------------------------------------------------------------------------------

void I2iR(EmitterContext& context) {
    InstI2iR op = context.GetOp<InstI2iR>();
    Operand* src = GetGpr(context, op.SrcB());
    // I2I is the one conversion in these emitters that passes WriteCC on; the other three shared
    // bodies leave the flags alone.
    EmitI2I(context, op.ISrcFmt(), op.IDstFmt(), src, op.ByteSel(), Idx(op.Dest()), op.AbsB(), op.NegB(), op.Sat(),
            op.WriteCC());
}

void I2iI(EmitterContext& context) {
    InstI2iI op = context.GetOp<InstI2iI>();
    Operand* src = GetImm20(context, op.Imm20());
    EmitI2I(context, op.ISrcFmt(), op.IDstFmt(), src, op.ByteSel(), Idx(op.Dest()), op.AbsB(), op.NegB(), op.Sat(),
            op.WriteCC());
}

void I2iC(EmitterContext& context) {
    // The source is read from the constant buffer as a word, and ByteSel still applies to it, as
    // it does for a register.
    InstI2iC op = context.GetOp<InstI2iC>();
    Operand* src = GetCbuf(context, op);
    EmitI2I(context, op.ISrcFmt(), op.IDstFmt(), src, op.ByteSel(), Idx(op.Dest()), op.AbsB(), op.NegB(), op.Sat(),
            op.WriteCC());
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
