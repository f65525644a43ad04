// Half-pair helpers: immediates, swizzles, abs/neg and the output formats.

#include "support/EmitFixture.h"

#include <stdexcept>

#include "shader/instructions/InstEmitHelper.h"

namespace EmitTest {
namespace {

namespace IR = Shader::IntermediateRepresentation;
namespace Helper = Shader::Instructions::InstEmitHelper;
using Shader::Decoders::HalfSwizzle;
using Shader::Decoders::OFmt;

// Takes the raw 32 bits out of an operand that must be a constant, so float lanes are compared by
// bit pattern. A different operand type is recorded as a failure and the value is still returned,
// because the fatal ASSERT macros cannot be used in a function that returns a value.
std::uint32_t Bits(IR::Operand* operand) {
    EXPECT_EQ(operand->Type, IR::OperandType::Constant);
    return static_cast<std::uint32_t>(operand->Value);
}

TEST(HalfHelper, HalfToSingleIsExact) {
    struct Case {
        std::uint16_t Half;
        std::uint32_t Single;
    };
    // Normal halves rebias the exponent by 112 and move the fraction up 13 bits: 0x7BFF has
    // exponent 30, which becomes 142, and fraction 0x3FF, which becomes 0x7FE000, giving
    // 0x477FE000. Subnormals must be normalised instead: 0x0001 is 2^-24, so its exponent field is
    // 103 and its fraction 0. 0x7C01 keeps its clear quiet bit.
    const Case cases[] = {
        {0x0000, 0x00000000}, {0x8000, 0x80000000},  // signed zeros
        {0x3C00, 0x3F800000}, {0xBC00, 0xBF800000},  // +-1
        {0x7BFF, 0x477FE000},                        // largest normal 65504
        {0x0400, 0x38800000},                        // smallest normal 2^-14
        {0x0001, 0x33800000},                        // smallest subnormal 2^-24
        {0x0200, 0x38000000},                        // subnormal 2^-15
        {0x83FF, 0xB87FC000},                        // largest negative subnormal
        {0x7C00, 0x7F800000}, {0xFC00, 0xFF800000},  // infinities
        {0x7E00, 0x7FC00000}, {0x7C01, 0x7F802000},  // NaNs keep their payload
    };
    for (const Case& c : cases) {
        // Integers are compared, not floats, because NaN never equals itself and +0 equals -0,
        // which would hide a lost sign.
        EXPECT_EQ(Helper::HalfToSingleBits(c.Half), c.Single) << std::hex << c.Half;
    }
}

TEST(HalfHelper, Immediates) {
    EmitFixture fixture;
    Translation::EmitterContext& context = fixture.MakeContext();
    // Lane immediates are the top 10 bits of a half; bit 9 is the sign, higher bits vanish.
    Helper::HalfPair lanes = Helper::GetHalfSrc(context, 0xF0, 0x2F0 | 0xFC00);
    // 0xF0 shifted up 6 is 0x3C00, or 1.0. In the second immediate bits 10 to 15 are dropped,
    // leaving 0x2F0, and that shifted up 6 is 0xBC00, or -1.0.
    EXPECT_EQ(Bits(lanes[0]), 0x3F800000u);
    EXPECT_EQ(Bits(lanes[1]), 0xBF800000u);
    // The one-word overload takes lane 0 from the low half and lane 1 from the high half.
    Helper::HalfPair word = Helper::GetHalfSrc(context, 0x3C00BC00u);
    EXPECT_EQ(Bits(word[0]), 0xBF800000u);
    EXPECT_EQ(Bits(word[1]), 0x3F800000u);
    EXPECT_TRUE(context.Operations.empty());
}

TEST(HalfHelper, SwizzlesModifiersAndFormats) {
    EmitFixture fixture;
    Translation::EmitterContext& context = fixture.MakeContext();
    IR::Operand* src = context.Register(4, Shader::Decoders::RegisterType::General);

    Helper::HalfPair f32 = Helper::GetHalfUnpacked(context, src, HalfSwizzle::F32);
    EXPECT_EQ(f32[0], src);
    EXPECT_EQ(f32[1], src);
    EXPECT_TRUE(context.Operations.empty());

    Helper::HalfPair f16 = Helper::GetHalfUnpacked(context, src, HalfSwizzle::F16);
    // With both flags clear nothing is emitted: the listing goes straight from %1 to the H0H0
    // unpacks.
    Helper::FPAbsNeg(context, f16, false, false);
    Helper::HalfPair h0 = Helper::GetHalfUnpacked(context, src, HalfSwizzle::H0H0);
    Helper::HalfPair h1 = Helper::GetHalfUnpacked(context, src, HalfSwizzle::H1H1);
    // Lane 0 is finished before lane 1 starts, absolute before negate, hence %6 and %7 for lane 0
    // and %8 and %9 for lane 1.
    Helper::FPAbsNeg(context, h1, true, true);
    Helper::FPAbsNeg(context, h0, false, true);
    EXPECT_NE(h0[0], h0[1]);  // two separate unpacks

    Helper::HalfPair results{f16[0], f16[1]};
    IR::Operand* packed = Helper::GetHalfPacked(context, OFmt::F16, results, 1);
    IR::Operand* dest = context.Register(1, Shader::Decoders::RegisterType::General);
    context.Copy(dest, packed);
    // F32 output returns lane 0 itself, so the listing goes from the r1 copy straight to the merge
    // of the next call.
    EXPECT_EQ(Helper::GetHalfPacked(context, OFmt::F32, results, 1), results[0]);
    // MrgH0 replaces the low half of register 2, so its high half (idx=1) has to be read back
    // first.
    Helper::GetHalfPacked(context, OFmt::MrgH0, results, 2);
    // MrgH1 keeps the low half. Register 255 reads as constant 0, so the unpack takes 0x0 rather
    // than a register.
    Helper::GetHalfPacked(context, OFmt::MrgH1, results, 255);
    EXPECT_EQ(TestSupport::DumpOperations(context.Operations), "  %0 = UnpackHalf2x16 r4\n"
                                                               "  %1 = UnpackHalf2x16 idx=1 r4\n"
                                                               "  %2 = UnpackHalf2x16 r4\n"
                                                               "  %3 = UnpackHalf2x16 r4\n"
                                                               "  %4 = UnpackHalf2x16 idx=1 r4\n"
                                                               "  %5 = UnpackHalf2x16 idx=1 r4\n"
                                                               "  %6 = Absolute|FP32 %4\n"
                                                               "  %7 = Negate|FP32 %6\n"
                                                               "  %8 = Absolute|FP32 %5\n"
                                                               "  %9 = Negate|FP32 %8\n"
                                                               "  %10 = Negate|FP32 %2\n"
                                                               "  %11 = Negate|FP32 %3\n"
                                                               "  %12 = PackHalf2x16 %0, %1\n"
                                                               "  r1 = Copy %12\n"
                                                               "  %13 = UnpackHalf2x16 idx=1 r2\n"
                                                               "  %14 = PackHalf2x16 %0, %13\n"
                                                               "  %15 = UnpackHalf2x16 0x0\n"
                                                               "  %16 = PackHalf2x16 %15, %1\n");
}

TEST(HalfHelper, ValuesOutsideTheFieldsAreArgumentFailures) {
    EmitFixture fixture;
    Translation::EmitterContext& context = fixture.MakeContext();
    IR::Operand* src = context.Register(4, Shader::Decoders::RegisterType::General);
    Helper::HalfPair pair{src, src};
    // Returns the exception text, or a fixed string when nothing is thrown, so a missing failure
    // shows up as an ordinary string mismatch.
    auto message = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no failure";
    };
    EXPECT_EQ(message([&] { Helper::GetHalfUnpacked(context, src, static_cast<HalfSwizzle>(4)); }),
              "Invalid swizzle \"4\".");
    EXPECT_EQ(message([&] { Helper::GetHalfPacked(context, static_cast<OFmt>(9), pair, 1); }),
              "Invalid swizzle \"9\".");
    // Both calls must fail before they emit, so a rejected value leaves no half-built operations
    // in the context.
    EXPECT_TRUE(context.Operations.empty());
}

}  // namespace
}  // namespace EmitTest
