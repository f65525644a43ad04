// Ampere LOP3, SHF, PRMT, POPC, FLO, BREV, SGXT and BMSK: logic by truth table, funnel shifts,
// byte permutes and bit fields, all on 32-bit values.

#include <fmt/format.h>

#include "shader/instructions/InstEmitAmpereAlu.h"
#include "shader/instructions/Lop3Expression.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

namespace {

using Decoders::Register;
using Decoders::RegisterType;
using IntermediateRepresentation::OperandType;

// Copies the value into register rd of the general or uniform file. Emitters call it once their
// result is fully computed, so rd may be the same register as a source.
void Write(EmitterContext& context, std::uint32_t rd, bool uniform, Operand* value) {
    Operand* dest =
        context.Register(static_cast<int>(rd), uniform ? RegisterType::UniformGeneral : RegisterType::General);
    context.Copy(dest, value);
}

// The comparison is unsigned, so a difference that went below zero counts as a huge amount and
// fails the test. AShf can pass m - 32 to the guarded shifts for that reason, even when m is
// small.
Operand* LessThan(EmitterContext& context, Operand* value, std::int32_t limit) {
    Operand* bound = context.Const(limit);
    return context.ICompareLessUnsigned(value, bound);
}

// Used by the guarded shifts to replace the outcome of a shift by 32 or more, which shader targets
// commonly leave undefined or reduce to the low five bits of the amount.
Operand* OrZero(EmitterContext& context, Operand* condition, Operand* value) {
    Operand* zero = context.Const(0);
    return context.ConditionalSelect(condition, value, zero);
}

// One 32-bit half of the funnel shift (high:low) by m < 32, or the whole `low` for m = 0:
// (low >> m) | (high << (32 - m)) to the right, (high << m) | (low >> (32 - m)) to the left.
Operand* FunnelWithinWord(EmitterContext& context, Operand* low, Operand* high, Operand* m, bool right) {
    // Example with high = 11223344, low = AABBCCDD and m = 8: to the right the result is 00AABBCC
    // | 44000000 = 44AABBCC, to the left it is 22334400 | 000000AA = 223344AA.
    Operand* zero = context.Const(0);
    Operand* none = context.ICompareEqual(m, zero);
    Operand* thirtyTwo = context.Const(32);
    Operand* rest = context.ISubtract(thirtyTwo, m);
    Operand* near = right ? context.ShiftRightU32(low, m) : context.ShiftLeft(high, m);
    Operand* far = right ? context.ShiftLeft(high, rest) : context.ShiftRightU32(low, rest);
    Operand* both = context.BitwiseOr(near, far);
    // For m = 0 the opposite shift would be by 32, so its outcome is discarded here. A right shift
    // then returns the low word and a left shift the high word, each unchanged.
    return context.ConditionalSelect(none, right ? low : high, both);
}

// value >> amount, arithmetic with the amount limited to 31, or logical and 0 from 32 on.
Operand* ShiftRightGuarded(EmitterContext& context, Operand* value, Operand* amount, bool isSigned) {
    if (isSigned) {
        Operand* thirtyOne = context.Const(31);
        // Limiting to 31 fills the word with copies of the sign, which is the right arithmetic
        // result for larger amounts as well: by 40, 80000000 still gives FFFFFFFF.
        Operand* limited = context.IMinimumU32(amount, thirtyOne);
        return context.ShiftRightS32(value, limited);
    }
    Operand* inRange = LessThan(context, amount, 32);
    Operand* shifted = context.ShiftRightU32(value, amount);
    return OrZero(context, inRange, shifted);
}

// value << amount, 0 from 32 on.
Operand* ShiftLeftGuarded(EmitterContext& context, Operand* value, Operand* amount) {
    // The test uses the original amount, not a masked one, so 32 gives 0 instead of acting like a
    // shift by 0.
    Operand* inRange = LessThan(context, amount, 32);
    Operand* shifted = context.ShiftLeft(value, amount);
    return OrZero(context, inRange, shifted);
}

// Byte k of the permute: its selector nibble is known while emitting.
Operand* PermuteByteConstant(EmitterContext& context, Operand* a, Operand* c, std::uint32_t nibble) {
    // The nibble has three parts: bits 0 and 1 pick the byte, bit 2 picks C over A, and bit 3 asks
    // for the sign instead of the byte. Nibble 6, for example, takes byte 2 of C, at bit offset
    // 16.
    Operand* source = (nibble & 4) != 0 ? c : a;
    Operand* offset = context.Const((nibble & 3) * 8);
    Operand* eight = context.Const(8);
    Operand* byte = context.BitfieldExtractU32(source, offset, eight);
    if ((nibble & 8) == 0) {
        return byte;
    }
    // Moving the byte to the top puts its sign at bit 31, and the arithmetic shift by 31 then
    // copies it over the whole word: 80 gives FFFFFFFF, 7F gives 0. The surplus upper bits are
    // masked off in APrmt.
    Operand* up = context.Const(24);
    Operand* top = context.ShiftLeft(byte, up);
    Operand* down = context.Const(31);
    return context.ShiftRightS32(top, down);
}

// Byte k of the permute by the selector register's nibble k.
Operand* PermuteByteRegister(EmitterContext& context, Operand* a, Operand* c, Operand* selector, std::uint32_t k) {
    // Decodes the nibble the same way as PermuteByteConstant, but with emitted instructions, since
    // its value is unknown until the shader runs. Any change to the nibble's meaning has to be
    // made in both helpers.
    Operand* at = context.Const(4 * k);
    Operand* four = context.Const(4);
    Operand* nibble = context.BitfieldExtractU32(selector, at, four);
    Operand* highBit = context.Const(4);
    Operand* fromC = context.BitwiseAnd(nibble, highBit);
    Operand* zero = context.Const(0);
    Operand* takeC = context.ICompareNotEqual(fromC, zero);
    // Choosing the source word first means a single extract serves both A and C.
    Operand* source = context.ConditionalSelect(takeC, c, a);
    Operand* three = context.Const(3);
    Operand* index = context.BitwiseAnd(nibble, three);
    Operand* toBits = context.Const(3);
    // Turns the byte index into a bit offset by multiplying it by 8, so index 3 becomes 24.
    Operand* offset = context.ShiftLeft(index, toBits);
    Operand* eight = context.Const(8);
    Operand* byte = context.BitfieldExtractU32(source, offset, eight);
    Operand* up = context.Const(24);
    Operand* top = context.ShiftLeft(byte, up);
    Operand* down = context.Const(31);
    Operand* sign = context.ShiftRightS32(top, down);
    Operand* signBit = context.Const(8);
    Operand* replicate = context.BitwiseAnd(nibble, signBit);
    Operand* zeroAgain = context.Const(0);
    Operand* takeSign = context.ICompareNotEqual(replicate, zeroAgain);
    // The plain byte and its replicated sign are both computed, because the choice between them
    // depends on a run-time bit.
    return context.ConditionalSelect(takeSign, sign, byte);
}

// Operand position B, inverted by bit 63 (also in the immediate form, where bit 63 is the
// immediate's top bit).
Operand* InvertibleB(EmitterContext& context, const AmpereOp& op, bool uniform) {
    const std::array<ASrc, 3> srcs = AAluSrcs(context, op.Low, op.High, uniform, false, false);
    Operand* value = AGet(context, srcs[1]);
    return op.Bit(63) ? context.BitwiseNot(value) : value;
}

}  // namespace

// The eight bits from 72 hold the truth table: one output bit for each combination of the A, B and
// C bits. Lop3Expression turns it into logic operations. An optional predicate output then reports
// whether the result was nonzero, combined with an input predicate.
void ALop3(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    const bool uniform = AUniform(context);
    const std::array<ASrc, 3> srcs = AAluSrcs(context, op.Low, op.High, uniform, false, false);
    Operand* a = AGet(context, srcs[0]);
    Operand* b = AGet(context, srcs[1]);
    Operand* c = AGet(context, srcs[2]);
    Operand* result = Lop3Expression::GetFromTruthTable(context, a, b, c, static_cast<int>(op.Field(72, 80)));
    Write(context, ARd(op.Low, op.High, uniform), uniform, result);

    const std::uint32_t pd = static_cast<std::uint32_t>(op.Field(81, 84));
    // Without a real predicate destination the nonzero test and the predicate read are not
    // emitted.
    if (pd == Register::TrueIndex) {
        return;
    }
    Operand* zero = context.Const(0);
    Operand* nonZero = context.ICompareNotEqual(result, zero);
    Operand* predicate = APredicate(context, op.Low, op.High, 87, 90, uniform);
    // Bit 80 picks the way of combining. With OR a true input predicate forces the output to true,
    // with AND a false one forces it to false.
    Operand* value = op.Bit(80) ? context.BitwiseAnd(nonZero, predicate) : context.BitwiseOr(nonZero, predicate);
    Operand* dest =
        context.Register(static_cast<int>(pd), uniform ? RegisterType::UniformPredicate : RegisterType::Predicate);
    context.Copy(dest, value);
}

// Shifts the pair high:low and returns one word of it. Shifting left into the low word, or right
// into the high word, needs one source word only; the other two combinations pull bits across the
// boundary and choose between two cases at run time.
void AShf(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    const bool uniform = AUniform(context);
    const std::array<ASrc, 3> srcs = AAluSrcs(context, op.Low, op.High, uniform, false, false);
    Operand* low = AGet(context, srcs[0]);
    Operand* amount = AGet(context, srcs[1]);
    Operand* high = AGet(context, srcs[2]);
    const std::uint32_t type = static_cast<std::uint32_t>(op.Field(73, 75));
    // Types 0 and 1 shift over 64 bits, 2 and 3 over 32, and the even ones are signed. The width
    // limits the amount alone; both source words are used in the crossing case whatever the type.
    const std::int32_t width = type < 2 ? 64 : 32;
    const bool isSigned = type == 0 || type == 2;
    const bool right = op.Bit(76);
    const bool highWord = op.Bit(80);

    Operand* m = nullptr;
    // Wrapping relies on the width being a power of two: for 64 the mask is 63, so 70 becomes 6.
    // Clamping keeps the width itself as a legal amount, so m can reach 64 and the shifts below
    // must cope with it.
    if (op.Bit(75)) {
        Operand* wrap = context.Const(width - 1);
        m = context.BitwiseAnd(amount, wrap);
    } else {
        Operand* clamp = context.Const(width);
        m = context.IMinimumU32(amount, clamp);
    }

    Operand* result = nullptr;
    if (!right && !highWord) {
        result = ShiftLeftGuarded(context, low, m);
    } else if (right && highWord) {
        result = ShiftRightGuarded(context, high, m, isSigned);
    } else {
        // The word crosses between the halves: m < 32 takes bits of both, m >= 32 only the far one.
        Operand* within = LessThan(context, m, 32);
        Operand* near = FunnelWithinWord(context, low, high, m, right);
        Operand* thirtyTwo = context.Const(32);
        // For m = 40 to the right the low result word is high >> 8, and to the left the high word
        // is low << 8. At m = 64 this becomes 32, which the guarded shifts turn into 0 or sign
        // bits. When m is below 32 the subtraction wraps, but the select then takes the funnel
        // result.
        Operand* beyond = context.ISubtract(m, thirtyTwo);
        Operand* far =
            right ? ShiftRightGuarded(context, high, beyond, isSigned) : ShiftLeftGuarded(context, low, beyond);
        result = context.ConditionalSelect(within, near, far);
    }
    Write(context, ARd(op.Low, op.High, uniform), uniform, result);
}

// Builds the result byte by byte, with nibble k of the selector describing result byte k. Selector
// 7610, for instance, keeps the two low bytes of A and takes the two high bytes of C. Selector
// bits above 15 are not used.
void APrmt(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    const bool uniform = AUniform(context);
    const std::array<ASrc, 3> srcs = AAluSrcs(context, op.Low, op.High, uniform, false, false);
    const std::uint32_t mode = static_cast<std::uint32_t>(op.Field(72, 75));
    // The helpers implement mode 0 only, so another mode stops translation instead of producing
    // wrong bytes.
    if (mode != 0) {
        throw AFail(context, fmt::format("PRMT mode {}", mode));
    }
    Operand* a = AGet(context, srcs[0]);
    Operand* selector = AGet(context, srcs[1]);
    Operand* c = AGet(context, srcs[2]);
    // A constant selector can be decoded now, which replaces the run-time selects with a fixed
    // extract for each byte.
    const bool known = selector->Type == OperandType::Constant;

    Operand* result = context.Const(0);
    for (std::uint32_t k = 0; k < 4; k++) {
        Operand* byte = known ? PermuteByteConstant(context, a, c, (selector->Value >> (4 * k)) & 0xF)
                              : PermuteByteRegister(context, a, c, selector, k);
        Operand* ff = context.Const(0xFF);
        // A replicated sign fills the whole word, so it must be cut to eight bits. Otherwise its
        // ones would spill over the higher result bytes through the OR.
        Operand* masked = context.BitwiseAnd(byte, ff);
        Operand* place = context.Const(8 * k);
        Operand* placed = context.ShiftLeft(masked, place);
        result = context.BitwiseOr(result, placed);
    }
    Write(context, ARd(op.Low, op.High, uniform), uniform, result);
}

// The optional inversion in InvertibleB lets the same instruction count zero bits instead of ones.
void APopc(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    const bool uniform = AUniform(context);
    Operand* value = InvertibleB(context, op, uniform);
    Operand* result = context.BitCount(value);
    Write(context, ARd(op.Low, op.High, uniform), uniform, result);
}

void AFlo(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    // No predicate result is computed here, so an encoding that names a destination other than PT
    // is refused.
    if (op.Field(81, 84) != Register::TrueIndex) {
        throw AFail(context, "FLO predicate output");
    }
    const bool uniform = AUniform(context);
    Operand* value = InvertibleB(context, op, uniform);
    Operand* result = op.Bit(73) ? context.FindMSBS32(value) : context.FindMSBU32(value);
    // Bit 74 asks for the distance from the top instead of the bit index. For an index from 0 to
    // 31, XOR with 31 equals 31 minus the index: 20 becomes 11.
    if (op.Bit(74)) {
        Operand* none = context.Const(-1);
        // The value -1 means that no bit was found and has to survive as it is. XOR would turn it
        // into FFFFFFE0.
        Operand* found = context.ICompareNotEqual(result, none);
        Operand* top = context.Const(31);
        Operand* fromTop = context.BitwiseExclusiveOr(result, top);
        result = context.ConditionalSelect(found, fromTop, result);
    }
    Write(context, ARd(op.Low, op.High, uniform), uniform, result);
}

// As in the other single-operand instructions, the value comes from position B, here without the
// inversion that InvertibleB applies.
void ABrev(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    const bool uniform = AUniform(context);
    const std::array<ASrc, 3> srcs = AAluSrcs(context, op.Low, op.High, uniform, false, false);
    Operand* value = AGet(context, srcs[1]);
    Operand* result = context.BitfieldReverse(value);
    Write(context, ARd(op.Low, op.High, uniform), uniform, result);
}

// Keeps the low bits of the value and extends them with the sign or with zeros, depending on bit
// 73. With a width of 8, 00000080 becomes FFFFFF80 when signed and stays 00000080 when unsigned.
void ASgxt(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    const bool uniform = AUniform(context);
    const std::array<ASrc, 2> srcs = ASecond(context, op.Low, op.High, uniform, false, false);
    Operand* value = AGet(context, srcs[0]);
    Operand* requested = AGet(context, srcs[1]);
    Operand* width = nullptr;
    // The two modes differ from 32 on: wrapping turns a width of 32 into 0, and so the result into
    // 0, while clamping keeps 32 and returns the whole value.
    if (op.Bit(75)) {
        Operand* wrap = context.Const(31);
        width = context.BitwiseAnd(requested, wrap);
    } else {
        Operand* clamp = context.Const(32);
        width = context.IMinimumU32(requested, clamp);
    }
    Operand* zero = context.Const(0);
    Operand* extended =
        op.Bit(73) ? context.BitfieldExtractS32(value, zero, width) : context.BitfieldExtractU32(value, zero, width);
    Operand* none = context.Const(0);
    Operand* empty = context.ICompareEqual(width, none);
    Operand* nothing = context.Const(0);
    // Fixes the result for an empty field at 0, so that it does not depend on how the extract
    // treats a width of zero.
    Operand* result = context.ConditionalSelect(empty, nothing, extended);
    Write(context, ARd(op.Low, op.High, uniform), uniform, result);
}

// Builds a run of ones from two masks: ones from the start bit upwards, with the ones from the end
// bit upwards removed. Position 8 and width 8 give FFFFFF00 and FFFF0000, and so 0000FF00.
void ABmsk(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    const bool uniform = AUniform(context);
    const std::array<ASrc, 2> srcs = ASecond(context, op.Low, op.High, uniform, false, false);
    Operand* position = AGet(context, srcs[0]);
    Operand* requested = AGet(context, srcs[1]);

    Operand* bits = context.Const(31);
    Operand* start = context.BitwiseAnd(position, bits);
    Operand* width = context.BitwiseAnd(requested, bits);
    Operand* end = context.IAdd(start, width);
    Operand* ones = context.Const(-1);
    Operand* low = context.ShiftLeft(ones, start);
    Operand* thirtyTwo = context.Const(32);
    // A field that ends at bit 32 or later has no upper cut. It must be caught here because the
    // shift below uses end & 31, and an end of 32 would then shift by 0 and remove the whole mask.
    Operand* toTop = context.ICompareGreaterOrEqualUnsigned(end, thirtyTwo);
    if (!op.Bit(75)) {
        // Clamp: a position past the word gives no bits, a width past it runs to the top.
        Operand* outside = context.ICompareGreaterOrEqualUnsigned(position, thirtyTwo);
        Operand* zero = context.Const(0);
        low = context.ConditionalSelect(outside, zero, low);
        Operand* either = context.BitwiseOr(toTop, outside);
        // The masked width loses this case, since 32 & 31 is 0, so the test has to look at the
        // requested width.
        Operand* wide = context.ICompareGreaterOrEqualUnsigned(requested, thirtyTwo);
        toTop = context.BitwiseOr(either, wide);
    }
    Operand* zero = context.Const(0);
    Operand* noWidth = context.ICompareEqual(width, zero);
    Operand* endBit = context.BitwiseAnd(end, bits);
    Operand* above = context.ShiftLeft(ones, endBit);
    Operand* highCut = context.ConditionalSelect(noWidth, ones, above);
    Operand* none = context.Const(0);
    // This select must come after the one for zero width. With clamping, a requested width of 32
    // has a masked width of 0, and toTop has to override that so the mask still runs to bit 31.
    Operand* high = context.ConditionalSelect(toTop, none, highCut);
    Operand* keep = context.BitwiseNot(high);
    Operand* result = context.BitwiseAnd(low, keep);
    Write(context, ARd(op.Low, op.High, uniform), uniform, result);
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
