// Conversions: F2I (with the 8-bit clamps and the unsigned 64-bit split), I2F from 8 to 64 bits,
// FRND, F2F, the packed-byte F2IP and the half-pair F2FP: IR per form, values against the host's
// conversions, refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FloatHarness.h"

namespace {

using namespace AmpereFloatTest;

// Rd = R0, A = R2, Rb = R3, Rc = R4 in the register form.
AmpereInst Reg(std::uint32_t key) { return AmpereInst(key).Form(1).Rd(0).Ra(2).Rb(3).Rc(4); }

// F2I Rd, Rb: source format, destination size, signed, rounding.
AmpereInst F2i(unsigned format, unsigned size, bool isSigned, unsigned rounding) {
    // Float formats are coded 1 for F16, 2 for F32 and 3 for F64; integer sizes 0 to 3 stand for
    // 8, 16, 32 and 64 bits. Rounding is 0 to nearest even, 1 down, 2 up, 3 toward zero. This key
    // stops at 32-bit results: the 64-bit form is key 0x111, which the tests build by hand.
    return Reg(0x105).Set(84, 2, format).Set(75, 2, size).Bit(72, isSigned).Set(78, 2, rounding);
}
// I2F Rd, Rb: source size, destination format, signed, select.
AmpereInst I2f(unsigned size, unsigned format, bool isSigned, unsigned select = 0) {
    // The source is described at bit 84 and the destination at bit 75, as in F2i, but here the
    // integer is the source, so the size and the format trade places. The sign flag is bit 74, not
    // 72. The select counts bytes for an 8-bit source and halves for a 16-bit one.
    return Reg(0x106).Set(84, 2, size).Set(75, 2, format).Bit(74, isSigned).Set(60, 2, select);
}
// Both fields take the float format codes of F2i; code 0 is refused on either side.
AmpereInst F2f(unsigned source, unsigned destination) { return Reg(0x104).Set(84, 2, source).Set(75, 2, destination); }
// The mode field at bits 72..77 must be 4, and the only roundings accepted are 0 (nearest even)
// and 3 (truncate).
AmpereInst F2ip(unsigned rounding) { return Reg(0x043).Set(72, 6, 4).Set(78, 2, rounding); }

TEST(AmpereConversion, IrOfTheForms) {
    struct Case {
        const char* Name;
        AmpereInst Inst;
        const char* Expected;
    };
    // The 32-bit conversions are guarded before the convert: the rounded value is held between
    // -2^31 (0xCF000000) and 2147483520 (0x4EFFFFFF), the largest FP32 below 2^31. Whatever lies
    // above that bound is then replaced by 0x7FFFFFFF, and NaN by 0. The unsigned form uses 0 and
    // 0x4F7FFFFF with 0xFFFFFFFF. An 8-bit result is clamped twice: to 16 bits, then, by reading
    // the destination register back, to 8 bits. With Rd = RZ there is nothing to read back, so the
    // copy and the second clamp are both absent.
    const std::vector<Case> cases = {
        {"f2i s8 -|b| floor", F2i(2, 0, true, 1).Bit(62).Bit(63),
         "  %0 = Absolute|FP32 r3\n"
         "  %1 = Negate|FP32 %0\n"
         "  %2 = Floor|FP32 %1\n"
         "  %3 = IsNan|FP32 %2\n"
         "  %4 = Maximum|FP32 %2, 0xCF000000\n"
         "  %5 = Minimum|FP32 %4, 0x4EFFFFFF\n"
         "  %6 = ConvertFP32ToS32 %5\n"
         "  %7 = CompareLess|FP32 0x4EFFFFFF, %4\n"
         "  %8 = ConditionalSelect %7, 0x7FFFFFFF, %6\n"
         "  %9 = ConditionalSelect %3, 0x0, %8\n"
         "  %10 = Clamp %9, 0xFFFF8000, 0x7FFF\n"
         "  r0 = Copy %10\n"
         "  %11 = Clamp r0, 0xFFFFFF80, 0x7F\n"
         "  r0 = Copy %11\n"},
        {"f2i u8 into rz: no clamp", F2i(2, 0, false, 3).Rd(255),
         "  %0 = Truncate|FP32 r3\n"
         "  %1 = IsNan|FP32 %0\n"
         "  %2 = Maximum|FP32 %0, 0x0\n"
         "  %3 = Minimum|FP32 %2, 0x4F7FFFFF\n"
         "  %4 = ConvertFP32ToU32 %3\n"
         "  %5 = CompareLess|FP32 0x4F7FFFFF, %2\n"
         "  %6 = ConditionalSelect %5, 0xFFFFFFFF, %4\n"
         "  %7 = ConditionalSelect %1, 0x0, %6\n"
         "  %8 = ClampU32 %7, 0x0, 0xFFFF\n"},
        {"f2i f16 high lane u32", F2i(1, 2, false, 0).Set(60, 2, 3),
         "  %0 = UnpackHalf2x16 idx=1 r3\n"
         "  %1 = Round|FP32 %0\n"
         "  %2 = IsNan|FP32 %1\n"
         "  %3 = Maximum|FP32 %1, 0x0\n"
         "  %4 = Minimum|FP32 %3, 0x4F7FFFFF\n"
         "  %5 = ConvertFP32ToU32 %4\n"
         "  %6 = CompareLess|FP32 0x4F7FFFFF, %3\n"
         "  %7 = ConditionalSelect %6, 0xFFFFFFFF, %5\n"
         "  %8 = ConditionalSelect %2, 0x0, %7\n"
         "  r0 = Copy %8\n"},
        {"f2i u64", Reg(0x111).Set(84, 2, 2).Set(75, 2, 3).Set(78, 2, 3),
         "  %0 = Multiply|FP32 r3, 0x2F800000\n"
         "  %1 = ConvertFP32ToU32 %0\n"
         "  %2 = ConvertU32ToFP32 %1\n"
         "  %3 = Multiply|FP32 %2, 0x4F800000\n"
         "  %4 = Subtract|FP32 r3, %3\n"
         "  %5 = ConvertFP32ToU32 %4\n"
         "  r0 = Copy %5\n"
         "  r1 = Copy %1\n"},
        {"i2f s16 select 1 to f16", I2f(1, 1, true, 1),
         "  %0 = BitfieldExtractS32 r3, 0x10, 0x10\n"
         "  %1 = ConvertS32ToFP32 %0\n"
         "  %2 = PackHalf2x16 %1, 0x0\n"
         "  r0 = Copy %2\n"},
        {"i2f u8 select 3", I2f(0, 2, false, 3),
         "  %0 = BitfieldExtractU32 r3, 0x18, 0x8\n"
         "  %1 = ConvertU32ToFP32 %0\n"
         "  r0 = Copy %1\n"},
        {"i2f s64", Reg(0x112).Set(84, 2, 3).Set(75, 2, 2).Bit(74),
         "  %0 = ConvertS32ToFP32 r4\n"
         "  %1 = Multiply|FP32 %0, 0x4F800000\n"
         "  %2 = ConvertU32ToFP32 r3\n"
         "  %3 = Add|FP32 %1, %2\n"
         "  r0 = Copy %3\n"},
        {"i2f plain unsigned imm", AmpereInst(0x045).Form(4).Rd(0).Imm32(7),
         "  %0 = ConvertU32ToFP32 0x7\n"
         "  r0 = Copy %0\n"},
        {"frnd ceil", Reg(0x107).Set(84, 2, 2).Set(75, 2, 2).Set(78, 2, 2),
         "  %0 = Ceiling|FP32 r3\n"
         "  r0 = Copy %0\n"},
        {"f2f f64 to f16", F2f(3, 1),
         "  %0 = PackDouble2x32 r3, r4\n"
         "  %1 = ConvertFP64ToFP32 %0\n"
         "  %2 = PackHalf2x16 %1, 0x0\n"
         "  r0 = Copy %2\n"},
        {"f2f f16 low to f64 neg", F2f(1, 3).Set(60, 2, 2).Bit(63),
         "  %0 = UnpackHalf2x16 r3\n"
         "  %1 = Negate|FP32 %0\n"
         "  %2 = ConvertFP32ToFP64 %1\n"
         "  %3 = UnpackDouble2x32 %2\n"
         "  r0 = Copy %3\n"
         "  %4 = UnpackDouble2x32 idx=1 %2\n"
         "  r1 = Copy %4\n"},
        {"f2ip trunc merge", F2ip(3),
         "  %0 = Truncate|FP32 r2\n"
         "  %1 = Maximum|FP32 %0, 0x0\n"
         "  %2 = Minimum|FP32 %1, 0x437F0000\n"
         "  %3 = IsNan|FP32 r2\n"
         "  %4 = ConditionalSelect %3, 0x0, %2\n"
         "  %5 = ConvertFP32ToU32 %4\n"
         "  %6 = ShiftLeft %5, 0x8\n"
         "  %7 = Truncate|FP32 r3\n"
         "  %8 = Maximum|FP32 %7, 0x0\n"
         "  %9 = Minimum|FP32 %8, 0x437F0000\n"
         "  %10 = IsNan|FP32 r3\n"
         "  %11 = ConditionalSelect %10, 0x0, %9\n"
         "  %12 = ConvertFP32ToU32 %11\n"
         "  %13 = BitwiseOr %6, %12\n"
         "  %14 = ShiftLeft r4, 0x10\n"
         "  %15 = BitwiseOr %13, %14\n"
         "  r0 = Copy %15\n"},
        {"f2ip rz operands", F2ip(0).Ra(255).Rb(255).Rc(255),
         "  %0 = ShiftLeft 0x0, 0x8\n"
         "  %1 = BitwiseOr %0, 0x0\n"
         "  r0 = Copy %1\n"},
        {"f2fp pair -s", Reg(0x03e).Bit(63),
         "  %0 = Negate|FP32 r3\n"
         "  %1 = PackHalf2x16 %0, r2\n"
         "  r0 = Copy %1\n"},
        {"f2fp merge keep high", Reg(0x03e).Bit(78).Bit(72),
         "  %0 = Negate|FP32 r2\n"
         "  %1 = PackHalf2x16 r3, 0x0\n"
         "  %2 = BitwiseAnd r4, 0xFFFF0000\n"
         "  %3 = BitwiseOr %2, %1\n"
         "  r0 = Copy %3\n"},
    };
    // The whole text is compared, so a change in the order of operations or in the numbering of
    // the temporaries fails here even when the computed value stays the same.
    for (const Case& c : cases) {
        EXPECT_EQ(Emit(c.Inst), c.Expected) << c.Name;
    }
}

// Forms the translator does not handle must fail with their own message rather than give a wrong
// value.
TEST(AmpereConversion, Refusals) {
    struct Case {
        AmpereInst Inst;
        std::string What;
    };
    // The three 64-bit F2I rows each change one thing in the accepted form: the rounding, the sign
    // flag or the source format. The 64-bit I2F rows do the same with the size, the destination
    // format and the operand form. The F2IP messages print the mode in hex, counted from bit 72: 4
    // with rounding 1 at bit 78 is 0x4 + 0x40 = 44, bit 80 adds 0x100 to give 104, and rounding 3
    // with bit 90 is 0x4 + 0xC0 + 0x40000 = 400c4.
    const std::vector<Case> cases = {
        {F2i(3, 2, true, 0), "F2I from a float that is neither 16-bit nor 32-bit"},
        {F2i(0, 2, true, 0), "F2I from a float that is neither 16-bit nor 32-bit"},
        {F2i(2, 3, true, 0), "F2I to a 64-bit integer"},
        {Reg(0x111).Set(84, 2, 2).Set(75, 2, 3).Set(78, 2, 0),
         "F2I to 64 bits other than an unsigned truncation of an F32"},
        {Reg(0x111).Set(84, 2, 2).Set(75, 2, 3).Set(78, 2, 3).Bit(72),
         "F2I to 64 bits other than an unsigned truncation of an F32"},
        {Reg(0x111).Set(84, 2, 1).Set(75, 2, 3).Set(78, 2, 3),
         "F2I to 64 bits other than an unsigned truncation of an F32"},
        {I2f(3, 2, false), "I2F size"},
        {I2f(2, 3, false), "I2F size"},
        {I2f(2, 0, false), "I2F size"},
        {I2f(2, 2, false, 1), "I2F byte select of a 32-bit source"},
        {Reg(0x112).Set(84, 2, 2).Set(75, 2, 2), "I2F from 64 bits other than a register pair to an F32"},
        {Reg(0x112).Set(84, 2, 3).Set(75, 2, 1), "I2F from 64 bits other than a register pair to an F32"},
        {Reg(0x112).Form(4).Set(84, 2, 3).Set(75, 2, 2), "I2F from 64 bits other than a register pair to an F32"},
        {Reg(0x107).Set(84, 2, 1).Set(75, 2, 2), "FRND of a float that is not 32-bit"},
        {Reg(0x107).Set(84, 2, 2).Set(75, 2, 3), "FRND of a float that is not 32-bit"},
        {F2f(0, 2), "F2F size"},
        {F2f(2, 0), "F2F size"},
        {F2ip(0).Form(4), "F2IP form 4 mode 4"},
        {Reg(0x043).Set(72, 6, 5), "F2IP form 1 mode 5"},
        {F2ip(1), "F2IP form 1 mode 44"},
        {F2ip(0).Bit(80), "F2IP form 1 mode 104"},
        {F2ip(3).Bit(90), "F2IP form 1 mode 400c4"},
        {Reg(0x03e).Bit(72), "F2FP bit 72"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Failure(c.Inst), Refusal(c.Inst, c.What)) << c.What;
    }
}

// Values inside the 32-bit range, and the clamps of the 8-bit destinations.
TEST(AmpereConversion, FloatToInteger) {
    struct Case {
        const char* Name;
        AmpereInst Inst;
        std::uint32_t Source;
        // The full 32-bit register is expected, not just the narrow part: a signed 8-bit or 16-bit
        // result is sign-extended, so -300 to s8 gives 0xFFFFFF80, and an unsigned one has zeros
        // above it.
        std::uint32_t Expected;
    };
    const std::vector<Case> cases = {
        {"s8 300 clamps", F2i(2, 0, true, 3), Bits(300.0f), 127},
        {"s8 -300 clamps", F2i(2, 0, true, 3), Bits(-300.0f), static_cast<std::uint32_t>(-128)},
        {"s8 -7.5 nearest even", F2i(2, 0, true, 0), Bits(-7.5f), static_cast<std::uint32_t>(-8)},
        {"u8 -5 gives 0", F2i(2, 0, false, 3), Bits(-5.0f), 0},
        {"u8 300 clamps", F2i(2, 0, false, 3), Bits(300.0f), 255},
        {"u8 254.6 rounds", F2i(2, 0, false, 0), Bits(254.6f), 255},
        {"s16 40000 clamps", F2i(2, 1, true, 3), Bits(40000.0f), 32767},
        {"u16 -1 gives 0", F2i(2, 1, false, 3), Bits(-1.0f), 0},
        {"s32 -2.5 nearest even", F2i(2, 2, true, 0), Bits(-2.5f), static_cast<std::uint32_t>(-2)},
        {"s32 -1.5 floor", F2i(2, 2, true, 1), Bits(-1.5f), static_cast<std::uint32_t>(-2)},
        {"s32 1.2 ceil", F2i(2, 2, true, 2), Bits(1.2f), 2},
        {"s32 -1.7 trunc", F2i(2, 2, true, 3), Bits(-1.7f), static_cast<std::uint32_t>(-1)},
        {"u32 3e9", F2i(2, 2, false, 3), Bits(3.0e9f), 3000000000u},
        {"s32 -|b|", F2i(2, 2, true, 3).Bit(62).Bit(63), Bits(5.0f), static_cast<std::uint32_t>(-5)},
        // F16 lanes 0x4500 (5.0) low, 0xC200 (-3.0) high: selects 0 and 2 read low, 1 and 3 high.
        {"f16 select 0", F2i(1, 2, true, 3).Set(60, 2, 0), 0xC2004500u, 5},
        {"f16 select 2", F2i(1, 2, true, 3).Set(60, 2, 2), 0xC2004500u, 5},
        {"f16 select 1", F2i(1, 2, true, 3).Set(60, 2, 1), 0xC2004500u, static_cast<std::uint32_t>(-3)},
        {"f16 select 3", F2i(1, 2, true, 3).Set(60, 2, 3), 0xC2004500u, static_cast<std::uint32_t>(-3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Exec(c.Inst, {{R(3), c.Source}}).at(R(0)), c.Expected) << c.Name;
    }

    // The unsigned 64-bit truncation: high word from x / 2^32, low word from the FP32 remainder.
    struct Wide {
        float X;
        std::uint64_t Expected;
    };
    // The high word is the truncation of x * 2^-32, and the low word is what remains after taking
    // high * 2^32 away. For 6442450944 the product is 1.5, so the high word is 1 and the remainder
    // 2^31 gives the low word 0x80000000. Only the F32, unsigned, truncating form is accepted.
    const AmpereInst u64 = Reg(0x111).Set(84, 2, 2).Set(75, 2, 3).Set(78, 2, 3);
    for (const Wide& w : std::vector<Wide>{{6442450944.0f, 0x180000000ull},
                                           {1.75f, 1},
                                           {1099512676352.0f, 0x10000100000ull},
                                           {0.0f, 0},
                                           {4294967040.0f, 0xFFFFFF00ull}}) {
        const Registers out = Exec(u64, {{R(3), Bits(w.X)}});
        EXPECT_EQ(out.at(R(0)), static_cast<std::uint32_t>(w.Expected)) << w.X;
        EXPECT_EQ(out.at(R(1)), static_cast<std::uint32_t>(w.Expected >> 32)) << w.X;
        // This checks the table and not the translator: the expected integer turned back into a
        // float must be the truncated source, so 1.75 has to go with 1.
        EXPECT_EQ(static_cast<float>(w.Expected), std::trunc(w.X)) << w.X;
    }
    // Negated source: -(-2^33) is 2^33.
    const Registers negated = Exec(AmpereInst(u64).Bit(63), {{R(3), Bits(-8589934592.0f)}});
    // 2^33 * 2^-32 is exactly 2, which leaves a remainder of 0 for the low word.
    EXPECT_EQ(negated.at(R(0)), 0u);
    EXPECT_EQ(negated.at(R(1)), 2u);
    // Rd = 254: the low word lands in R254 and the high word is dropped with RZ.
    const Registers top = Exec(AmpereInst(u64).Rd(254), {{R(3), Bits(6442450944.0f)}});
    EXPECT_EQ(top.at(R(254)), 0x80000000u);
    // Both words of this result are nonzero, so a high word written to the register after R254
    // would show up as an entry for R255.
    EXPECT_EQ(top.count(R(255)), 0u);
}

TEST(AmpereConversion, IntegerToFloat) {
    struct Case {
        const char* Name;
        AmpereInst Inst;
        std::uint32_t Source;
        std::uint32_t Expected;
    };
    // The bits outside the selected lane are mostly set so that a wrong lane gives another number:
    // 0x80000001 is -32768 or 32768 from the high half but 1 from the low. FP32 holds 24
    // significant bits, so 0xFFFFFFFF rounds up to 2^32. An F16 result sits in the low half with
    // zeros above: 3 gives 0x4200, and the byte 0xFE, which is -2, gives 0xC000.
    const std::vector<Case> cases = {
        {"s16 select 1 sign-extends", I2f(1, 2, true, 1), 0x80000001u, Bits(-32768.0f)},
        {"s16 select 0", I2f(1, 2, true, 0), 0x8000FFFFu, Bits(-1.0f)},
        {"u16 select 1", I2f(1, 2, false, 1), 0x80000001u, Bits(32768.0f)},
        // Selects past bit 31 wrap within the word: 2 reads the low half, 3 the high one.
        {"u16 select 2 wraps to the low half", I2f(1, 2, false, 2), 0x00070005u, Bits(5.0f)},
        {"s16 select 3 wraps to the high half", I2f(1, 2, true, 3), 0xFFF90005u, Bits(-7.0f)},
        {"u8 select 3", I2f(0, 2, false, 3), 0xAB000000u, Bits(171.0f)},
        {"s8 select 2", I2f(0, 2, true, 2), 0x00800000u, Bits(-128.0f)},
        {"s8 select 1", I2f(0, 2, true, 1), 0x00007F00u, Bits(127.0f)},
        {"s32", I2f(2, 2, true), 0xFFFFFFF6u, Bits(-10.0f)},
        {"u32", I2f(2, 2, false), 0xFFFFFFFFu, Bits(4294967296.0f)},
        {"u32 to f16", I2f(2, 1, false), 3u, 0x4200u},
        {"s8 to f16", I2f(0, 1, true, 0), 0xFEu, 0xC000u},
        {"plain signed", Reg(0x045).Bit(74), 0xFFFFFFFDu, Bits(-3.0f)},
        {"plain unsigned", Reg(0x045), 0x80000000u, Bits(2147483648.0f)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Exec(c.Inst, {{R(3), c.Source}}).at(R(0)), c.Expected) << c.Name;
    }

    // The 64-bit register pair (Rb low, Rb + 1 high), values exact in FP32.
    struct Pair {
        bool Signed;
        std::uint32_t Low, High;
        float Expected;
    };
    // The result is high * 2^32 + low, and the sign flag applies to the high word only; the low
    // word is unsigned even in a signed pair. In the second row 3 * 2^32 + 2^31 is 15032385536,
    // where a low word read as signed would give 10737418240.
    const std::vector<Pair> pairs = {
        {true, 0, 0xFFFFFFFFu, -4294967296.0f},
        {true, 0x80000000u, 3, static_cast<float>(std::int64_t{0x380000000})},
        {false, 0, 0xFFFFFFFFu, static_cast<float>(0xFFFFFFFF00000000ull)},
        {true, 0x00000040u, 0xFFFFFFFFu, static_cast<float>(std::int64_t{-4294967232})},
        {false, 12345u, 0, 12345.0f},
        // Two roundings, as the instruction does them: the low word rounds to 2^31 + 256, then the
        // sum ties to even, where one rounding of 2^32 + 2^31 + 257 would give 6442451456.
        {false, 0x80000101u, 1, 6442450944.0f},
    };
    for (const Pair& p : pairs) {
        const Registers out =
            Exec(Reg(0x112).Set(84, 2, 3).Set(75, 2, 2).Bit(74, p.Signed), {{R(3), p.Low}, {R(4), p.High}});
        EXPECT_EQ(Float(out.at(R(0))), p.Expected) << p.Low << " " << p.High;
    }
    // Rb = 254: the high word is RZ.
    const Registers top =
        Exec(Reg(0x112).Set(84, 2, 3).Set(75, 2, 2).Bit(74).Rb(254), {{R(254), 9u}, {R(255), 0xFFFFFFFFu}});
    // R255 is loaded with all ones on purpose: if it were read as a plain register, the high word
    // would be -1 and the result about -2^32 instead of 9.
    EXPECT_EQ(Float(top.at(R(0))), 9.0f);
}

TEST(AmpereConversion, RoundAndFloatFormats) {
    // Code 2 in both format fields means F32 to F32, the only pair FRND accepts. The loop sets the
    // rounding on a copy.
    const AmpereInst frnd = Reg(0x107).Set(84, 2, 2).Set(75, 2, 2);
    struct Round {
        unsigned Mode;
        float X;
    };
    for (const Round& r : std::vector<Round>{{0, 2.5f}, {0, 3.5f}, {0, -0.5f}, {1, -1.5f}, {2, 1.1f}, {3, -1.7f}}) {
        // The array is indexed by the rounding code, so its order must stay nearest, down, up,
        // toward zero. nearbyint follows the host's rounding mode, by default to nearest even: 2.5
        // gives 2 and 3.5 gives 4. The comparison is on bits, so -0.5 has to give -0.0 and not
        // +0.0.
        const float expected[] = {std::nearbyint(r.X), std::floor(r.X), std::ceil(r.X), std::trunc(r.X)};
        EXPECT_EQ(Exec(AmpereInst(frnd).Set(78, 2, r.Mode), {{R(3), Bits(r.X)}}).at(R(0)), Bits(expected[r.Mode]))
            << r.Mode << " " << r.X;
    }
    // The order is absolute value, negate, round: -|2.5| is -2.5, and rounding that down gives -3.
    // Rounding before the negation would give -2.
    EXPECT_EQ(Float(Exec(AmpereInst(frnd).Set(78, 2, 1).Bit(62).Bit(63), {{R(3), Bits(2.5f)}}).at(R(0))), -3.0f);

    struct Format {
        const char* Name;
        AmpereInst Inst;
        std::uint32_t Low, High;  // source R3, R4
        // An F64 result fills R0 with the low word and R1 with the high one; for the narrower
        // results Rd1 is 0.
        std::uint32_t Rd0, Rd1;   // expected R0, R1
    };
    // Gives the 64-bit pattern of a double; the cast keeps its low word and the shift by 32 its
    // high word. d(0.1f) is the FP32 value widened exactly, which is not the same pattern as
    // d(0.1), so the F32 to F64 case needs the former.
    const auto d = [](double v) { return Bits(v); };
    const std::vector<Format> cases = {
        {"f16 high to f32", F2f(1, 2).Set(60, 2, 3), 0x3C004500u, 0, Bits(1.0f), 0},
        {"f16 low to f32", F2f(1, 2).Set(60, 2, 2), 0x3C004500u, 0, Bits(5.0f), 0},
        {"f16 to f64", F2f(1, 3), 0x3E00u, 0, static_cast<std::uint32_t>(d(1.5)),
         static_cast<std::uint32_t>(d(1.5) >> 32)},
        {"f32 to f16", F2f(2, 1), Bits(-2.0f), 0, 0xC000u, 0},
        {"f32 to f64", F2f(2, 3), Bits(0.1f), 0, static_cast<std::uint32_t>(d(0.1f)),
         static_cast<std::uint32_t>(d(0.1f) >> 32)},
        {"f64 to f32", F2f(3, 2), static_cast<std::uint32_t>(d(0.1)), static_cast<std::uint32_t>(d(0.1) >> 32),
         Bits(0.1f), 0},
        {"f64 to f16 narrows through f32", F2f(3, 1), static_cast<std::uint32_t>(d(-1.5)),
         static_cast<std::uint32_t>(d(-1.5) >> 32), 0xBE00u, 0},
        {"f64 -|x| to f64", F2f(3, 3).Bit(62).Bit(63), static_cast<std::uint32_t>(d(2.25)),
         static_cast<std::uint32_t>(d(2.25) >> 32), static_cast<std::uint32_t>(d(-2.25)),
         static_cast<std::uint32_t>(d(-2.25) >> 32)},
        // The rounding field does not make F2F round: 2.5 stays 2.5.
        {"f32 to f32 keeps fractions", F2f(2, 2).Set(78, 2, 3), Bits(2.5f), 0, Bits(2.5f), 0},
    };
    for (const Format& c : cases) {
        // R1 starts at 0, so a form that should write only R0 is caught if it stores something
        // nonzero there. R4 matters only to F64 sources, as the high word of the pair.
        const Registers out = Exec(c.Inst, {{R(3), c.Low}, {R(4), c.High}, {R(1), 0}});
        EXPECT_EQ(out.at(R(0)), c.Rd0) << c.Name;
        EXPECT_EQ(out.at(R(1)), c.Rd1) << c.Name;
    }
}

TEST(AmpereConversion, PackedBytesAndHalves) {
    const float nan = std::nanf("");
    struct Byte {
        unsigned Rounding;
        float X;
        std::uint32_t Expected;
    };
    // Each value is rounded first and then held to 0..255, with NaN giving 0. So 2.7 is 3 under
    // rounding 0 but 2 under rounding 3, 2.5 and 3.5 go to the even neighbours 2 and 4, and 255.9
    // truncates to 255 without needing the clamp.
    const std::vector<Byte> bytes = {{0, nan, 0},  {0, 300.0f, 255}, {0, -4.0f, 0},    {0, 2.5f, 2}, {0, 3.5f, 4},
                                     {3, 2.7f, 2}, {0, 2.7f, 3},     {3, 255.9f, 255}, {0, -0.4f, 0}};
    // Every value is tried in both byte positions, next to a neighbour that holds 1.0. Rc is RZ
    // here, so bits 16..31 must be zero.
    for (const Byte& b : bytes) {
        // The byte of Rb lands in bits 0..7, that of Ra in bits 8..15.
        const Registers low = Exec(F2ip(b.Rounding).Rc(255), {{R(2), Bits(1.0f)}, {R(3), Bits(b.X)}});
        // The 0x100 is the 1.0 of Ra, converted to 1 and moved up to bits 8..15.
        EXPECT_EQ(low.at(R(0)), 0x100u | b.Expected) << b.Rounding << " " << b.X;
        const Registers high = Exec(F2ip(b.Rounding).Rc(255), {{R(2), Bits(b.X)}, {R(3), Bits(1.0f)}});
        // With the sources exchanged, the value moves up to bits 8..15 and the 1 from Rb stays in
        // the lowest byte.
        EXPECT_EQ(high.at(R(0)), (b.Expected << 8) | 1u) << b.Rounding << " " << b.X;
    }
    // Rc's low half moves to bits 16..31.
    EXPECT_EQ(Exec(F2ip(0), {{R(2), Bits(2.5f)}, {R(3), Bits(3.5f)}, {R(4), 0xABCD1234u}}).at(R(0)), 0x12340204u);

    // S always fills the low half. The plain form packs A above it; with bit 78 set, the high half
    // comes from Rc instead, and bit 72 picks which half of Rc: clear moves the low half 0x1234
    // up, set keeps the high half 0xABCD in place. Bit 72 without bit 78 is refused.
    struct Half {
        const char* Name;
        AmpereInst Inst;
        std::uint32_t Expected;
    };
    // A = 1.0 (half 0x3C00), S = 2.0 (0x4000), Rc = 0xABCD1234.
    const std::vector<Half> halves = {
        {"pair: S low, A high", Reg(0x03e), 0x3C004000u},
        {"pair: -S", Reg(0x03e).Bit(63), 0x3C00C000u},
        {"pair: absolute value ignored", Reg(0x03e).Bit(62), 0x3C004000u},
        {"merge moves Rc low half up", Reg(0x03e).Bit(78), 0x12344000u},
        {"merge keeps Rc high half", Reg(0x03e).Bit(78).Bit(72), 0xABCD4000u},
    };
    // All cases share the same three registers, whose halves all differ, so the expected word
    // shows which source each half came from. Negating S turns 0x4000 into 0xC000 and leaves the
    // high half alone.
    for (const Half& h : halves) {
        EXPECT_EQ(Exec(h.Inst, {{R(2), Bits(1.0f)}, {R(3), Bits(2.0f)}, {R(4), 0xABCD1234u}}).at(R(0)), h.Expected)
            << h.Name;
    }
}

}  // namespace
