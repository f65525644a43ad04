// FP32 arithmetic, compares, selects, MUFU and FSWZADD: their IR per form and modifier, their values
// against the host's float arithmetic, and their refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FloatHarness.h"

namespace {

using namespace AmpereFloatTest;

constexpr float Inf = std::numeric_limits<float>::infinity();
const float NaN = std::numeric_limits<float>::quiet_NaN();

// Rd = R0, A = R2, Rb = R3, Rc = R4 in the register form.
AmpereInst Reg(std::uint32_t key) { return AmpereInst(key).Form(1).Rd(0).Ra(2).Rb(3).Rc(4); }

// Expected is the whole dump, including the two leading spaces and the final newline of each line.
struct IrCase {
    const char* Name;
    AmpereInst Inst;
    const char* Expected;
};

// The comparison is on exact text, so it fixes the order of operations, the operand order and the
// numbering of locals, and an extra unused operation fails it too.
void ExpectIr(const std::vector<IrCase>& cases) {
    for (const IrCase& c : cases) {
        EXPECT_EQ(Emit(c.Inst), c.Expected) << c.Name;
    }
}

// Modifier bits as these cases use them: 72 negates and 73 takes the absolute value of A, 62 and
// 63 do absolute and negate for the second operand, 77 clamps the result to 0..1, and 90 inverts
// the source predicate. Absolute comes before negate, and the clamp comes last. Cbuf takes a byte
// offset while the dump shows a word index, so Cbuf(1, 8) prints as cb1[2]. For MUFU, bit 73
// selects the half form instead.
TEST(AmpereFp32, IrOfTheForms) {
    // Some expectations are easy to misread. Scale 4 multiplies by one, so no second Multiply
    // appears. In form 2 of FFMA the immediate is the addend and Rc a factor. With bit 76, FFMA
    // selects the already negated addend when a factor is zero. With bit 80, operands whose
    // magnitude is below 0x800000, the smallest normal float, become 0 before the compare. FSETP
    // into index 7 twice keeps its combining operations but drops both copies. The half MUFU
    // unpacks two lanes and uses the first.
    ExpectIr({
        {"fadd imm", AmpereInst(0x021).Form(4).Rd(0).Ra(2).Imm32(0x3F800000),
         "  %0 = Add|FP32 r2, 0x3F800000\n"
         "  r0 = Copy %0\n"},
        {"fadd -|a| + |c| cbuf sat", AmpereInst(0x021).Form(5).Rd(0).Ra(2).Cbuf(1, 8).Bit(72).Bit(73).Bit(62).Bit(77),
         "  %0 = Absolute|FP32 r2\n"
         "  %1 = Negate|FP32 %0\n"
         "  %2 = Absolute|FP32 cb1[2]\n"
         "  %3 = Add|FP32 %1, %2\n"
         "  %4 = Clamp|FP32 %3, 0x0, 0x3F800000\n"
         "  r0 = Copy %4\n"},
        {"fmul fmz scale 3", Reg(0x020).Bit(76).Set(84, 3, 3),
         "  %0 = Multiply|FP32 r2, r3\n"
         "  %1 = CompareEqual|FP32 r2, 0x0\n"
         "  %2 = CompareEqual|FP32 r3, 0x0\n"
         "  %3 = BitwiseOr %1, %2\n"
         "  %4 = ConditionalSelect %3, 0x0, %0\n"
         "  %5 = Multiply|FP32 %4, 0x3F000000\n"
         "  r0 = Copy %5\n"},
        {"fmul scale 4 form 2", AmpereInst(0x020).Form(2).Rd(0).Ra(2).Rc(4).Imm32(0x40000000).Set(84, 3, 4),
         "  %0 = Multiply|FP32 r2, 0x40000000\n"
         "  r0 = Copy %0\n"},
        {"ffma fmz neg c sat", Reg(0x023).Bit(76).Bit(75).Bit(77),
         "  %0 = Negate|FP32 r4\n"
         "  %1 = FusedMultiplyAdd|FP32 r2, r3, %0\n"
         "  %2 = CompareEqual|FP32 r2, 0x0\n"
         "  %3 = CompareEqual|FP32 r3, 0x0\n"
         "  %4 = BitwiseOr %2, %3\n"
         "  %5 = ConditionalSelect %4, %0, %1\n"
         "  %6 = Clamp|FP32 %5, 0x0, 0x3F800000\n"
         "  r0 = Copy %6\n"},
        {"ffma form 2", AmpereInst(0x023).Form(2).Rd(0).Ra(2).Rc(4).Imm32(0x40000000),
         "  %0 = FusedMultiplyAdd|FP32 r2, r4, 0x40000000\n"
         "  r0 = Copy %0\n"},
        {"fmnmx !p1", Reg(0x009).Set(87, 3, 1).Bit(90),
         "  %0 = BitwiseNot p1\n"
         "  %1 = Minimum|FP32 r2, r3\n"
         "  %2 = Maximum|FP32 r2, r3\n"
         "  %3 = ConditionalSelect %0, %1, %2\n"
         "  r0 = Copy %3\n"},
        {"fset gtu or p2 ftz", Reg(0x00a).Set(76, 4, 12).Set(74, 2, 1).Set(87, 3, 2).Bit(80),
         "  %0 = Absolute|FP32 r2\n"
         "  %1 = CompareLess|FP32 %0, 0x800000\n"
         "  %2 = ConditionalSelect %1, 0x0, r2\n"
         "  %3 = Absolute|FP32 r3\n"
         "  %4 = CompareLess|FP32 %3, 0x800000\n"
         "  %5 = ConditionalSelect %4, 0x0, r3\n"
         "  %6 = CompareGreater|FP32 %2, %5\n"
         "  %7 = IsNan|FP32 %2\n"
         "  %8 = BitwiseOr %6, %7\n"
         "  %9 = IsNan|FP32 %5\n"
         "  %10 = BitwiseOr %8, %9\n"
         "  %11 = BitwiseOr %10, p2\n"
         "  %12 = ConditionalSelect %11, 0x3F800000, 0x0\n"
         "  r0 = Copy %12\n"},
        {"fset t and pt", Reg(0x00a).Set(76, 4, 15).Set(87, 3, 7),
         "  %0 = BitwiseAnd 0xFFFFFFFF, 0xFFFFFFFF\n"
         "  %1 = ConditionalSelect %0, 0x3F800000, 0x0\n"
         "  r0 = Copy %1\n"},
        {"fsetp lt p1 p2", Reg(0x00b).Set(76, 4, 1).Set(81, 3, 1).Set(84, 3, 2).Set(87, 3, 7),
         "  %0 = CompareLess|FP32 r2, r3\n"
         "  %1 = BitwiseAnd %0, 0xFFFFFFFF\n"
         "  %2 = BitwiseNot %0\n"
         "  %3 = BitwiseAnd %2, 0xFFFFFFFF\n"
         "  p1 = Copy %1\n"
         "  p2 = Copy %3\n"},
        {"fsetp none", Reg(0x00b).Set(76, 4, 2).Set(81, 3, 7).Set(84, 3, 7).Set(87, 3, 3),
         "  %0 = CompareEqual|FP32 r2, r3\n"
         "  %1 = BitwiseAnd %0, p3\n"
         "  %2 = BitwiseNot %0\n"
         "  %3 = BitwiseAnd %2, p3\n"},
        {"fsel -b !p0", Reg(0x008).Bit(63).Set(87, 3, 0).Bit(90),
         "  %0 = Negate|FP32 r3\n"
         "  %1 = BitwiseNot p0\n"
         "  %2 = ConditionalSelect %1, r2, %0\n"
         "  r0 = Copy %2\n"},
        {"mufu cos", Reg(0x108).Set(74, 6, 0),
         "  %0 = Multiply|FP32 r3, 0x40C90FDB\n"
         "  %1 = Cosine|FP32 %0\n"
         "  r0 = Copy %1\n"},
        {"mufu rcp -|b|", Reg(0x108).Set(74, 6, 4).Bit(62).Bit(63),
         "  %0 = Absolute|FP32 r3\n"
         "  %1 = Negate|FP32 %0\n"
         "  %2 = Divide|FP32 0x3F800000, %1\n"
         "  r0 = Copy %2\n"},
        {"mufu rcp64h", Reg(0x108).Set(74, 6, 6),
         "  %0 = PackDouble2x32 0x0, r3\n"
         "  %1 = PackDouble2x32 0x0, 0x3FF00000\n"
         "  %2 = Divide|FP64 %1, %0\n"
         "  %3 = UnpackDouble2x32 idx=1 %2\n"
         "  r0 = Copy %3\n"},
        {"mufu rsq64h", Reg(0x108).Set(74, 6, 7),
         "  %0 = PackDouble2x32 0x0, r3\n"
         "  %1 = ReciprocalSquareRoot|FP64 %0\n"
         "  %2 = UnpackDouble2x32 idx=1 %1\n"
         "  r0 = Copy %2\n"},
        {"mufu f16 sqrt hh", Reg(0x108).Set(74, 6, 8).Bit(73).Set(60, 2, 1),
         "  %0 = UnpackHalf2x16 idx=1 r3\n"
         "  %1 = UnpackHalf2x16 idx=1 r3\n"
         "  %2 = SquareRoot|FP32 %0\n"
         "  %3 = PackHalf2x16 %2, 0x0\n"
         "  r0 = Copy %3\n"},
        {"mufu imm ex2", AmpereInst(0x108).Form(4).Rd(0).Imm32(0x3F800000).Set(74, 6, 2),
         "  %0 = ExponentB2|FP32 0x3F800000\n"
         "  r0 = Copy %0\n"},
        {"fswzadd", AmpereInst(0x822).Rd(0).Ra(2).Set(32, 8, 0x9C).Rc(4),
         "  %0 = SwizzleAdd r2, r4, 0x9C\n"
         "  r0 = Copy %0\n"},
    });
}

// Each case must fail in the emitter with a message that matches in full: low opcode bits,
// address, reason and the encoded words.
TEST(AmpereFp32, Refusals) {
    struct Case {
        AmpereInst Inst;
        const char* What;
    };
    // Scale 0 is the one value of the three-bit field that is refused; 1 to 7 are run in
    // ZeroProductAndScale. Functions 6 and 7 work on doubles and are refused only together with
    // the half form.
    const std::vector<Case> cases = {
        {Reg(0x020).Set(84, 3, 0), "FMUL scale 0"},
        {Reg(0x108).Set(74, 6, 6).Bit(73), "MUFU.F16 RCP64H / RSQ64H"},
        {Reg(0x108).Set(74, 6, 7).Bit(73), "MUFU.F16 RCP64H / RSQ64H"},
        {Reg(0x108).Set(74, 6, 9), "MUFU op 9"},
        {Reg(0x108).Set(74, 6, 63), "MUFU op 63"},
        {AmpereInst(0x021).Form(0).Rd(0), "ALU form 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Failure(c.Inst), Refusal(c.Inst, c.What)) << c.What;
    }
}

// FMUL and FFMA with and without the zero-product rule, and the result scale.
TEST(AmpereFp32, ZeroProductAndScale) {
    struct Case {
        const char* Name;
        AmpereInst Inst;
        float A, B, C;
        float Expected;
    };
    // With bit 76 a zero factor of either sign overrides infinity and NaN: FMUL gives +0, and FFMA
    // gives its addend after modifiers, so c = 3 with negate yields -3. Without the bit the host's
    // result, a NaN for 0 x inf, is expected. The scaled case shows that the factor of 8 is
    // applied after the zero was chosen. The saturated FFMA computes 2 * 3 + 1 = 7 and clamps it
    // to 1.
    const std::vector<Case> cases = {
        {"fmz 0 x inf", Reg(0x020).Set(84, 3, 4).Bit(76), 0.0f, Inf, 0, 0.0f},
        {"fmz -0 x -inf", Reg(0x020).Set(84, 3, 4).Bit(76), -0.0f, -Inf, 0, 0.0f},
        {"fmz nan x 0", Reg(0x020).Set(84, 3, 4).Bit(76), NaN, 0.0f, 0, 0.0f},
        {"fmz plain", Reg(0x020).Set(84, 3, 4).Bit(76), 1.5f, -4.0f, 0, -6.0f},
        {"no fmz 0 x inf", Reg(0x020).Set(84, 3, 4), 0.0f, Inf, 0, 0.0f * Inf},
        {"ffma fmz gives -c", Reg(0x023).Bit(76).Bit(75), 0.0f, Inf, 3.0f, -3.0f},
        {"ffma fmz b zero", Reg(0x023).Bit(76), NaN, 0.0f, 2.5f, 2.5f},
        {"ffma no fmz", Reg(0x023), 0.0f, Inf, 3.0f, std::fma(0.0f, Inf, 3.0f)},
        {"ffma -|a|", Reg(0x023).Bit(72).Bit(73), 2.0f, 3.0f, 1.0f, std::fma(-2.0f, 3.0f, 1.0f)},
        {"ffma sat", Reg(0x023).Bit(77), 2.0f, 3.0f, 1.0f, 1.0f},
        {"fmz scaled 0 x inf", Reg(0x020).Set(84, 3, 7).Bit(76), 0.0f, Inf, 0, 0.0f},
    };
    for (const Case& c : cases) {
        const Registers out = Exec(c.Inst, {{R(2), Bits(c.A)}, {R(3), Bits(c.B)}, {R(4), Bits(c.C)}});
        const float got = Float(out.at(R(0)));
        // A NaN is checked by class only, because the sign and payload of a generated NaN depend
        // on the host.
        if (std::isnan(c.Expected)) {
            EXPECT_TRUE(std::isnan(got)) << c.Name << ": " << got;
        } else {
            // Comparing bits makes a result of -0 fail where +0 is expected, as in the case of -0
            // x -inf.
            EXPECT_EQ(out.at(R(0)), Bits(c.Expected)) << c.Name << ": " << got;
        }
    }
    // The factor is 2 to the power of scale - 4, so scale 1 gives -15 * 0.125 = -1.875 and scale 7
    // gives -120. These products are exact in FP32, which allows plain equality.
    const float factors[] = {0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
    for (unsigned scale = 1; scale <= 7; scale++) {
        const Registers out = Exec(Reg(0x020).Set(84, 3, scale), {{R(2), Bits(3.0f)}, {R(3), Bits(-5.0f)}});
        EXPECT_EQ(Float(out.at(R(0))), -15.0f * factors[scale - 1]) << "scale " << scale;
    }
}

TEST(AmpereFp32, AddSelectAndMinMax) {
    // A true predicate is seeded as all ones because the IR inverts predicates bitwise: the
    // inverse of 1 would be 0xFFFFFFFE, which is not zero.
    auto run = [](const AmpereInst& inst, float a, float b, bool p1 = false) {
        return Float(Exec(inst, {{R(2), Bits(a)}, {R(3), Bits(b)}, {P(1), p1 ? 0xFFFFFFFFu : 0u}}).at(R(0)));
    };
    // The plain sum comes first, then both ends of the clamp: 0.75 + 0.5 = 1.25 becomes 1, and
    // -0.75 + 0.5 = -0.25 becomes 0.
    EXPECT_EQ(run(Reg(0x021), 1.25f, 2.5f), 3.75f);
    EXPECT_EQ(run(Reg(0x021).Bit(77), 0.75f, 0.5f), 1.0f);
    EXPECT_EQ(run(Reg(0x021).Bit(77), -0.75f, 0.5f), 0.0f);
    // Absolute value first, then negation: -|x|.
    EXPECT_EQ(run(Reg(0x021).Bit(72).Bit(73), 4.0f, 1.0f), -3.0f);
    // A negative input separates the two orders: -|-4| + 1 is -3, while negating before the
    // absolute value would give 5.
    EXPECT_EQ(run(Reg(0x021).Bit(72).Bit(73), -4.0f, 1.0f), -3.0f);
    EXPECT_EQ(run(Reg(0x021).Bit(62), 1.0f, -4.0f), 5.0f);
    // FMNMX: minimum when the predicate holds.
    EXPECT_EQ(run(Reg(0x009).Set(87, 3, 7), 1.0f, 2.0f), 1.0f);
    // Bit 90 inverts the constant true predicate, index 7, so the maximum is chosen.
    EXPECT_EQ(run(Reg(0x009).Set(87, 3, 7).Bit(90), 1.0f, 2.0f), 2.0f);
    EXPECT_EQ(run(Reg(0x009).Set(87, 3, 1), -1.0f, -2.0f, true), -2.0f);
    EXPECT_EQ(run(Reg(0x009).Set(87, 3, 1), -1.0f, -2.0f, false), -1.0f);
    // FSEL: A when the predicate holds, with FP modifiers on both.
    EXPECT_EQ(run(Reg(0x008).Set(87, 3, 1).Bit(72), 1.0f, 2.0f, true), -1.0f);
    // With P1 false the second operand is taken, and its modifiers turn 2 into -2.
    EXPECT_EQ(run(Reg(0x008).Set(87, 3, 1).Bit(62).Bit(63), 1.0f, 2.0f, false), -2.0f);
}

TEST(AmpereFp32, AllConditionsWithNaN) {
    // The pairs cover less, equal, greater, NaN on each side, and zeros of opposite sign, which
    // must compare as equal.
    const std::vector<std::pair<float, float>> pairs = {{1, 2}, {2, 2}, {3, 2}, {NaN, 2}, {2, NaN}, {-0.0f, 0.0f}};
    for (unsigned cond = 0; cond < 16; cond++) {
        for (const auto& [a, b] : pairs) {
            const bool expected = HostCompare(cond, a, b);
            const Registers regs = {{R(2), Bits(a)}, {R(3), Bits(b)}};
            // Predicate index 7 reads as true and the combining operation is AND, so the result is
            // the bare compare.
            const Registers set = Exec(Reg(0x00a).Set(76, 4, cond).Set(87, 3, 7), regs);
            EXPECT_EQ(set.at(R(0)), expected ? 0x3F800000u : 0u) << "FSET cond " << cond << " " << a << ", " << b;
            const Registers setp = Exec(Reg(0x00b).Set(76, 4, cond).Set(81, 3, 1).Set(84, 3, 2).Set(87, 3, 7), regs);
            EXPECT_EQ(setp.at(P(1)) != 0, expected) << "FSETP cond " << cond << " " << a << ", " << b;
            // The second destination is the logical inverse, not the opposite relation. For
            // condition 1 with a NaN operand, P1 is false and P2 is true, although a >= b does not
            // hold either.
            EXPECT_EQ(setp.at(P(2)) != 0, !expected) << "FSETP cond " << cond << " " << a << ", " << b;
        }
    }
}

TEST(AmpereFp32, CombinesWithThePredicateAndFlushes) {
    struct Case {
        const char* Name;
        AmpereInst Inst;
        float A, B;
        bool P1;
        std::uint32_t Expected;
    };
    const std::uint32_t one = 0x3F800000u;
    // A positive value far below the smallest normal float, so it differs from zero unless the
    // flush is on.
    const float denormal = Float(0x00000005u);
    // Bits 74 and 75 choose how the compare meets the predicate: 0 is AND, 1 is OR, 2 is XOR, and
    // 3 ignores the predicate. The case for 3 uses a false P1, since AND would then give 0 and
    // expose a mix-up. The flush cases differ only in bit 80 and the sign of the operands; a
    // flushed negative denormal must still equal -0.
    const std::vector<Case> cases = {
        {"T and p1", Reg(0x00a).Set(76, 4, 15).Set(87, 3, 1), 0, 0, true, one},
        {"T and !p1", Reg(0x00a).Set(76, 4, 15).Set(87, 3, 1), 0, 0, false, 0},
        {"F and p1", Reg(0x00a).Set(76, 4, 0).Set(87, 3, 1), 0, 0, true, 0},
        {"F or p1", Reg(0x00a).Set(76, 4, 0).Set(74, 2, 1).Set(87, 3, 1), 0, 0, true, one},
        {"F or !p1", Reg(0x00a).Set(76, 4, 0).Set(74, 2, 1).Set(87, 3, 1).Bit(90), 0, 0, true, 0},
        {"T xor p1", Reg(0x00a).Set(76, 4, 15).Set(74, 2, 2).Set(87, 3, 1), 0, 0, true, 0},
        {"op 3 keeps the compare", Reg(0x00a).Set(76, 4, 15).Set(74, 2, 3).Set(87, 3, 1), 0, 0, false, one},
        {"denormal eq 0 without ftz", Reg(0x00a).Set(76, 4, 2).Set(87, 3, 7), denormal, 0.0f, false, 0},
        {"denormal eq 0 with ftz", Reg(0x00a).Set(76, 4, 2).Set(87, 3, 7).Bit(80), denormal, 0.0f, false, one},
        {"-denormal eq 0 with ftz", Reg(0x00a).Set(76, 4, 2).Set(87, 3, 7).Bit(80), -denormal, -0.0f, false, one},
    };
    for (const Case& c : cases) {
        const Registers out = Exec(c.Inst, {{R(2), Bits(c.A)}, {R(3), Bits(c.B)}, {P(1), c.P1 ? 0xFFFFFFFFu : 0u}});
        EXPECT_EQ(out.at(R(0)), c.Expected) << c.Name;
    }
    // FSETP: the second destination receives the negated compare combined with the predicate.
    const Registers out = Exec(Reg(0x00b).Set(76, 4, 1).Set(74, 2, 1).Set(81, 3, 3).Set(84, 3, 4).Set(87, 3, 1),
                               {{R(2), Bits(1.0f)}, {R(3), Bits(2.0f)}, {P(1), 0u}});
    // 1 < 2 is true, so P3 is true whatever P1 holds. P4 combines the inverse, false, with the
    // false P1 and stays 0. The exact mask is checked here, not just a nonzero value.
    EXPECT_EQ(out.at(P(3)), 0xFFFFFFFFu);
    EXPECT_EQ(out.at(P(4)), 0u);
    // Both destinations PT: nothing is written.
    const Registers none = Exec(Reg(0x00b).Set(76, 4, 15).Set(81, 3, 7).Set(84, 3, 7), {});
    // The run started from an empty map, so a single write would show up as an entry.
    EXPECT_EQ(none.size(), 0u);
}

TEST(AmpereFp32, MultiFunctionValues) {
    // This is the same constant the emitter multiplies by, so the host expectations round their
    // argument in the same way and can be compared bit for bit.
    const float twoPi = Float(0x40C90FDBu);
    struct Case {
        unsigned Function;
        float X;
        float Expected;
    };
    // The source of sine and cosine is counted in turns: 0.25 becomes a quarter circle. Function 2
    // is a power of two, 3 a base-two logarithm, 4 a reciprocal, 5 a reciprocal square root and 8
    // a square root. The reciprocal of zero must be +infinity.
    const std::vector<Case> cases = {
        {0, 0.25f, std::cos(0.25f * twoPi)},
        {0, 0.0f, 1.0f},
        {1, 0.25f, std::sin(0.25f * twoPi)},
        {1, -0.125f, std::sin(-0.125f * twoPi)},
        {2, 3.0f, 8.0f},
        {2, -1.5f, std::exp2(-1.5f)},
        {3, 8.0f, 3.0f},
        {3, 10.0f, std::log2(10.0f)},
        {4, 4.0f, 0.25f},
        {4, -3.0f, 1.0f / -3.0f},
        {5, 16.0f, 0.25f},
        {8, 2.0f, std::sqrt(2.0f)},
        {4, 0.0f, Inf},
    };
    for (const Case& c : cases) {
        const Registers out = Exec(Reg(0x108).Set(74, 6, c.Function), {{R(3), Bits(c.X)}});
        EXPECT_EQ(out.at(R(0)), Bits(c.Expected)) << "function " << c.Function << " of " << c.X;
    }
    // Checks the turn scaling against a known value instead of the same formula. It needs a
    // tolerance because the rounded product is not exactly pi / 2, so the cosine is tiny but not
    // zero.
    EXPECT_NEAR(Float(Exec(Reg(0x108).Set(74, 6, 0), {{R(3), Bits(0.25f)}}).at(R(0))), 0.0f, 1e-6f);
    // The modifiers apply before the function: rcp(-|x|).
    EXPECT_EQ(Float(Exec(Reg(0x108).Set(74, 6, 4).Bit(62).Bit(63), {{R(3), Bits(2.0f)}}).at(R(0))), -0.5f);

    // RCP64H and RSQ64H: high words of the FP64 results of a double whose high word is the source.
    struct Wide {
        unsigned Function;
        double X;
        double Expected;
    };
    // All inputs and results are powers of two, so their low words are zero and the high word
    // alone carries the full value; the emitted code fills the missing low word with 0.
    for (const Wide& w : std::vector<Wide>{{6, 2.0, 0.5}, {6, -8.0, -0.125}, {7, 4.0, 0.5}, {7, 0.25, 2.0}}) {
        const auto high = static_cast<std::uint32_t>(Bits(w.X) >> 32);
        const Registers out = Exec(Reg(0x108).Set(74, 6, w.Function), {{R(3), high}});
        EXPECT_EQ(out.at(R(0)), static_cast<std::uint32_t>(Bits(w.Expected) >> 32)) << w.Function << " " << w.X;
    }
    // The same check with literal words: 0x40000000 is the high word of 2.0 and 0x3FE00000 that of
    // 0.5, so it does not depend on the Bits helper.
    EXPECT_EQ(Exec(Reg(0x108).Set(74, 6, 6), {{R(3), 0x40000000u}}).at(R(0)), 0x3FE00000u);

    // The half form: lane by swizzle, the result half in bits 0..15 and zero above.
    struct Half {
        // Values 0 and 2 put the low half in the first lane, 1 and 3 the high half. The second
        // lane does not reach the result. Within this test the struct's name hides the Half helper
        // function.
        unsigned Swizzle;
        std::uint32_t Source;
        std::uint32_t Expected;
    };
    // Halves: 2.0 = 0x4000, 4.0 = 0x4400; rcp gives 0.5 = 0x3800 and 0.25 = 0x3400.
    for (const Half& h : std::vector<Half>{{0, 0x44004000u, 0x3800u},
                                           {1, 0x44004000u, 0x3400u},
                                           {2, 0x44004000u, 0x3800u},
                                           {3, 0x44004000u, 0x3400u}}) {
        const Registers out = Exec(Reg(0x108).Set(74, 6, 4).Bit(73).Set(60, 2, h.Swizzle), {{R(3), h.Source}});
        // The full word is compared, so leftover bits in the upper half would fail the case.
        EXPECT_EQ(out.at(R(0)), h.Expected) << "swizzle " << h.Swizzle;
    }
    // F16 with the negate modifier of the source: -1/2.
    EXPECT_EQ(Exec(Reg(0x108).Set(74, 6, 4).Bit(73).Bit(63), {{R(3), 0x4000u}}).at(R(0)), 0xB800u);
}

}  // namespace
