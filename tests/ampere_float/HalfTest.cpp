// Half-precision pairs: HADD2, HMUL2, HFMA2 with their lane swizzles, modifiers and result forms,
// and the lane compares HSETP2, HSET2 and HMNMX2; values against the host's half arithmetic.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FloatHarness.h"

namespace {

using namespace AmpereFloatTest;

const float NaN = std::numeric_limits<float>::quiet_NaN();

// Rd = R0, A = R2, Rb = R3, Rc = R4 in the register form.
AmpereInst Reg(std::uint32_t key) { return AmpereInst(key).Form(1).Rd(0).Ra(2).Rb(3).Rc(4); }

constexpr std::uint32_t Hadd2 = 0x030, Hfma2 = 0x031, Hmul2 = 0x032, Hset2 = 0x033, Hsetp2 = 0x034, Hmnmx2 = 0x040;

// The pair instructions widen each half to FP32, work on two separate lanes and, unless a compare
// or the FP32 result form is used, pack the lanes again. The swizzle fields sit at bit 74 for A,
// bit 60 for the second operand and bit 81 for Rc: 0 keeps (low, high), 1 and 3 read the high half
// twice, and 2 reads the low half twice. Modifiers are applied to both lanes after the swizzle.
TEST(AmpereHalf, IrOfTheForms) {
    struct Case {
        const char* Name;
        AmpereInst Inst;
        const char* Expected;
    };
    // Points to keep in mind when an expectation changes: bit 79 clips negatives to 0 for HMUL2
    // and HFMA2 but does nothing for HADD2, and it comes before the clamp of bit 77. Bit 78
    // returns lane 0 as FP32, so lane 1 gets no clamp or pack. Bit 86 crosses the lanes of the
    // second factor and negates the one used in lane 0. In form 2 the Rc swizzle follows Rc into
    // the multiplication, and the immediate becomes the addend.
    const std::vector<Case> cases = {
        {"hadd2 a low low, b high high, -|a|", Reg(Hadd2).Set(74, 2, 2).Set(60, 2, 3).Bit(72).Bit(73),
         "  %0 = UnpackHalf2x16 r2\n"
         "  %1 = UnpackHalf2x16 r2\n"
         "  %2 = Absolute|FP32 %0\n"
         "  %3 = Negate|FP32 %2\n"
         "  %4 = Absolute|FP32 %1\n"
         "  %5 = Negate|FP32 %4\n"
         "  %6 = UnpackHalf2x16 idx=1 r3\n"
         "  %7 = UnpackHalf2x16 idx=1 r3\n"
         "  %8 = Add|FP32 %3, %6\n"
         "  %9 = Add|FP32 %5, %7\n"
         "  %10 = PackHalf2x16 %8, %9\n"
         "  r0 = Copy %10\n"},
        {"hadd2 imm ignores swizzle and modifiers", AmpereInst(Hadd2).Form(4).Rd(0).Ra(2).Imm32(0xF0003C00u),
         "  %0 = UnpackHalf2x16 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = UnpackHalf2x16 0xF0003C00\n"
         "  %3 = UnpackHalf2x16 idx=1 0xF0003C00\n"
         "  %4 = Add|FP32 %0, %2\n"
         "  %5 = Add|FP32 %1, %3\n"
         "  %6 = PackHalf2x16 %4, %5\n"
         "  r0 = Copy %6\n"},
        {"hmul2 relu sat f32", Reg(Hmul2).Bit(79).Bit(77).Bit(78),
         "  %0 = UnpackHalf2x16 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = UnpackHalf2x16 r3\n"
         "  %3 = UnpackHalf2x16 idx=1 r3\n"
         "  %4 = Multiply|FP32 %0, %2\n"
         "  %5 = Multiply|FP32 %1, %3\n"
         "  %6 = Maximum|FP32 %4, 0x0\n"
         "  %7 = Maximum|FP32 %5, 0x0\n"
         "  %8 = Clamp|FP32 %6, 0x0, 0x3F800000\n"
         "  r0 = Copy %8\n"},
        {"hadd2 relu ignored", Reg(Hadd2).Bit(79),
         "  %0 = UnpackHalf2x16 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = UnpackHalf2x16 r3\n"
         "  %3 = UnpackHalf2x16 idx=1 r3\n"
         "  %4 = Add|FP32 %0, %2\n"
         "  %5 = Add|FP32 %1, %3\n"
         "  %6 = PackHalf2x16 %4, %5\n"
         "  r0 = Copy %6\n"},
        {"hfma2 c-role modifiers and swap", Reg(Hfma2).Set(81, 2, 1).Bit(84).Bit(83).Bit(86),
         "  %0 = UnpackHalf2x16 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = UnpackHalf2x16 r3\n"
         "  %3 = UnpackHalf2x16 idx=1 r3\n"
         "  %4 = UnpackHalf2x16 idx=1 r4\n"
         "  %5 = UnpackHalf2x16 idx=1 r4\n"
         "  %6 = Absolute|FP32 %4\n"
         "  %7 = Negate|FP32 %6\n"
         "  %8 = Absolute|FP32 %5\n"
         "  %9 = Negate|FP32 %8\n"
         "  %10 = Negate|FP32 %3\n"
         "  %11 = FusedMultiplyAdd|FP32 %0, %10, %7\n"
         "  %12 = FusedMultiplyAdd|FP32 %1, %2, %9\n"
         "  %13 = PackHalf2x16 %11, %12\n"
         "  r0 = Copy %13\n"},
        {"hfma2 form 2: Rc multiplies, imm adds",
         AmpereInst(Hfma2).Form(2).Rd(0).Ra(2).Rc(4).Imm32(0x3C003C00u).Set(81, 2, 2),
         "  %0 = UnpackHalf2x16 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = UnpackHalf2x16 r4\n"
         "  %3 = UnpackHalf2x16 r4\n"
         "  %4 = UnpackHalf2x16 0x3C003C00\n"
         "  %5 = UnpackHalf2x16 idx=1 0x3C003C00\n"
         "  %6 = FusedMultiplyAdd|FP32 %0, %2, %4\n"
         "  %7 = FusedMultiplyAdd|FP32 %1, %3, %5\n"
         "  %8 = PackHalf2x16 %6, %7\n"
         "  r0 = Copy %8\n"},
        {"hfma2 cbuf b-role", AmpereInst(Hfma2).Form(5).Rd(0).Ra(2).Rc(4).Cbuf(2, 4).Bit(63),
         "  %0 = UnpackHalf2x16 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = UnpackHalf2x16 cb2[1]\n"
         "  %3 = UnpackHalf2x16 idx=1 cb2[1]\n"
         "  %4 = Negate|FP32 %2\n"
         "  %5 = Negate|FP32 %3\n"
         "  %6 = UnpackHalf2x16 r4\n"
         "  %7 = UnpackHalf2x16 idx=1 r4\n"
         "  %8 = FusedMultiplyAdd|FP32 %0, %4, %6\n"
         "  %9 = FusedMultiplyAdd|FP32 %1, %5, %7\n"
         "  %10 = PackHalf2x16 %8, %9\n"
         "  r0 = Copy %10\n"},
        {"hsetp2 gt and p1", Reg(Hsetp2).Set(76, 4, 4).Set(81, 3, 2).Set(84, 3, 3).Set(87, 3, 1),
         "  %0 = UnpackHalf2x16 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = UnpackHalf2x16 r3\n"
         "  %3 = UnpackHalf2x16 idx=1 r3\n"
         "  %4 = CompareGreater|FP32 %0, %2\n"
         "  %5 = CompareGreater|FP32 %1, %3\n"
         "  %6 = BitwiseAnd %4, p1\n"
         "  p2 = Copy %6\n"
         "  %7 = BitwiseAnd %5, p1\n"
         "  p3 = Copy %7\n"},
        {"hsetp2 lane and, or !p1",
         Reg(Hsetp2).Set(76, 4, 1).Bit(71).Set(69, 2, 1).Set(81, 3, 2).Set(84, 3, 3).Set(87, 3, 1).Bit(90),
         "  %0 = UnpackHalf2x16 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = UnpackHalf2x16 r3\n"
         "  %3 = UnpackHalf2x16 idx=1 r3\n"
         "  %4 = BitwiseNot p1\n"
         "  %5 = CompareLess|FP32 %0, %2\n"
         "  %6 = CompareLess|FP32 %1, %3\n"
         "  %7 = BitwiseAnd %5, %6\n"
         "  %8 = BitwiseNot %7\n"
         "  %9 = BitwiseOr %7, %4\n"
         "  p2 = Copy %9\n"
         "  %10 = BitwiseOr %8, %4\n"
         "  p3 = Copy %10\n"},
        {"hsetp2 into pt", Reg(Hsetp2).Set(76, 4, 2).Set(81, 3, 7).Set(84, 3, 7).Set(87, 3, 7),
         "  %0 = UnpackHalf2x16 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = UnpackHalf2x16 r3\n"
         "  %3 = UnpackHalf2x16 idx=1 r3\n"
         "  %4 = CompareEqual|FP32 %0, %2\n"
         "  %5 = CompareEqual|FP32 %1, %3\n"},
        {"hset2 ne one", Reg(Hset2).Set(76, 4, 5).Bit(71).Set(87, 3, 7),
         "  %0 = UnpackHalf2x16 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = UnpackHalf2x16 r3\n"
         "  %3 = UnpackHalf2x16 idx=1 r3\n"
         "  %4 = CompareNotEqual|FP32 %0, %2\n"
         "  %5 = BitwiseAnd %4, 0xFFFFFFFF\n"
         "  %6 = ConditionalSelect %5, 0x3C00, 0x0\n"
         "  %7 = CompareNotEqual|FP32 %1, %3\n"
         "  %8 = BitwiseAnd %7, 0xFFFFFFFF\n"
         "  %9 = ConditionalSelect %8, 0x3C00, 0x0\n"
         "  %10 = ShiftLeft %9, 0x10\n"
         "  %11 = BitwiseOr %6, %10\n"
         "  r0 = Copy %11\n"},
        {"hmnmx2 !p2", Reg(Hmnmx2).Set(87, 3, 2).Bit(90),
         "  %0 = UnpackHalf2x16 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = UnpackHalf2x16 r3\n"
         "  %3 = UnpackHalf2x16 idx=1 r3\n"
         "  %4 = BitwiseNot p2\n"
         "  %5 = Minimum|FP32 %0, %2\n"
         "  %6 = Maximum|FP32 %0, %2\n"
         "  %7 = ConditionalSelect %4, %5, %6\n"
         "  %8 = Minimum|FP32 %1, %3\n"
         "  %9 = Maximum|FP32 %1, %3\n"
         "  %10 = ConditionalSelect %4, %8, %9\n"
         "  %11 = PackHalf2x16 %7, %10\n"
         "  r0 = Copy %11\n"},
    };
    // The dump must match in full, which also shows that HSETP2 with both destinations at index 7
    // emits its compares but no combining operations or copies.
    for (const Case& c : cases) {
        EXPECT_EQ(Emit(c.Inst), c.Expected) << c.Name;
    }
}

TEST(AmpereHalf, Refusals) {
    struct Case {
        AmpereInst Inst;
        const char* What;
    };
    // Bit 85 is refused for the arithmetic pairs under its own message. For HMNMX2 the bits 78,
    // 81, 82 and 85 share one message, so each is set alone to prove that it triggers the refusal
    // by itself.
    const std::vector<Case> cases = {
        {Reg(Hadd2).Bit(85), "BF16 half pair"},
        {Reg(Hfma2).Bit(85), "BF16 half pair"},
        {AmpereInst(Hadd2).Form(0).Rd(0), "ALU form 0"},
        {AmpereInst(Hsetp2).Form(0), "ALU form 0"},
        {Reg(Hmnmx2).Bit(78), "HMNMX2 .F32 / .NAN / .XORSIGN / .BF16"},
        {Reg(Hmnmx2).Bit(81), "HMNMX2 .F32 / .NAN / .XORSIGN / .BF16"},
        {Reg(Hmnmx2).Bit(82), "HMNMX2 .F32 / .NAN / .XORSIGN / .BF16"},
        {Reg(Hmnmx2).Bit(85), "HMNMX2 .F32 / .NAN / .XORSIGN / .BF16"},
    };
    for (const Case& c : cases) {
        // A case that emits without an exception yields an empty string and fails here.
        EXPECT_EQ(Failure(c.Inst), Refusal(c.Inst, c.What)) << c.What;
    }
}

TEST(AmpereHalf, PairArithmetic) {
    struct Case {
        const char* Name;
        AmpereInst Inst;
        std::uint32_t A, B, C;
        std::uint32_t Expected;
    };
    // The lanes differ in sign and size, so a swapped or repeated lane changes the expected word.
    const std::uint32_t a = HalfPairBits(1.5f, -3.0f);
    const std::uint32_t b = HalfPairBits(2.0f, 0.25f);
    const std::uint32_t c = HalfPairBits(-1.0f, 8.0f);
    // In the plain sum, 1.5 + 2 = 3.5 and -3 + 0.25 = -2.75; with swizzles (low, low) and (high,
    // high) both lanes become 1.5 + 0.25. Saturation turns -2.75 into 0. The last case picks sums
    // that FP32 holds exactly but half does not: 1 + 0.00048828125 and 2049 both lie midway
    // between two halves and round to even, giving 1 and 2048, so the rounding happens in the
    // final pack.
    const std::vector<Case> cases = {
        {"add", Reg(Hadd2), a, b, 0, HalfPairBits(3.5f, -2.75f)},
        {"add a (low, low) b (high, high)", Reg(Hadd2).Set(74, 2, 2).Set(60, 2, 3), a, b, 0,
         HalfPairBits(1.75f, 1.75f)},
        {"add a swizzle 1 is (high, high)", Reg(Hadd2).Set(74, 2, 1), a, b, 0, HalfPairBits(-1.0f, -2.75f)},
        {"add -|a|", Reg(Hadd2).Bit(72).Bit(73), a, b, 0, HalfPairBits(0.5f, -2.75f)},
        {"add -b", Reg(Hadd2).Bit(63), a, b, 0, HalfPairBits(-0.5f, -3.25f)},
        {"add f32 result", Reg(Hadd2).Bit(78), a, b, 0, Bits(3.5f)},
        {"add f32 result saturated", Reg(Hadd2).Bit(78).Bit(77), a, b, 0, Bits(1.0f)},
        {"add saturated", Reg(Hadd2).Bit(77), a, b, 0, HalfPairBits(1.0f, 0.0f)},
        {"add ignores relu", Reg(Hadd2).Bit(79), a, b, 0, HalfPairBits(3.5f, -2.75f)},
        {"mul", Reg(Hmul2), a, b, 0, HalfPairBits(3.0f, -0.75f)},
        {"mul relu", Reg(Hmul2).Bit(79), a, b, 0, HalfPairBits(3.0f, 0.0f)},
        {"mul relu then saturate", Reg(Hmul2).Bit(79).Bit(77), a, b, 0, HalfPairBits(1.0f, 0.0f)},
        {"fma", Reg(Hfma2), a, b, c, HalfPairBits(std::fma(1.5f, 2.0f, -1.0f), std::fma(-3.0f, 0.25f, 8.0f))},
        {"fma bit 86: (a0 * -b1 + c0, a1 * b0 + c1)", Reg(Hfma2).Bit(86), a, b, c,
         HalfPairBits(std::fma(1.5f, -0.25f, -1.0f), std::fma(-3.0f, 2.0f, 8.0f))},
        {"fma c (high, high), -|c|", Reg(Hfma2).Set(81, 2, 3).Bit(84).Bit(83), a, b, c,
         HalfPairBits(std::fma(1.5f, 2.0f, -8.0f), std::fma(-3.0f, 0.25f, -8.0f))},
        {"fma relu", Reg(Hfma2).Bit(79), a, b, c, HalfPairBits(2.0f, 7.25f)},
        {"fma rounds each lane to half", Reg(Hfma2), HalfPairBits(1.0f, 1.0f), HalfPairBits(1.0f, 1.0f),
         HalfPairBits(0.00048828125f, 2048.0f), HalfPairBits(1.0f + 0.00048828125f, 2049.0f)},
    };
    for (const Case& k : cases) {
        // R4 is seeded in every case, though only HFMA2 reads it in the register form.
        EXPECT_EQ(Exec(k.Inst, {{R(2), k.A}, {R(3), k.B}, {R(4), k.C}}).at(R(0)), k.Expected) << k.Name;
    }
    // An immediate second operand keeps its lanes (low, high) and its sign bits: bits 60..63 of
    // 0xF0003C00 would read as swizzle 3, absolute and negate on a register.
    const Registers imm = Exec(AmpereInst(Hadd2).Form(4).Rd(0).Ra(2).Imm32(0xF0003C00u), {{R(2), a}});
    // The immediate holds 0x3C00 = 1 in the low lane and 0xF000 = -8192 in the high lane. The
    // second sum, -8195, is not a half value, since halves of that size are 8 apart, so
    // HalfPairBits rounds it to -8192 just as the emitted pack does.
    EXPECT_EQ(imm.at(R(0)), HalfPairBits(2.5f, -3.0f - 8192.0f));
}

TEST(AmpereHalf, CompareIntoPredicates) {
    struct Case {
        const char* Name;
        AmpereInst Inst;
        float A0, A1, B0, B1;
        bool P1;
        bool Pa, Pb;
    };
    // Destinations P2 and P3, source predicate P1.
    const AmpereInst gt = Reg(Hsetp2).Set(76, 4, 4).Set(81, 3, 2).Set(84, 3, 3).Set(87, 3, 1);
    // For A = (2, 1) and B = (1, 2), greater-than gives (true, false). ANDed with a true P1 that
    // stays as it is, and XOR flips it to (false, true). With bit 71 the two lanes are first
    // joined by AND; P2 receives the joined result and P3 its inverse, each then combined with P1,
    // so a false P1 clears both. Condition 12 differs from 4 in that a NaN lane counts as true.
    // AmpereInst(gt) copies the shared encoding before changing it.
    const std::vector<Case> cases = {
        {"gt lanes and p1", gt, 2, 1, 1, 2, true, true, false},
        {"gt lanes and !p1 source", gt, 2, 1, 1, 2, false, false, false},
        {"gt lanes or p1", AmpereInst(gt).Set(69, 2, 1), 0, 1, 1, 2, true, true, true},
        {"gt lanes xor p1", AmpereInst(gt).Set(69, 2, 2), 2, 1, 1, 2, true, false, true},
        {"lane and: both true", AmpereInst(gt).Bit(71), 2, 3, 1, 2, true, true, false},
        {"lane and: one false", AmpereInst(gt).Bit(71), 2, 1, 1, 2, true, false, true},
        {"lane and: one false, !p1", AmpereInst(gt).Bit(71), 2, 1, 1, 2, false, false, false},
        {"gt nan lane", gt, NaN, 3, 1, 2, true, false, true},
        {"gtu nan lane", AmpereInst(gt).Set(76, 4, 12), NaN, 1, 1, 2, true, true, false},
    };
    for (const Case& c : cases) {
        const Registers out =
            Exec(c.Inst,
                 {{R(2), HalfPairBits(c.A0, c.A1)}, {R(3), HalfPairBits(c.B0, c.B1)}, {P(1), c.P1 ? 0xFFFFFFFFu : 0u}});
        // Predicates are tested for nonzero; their exact mask is not part of this check.
        EXPECT_EQ(out.at(P(2)) != 0, c.Pa) << c.Name;
        EXPECT_EQ(out.at(P(3)) != 0, c.Pb) << c.Name;
    }
    // The run starts with no registers, so the absence of P2 shows that index 7 replaced the
    // earlier destination and nothing was written to it.
    EXPECT_EQ(Exec(AmpereInst(gt).Set(81, 3, 7).Set(84, 3, 7), {}).count(P(2)), 0u);
}

// Every condition on lanes with NaN, through HSET2 in both result kinds.
TEST(AmpereHalf, CompareIntoRegisterAllConditions) {
    // Less, equal, greater, and NaN on either side. Both lanes are filled from one pair, so each
    // NaN case puts the NaN first in one lane and second in the other.
    const std::vector<std::pair<float, float>> lanes = {{1, 2}, {2, 2}, {3, 2}, {NaN, 2}, {2, NaN}};
    for (unsigned cond = 0; cond < 16; cond++) {
        for (const auto& [a, b] : lanes) {
            for (bool one : {false, true}) {
                // Lane 0 compares (a, b), lane 1 the reverse.
                const AmpereInst inst = Reg(Hset2).Set(76, 4, cond).Bit(71, one).Set(87, 3, 7);
                // Bit 71 means something else here than for HSETP2: it makes a true lane the half
                // 1.0 instead of a mask of ones. Either way a false lane is 0.
                const std::uint32_t set = one ? 0x3C00u : 0xFFFFu;
                // Reversing the operands in lane 1 exposes mixed-up lanes or operands. For the
                // pair (1, 2) and condition 1, lane 0 holds and lane 1 does not, so the word is
                // 0x0000FFFF or 0x00003C00.
                const std::uint32_t expected =
                    (HostCompare(cond, a, b) ? set : 0u) | (HostCompare(cond, b, a) ? set << 16 : 0u);
                const Registers out = Exec(inst, {{R(2), HalfPairBits(a, b)}, {R(3), HalfPairBits(b, a)}});
                EXPECT_EQ(out.at(R(0)), expected) << "cond " << cond << " " << a << ", " << b << " one " << one;
            }
        }
    }
    // Combined with the source predicate: T and !PT sets nothing, F or PT everything.
    EXPECT_EQ(Exec(Reg(Hset2).Set(76, 4, 15).Set(87, 3, 7).Bit(90), {}).at(R(0)), 0u);
    // Condition 0 is false in both lanes, yet OR with the true predicate sets them. The registers
    // are left unseeded because the compare result does not depend on them.
    EXPECT_EQ(Exec(Reg(Hset2).Set(76, 4, 0).Set(69, 2, 1).Set(87, 3, 7), {}).at(R(0)), 0xFFFFFFFFu);
}

TEST(AmpereHalf, MinimumOrMaximumByPredicate) {
    // The smaller value sits in A for lane 0 and in B for lane 1, so the right answer mixes both
    // operands, and a choice made once for the whole pair would fail.
    const Registers regs = {{R(2), HalfPairBits(1.0f, -4.0f)}, {R(3), HalfPairBits(2.0f, -5.0f)}};
    // Index 7 reads as true and selects the minimum: 1 from A in the low lane and -5 from B in the
    // high lane.
    EXPECT_EQ(Exec(Reg(Hmnmx2).Set(87, 3, 7), regs).at(R(0)), HalfPairBits(1.0f, -5.0f));
    // The inverted predicate selects the maximum, 2 and -4, which are exactly the values the
    // minimum left out.
    EXPECT_EQ(Exec(Reg(Hmnmx2).Set(87, 3, 7).Bit(90), regs).at(R(0)), HalfPairBits(2.0f, -4.0f));
    // With swizzles and modifiers: max of (-|a.high|, -|a.high|) and (b.low, b.low).
    EXPECT_EQ(Exec(Reg(Hmnmx2).Set(87, 3, 7).Bit(90).Set(74, 2, 1).Bit(72).Bit(73).Set(60, 2, 2), regs).at(R(0)),
              HalfPairBits(2.0f, 2.0f));
}

}  // namespace
