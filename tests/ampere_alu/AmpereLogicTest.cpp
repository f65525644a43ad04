// LOP3, SHF, PRMT, POPC, FLO, BREV, SGXT and BMSK: the IR of every form, the refusals, and
// values through the IR evaluator against 64-bit C++ references.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "AluFixture.h"

namespace {

using namespace AmpereAluTest;

// Rd = 1, A = R2, B = R3, C = R4, no predicate output; `opcode` carries the form.
AmpereInst Logic(std::uint32_t opcode) { return AmpereInst(opcode).Rd(1).Ra(2).Rb(3).Rc(4).Set(81, 3, 7); }

// Builds a register-form SHF. R2 is the low word of the shifted pair, R4 the high word and R3 the
// amount. As the dump names show, type 0 is S64, 1 is U64, 2 is S32 and 3 is U32, so values below
// 2 mean a 64-bit amount range and even values mean a signed shift. FunnelShiftAmounts depends on
// this encoding.
AmpereInst Shf(unsigned type, bool right, bool high, bool wrap) {
    // Bit 76 turns the shift right, bit 80 returns the high result word, and bit 75 masks the
    // amount instead of clamping it. With all three clear, the form is the clamped left shift that
    // returns the low word.
    return Logic(0x219).Set(73, 2, type).Bit(76, right).Bit(80, high).Bit(75, wrap);
}

// Pins the exact IR text, so emitting the same operations in another order or with an extra
// temporary changes the %n numbers and the expected strings. Several selects guard edge amounts.
// In SHF.R.S64 low, an amount of 0 would make the companion shift 0x20 - 0 = 32, which a 32-bit
// shift cannot express, so CompareEqual picks r2 unchanged. Amounts from 32 upward take the other
// word, shifted by the amount less 32.
TEST(AmpereLogic, Dumps) {
    // LOP3's eight bits at 72 are a truth table, worked out by applying the operation to A=0xF0,
    // B=0xCC and C=0xAA: 0xF0 ^ 0xCC ^ 0xAA is 0x96, and 0xF0 & 0xCC is 0xC0. Set(81, 3, 0) after
    // Logic has to replace the 7 already stored there, or P0 would not be written. The uniform
    // cases start from AmpereInst because their register fields are six bits wide, where 63 reads
    // as 0x0. Predicate 7 reads as constant true, shown as 0xFFFFFFFF.
    const std::vector<DumpCase> cases = {
        {"LOP3 0x96", Logic(0x212).Set(72, 8, 0x96),
         "  %0 = BitwiseExclusiveOr r3, r4\n"
         "  %1 = BitwiseExclusiveOr r2, %0\n"
         "  r1 = Copy %1\n"},
        {"LOP3 0xF0 is A", Logic(0x212).Set(72, 8, 0xF0), "  r1 = Copy r2\n"},
        {"LOP3 P0 = result != 0 OR !P2", Logic(0x212).Set(72, 8, 0xC0).Set(81, 3, 0).Set(87, 3, 2).Bit(90),
         "  %0 = BitwiseAnd r2, r3\n"
         "  r1 = Copy %0\n"
         "  %1 = CompareNotEqual %0, 0x0\n"
         "  %2 = BitwiseNot p2\n"
         "  %3 = BitwiseOr %1, %2\n"
         "  p0 = Copy %3\n"},
        {"LOP3 P0 = result != 0 AND P2", Logic(0x212).Set(72, 8, 0xC0).Set(81, 3, 0).Set(87, 3, 2).Bit(80),
         "  %0 = BitwiseAnd r2, r3\n"
         "  r1 = Copy %0\n"
         "  %1 = CompareNotEqual %0, 0x0\n"
         "  %2 = BitwiseAnd %1, p2\n"
         "  p0 = Copy %2\n"},
        {"LOP3 uniform immediate",
         AmpereInst(0x892)
             .Set(16, 6, 1)
             .Set(24, 6, 2)
             .Imm32(0xFF)
             .Set(64, 6, 63)
             .Set(72, 8, 0x80)
             .Set(81, 3, 1)
             .Set(87, 3, 7),
         "  %0 = BitwiseAnd 0xFF, 0x0\n"
         "  %1 = BitwiseAnd ur2, %0\n"
         "  ur1 = Copy %1\n"
         "  %2 = CompareNotEqual %1, 0x0\n"
         "  %3 = BitwiseOr %2, 0xFFFFFFFF\n"
         "  up1 = Copy %3\n"},
        {"SHF.L.U32 low", Shf(3, false, false, false),
         "  %0 = MinimumU32 r3, 0x20\n"
         "  %1 = CompareLessU32 %0, 0x20\n"
         "  %2 = ShiftLeft r2, %0\n"
         "  %3 = ConditionalSelect %1, %2, 0x0\n"
         "  r1 = Copy %3\n"},
        {"SHF.L.W.U64.HI", Shf(1, false, true, true),
         "  %0 = BitwiseAnd r3, 0x3F\n"
         "  %1 = CompareLessU32 %0, 0x20\n"
         "  %2 = CompareEqual %0, 0x0\n"
         "  %3 = Subtract 0x20, %0\n"
         "  %4 = ShiftLeft r4, %0\n"
         "  %5 = ShiftRightU32 r2, %3\n"
         "  %6 = BitwiseOr %4, %5\n"
         "  %7 = ConditionalSelect %2, r4, %6\n"
         "  %8 = Subtract %0, 0x20\n"
         "  %9 = CompareLessU32 %8, 0x20\n"
         "  %10 = ShiftLeft r2, %8\n"
         "  %11 = ConditionalSelect %9, %10, 0x0\n"
         "  %12 = ConditionalSelect %1, %7, %11\n"
         "  r1 = Copy %12\n"},
        {"SHF.R.S64 low", Shf(0, true, false, false),
         "  %0 = MinimumU32 r3, 0x40\n"
         "  %1 = CompareLessU32 %0, 0x20\n"
         "  %2 = CompareEqual %0, 0x0\n"
         "  %3 = Subtract 0x20, %0\n"
         "  %4 = ShiftRightU32 r2, %0\n"
         "  %5 = ShiftLeft r4, %3\n"
         "  %6 = BitwiseOr %4, %5\n"
         "  %7 = ConditionalSelect %2, r2, %6\n"
         "  %8 = Subtract %0, 0x20\n"
         "  %9 = MinimumU32 %8, 0x1F\n"
         "  %10 = ShiftRightS32 r4, %9\n"
         "  %11 = ConditionalSelect %1, %7, %10\n"
         "  r1 = Copy %11\n"},
        {"SHF.R.U32.HI", Shf(3, true, true, false),
         "  %0 = MinimumU32 r3, 0x20\n"
         "  %1 = CompareLessU32 %0, 0x20\n"
         "  %2 = ShiftRightU32 r4, %0\n"
         "  %3 = ConditionalSelect %1, %2, 0x0\n"
         "  r1 = Copy %3\n"},
        {"SHF.R.S32.HI immediate amount", Logic(0x819).Imm32(4).Set(73, 2, 2).Bit(76).Bit(80),
         "  %0 = MinimumU32 0x4, 0x20\n"
         "  %1 = MinimumU32 %0, 0x1F\n"
         "  %2 = ShiftRightS32 r4, %1\n"
         "  r1 = Copy %2\n"},
        {"PRMT constant selector 0x3210", Logic(0x816).Imm32(0x3210),
         "  %0 = BitfieldExtractU32 r2, 0x0, 0x8\n"
         "  %1 = BitwiseAnd %0, 0xFF\n"
         "  %2 = ShiftLeft %1, 0x0\n"
         "  %3 = BitwiseOr 0x0, %2\n"
         "  %4 = BitfieldExtractU32 r2, 0x8, 0x8\n"
         "  %5 = BitwiseAnd %4, 0xFF\n"
         "  %6 = ShiftLeft %5, 0x8\n"
         "  %7 = BitwiseOr %3, %6\n"
         "  %8 = BitfieldExtractU32 r2, 0x10, 0x8\n"
         "  %9 = BitwiseAnd %8, 0xFF\n"
         "  %10 = ShiftLeft %9, 0x10\n"
         "  %11 = BitwiseOr %7, %10\n"
         "  %12 = BitfieldExtractU32 r2, 0x18, 0x8\n"
         "  %13 = BitwiseAnd %12, 0xFF\n"
         "  %14 = ShiftLeft %13, 0x18\n"
         "  %15 = BitwiseOr %11, %14\n"
         "  r1 = Copy %15\n"},
        {"PRMT constant selector with sign replication 0x000B", Logic(0x816).Imm32(0x000B),
         "  %0 = BitfieldExtractU32 r2, 0x18, 0x8\n"
         "  %1 = ShiftLeft %0, 0x18\n"
         "  %2 = ShiftRightS32 %1, 0x1F\n"
         "  %3 = BitwiseAnd %2, 0xFF\n"
         "  %4 = ShiftLeft %3, 0x0\n"
         "  %5 = BitwiseOr 0x0, %4\n"
         "  %6 = BitfieldExtractU32 r2, 0x0, 0x8\n"
         "  %7 = BitwiseAnd %6, 0xFF\n"
         "  %8 = ShiftLeft %7, 0x8\n"
         "  %9 = BitwiseOr %5, %8\n"
         "  %10 = BitfieldExtractU32 r2, 0x0, 0x8\n"
         "  %11 = BitwiseAnd %10, 0xFF\n"
         "  %12 = ShiftLeft %11, 0x10\n"
         "  %13 = BitwiseOr %9, %12\n"
         "  %14 = BitfieldExtractU32 r2, 0x0, 0x8\n"
         "  %15 = BitwiseAnd %14, 0xFF\n"
         "  %16 = ShiftLeft %15, 0x18\n"
         "  %17 = BitwiseOr %13, %16\n"
         "  r1 = Copy %17\n"},
        {"PRMT register selector", Logic(0x216),
         "  %0 = BitfieldExtractU32 r3, 0x0, 0x4\n"
         "  %1 = BitwiseAnd %0, 0x4\n"
         "  %2 = CompareNotEqual %1, 0x0\n"
         "  %3 = ConditionalSelect %2, r4, r2\n"
         "  %4 = BitwiseAnd %0, 0x3\n"
         "  %5 = ShiftLeft %4, 0x3\n"
         "  %6 = BitfieldExtractU32 %3, %5, 0x8\n"
         "  %7 = ShiftLeft %6, 0x18\n"
         "  %8 = ShiftRightS32 %7, 0x1F\n"
         "  %9 = BitwiseAnd %0, 0x8\n"
         "  %10 = CompareNotEqual %9, 0x0\n"
         "  %11 = ConditionalSelect %10, %8, %6\n"
         "  %12 = BitwiseAnd %11, 0xFF\n"
         "  %13 = ShiftLeft %12, 0x0\n"
         "  %14 = BitwiseOr 0x0, %13\n"
         "  %15 = BitfieldExtractU32 r3, 0x4, 0x4\n"
         "  %16 = BitwiseAnd %15, 0x4\n"
         "  %17 = CompareNotEqual %16, 0x0\n"
         "  %18 = ConditionalSelect %17, r4, r2\n"
         "  %19 = BitwiseAnd %15, 0x3\n"
         "  %20 = ShiftLeft %19, 0x3\n"
         "  %21 = BitfieldExtractU32 %18, %20, 0x8\n"
         "  %22 = ShiftLeft %21, 0x18\n"
         "  %23 = ShiftRightS32 %22, 0x1F\n"
         "  %24 = BitwiseAnd %15, 0x8\n"
         "  %25 = CompareNotEqual %24, 0x0\n"
         "  %26 = ConditionalSelect %25, %23, %21\n"
         "  %27 = BitwiseAnd %26, 0xFF\n"
         "  %28 = ShiftLeft %27, 0x8\n"
         "  %29 = BitwiseOr %14, %28\n"
         "  %30 = BitfieldExtractU32 r3, 0x8, 0x4\n"
         "  %31 = BitwiseAnd %30, 0x4\n"
         "  %32 = CompareNotEqual %31, 0x0\n"
         "  %33 = ConditionalSelect %32, r4, r2\n"
         "  %34 = BitwiseAnd %30, 0x3\n"
         "  %35 = ShiftLeft %34, 0x3\n"
         "  %36 = BitfieldExtractU32 %33, %35, 0x8\n"
         "  %37 = ShiftLeft %36, 0x18\n"
         "  %38 = ShiftRightS32 %37, 0x1F\n"
         "  %39 = BitwiseAnd %30, 0x8\n"
         "  %40 = CompareNotEqual %39, 0x0\n"
         "  %41 = ConditionalSelect %40, %38, %36\n"
         "  %42 = BitwiseAnd %41, 0xFF\n"
         "  %43 = ShiftLeft %42, 0x10\n"
         "  %44 = BitwiseOr %29, %43\n"
         "  %45 = BitfieldExtractU32 r3, 0xC, 0x4\n"
         "  %46 = BitwiseAnd %45, 0x4\n"
         "  %47 = CompareNotEqual %46, 0x0\n"
         "  %48 = ConditionalSelect %47, r4, r2\n"
         "  %49 = BitwiseAnd %45, 0x3\n"
         "  %50 = ShiftLeft %49, 0x3\n"
         "  %51 = BitfieldExtractU32 %48, %50, 0x8\n"
         "  %52 = ShiftLeft %51, 0x18\n"
         "  %53 = ShiftRightS32 %52, 0x1F\n"
         "  %54 = BitwiseAnd %45, 0x8\n"
         "  %55 = CompareNotEqual %54, 0x0\n"
         "  %56 = ConditionalSelect %55, %53, %51\n"
         "  %57 = BitwiseAnd %56, 0xFF\n"
         "  %58 = ShiftLeft %57, 0x18\n"
         "  %59 = BitwiseOr %44, %58\n"
         "  r1 = Copy %59\n"},
        {"POPC", Logic(0x309),
         "  %0 = BitCount r3\n"
         "  r1 = Copy %0\n"},
        {"POPC inverted", Logic(0x309).Bit(63),
         "  %0 = BitwiseNot r3\n"
         "  %1 = BitCount %0\n"
         "  r1 = Copy %1\n"},
        {"POPC uniform", AmpereInst(0x2bf).Set(16, 6, 1).Set(32, 6, 3),
         "  %0 = BitCount ur3\n"
         "  ur1 = Copy %0\n"},
        {"FLO.U32", Logic(0x300),
         "  %0 = FindMSBU32 r3\n"
         "  r1 = Copy %0\n"},
        {"FLO.S32.SH inverted", Logic(0x300).Bit(73).Bit(74).Bit(63),
         "  %0 = BitwiseNot r3\n"
         "  %1 = FindMSBS32 %0\n"
         "  %2 = CompareNotEqual %1, 0xFFFFFFFF\n"
         "  %3 = BitwiseExclusiveOr %1, 0x1F\n"
         "  %4 = ConditionalSelect %2, %3, %1\n"
         "  r1 = Copy %4\n"},
        {"BREV", Logic(0x301),
         "  %0 = BitfieldReverse r3\n"
         "  r1 = Copy %0\n"},
        {"SGXT.W signed", Logic(0x21a).Bit(73).Bit(75),
         "  %0 = BitwiseAnd r3, 0x1F\n"
         "  %1 = BitfieldExtractS32 r2, 0x0, %0\n"
         "  %2 = CompareEqual %0, 0x0\n"
         "  %3 = ConditionalSelect %2, 0x0, %1\n"
         "  r1 = Copy %3\n"},
        {"SGXT unsigned clamped", Logic(0x21a),
         "  %0 = MinimumU32 r3, 0x20\n"
         "  %1 = BitfieldExtractU32 r2, 0x0, %0\n"
         "  %2 = CompareEqual %0, 0x0\n"
         "  %3 = ConditionalSelect %2, 0x0, %1\n"
         "  r1 = Copy %3\n"},
        {"BMSK wrap", Logic(0x21b).Bit(75),
         "  %0 = BitwiseAnd r2, 0x1F\n"
         "  %1 = BitwiseAnd r3, 0x1F\n"
         "  %2 = Add %0, %1\n"
         "  %3 = ShiftLeft 0xFFFFFFFF, %0\n"
         "  %4 = CompareGreaterOrEqualU32 %2, 0x20\n"
         "  %5 = CompareEqual %1, 0x0\n"
         "  %6 = BitwiseAnd %2, 0x1F\n"
         "  %7 = ShiftLeft 0xFFFFFFFF, %6\n"
         "  %8 = ConditionalSelect %5, 0xFFFFFFFF, %7\n"
         "  %9 = ConditionalSelect %4, 0x0, %8\n"
         "  %10 = BitwiseNot %9\n"
         "  %11 = BitwiseAnd %3, %10\n"
         "  r1 = Copy %11\n"},
        {"BMSK clamp", Logic(0x21b),
         "  %0 = BitwiseAnd r2, 0x1F\n"
         "  %1 = BitwiseAnd r3, 0x1F\n"
         "  %2 = Add %0, %1\n"
         "  %3 = ShiftLeft 0xFFFFFFFF, %0\n"
         "  %4 = CompareGreaterOrEqualU32 %2, 0x20\n"
         "  %5 = CompareGreaterOrEqualU32 r2, 0x20\n"
         "  %6 = ConditionalSelect %5, 0x0, %3\n"
         "  %7 = BitwiseOr %4, %5\n"
         "  %8 = CompareGreaterOrEqualU32 r3, 0x20\n"
         "  %9 = BitwiseOr %7, %8\n"
         "  %10 = CompareEqual %1, 0x0\n"
         "  %11 = BitwiseAnd %2, 0x1F\n"
         "  %12 = ShiftLeft 0xFFFFFFFF, %11\n"
         "  %13 = ConditionalSelect %10, 0xFFFFFFFF, %12\n"
         "  %14 = ConditionalSelect %9, 0x0, %13\n"
         "  %15 = BitwiseNot %14\n"
         "  %16 = BitwiseAnd %6, %15\n"
         "  r1 = Copy %16\n"},
    };
    // Other selects in these dumps also carry edge cases. FLO.SH turns bit index i into i ^ 31 but
    // must keep the not-found value 0xFFFFFFFF, SGXT forces 0 for width 0, and BMSK zeroes the
    // upper mask once position plus width reaches 32. A constant PRMT selector settles byte and
    // sign choice while the IR is built, whereas a register selector needs masks, compares and
    // selects for all four result bytes.
    ExpectDumps(cases);
}

// Covers encodings that must be turned down with a stated reason instead of being translated to
// approximate IR.
TEST(AmpereLogic, Refusals) {
    // The last string of an entry is the reason text, which names the offending field or value.
    // The FLO entry overrides the 7 that Logic puts in the predicate output field, so a real
    // predicate is requested. Opcode 0x012 keeps the low nine bits of LOP3's 0x212 but has zero in
    // the form bits above them.
    ExpectRefusals({
        {"PRMT mode 1", Logic(0x216).Set(72, 3, 1), "PRMT mode 1"},
        {"PRMT mode 7", Logic(0x216).Set(72, 3, 7), "PRMT mode 7"},
        {"FLO with a predicate output", Logic(0x300).Set(81, 3, 2), "FLO predicate output"},
        {"LOP3 of form 0", Logic(0x012), "ALU form 0"},
    });
}

// Checks P3 = (result != 0) combined with an input predicate. Truth table 0xF0 passes A through,
// so A alone decides whether the result is nonzero.
TEST(AmpereLogic, Lop3PredicateOutput) {
    struct Case {
        std::uint32_t A;
        unsigned Pred;  // 0: P0 false, 1: P1 true, 7: PT
        // Negate inverts the input predicate before it is combined. And selects AND; when it is
        // false the two are ORed.
        bool Negate, And;
        bool Expected;
    };
    // For {5, 7, true, true}, 5 != 0 is true, but negated PT is false, so the AND gives false. For
    // {0, 0, true, false}, the result test is false, but negated P0 is true, so the OR gives true.
    const Case cases[] = {
        {0, 0, false, false, false}, {5, 0, false, false, true}, {0, 1, false, false, true},
        {0, 7, false, false, true},  {5, 0, false, true, false}, {5, 1, false, true, true},
        {5, 7, true, true, false},   {0, 1, true, false, false}, {0, 0, true, false, true},
    };
    for (const Case& c : cases) {
        // A new fixture for each case keeps any state it holds from reaching the next one.
        AluFixture fixture;
        AmpereInst inst =
            Logic(0x212).Set(72, 8, 0xF0).Set(81, 3, 3).Set(87, 3, c.Pred).Bit(90, c.Negate).Bit(80, c.And);
        // P0 and P1 supply a false and a true input; PT needs no entry because index 7 is a
        // constant. The output goes to P3, which is not among the inputs, so a predicate that was
        // never written cannot be mistaken for an input value.
        Registers out = fixture.Run({inst}, {{R(2), c.A}, {P(0), 0}, {P(1), True}});
        // Asking for a predicate output must not suppress the ordinary register result.
        EXPECT_EQ(out[R(1)], c.A);
        // Predicates are compared with True or 0, the evaluator's own representation, rather than
        // with a C++ bool.
        EXPECT_EQ(out[P(3)], c.Expected ? True : 0u) << c.A << " " << c.Pred << " " << c.Negate << " " << c.And;
    }
}

// The funnel shift of the pair C:A by every amount of interest, for the four types, both
// directions, both result words and both amount modes, against 64-bit arithmetic.
TEST(AmpereLogic, FunnelShiftAmounts) {
    const std::uint32_t a = 0x89ABCDEFu;
    const std::uint32_t c = 0xF1234567u;  // negative high word: arithmetic shifts differ
    // c is widened before the shift, since shifting a 32-bit value by 32 is undefined. The shift
    // binds tighter than the OR, giving 0xF123456789ABCDEF.
    const std::uint64_t pair = std::uint64_t{c} << 32 | a;
    // The amounts sit on and beside the 32 and 64 boundaries, where the IR switches words or
    // saturates. 0xFFFFFFFF shows that the clamp compares unsigned: read as -1, it would pass a
    // signed minimum.
    const std::uint32_t amounts[] = {0, 1, 8, 31, 32, 33, 40, 63, 64, 65, 100, 0xFFFFFFFFu};
    for (unsigned type = 0; type < 4; type++) {
        const std::uint32_t width = type < 2 ? 64 : 32;
        const bool isSigned = type == 0 || type == 2;
        for (bool wrap : {false, true}) {
            for (std::uint32_t b : amounts) {
                // The clamp stops at width itself, not width - 1, so a shift can push out every
                // bit. For b = 100, a 64-bit type uses 36 when wrapping and 64 when clamping; a
                // 32-bit type uses 4 and 32.
                const std::uint32_t m = wrap ? (b & (width - 1)) : std::min(b, width);
                // C++ leaves a 64-bit shift by 64 undefined, so the clamped amount 64 is answered
                // with 0 explicitly.
                const std::uint64_t left = m < 64 ? pair << m : 0;
                // A signed shift is held at 63, which already fills the result with the sign bit,
                // so amount 64 gives all ones for this pair. An unsigned shift by 64 gives 0. The
                // outer cast lets both branches of the conditional share one unsigned type.
                const std::uint64_t right =
                    isSigned ? static_cast<std::uint64_t>(static_cast<std::int64_t>(pair) >> std::min(m, 63u))
                             : (m < 64 ? pair >> m : 0);
                struct Form {
                    bool Right, High;
                    std::uint32_t Expected;
                };
                // Both words come from one 64-bit result, including for the 32-bit types, where
                // the type limits the amount but the pair is still shifted as a whole. A U32 right
                // shift by 32 therefore returns c in the low word.
                const Form forms[] = {
                    {false, false, static_cast<std::uint32_t>(left)},
                    {false, true, static_cast<std::uint32_t>(left >> 32)},
                    {true, false, static_cast<std::uint32_t>(right)},
                    {true, true, static_cast<std::uint32_t>(right >> 32)},
                };
                for (const Form& form : forms) {
                    AluFixture fixture;
                    Registers out =
                        fixture.Run({Shf(type, form.Right, form.High, wrap)}, {{R(2), a}, {R(3), b}, {R(4), c}});
                    EXPECT_EQ(out[R(1)], form.Expected)
                        << "type " << type << (wrap ? " wrap" : " clamp") << " amount " << b
                        << (form.Right ? " right" : " left") << (form.High ? " high" : " low");
                }
            }
        }
    }
}

// Reference model of PRMT for the tests below. Result byte k is chosen by selector bits 4k to
// 4k+3, and selector bits 16 and up are ignored. With a = 0x80412203 and selector 0x000B, nibble
// 0xB takes byte 3 of a, 0x80, and replicates its sign to 0xFF; the three zero nibbles take byte
// 0, giving 0x030303FF.
std::uint32_t Permute(std::uint32_t a, std::uint32_t c, std::uint32_t selector) {
    std::uint32_t result = 0;
    for (int k = 0; k < 4; k++) {
        const std::uint32_t n = (selector >> (4 * k)) & 0xF;
        // Bit 2 of the nibble picks the source word and bits 0-1 the byte in it, so 0 to 3 address
        // a and 4 to 7 address c.
        std::uint32_t byte = (((n & 4) != 0 ? c : a) >> ((n & 3) * 8)) & 0xFF;
        // Bit 3 replaces the byte with eight copies of its top bit, so the outcome is either 0xFF
        // or 0, never the byte itself.
        if ((n & 8) != 0) {
            byte = (byte & 0x80) != 0 ? 0xFF : 0;
        }
        result |= byte << (8 * k);
    }
    return result;
}

TEST(AmpereLogic, PermuteWithConstantAndRegisterSelectors) {
    // The eight bytes of a and c are all different, so picking a wrong byte shows up. Each word
    // has one byte with its top bit set, 0x80 in a and 0xC6 in c, so sign replication is seen
    // giving both 0xFF and 0.
    const std::uint32_t a = 0x80412203u;
    const std::uint32_t c = 0x7FC65504u;
    // 0x89AB and 0xCDEF replicate signs from a and c, giving 0x000000FF and 0x0000FF00. 0xFFFF3276
    // has ones above the four nibbles that must not matter: it gives 0x80417FC6, the same as
    // 0x3276.
    const std::uint32_t selectors[] = {0x3210, 0x7654, 0x0123, 0x000B, 0x89AB, 0xCDEF, 0x4567, 0x5140, 0xFFFF3276u};
    // These two checks tie the reference itself to known answers: the identity selectors must
    // return a and c unchanged before Permute is used to judge the IR.
    EXPECT_EQ(Permute(a, c, 0x3210), a);
    EXPECT_EQ(Permute(a, c, 0x7654), c);
    for (std::uint32_t selector : selectors) {
        AluFixture constant;
        // The selector sits in the instruction, so R3 is not supplied. The register form below
        // runs the same selector through the longer IR and must agree.
        Registers out = constant.Run({Logic(0x816).Imm32(selector)}, {{R(2), a}, {R(4), c}});
        EXPECT_EQ(out[R(1)], Permute(a, c, selector)) << std::hex << "constant " << selector;
        AluFixture reg;
        out = reg.Run({Logic(0x216)}, {{R(2), a}, {R(3), selector}, {R(4), c}});
        EXPECT_EQ(out[R(1)], Permute(a, c, selector)) << std::hex << "register " << selector;
    }
}

// Covers the one-source instructions, including the not-found result of FLO and the inversion of
// the source.
TEST(AmpereLogic, CountsAndBitPositions) {
    struct Case {
        const char* Name;
        AmpereInst Inst;
        // Value loaded into R3. The immediate forms carry their operand in the instruction, so
        // their entries leave it 0.
        std::uint32_t B;
        std::uint32_t Expected;
    };
    // An immediate fills bits 32 to 63, so its top bit is also inversion bit 63. 0x80000000 is
    // inverted to 0x7FFFFFFF, which has 31 ones, and 0xC0000000 to 0x3FFFFFFF, whose highest one
    // is bit 29. FLO.SH reports the left shift that brings the found bit to the top, so 1 gives
    // 31, while a source of 0 still gives 0xFFFFFFFF. For -2 the signed search looks for the
    // highest zero, which is bit 0.
    const Case cases[] = {
        {"POPC", Logic(0x309), 0xF0F00001u, 9},
        {"POPC inverted", Logic(0x309).Bit(63), 0xF0F00001u, 23},
        {"POPC of the immediate 0x80000000 counts its inversion", Logic(0x909).Imm32(0x80000000u), 0, 31},
        {"POPC of the immediate 0x7", Logic(0x909).Imm32(7), 0, 3},
        {"FLO.U32 of 0", Logic(0x300), 0, 0xFFFFFFFFu},
        {"FLO.U32.SH of 0", Logic(0x300).Bit(74), 0, 0xFFFFFFFFu},
        {"FLO.U32 of 0x00010000", Logic(0x300), 0x00010000u, 16},
        {"FLO.U32.SH of 1", Logic(0x300).Bit(74), 1, 31},
        {"FLO.S32 of -2 finds the highest bit unlike the sign", Logic(0x300).Bit(73), 0xFFFFFFFEu, 0},
        {"FLO.U32 inverted of 0xFFFF0000", Logic(0x300).Bit(63), 0xFFFF0000u, 15},
        {"FLO.U32 of the immediate 0xC0000000 inverted", Logic(0x900).Imm32(0xC0000000u), 0, 29},
        {"BREV", Logic(0x301), 0x00000001u, 0x80000000u},
        {"BREV of 0x12345678", Logic(0x301), 0x12345678u, 0x1E6A2C48u},
    };
    for (const Case& c : cases) {
        AluFixture fixture;
        Registers out = fixture.Run({c.Inst}, {{R(3), c.B}});
        EXPECT_EQ(out[R(1)], c.Expected) << c.Name;
    }
}

// Checks widths and positions at and past 32, where the wrap and clamp modes part.
TEST(AmpereLogic, WidthExtensionAndBitMasks) {
    struct Case {
        const char* Name;
        AmpereInst Inst;
        // For SGXT, A is the value and B the width. For BMSK, A is the lowest bit position and B
        // the number of bits.
        std::uint32_t A, B;
        std::uint32_t Expected;
    };
    // Wrapping keeps the low five bits: 40 becomes 8, and 32 becomes 0, which makes SGXT return 0
    // rather than the whole value. Clamping limits the width to 32, so SGXT with width 40 returns
    // 0x87654321 unchanged. BMSK at position 28 with width 8 would end at bit 36; the mask is cut
    // at bit 31, giving 0xF0000000 in both modes. A clamped position of 40 lies beyond the word
    // and gives 0, whereas wrapping moves it to 8.
    const Case cases[] = {
        {"SGXT signed width 8", Logic(0x21a).Bit(73), 0x1280u, 8, 0xFFFFFF80u},
        {"SGXT unsigned width 8", Logic(0x21a), 0x1280u, 8, 0x80u},
        {"SGXT width 0", Logic(0x21a).Bit(73), 0xFFFFFFFFu, 0, 0},
        {"SGXT clamp: width 40 extends from 32 bits", Logic(0x21a).Bit(73), 0x87654321u, 40, 0x87654321u},
        {"SGXT wrap: width 40 is width 8", Logic(0x21a).Bit(73).Bit(75), 0x87654321u, 40, 0x21u},
        {"SGXT wrap: width 32 is width 0", Logic(0x21a).Bit(73).Bit(75), 0x87654321u, 32, 0},
        {"SGXT signed width 32", Logic(0x21a).Bit(73), 0x87654321u, 32, 0x87654321u},
        {"BMSK position 4 width 4", Logic(0x21b), 4, 4, 0xF0u},
        {"BMSK wrap: position 28 width 8 stops at the top", Logic(0x21b).Bit(75), 28, 8, 0xF0000000u},
        {"BMSK clamp: position 28 width 8", Logic(0x21b), 28, 8, 0xF0000000u},
        {"BMSK clamp: position 40 gives 0", Logic(0x21b), 40, 4, 0},
        {"BMSK wrap: position 40 is position 8", Logic(0x21b).Bit(75), 40, 4, 0xF00u},
        {"BMSK width 0", Logic(0x21b), 5, 0, 0},
        {"BMSK clamp: width 40 runs to the top", Logic(0x21b), 4, 40, 0xFFFFFFF0u},
        {"BMSK wrap: width 40 is width 8", Logic(0x21b).Bit(75), 4, 40, 0xFF0u},
        {"BMSK position 0 width 31", Logic(0x21b), 0, 31, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        AluFixture fixture;
        // Both operands go in unreduced, so the instruction's own wrap or clamp logic decides the
        // result.
        Registers out = fixture.Run({c.Inst}, {{R(2), c.A}, {R(3), c.B}});
        EXPECT_EQ(out[R(1)], c.Expected) << c.Name;
    }
}

}  // namespace
