// Ampere conversions: float to integer (with the unsigned 64-bit truncation), integer to float
// (from 8 to 64 bits), rounding to an integral value, float to float, two floats to packed bytes
// and two floats to a half pair.

#include <algorithm>

#include <fmt/format.h>

#include "shader/instructions/InstEmitAmpereFloat.h"
#include "shader/instructions/InstEmitFloat.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

namespace {

using Decoders::DstFmt;
using Decoders::IDstFmt;
using Decoders::IntegerRound;
using Decoders::ISrcDstFmt;
using Decoders::RoundMode2;

constexpr Instruction FP32 = Instruction::FP32;

// The raw words stay beside the decoded view because the operand helpers take them directly.
struct Words {
    std::uint64_t Low;
    std::uint64_t High;
    AmpereOp Op;
};

Words Current(const EmitterContext& context) {
    const std::uint64_t low = context.CurrentOp.Word;
    const std::uint64_t high = context.CurrentOp.HighWord;
    return {low, high, AmpereOp(low, high)};
}

// Field's end is exclusive, so this reads the eight bits 16..23; 255 is RZ, not a real register.
std::uint32_t Rd(const AmpereOp& op) { return static_cast<std::uint32_t>(op.Field(16, 24)); }

void WriteRd(EmitterContext& context, std::uint32_t rd, Operand* value) {
    Operand* dest = AGpr(context, rd);
    context.Copy(dest, value);
}

// Applies the modifiers that AGet leaves out. Absolute value comes first, so both together give
// -|x|; the other order would lose the negation.
Operand* AbsNeg(EmitterContext& context, const ASrc& src) {
    Operand* value = AGet(context, src);
    if (src.Abs) {
        value = context.FPAbsolute(value, FP32);
    }
    if (src.Neg) {
        value = context.FPNegate(value, FP32);
    }
    return value;
}

// The half of an F16 source that bits 60..61 select: 1 and 3 the high one, 0 and 2 the low one.
Operand* HalfLane(EmitterContext& context, const AmpereOp& op, Operand* value) {
    // With the exclusive end this is bit 60 alone, which is why selects 2 and 3 repeat 0 and 1.
    return context.UnpackHalf2x16(value, static_cast<int>(op.Field(60, 61)));
}

// One byte of the packed-byte conversion: register r rounded, clamped to 0..255, NaN as 0.
Operand* ByteOf(EmitterContext& context, std::uint32_t r, bool truncate) {
    // RZ reads as zero, so its byte is known without emitting the conversion.
    if (r > 254) {
        return context.Const(0);
    }
    Operand* x = AGpr(context, r);
    // Rounding to an integral value comes before the clamp: 300.7 ends as 255, -3.2 as 0, and 7.9
    // truncated as 7.
    Operand* y = truncate ? context.FPTruncate(x, FP32) : context.FPRound(x, FP32);
    Operand* zero = context.Const(0);
    y = context.FPMaximum(y, zero, FP32);
    Operand* limit = context.ConstF(255.0f);
    y = context.FPMinimum(y, limit, FP32);
    // The test uses the original x, since the maximum and minimum may already have replaced a NaN
    // with a bound. Selecting before the conversion keeps NaN out of it.
    Operand* nan = context.IsNan(x, FP32);
    Operand* nanValue = context.Const(0);
    y = context.ConditionalSelect(nan, nanValue, y);
    return context.FP32ConvertToU32(y);
}

}  // namespace

// Decodes the formats and lets EmitF2I convert, round and write Rd. Only an 8-bit destination
// needs a second step, which reads Rd back and narrows it.
void AF2i(EmitterContext& context) {
    const Words w = Current(context);
    const std::array<ASrc, 3> srcs = AAluSrcs(context, w.Low, w.High, false, true, true);
    const auto format = static_cast<std::uint32_t>(w.Op.Field(84, 86));
    // Code 1 is a 16-bit float and 2 a 32-bit one; 0 and 3 are refused.
    if (format != 1 && format != 2) {
        throw AFail(context, "F2I from a float that is neither 16-bit nor 32-bit");
    }
    const auto size = static_cast<std::uint32_t>(w.Op.Field(75, 77));
    // The size code counts doublings of 8 bits: 0, 1 and 2 are 8, 16 and 32 bits, and 3 is
    // reported as 64.
    if (size > 2) {
        throw AFail(context, fmt::format("F2I to a {}-bit integer", 8u << size));
    }
    const bool isSigned = w.Op.Bit(72);
    const ASrc& b = srcs[1];
    Operand* value = AGet(context, b);
    // The selected half is widened to FP32 here, so EmitF2I is told F32 for both source formats.
    if (format == 1) {
        value = HalfLane(context, w.Op, value);
    }
    // An 8-bit destination converts as a 16-bit one and is clamped below.
    const auto type = static_cast<IDstFmt>((isSigned ? 4u : 0u) + std::max(size, 1u));
    const auto rounding = static_cast<RoundMode2>(w.Op.Field(78, 80));
    const std::uint32_t rd = Rd(w.Op);
    // The value is still unmodified, so the absolute and negate flags go along for EmitF2I to
    // handle.
    EmitF2I(context, DstFmt::F32, type, rounding, value, static_cast<int>(rd), b.Abs, b.Neg);
    // Must follow EmitF2I, whose result it reads from Rd. RZ is skipped because it holds no result
    // to clamp.
    if (size == 0 && rd != 255) {
        Operand* dest = AGpr(context, rd);
        Operand* clamped = nullptr;
        // The bounds and the comparison must share the type's signedness: signed 200 becomes 127
        // and -200 becomes -128, while unsigned 300 becomes 255.
        if (isSigned) {
            Operand* min = context.Const(-128);
            Operand* max = context.Const(127);
            clamped = context.IClampS32(dest, min, max);
        } else {
            Operand* min = context.Const(0);
            Operand* max = context.Const(255);
            clamped = context.IClampU32(dest, min, max);
        }
        WriteRd(context, rd, clamped);
    }
}

// Splits the float into two words, as hi = trunc(x / 2^32) and lo = x - hi * 2^32. For x =
// 6442450944 (1.5 * 2^32), hi is 1, the remainder is 2147483648 and lo is 0x80000000.
void AF2i64(EmitterContext& context) {
    const Words w = Current(context);
    const std::array<ASrc, 3> srcs = AAluSrcs(context, w.Low, w.High, false, true, true);
    // The split below only suits this one mode, so a signed result, another rounding or another
    // size is refused.
    if (w.Op.Field(84, 86) != 2 || w.Op.Field(75, 77) != 3 || w.Op.Bit(72) || w.Op.Field(78, 80) != 3) {
        throw AFail(context, "F2I to 64 bits other than an unsigned truncation of an F32");
    }
    Operand* x = AbsNeg(context, srcs[1]);
    Operand* inverse = context.Const(0x2F800000u);  // 2^-32
    // Scaling by a power of two changes only the exponent of a normal value, so the integer part
    // taken next is the true high word.
    Operand* scaled = context.FPMultiply(x, inverse, FP32);
    Operand* hi = context.FP32ConvertToU32(scaled);
    Operand* hiFloat = context.IConvertU32ToFP32(hi);
    Operand* factor = context.Const(0x4F800000u);  // 2^32
    Operand* hiPart = context.FPMultiply(hiFloat, factor, FP32);
    Operand* remainder = context.FPSubtract(x, hiPart, FP32);
    Operand* lo = context.FP32ConvertToU32(remainder);
    const std::uint32_t rd = Rd(w.Op);
    // Each half is guarded on its own: Rd 254 keeps the low word and drops the high one, and Rd
    // 255 drops both.
    if (rd < 255) {
        WriteRd(context, rd, lo);
    }
    if (rd + 1 < 255) {
        WriteRd(context, rd + 1, hi);
    }
}

void AI2f(EmitterContext& context) {
    const Words w = Current(context);
    // The two fields swap roles compared with F2I: bits 84..85 give the integer source size and
    // bits 75..76 the float destination format.
    const auto size = static_cast<std::uint32_t>(w.Op.Field(84, 86));
    const auto format = static_cast<std::uint32_t>(w.Op.Field(75, 77));
    const std::array<ASrc, 3> srcs = AAluSrcs(context, w.Low, w.High, false, false, false);
    if (size > 2 || (format != 1 && format != 2)) {
        throw AFail(context, "I2F size");
    }
    const auto select = static_cast<std::uint32_t>(w.Op.Field(60, 62));
    // A 32-bit source fills the whole word, leaving no part to select.
    if (select != 0 && size == 2) {
        throw AFail(context, "I2F byte select of a 32-bit source");
    }
    const bool isSigned = w.Op.Bit(74);
    Operand* value = AGet(context, srcs[1]);
    // A 16-bit source selects a half: the byte offset wraps within the word, so selects 2 and 3
    // read the same halves as 0 and 1.
    const std::uint32_t byteOffset = size == 1 ? select * 2 : select;
    // EmitI2F gets the whole word and the byte offset, and writes Rd itself. A signed 8-bit source
    // with select 3 passes type 4 and offset 3.
    EmitI2F(context, static_cast<ISrcDstFmt>((isSigned ? 4u : 0u) + size), static_cast<DstFmt>(format), value,
            byteOffset, static_cast<int>(Rd(w.Op)), false, false);
}

// Converts the two words separately and sums high * 2^32 + low in FP32.
void AI2f64(EmitterContext& context) {
    const Words w = Current(context);
    if (w.Op.Field(84, 86) != 3 || w.Op.Field(75, 77) != 2 || w.Op.Opcode() != 0x312) {
        throw AFail(context, "I2F from 64 bits other than a register pair to an F32");
    }
    const auto rb = static_cast<std::uint32_t>(w.Op.Field(32, 40));
    // Rb holds the low word and the next register the high one. AGpr gives 0 from 255 upwards, so
    // an Rb of RZ makes both words 0.
    Operand* lo = AGpr(context, rb);
    Operand* hi = AGpr(context, rb + 1);
    // Only the high word carries the sign; the low word is unsigned in both cases. For hi = -2 and
    // lo = 0x80000000 the sum is -8589934592 + 2147483648 = -6442450944.
    Operand* h = w.Op.Bit(74) ? context.IConvertS32ToFP32(hi) : context.IConvertU32ToFP32(hi);
    Operand* factor = context.ConstF(4294967296.0f);
    Operand* high = context.FPMultiply(h, factor, FP32);
    Operand* low = context.IConvertU32ToFP32(lo);
    WriteRd(context, Rd(w.Op), context.FPAdd(high, low, FP32));
}

// Converts a whole 32-bit word to FP32 without looking at size fields. Bit 74 picks the signed
// reading: 0xFFFFFFFF gives -1.0 with it and about 4.29e9 without.
void AI2fp(EmitterContext& context) {
    const Words w = Current(context);
    const std::array<ASrc, 3> srcs = AAluSrcs(context, w.Low, w.High, false, false, false);
    Operand* value = AGet(context, srcs[1]);
    Operand* result = w.Op.Bit(74) ? context.IConvertS32ToFP32(value) : context.IConvertU32ToFP32(value);
    WriteRd(context, Rd(w.Op), result);
}

void AFrnd(EmitterContext& context) {
    const Words w = Current(context);
    const std::array<ASrc, 3> srcs = AAluSrcs(context, w.Low, w.High, false, true, true);
    if (w.Op.Field(84, 86) != 2 || w.Op.Field(75, 77) != 2) {
        throw AFail(context, "FRND of a float that is not 32-bit");
    }
    // The modifiers must come before the rounding: a negated 1.5 floors to -2, while negating the
    // floor of 1.5 would give -1.
    Operand* x = AbsNeg(context, srcs[1]);
    Operand* result = nullptr;
    // The field has two bits, so default is code 3, truncation. For -1.5, floor gives -2, and
    // ceiling and truncation give -1.
    switch (w.Op.Field(78, 80)) {
    case 0: result = context.FPRound(x, FP32); break;
    case 1: result = context.FPFloor(x, FP32); break;
    case 2: result = context.FPCeiling(x, FP32); break;
    default: result = context.FPTruncate(x, FP32); break;
    }
    WriteRd(context, Rd(w.Op), result);
}

void AF2f(EmitterContext& context) {
    const Words w = Current(context);
    const std::array<ASrc, 3> srcs = AAluSrcs(context, w.Low, w.High, false, true, true);
    auto source = static_cast<std::uint32_t>(w.Op.Field(84, 86));
    const auto destination = static_cast<std::uint32_t>(w.Op.Field(75, 77));
    // Codes 1, 2 and 3 stand for F16, F32 and F64 on both sides; 0 is refused.
    if (source == 0 || destination == 0) {
        throw AFail(context, "F2F size");
    }
    const ASrc& b = srcs[1];
    Operand* value = AGet(context, b);
    if (source == 1) {
        value = HalfLane(context, w.Op, value);
        // The unpacked half is now an FP32 value, so the source format passed on has to change
        // with it.
        source = 2;
    } else if (source == 3) {
        // An F64 source spans two words, which are joined low word first before the conversion.
        Operand* highWord = AGetHigh(context, b);
        value = context.PackDouble2x32(value, highWord);
    }
    // An F64 source with an F16 destination narrows to FP32 first and is then packed as a half.
    // Rounding code 1 is no integral rounding: F2F only changes the format.
    EmitF2F(context, static_cast<DstFmt>(source), static_cast<DstFmt>(destination), static_cast<IntegerRound>(1), value,
            static_cast<int>(Rd(w.Op)), b.Abs, b.Neg, false);
}

void AF2ip(EmitterContext& context) {
    const Words w = Current(context);
    const std::uint32_t form = w.Op.Form();
    const auto rounding = static_cast<std::uint32_t>(w.Op.Field(78, 80));
    // Any other form, rounding or set bit in the checked fields is refused instead of being
    // ignored, with the raw mode bits in the message.
    if (form != 1 || w.Op.Field(72, 78) != 4 || (rounding != 0 && rounding != 3) || w.Op.Field(80, 91) != 0 ||
        AUniform(context)) {
        throw AFail(context, fmt::format("F2IP form {} mode {:x}", form, w.Op.Field(72, 91)));
    }
    const bool truncate = rounding == 3;
    // The register at bits 24..31 supplies byte 1 and the one at bits 32..39 byte 0: 1.0 and 2.0
    // give 0x0102. ByteOf stays within 0..255, so the parts cannot overlap.
    Operand* first = ByteOf(context, static_cast<std::uint32_t>(w.Op.Field(24, 32)), truncate);
    Operand* eight = context.Const(8);
    Operand* shifted = context.ShiftLeft(first, eight);
    Operand* second = ByteOf(context, static_cast<std::uint32_t>(w.Op.Field(32, 40)), truncate);
    Operand* result = context.BitwiseOr(shifted, second);
    const auto rc = static_cast<std::uint32_t>(w.Op.Field(64, 72));
    // The low half of Rc moves into the upper half of the result and its own upper half is shifted
    // out: 0x0304 merged with 0x0102 gives 0x03040102. With RZ the upper half stays 0.
    if (rc < 255) {
        Operand* merge = AGpr(context, rc);
        Operand* sixteen = context.Const(16);
        Operand* upper = context.ShiftLeft(merge, sixteen);
        result = context.BitwiseOr(result, upper);
    }
    WriteRd(context, Rd(w.Op), result);
}

void AF2fp(EmitterContext& context) {
    const Words w = Current(context);
    const std::array<ASrc, 2> srcs = ASecond(context, w.Low, w.High, false, true, false);
    // Bit 72 chooses which half of Rc to keep, so it is accepted only when bit 78 asks for a
    // merge.
    if (w.Op.Bit(72) && !w.Op.Bit(78)) {
        throw AFail(context, "F2FP bit 72");
    }
    Operand* a = AbsNeg(context, srcs[0]);
    Operand* s = AbsNeg(context, srcs[1]);
    if (!w.Op.Bit(78)) {
        // Without a merge both halves are new: the second operand goes to the low half and operand
        // A to the high half.
        WriteRd(context, Rd(w.Op), context.PackHalf2x16(s, a));
        return;
    }
    Operand* zero = context.Const(0);
    // Packing with zero leaves the upper 16 bits clear for the OR with the half kept from Rc.
    Operand* lowHalf = context.PackHalf2x16(s, zero);
    Operand* merge = AGpr(context, static_cast<std::uint32_t>(w.Op.Field(64, 72)));
    Operand* highHalf = nullptr;
    // Set, the upper half of Rc stays in place; clear, its lower half moves up. With 1.0 (0x3C00)
    // and Rc 0x11112222 the results are 0x11113C00 and 0x22223C00.
    if (w.Op.Bit(72)) {
        Operand* mask = context.Const(0xFFFF0000u);
        highHalf = context.BitwiseAnd(merge, mask);
    } else {
        Operand* sixteen = context.Const(16);
        highHalf = context.ShiftLeft(merge, sixteen);
    }
    WriteRd(context, Rd(w.Op), context.BitwiseOr(highHalf, lowHalf));
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
