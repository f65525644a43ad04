// BFE, BFI, FLO, POPC, LOP, LOP32I, LOP3, SHF, SHL and SHR per form, with the clamps, the
// sign fix-ups, the predicate outputs and the shift-width selects.

#include "support/EmitFixture.h"

namespace EmitTest {
namespace {

// r1 := op(r2, B); the C register only where a form reads one.
MaxwellWord W(const char* pattern) { return MaxwellWord(pattern).Dest(1).SrcA(2).SrcB(3); }

// The descriptor packs the start in bits 0 to 7 and the width in bits 8 to 15. 0x810 is start 16,
// width 8, which ends at bit 24, so it needs no clamp. 0x2010 is start 16, width 32, and its width
// is cut to 32 - 16 = 16. A start of 40 clamps the width to 0, so the extract gives 0. That
// already suits the unsigned form, but the signed form must replace it with copies of the sign.
// The test for width 0 reads the unclamped width, because the clamped one is 0 for each start from
// 32 on.
TEST(Bitfield, Bfe) {
    // Each row holds a name, the instruction word and the exact dump. Operations are numbered in
    // the order they are emitted, and copies into registers, predicates and flags take no number,
    // so one added or moved operation renumbers the lines after it. Constant operands stay visible
    // as operations; nothing is folded in these dumps.
    ExpectCases({
        {"I in-range constant descriptor: no clamp, no fix-up", W("0011100x00000x").Imm20(0x0810).Bit(48),
         "  %0 = BitwiseAnd 0x810, 0xFF\n"
         "  %1 = BitfieldExtractU32 0x810, 0x8, 0x8\n"
         "  %2 = BitfieldExtractS32 r2, %0, %1\n"
         "  r1 = Copy %2\n"},
        {"I descriptor past bit 32, signed: clamp and sign fix-up", W("0011100x00000x").Imm20(0x2010).Bit(48),
         "  %0 = BitwiseAnd 0x2010, 0xFF\n"
         "  %1 = BitfieldExtractU32 0x2010, 0x8, 0x8\n"
         "  %2 = MinimumU32 %0, 0x20\n"
         "  %3 = Subtract 0x20, %2\n"
         "  %4 = MinimumU32 %1, %3\n"
         "  %5 = MinimumU32 %0, 0x1F\n"
         "  %6 = BitfieldExtractS32 r2, %5, %4\n"
         "  %7 = CompareEqual %1, 0x0\n"
         "  %8 = ShiftRightS32 r2, 0x1F\n"
         "  %9 = ConditionalSelect %7, 0x0, %8\n"
         "  %10 = CompareGreaterOrEqualU32 %0, 0x20\n"
         "  %11 = ConditionalSelect %10, %9, %6\n"
         "  r1 = Copy %11\n"},
        {"R unsigned register descriptor: clamp only", W("0101110000000x"),
         "  %0 = BitwiseAnd r3, 0xFF\n"
         "  %1 = BitfieldExtractU32 r3, 0x8, 0x8\n"
         "  %2 = MinimumU32 %0, 0x20\n"
         "  %3 = Subtract 0x20, %2\n"
         "  %4 = MinimumU32 %1, %3\n"
         "  %5 = MinimumU32 %0, 0x1F\n"
         "  %6 = BitfieldExtractU32 r2, %5, %4\n"
         "  r1 = Copy %6\n"},
        {"C with Brev reverses A before the extract and the fix-up", W("0100110000000x").Cbuf(1, 3).Bit(40).Bit(48),
         "  %0 = BitfieldReverse r2\n"
         "  %1 = BitwiseAnd cb1[3], 0xFF\n"
         "  %2 = BitfieldExtractU32 cb1[3], 0x8, 0x8\n"
         "  %3 = MinimumU32 %1, 0x20\n"
         "  %4 = Subtract 0x20, %3\n"
         "  %5 = MinimumU32 %2, %4\n"
         "  %6 = MinimumU32 %1, 0x1F\n"
         "  %7 = BitfieldExtractS32 %0, %6, %5\n"
         "  %8 = CompareEqual %2, 0x0\n"
         "  %9 = ShiftRightS32 %0, 0x1F\n"
         "  %10 = ConditionalSelect %8, 0x0, %9\n"
         "  %11 = CompareGreaterOrEqualU32 %1, 0x20\n"
         "  %12 = ConditionalSelect %11, %10, %7\n"
         "  r1 = Copy %12\n"},
    });
}

// BFI unpacks and clamps its descriptor as BFE does but needs no fix-up: from start 32 on the
// width becomes 0 and no bit of r2 goes in. The first operand of BitfieldInsert is the base, so
// the RC and C rows differ in whether r4 or the constant buffer supplies it. FLO and POPC read
// only B, and inversion comes before the search or count. For the shift amount FLO reverses the
// bits and finds the lowest one, which counts down from bit 31; the sign bit has no effect there.
TEST(Bitfield, BfiFloPopc) {
    // 0x404 is start 4, width 4, which ends at bit 8, so the BFI immediate row goes without the
    // clamp that the descriptors read at run time need.
    ExpectCases({
        {"BFI I in range", W("0011011x11110x").SrcC(4).Imm20(0x0404),
         "  %0 = BitwiseAnd 0x404, 0xFF\n"
         "  %1 = BitfieldExtractU32 0x404, 0x8, 0x8\n"
         "  %2 = BitfieldInsert r4, r2, %0, %1\n"
         "  r1 = Copy %2\n"},
        {"BFI RC: descriptor from SrcC, base from the constant buffer", W("0101001111110x").SrcC(4).Cbuf(2, 2),
         "  %0 = BitwiseAnd r4, 0xFF\n"
         "  %1 = BitfieldExtractU32 r4, 0x8, 0x8\n"
         "  %2 = MinimumU32 %0, 0x20\n"
         "  %3 = Subtract 0x20, %2\n"
         "  %4 = MinimumU32 %1, %3\n"
         "  %5 = MinimumU32 %0, 0x1F\n"
         "  %6 = BitfieldInsert cb2[2], r2, %5, %4\n"
         "  r1 = Copy %6\n"},
        {"BFI C: descriptor from the constant buffer", W("0100101111110x").SrcC(4).Cbuf(1, 7),
         "  %0 = BitwiseAnd cb1[7], 0xFF\n"
         "  %1 = BitfieldExtractU32 cb1[7], 0x8, 0x8\n"
         "  %2 = MinimumU32 %0, 0x20\n"
         "  %3 = Subtract 0x20, %2\n"
         "  %4 = MinimumU32 %1, %3\n"
         "  %5 = MinimumU32 %0, 0x1F\n"
         "  %6 = BitfieldInsert r4, r2, %5, %4\n"
         "  r1 = Copy %6\n"},
        {"FLO R unsigned", W("0101110000110x"),
         "  %0 = FindMSBU32 r3\n"
         "  r1 = Copy %0\n"},
        {"FLO I inverted shift amount ignores the sign", W("0011100x00110x").Imm20(0x10000).Bit(40).Bit(41).Bit(48),
         "  %0 = BitwiseNot 0x10000\n"
         "  %1 = BitfieldReverse %0\n"
         "  %2 = FindLSB %1\n"
         "  r1 = Copy %2\n"},
        {"FLO C signed", W("0100110000110x").Cbuf(0, 0).Bit(48),
         "  %0 = FindMSBS32 cb0[0]\n"
         "  r1 = Copy %0\n"},
        {"POPC R inverted", W("0101110000001x").Bit(40),
         "  %0 = BitwiseNot r3\n"
         "  %1 = BitCount %0\n"
         "  r1 = Copy %1\n"},
        {"POPC I", W("0011100x00001x").Imm20(0xFF),
         "  %0 = BitCount 0xFF\n"
         "  r1 = Copy %0\n"},
        {"POPC C", W("0100110000001x").Cbuf(2, 3),
         "  %0 = BitCount cb2[3]\n"
         "  r1 = Copy %0\n"},
    });
}

// The two bits at 41 select and, or, xor or pass B, as 0 to 3. The two bits at 44 select what the
// predicate receives: 1 is constant true, 2 is result == 0 and 3 is result != 0. Destination 7 is
// PT, so the first row writes no predicate. With bit 43 the new Z is ANDed with the old one, which
// lets Z cover a value of several words: it stays set only if the earlier words were zero too. The
// predicate ignores the old Z, and N comes from this word alone.
TEST(Logic, Lop) {
    // Pass B emits no operation of its own, so the second row tests and copies the inverted
    // constant directly. In the 32I form the flag bit is 52 and Z is taken from the result alone.
    ExpectCases({
        {"R and with inverted A, no predicate", W("0101110001000x").Bit(39).Set(48, 3, 7),
         "  %0 = BitwiseNot r2\n"
         "  %1 = BitwiseAnd %0, r3\n"
         "  r1 = Copy %1\n"},
        {"I pass inverted B, result != 0 into P0",
         W("0011100x01000x").Imm20(0xF).Set(41, 2, 3).Bit(40).Set(44, 2, 3).Set(48, 3, 0),
         "  %0 = BitwiseNot 0xF\n"
         "  %1 = CompareNotEqual %0, 0x0\n"
         "  p0 = Copy %1\n"
         "  r1 = Copy %0\n"},
        {"C xor, result == 0 into P2, extended flags",
         W("0100110001000x").Cbuf(1, 1).Set(41, 2, 2).Set(44, 2, 2).Set(48, 3, 2).Bit(43).Bit(47),
         "  %0 = BitwiseExclusiveOr r2, cb1[1]\n"
         "  %1 = CompareEqual %0, 0x0\n"
         "  p2 = Copy %1\n"
         "  r1 = Copy %0\n"
         "  %2 = CompareEqual %0, 0x0\n"
         "  %3 = BitwiseAnd %2, fz\n"
         "  fz = Copy %3\n"
         "  %4 = CompareLess %0, 0x0\n"
         "  fn = Copy %4\n"},
        {"R constant predicate outputs: false and true", W("0101110001000x").Set(41, 2, 1).Set(44, 2, 1).Set(48, 3, 5),
         "  %0 = BitwiseOr r2, r3\n"
         "  p5 = Copy 0xFFFFFFFF\n"
         "  r1 = Copy %0\n"},
        {"32I or never writes a predicate",
         MaxwellWord("000001xxxxxxxx").Dest(1).SrcA(2).Imm32(0xF0).Set(53, 2, 1).Bit(52),
         "  %0 = BitwiseOr r2, 0xF0\n"
         "  r1 = Copy %0\n"
         "  %1 = CompareEqual %0, 0x0\n"
         "  fz = Copy %1\n"
         "  %2 = CompareLess %0, 0x0\n"
         "  fn = Copy %2\n"},
    });
}

// The truth table is indexed by the columns A = 0xF0, B = 0xCC and C = 0xAA. Thus 0xF0 ^ 0xCC ^
// 0xAA = 0x96 is the xor of three, 0xF0 & 0xCC & 0xAA = 0x80 is the and of three, and 0xCC alone
// is B, which needs no logic operation. B and C are combined first, then A. The register form
// keeps the table at bit 28 and the predicate at bit 48, where the other two forms hold their
// table.
TEST(Logic, Lop3) {
    ExpectCases({
        {"R xor of three, zero test into P1 before the register",
         W("0101101111100x").SrcC(4).Set(28, 8, 0x96).Set(36, 2, 2).Set(48, 3, 1),
         "  %0 = BitwiseExclusiveOr r3, r4\n"
         "  %1 = BitwiseExclusiveOr r2, %0\n"
         "  %2 = CompareEqual %1, 0x0\n"
         "  p1 = Copy %2\n"
         "  r1 = Copy %1\n"},
        {"I and of three with flags, never the old Z",
         MaxwellWord("001111xxxxxxxx").Dest(1).SrcA(2).SrcC(4).Imm20(0x7).Set(48, 8, 0x80).Bit(47),
         "  %0 = BitwiseAnd 0x7, r4\n"
         "  %1 = BitwiseAnd r2, %0\n"
         "  r1 = Copy %1\n"
         "  %2 = CompareEqual %1, 0x0\n"
         "  fz = Copy %2\n"
         "  %3 = CompareLess %1, 0x0\n"
         "  fn = Copy %3\n"},
        {"C table 0xCC is B itself", MaxwellWord("0000001xxxxxxx").Dest(1).SrcA(2).SrcC(4).Cbuf(3, 1).Set(48, 8, 0xCC),
         "  r1 = Copy cb3[1]\n"},
    });
}

// The pair is C:A with C on top. A right shift returns the low word of the shifted pair and a left
// shift the high word, so shift 0 gives A to the right and C to the left. The zero case needs its
// own path because 32 - 0 = 32 is no usable shift width for the other half. A register shift
// decides it with a run-time select, while an immediate decides it at emission and leaves the
// funnel operations unused. In 64-bit mode, shifts from 32 on take one word shifted by s - 32.
TEST(Shift, Shf) {
    // M masks the shift to 5 or 6 bits, which makes the final width select unnecessary; without M
    // that select gives 0 from 32 or 64 on. For the immediate 40, the 64-bit left row takes r2 <<
    // (40 - 32), that is r2 << 8.
    ExpectCases({
        {"right 32-bit, register shift: zero select and width select", W("0101110011111x").SrcC(4),
         "  %0 = ShiftRightU32 r2, r3\n"
         "  %1 = Subtract 0x20, r3\n"
         "  %2 = ShiftLeft r4, %1\n"
         "  %3 = BitwiseOr %0, %2\n"
         "  %4 = CompareEqual r3, 0x0\n"
         "  %5 = ConditionalSelect %4, r2, %3\n"
         "  %6 = CompareLessU32 r3, 0x20\n"
         "  %7 = ConditionalSelect %6, %5, 0x0\n"
         "  r1 = Copy %7\n"},
        {"right immediate 0 with M: A, the funnel stays dead",
         MaxwellWord("0011100x11111x").Dest(1).SrcA(2).SrcC(4).Bit(50),
         "  %0 = BitwiseAnd 0x0, 0x1F\n"
         "  %1 = ShiftRightU32 r2, %0\n"
         "  %2 = Subtract 0x20, %0\n"
         "  %3 = ShiftLeft r4, %2\n"
         "  %4 = BitwiseOr %1, %3\n"
         "  r1 = Copy r2\n"},
        {"left immediate 40, 64-bit unsigned, no M",
         MaxwellWord("0011011x11111x").Dest(1).SrcA(2).SrcC(4).Set(20, 6, 40).Set(37, 2, 2),
         "  %0 = ShiftLeft r4, 0x28\n"
         "  %1 = Subtract 0x20, 0x28\n"
         "  %2 = ShiftRightU32 r2, %1\n"
         "  %3 = BitwiseOr %0, %2\n"
         "  %4 = Subtract 0x28, 0x20\n"
         "  %5 = ShiftLeft r2, %4\n"
         "  %6 = CompareGreaterOrEqualU32 0x28, 0x20\n"
         "  %7 = ConditionalSelect %6, %5, %3\n"
         "  %8 = CompareLessU32 0x28, 0x40\n"
         "  %9 = ConditionalSelect %8, %7, 0x0\n"
         "  r1 = Copy %9\n"},
        {"right register, 64-bit signed with M and flags", W("0101110011111x").SrcC(4).Set(37, 2, 3).Bit(50).Bit(47),
         "  %0 = BitwiseAnd r3, 0x3F\n"
         "  %1 = ShiftRightU32 r2, %0\n"
         "  %2 = Subtract 0x20, %0\n"
         "  %3 = ShiftLeft r4, %2\n"
         "  %4 = BitwiseOr %1, %3\n"
         "  %5 = Subtract %0, 0x20\n"
         "  %6 = ShiftRightS32 r4, %5\n"
         "  %7 = CompareGreaterOrEqualU32 %0, 0x20\n"
         "  %8 = ConditionalSelect %7, %6, %4\n"
         "  %9 = CompareEqual %0, 0x0\n"
         "  %10 = ConditionalSelect %9, r2, %8\n"
         "  r1 = Copy %10\n"
         "  %11 = CompareEqual %10, 0x0\n"
         "  fz = Copy %11\n"
         "  %12 = CompareLess %10, 0x0\n"
         "  fn = Copy %12\n"},
        {"left 64-bit immediate 0 with M gives C",
         MaxwellWord("0011011x11111x").Dest(1).SrcA(2).SrcC(4).Set(20, 6, 0).Set(37, 2, 2).Bit(50),
         "  %0 = BitwiseAnd 0x0, 0x3F\n"
         "  %1 = ShiftLeft r4, %0\n"
         "  %2 = Subtract 0x20, %0\n"
         "  %3 = ShiftRightU32 r2, %2\n"
         "  %4 = BitwiseOr %1, %3\n"
         "  %5 = Subtract %0, 0x20\n"
         "  %6 = ShiftLeft r2, %5\n"
         "  %7 = CompareGreaterOrEqualU32 %0, 0x20\n"
         "  %8 = ConditionalSelect %7, %6, %4\n"
         "  r1 = Copy r4\n"},
    });
}

// Without M the full register value is compared unsigned with 32, so 0xFFFFFFFF counts as a very
// large shift and not as -1. The raw shift is emitted first and its result is dropped by the
// select when the width is out of range. Signed SHR falls back to r2 >> 31, which is all sign
// bits; the others fall back to 0.
TEST(Shift, ShlShr) {
    // With M only the low five bits count: 32 & 0x1F = 0, so a shift by 32 leaves A as it was. Bit
    // reversal applies to A before the shift, never to the result.
    ExpectCases({
        {"SHL R without M selects 0 from 32 on", W("0101110001001x"),
         "  %0 = ShiftLeft r2, r3\n"
         "  %1 = CompareLessU32 r3, 0x20\n"
         "  %2 = ConditionalSelect %1, %0, 0x0\n"
         "  r1 = Copy %2\n"},
        {"SHL I with M masks", W("0011100x01001x").Imm20(32).Bit(39),
         "  %0 = BitwiseAnd 0x20, 0x1F\n"
         "  %1 = ShiftLeft r2, %0\n"
         "  r1 = Copy %1\n"},
        {"SHL C", W("0100110001001x").Cbuf(0, 4).Bit(39),
         "  %0 = BitwiseAnd cb0[4], 0x1F\n"
         "  %1 = ShiftLeft r2, %0\n"
         "  r1 = Copy %1\n"},
        {"SHR R signed without M fills with the sign", W("0101110000101x").Bit(48),
         "  %0 = ShiftRightS32 r2, r3\n"
         "  %1 = ShiftRightS32 r2, 0x1F\n"
         "  %2 = CompareLessU32 r3, 0x20\n"
         "  %3 = ConditionalSelect %2, %0, %1\n"
         "  r1 = Copy %3\n"},
        {"SHR I unsigned bit-reversed with M", W("0011100x00101x").Imm20(3).Bit(39).Bit(40),
         "  %0 = BitfieldReverse r2\n"
         "  %1 = BitwiseAnd 0x3, 0x1F\n"
         "  %2 = ShiftRightU32 %0, %1\n"
         "  r1 = Copy %2\n"},
        {"SHR C unsigned without M fills with 0", W("0100110000101x").Cbuf(1, 0),
         "  %0 = ShiftRightU32 r2, cb1[0]\n"
         "  %1 = CompareLessU32 cb1[0], 0x20\n"
         "  %2 = ConditionalSelect %1, %0, 0x0\n"
         "  r1 = Copy %2\n"},
    });
}

}  // namespace
}  // namespace EmitTest
