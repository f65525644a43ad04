/*
 * Emits the small IR sequences that instruction emitters share for reading predicates, writing
 * results, masking and handling pairs of half-precision lanes. A half operation first gets a
 * HalfPair, from immediates through GetHalfSrc or from a 32-bit operand through GetHalfUnpacked.
 * FPAbsNeg can then modify the pair, and GetHalfPacked turns the results back into one 32-bit
 * value. Immediates are widened at translation time by HalfToSingleBits and become constants,
 * while register lanes are widened by emitted unpack operations. The state these routines work on
 * is held by the EmitterContext they are given.
 */
#include "shader/instructions/InstEmitHelper.h"

#include <fmt/format.h>

#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmitHelper {

Operand* GetPredicate(EmitterContext& context, int index, bool invert) {
    Operand* predicate = context.Register(index, Decoders::RegisterType::Predicate);
    if (invert) {
        // True is all ones, so a bitwise NOT swaps -1 and 0; a true of 1 would become -2, which is
        // still nonzero.
        predicate = context.BitwiseNot(predicate);
    }
    return predicate;
}

void SetDest(EmitterContext& context, Operand* value, int rd, bool isFP64) {
    if (!isFP64) {
        Operand* dest = context.Register(rd, Decoders::RegisterType::General);
        context.Copy(dest, value);
        return;
    }
    Operand* low = context.UnpackDouble2x32(value, 0);
    Operand* lowDest = context.Register(rd, Decoders::RegisterType::General);
    context.Copy(lowDest, low);
    Operand* high = context.UnpackDouble2x32(value, 1);
    // For rd 4 the high word goes to register 5. The OR keeps 255 at 255, where an addition would
    // give 256.
    Operand* highDest = context.Register(rd | 1, Decoders::RegisterType::General);
    context.Copy(highDest, high);
}

Operand* ZeroExtendTo32(EmitterContext& context, Operand* value, int size) {
    // Size 8 shifts by 24 and leaves 0xFF. The & 31 turns the shift of 32 for size 0 into 0,
    // because shifting a 32-bit value by 32 is undefined in C++.
    const std::uint32_t mask = 0xFFFFFFFFu >> (static_cast<std::uint32_t>(32 - size) & 31u);
    Operand* maskOperand = context.Const(mask);
    return context.BitwiseAnd(value, maskOperand);
}

std::uint32_t HalfToSingleBits(std::uint16_t bits) {
    const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
    const std::uint32_t exponent = (bits >> 10) & 0x1Fu;
    std::uint32_t mantissa = bits & 0x3FFu;
    if (exponent == 0x1F) {
        return sign | 0x7F800000u | (mantissa << 13);
    }
    if (exponent != 0) {
        // 112 is the difference of the exponent biases, 127 - 15: 0x3C00 (1.0) has exponent 15,
        // which becomes 127 and gives 0x3F800000.
        return sign | ((exponent + 112u) << 23) | (mantissa << 13);
    }
    if (mantissa == 0) {
        return sign;
    }
    // Subnormal: normalise; the value is mantissa * 2^-24.
    std::uint32_t e = 113;
    // Ends only because a zero mantissa has already returned. For bits 0x0001 it shifts ten times,
    // e drops to 103, and the result is 0x33800000, which is 2^-24.
    while ((mantissa & 0x400u) == 0) {
        mantissa <<= 1;
        --e;
    }
    return sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
}

namespace {

Operand* HalfConst(EmitterContext& context, std::uint32_t halfBits) {
    return context.Const(HalfToSingleBits(static_cast<std::uint16_t>(halfBits & 0xFFFFu)));
}

}  // namespace

HalfPair GetHalfSrc(EmitterContext& context, std::uint32_t immH0, std::uint32_t immH1) {
    // The shift puts the ten bits at 6..15 of the half: 0x0F0 becomes 0x3C00, which is 1.0.
    Operand* low = HalfConst(context, immH0 << 6);
    Operand* high = HalfConst(context, immH1 << 6);
    return {low, high};
}

HalfPair GetHalfSrc(EmitterContext& context, std::uint32_t imm32) {
    Operand* low = HalfConst(context, imm32);
    Operand* high = HalfConst(context, imm32 >> 16);
    return {low, high};
}

HalfPair& FPAbsNeg(EmitterContext& context, HalfPair& pair, bool absolute, bool negate) {
    for (Operand*& element : pair) {
        // The reference lets each step replace the pointer stored in the pair. With both flags set
        // the lane becomes -|x|; the opposite order would lose the negation.
        if (absolute) {
            element = context.FPAbsolute(element, IntermediateRepresentation::Instruction::FP32);
        }
        if (negate) {
            element = context.FPNegate(element, IntermediateRepresentation::Instruction::FP32);
        }
    }
    return pair;
}

HalfPair GetHalfUnpacked(EmitterContext& context, Operand* src, Decoders::HalfSwizzle swizzle) {
    switch (swizzle) {
    case Decoders::HalfSwizzle::F16: {
        Operand* low = context.UnpackHalf2x16(src, 0);
        Operand* high = context.UnpackHalf2x16(src, 1);
        return {low, high};
    }
    case Decoders::HalfSwizzle::F32: return {src, src};
    case Decoders::HalfSwizzle::H0H0: {
        Operand* first = context.UnpackHalf2x16(src, 0);
        Operand* second = context.UnpackHalf2x16(src, 0);
        return {first, second};
    }
    case Decoders::HalfSwizzle::H1H1: {
        Operand* first = context.UnpackHalf2x16(src, 1);
        Operand* second = context.UnpackHalf2x16(src, 1);
        return {first, second};
    }
    }
    ThrowArgument(fmt::format("Invalid swizzle \"{}\".", EnumToString(swizzle)));
}

Operand* GetHalfPacked(EmitterContext& context, Decoders::OFmt format, const HalfPair& results, int rd) {
    switch (format) {
    case Decoders::OFmt::F16: return context.PackHalf2x16(results[0], results[1]);
    case Decoders::OFmt::F32: return results[0];
    case Decoders::OFmt::MrgH0: {
        Operand* dest = context.Register(rd, Decoders::RegisterType::General);
        // The untouched lane is read from rd and packed again, so the caller's copy of the full 32
        // bits leaves it in place. Here results[1] is unused, and for MrgH1 results[0] is.
        Operand* kept = context.UnpackHalf2x16(dest, 1);
        return context.PackHalf2x16(results[0], kept);
    }
    case Decoders::OFmt::MrgH1: {
        Operand* dest = context.Register(rd, Decoders::RegisterType::General);
        Operand* kept = context.UnpackHalf2x16(dest, 0);
        return context.PackHalf2x16(kept, results[1]);
    }
    }
    ThrowArgument(fmt::format("Invalid swizzle \"{}\".", EnumToString(format)));
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmitHelper
