// HADD2, HMUL2, HFMA2, HSET2 and HSETP2: swizzles, modifiers, output formats per form, and
// runs of whole lanes through the evaluator.

#include "support/EmitFixture.h"

namespace EmitTest {
namespace {

// Each pattern spells bits 63 down to 50 of the instruction word, with x for bits that belong to
// fields. In Hadd2I the x at index 7 is bit 56, the sign that LaneImm writes. In this register
// form bits 44 and 43 are absolute and negate of A, 31 negates B, 32 saturates and 49..50 choose
// the output format.
constexpr const char* Hadd2R = "0101110100010x";
constexpr const char* Hadd2I = "0111101x0xxxxx";
// Differs from the immediate form in bit 55. B is a whole FP32 word, so it is not unpacked, and
// bits 54 and 56 apply absolute and negate to it once per lane.
constexpr const char* Hadd2C = "0111101x1xxxxx";
// The immediate fills bits 20..51, so A's swizzle moves to 53..54. The output format is not read
// from 49..50: 0x3C00BC00 puts 1 there, which would mean F32, yet both lanes are packed.
constexpr const char* Hadd232i = "0010110xxxxxxx";
// Bit 31 negates B and bit 44 takes the absolute of A, while bit 43, A's negate in HADD2, has no
// effect here.
constexpr const char* Hmul2R = "0101110100001x";
constexpr const char* Hmul2I = "0111100x0xxxxx";
// Bit 43 acts on the constant buffer word here, after the absolute from bit 54, whereas in the
// immediate form it negates A.
constexpr const char* Hmul2C = "0111100x1xxxxx";
constexpr const char* Hmul232i = "0010101xxxxxxx";
constexpr const char* Hfma2R = "0101110100000x";
constexpr const char* Hfma2I = "01110xxx0xxxxx";
constexpr const char* Hfma2C = "01110xxx1xxxxx";
// B and C trade sources compared with Hfma2C: Rc is B, with swizzle 53..54 and negate 56, and the
// buffer word is C, negated by 51. Bit 60 alone tells the two patterns apart.
constexpr const char* Hfma2Rc = "01100xxx1xxxxx";
// The addend is the old value of Rd, unpacked as two halves, so the destination is also a source.
constexpr const char* Hfma232i = "0010100xxxxxxx";
// The condition is in 35..38, the combining predicate in 39..41 with 42 inverting it, and the
// boolean operator in 45..46. Bit 49 picks half 1.0 rather than a 0xFFFF mask for a true lane.
constexpr const char* Hset2R = "0101110100011x";
// B's immediate occupies 30..38, so the condition moves to 49..52 and the choice of mask or 1.0 to
// bit 53.
constexpr const char* Hset2I = "0111110x0xxxxx";
constexpr const char* Hset2C = "0111110x1xxxxx";
// Bits 3..5 name the predicate for lane 0 and bits 0..2 the one for lane 1. Bit 49 asks for the
// AND of the lanes and its complement instead.
constexpr const char* Hsetp2R = "0101110100100x";
constexpr const char* Hsetp2I = "0111111x0xxxxx";
constexpr const char* Hsetp2C = "0111111x1xxxxx";

// Base word for R1, R2 and R3 with the other fields zero. Zero means F16 for the swizzles and the
// output format, but P0 for the predicate of a comparison, so cases that combine with AND set
// 39..41 to 7, the always-true predicate.
MaxwellWord W(const char* pattern) { return MaxwellWord(pattern).Dest(1).SrcA(2).SrcB(3); }
// Lane immediates: each the top 10 bits of a half.
MaxwellWord LaneImm(MaxwellWord word, std::uint32_t h0, std::uint32_t h1) {
    // Lane 1's sign does not sit next to its other nine bits: 0x2F0 puts 0xF0 in 30..38 and 1 in
    // bit 56. Set has to replace what SrcB left in the same low bits, or the 3 from W would turn
    // lane 0's 0xF0 into 0xF3.
    return word.Set(20, 10, h0).Set(30, 9, h1).Set(56, 1, h1 >> 9);
}

// Unpack of both lanes of `reg` in order, as GetHalfUnpacked F16 emits it (%n, %n+1).
TEST(Half, AddAndMultiply) {
    // The listing text is compared, so the order of emission is checked too: A is unpacked and
    // modified, then B, then lane 0 is computed and clamped before lane 1, and the output format
    // comes last. Format 2 reads the high half of the old r1 to keep it, 3 keeps the low half, and
    // 1 copies lane 0 alone although both lanes were computed.
    ExpectCases({
        {"HADD2 R: A H1H1 and B H0H0", W(Hadd2R).Set(47, 2, 3).Set(28, 2, 2),
         "  %0 = UnpackHalf2x16 idx=1 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = UnpackHalf2x16 r3\n"
         "  %3 = UnpackHalf2x16 r3\n"
         "  %4 = Add|FP32 %0, %2\n"
         "  %5 = Add|FP32 %1, %3\n"
         "  %6 = PackHalf2x16 %4, %5\n"
         "  r1 = Copy %6\n"},
        {"HADD2 R: modifiers per lane, A before B, saturate each lane, MrgH1",
         W(Hadd2R).Bit(44).Bit(43).Bit(31).Set(49, 2, 3).Bit(32),
         "  %0 = UnpackHalf2x16 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = Absolute|FP32 %0\n"
         "  %3 = Negate|FP32 %2\n"
         "  %4 = Absolute|FP32 %1\n"
         "  %5 = Negate|FP32 %4\n"
         "  %6 = UnpackHalf2x16 r3\n"
         "  %7 = UnpackHalf2x16 idx=1 r3\n"
         "  %8 = Negate|FP32 %6\n"
         "  %9 = Negate|FP32 %7\n"
         "  %10 = Add|FP32 %3, %8\n"
         "  %11 = Clamp|FP32 %10, 0x0, 0x3F800000\n"
         "  %12 = Add|FP32 %5, %9\n"
         "  %13 = Clamp|FP32 %12, 0x0, 0x3F800000\n"
         "  %14 = UnpackHalf2x16 r1\n"
         "  %15 = PackHalf2x16 %14, %13\n"
         "  r1 = Copy %15\n"},
        {"HADD2 I: lane immediates 1.0 and -1.0, MrgH0, Sat 52", LaneImm(W(Hadd2I), 0xF0, 0x2F0).Set(49, 2, 2).Bit(52),
         "  %0 = UnpackHalf2x16 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = Add|FP32 %0, 0x3F800000\n"
         "  %3 = Clamp|FP32 %2, 0x0, 0x3F800000\n"
         "  %4 = Add|FP32 %1, 0xBF800000\n"
         "  %5 = Clamp|FP32 %4, 0x0, 0x3F800000\n"
         "  %6 = UnpackHalf2x16 idx=1 r1\n"
         "  %7 = PackHalf2x16 %3, %6\n"
         "  r1 = Copy %7\n"},
        {"HADD2 C: one FP32 word for both lanes, abs/neg each", W(Hadd2C).Cbuf(1, 4).Bit(54).Bit(56),
         "  %0 = UnpackHalf2x16 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = Absolute|FP32 cb1[4]\n"
         "  %3 = Negate|FP32 %2\n"
         "  %4 = Absolute|FP32 cb1[4]\n"
         "  %5 = Negate|FP32 %4\n"
         "  %6 = Add|FP32 %0, %3\n"
         "  %7 = Add|FP32 %1, %5\n"
         "  %8 = PackHalf2x16 %6, %7\n"
         "  r1 = Copy %8\n"},
        {"HADD2 32I: swizzle 53..54, NegA 56, halves of the word",
         MaxwellWord(Hadd232i).Dest(1).SrcA(2).Imm32(0x3C00BC00).Set(53, 2, 1).Bit(56),
         "  %0 = Negate|FP32 r2\n"
         "  %1 = Negate|FP32 r2\n"
         "  %2 = Add|FP32 %0, 0xBF800000\n"
         "  %3 = Add|FP32 %1, 0x3F800000\n"
         "  %4 = PackHalf2x16 %2, %3\n"
         "  r1 = Copy %4\n"},
        {"HMUL2 R: negate bit 31 negates B, output F32 drops lane 1",
         W(Hmul2R).Bit(31).Set(49, 2, 1).Set(47, 2, 1).Set(28, 2, 1),
         "  %0 = Negate|FP32 r3\n"
         "  %1 = Negate|FP32 r3\n"
         "  %2 = Multiply|FP32 r2, %0\n"
         "  %3 = Multiply|FP32 r2, %1\n"
         "  r1 = Copy %2\n"},
        {"HMUL2 R: bit 43 is no negation of A", W(Hmul2R).Bit(43).Bit(44).Set(47, 2, 1).Set(28, 2, 1),
         "  %0 = Absolute|FP32 r2\n"
         "  %1 = Absolute|FP32 r2\n"
         "  %2 = Multiply|FP32 %0, r3\n"
         "  %3 = Multiply|FP32 %1, r3\n"
         "  %4 = PackHalf2x16 %2, %3\n"
         "  r1 = Copy %4\n"},
        {"HMUL2 I: NegA", LaneImm(W(Hmul2I), 0xF0, 0xF0).Set(47, 2, 1).Bit(43),
         "  %0 = Negate|FP32 r2\n"
         "  %1 = Negate|FP32 r2\n"
         "  %2 = Multiply|FP32 %0, 0x3F800000\n"
         "  %3 = Multiply|FP32 %1, 0x3F800000\n"
         "  %4 = PackHalf2x16 %2, %3\n"
         "  r1 = Copy %4\n"},
        {"HMUL2 C: NegA 43 negates B, A untouched", W(Hmul2C).Cbuf(0, 1).Set(47, 2, 1).Bit(43).Bit(54),
         "  %0 = Absolute|FP32 cb0[1]\n"
         "  %1 = Negate|FP32 %0\n"
         "  %2 = Absolute|FP32 cb0[1]\n"
         "  %3 = Negate|FP32 %2\n"
         "  %4 = Multiply|FP32 r2, %1\n"
         "  %5 = Multiply|FP32 r2, %3\n"
         "  %6 = PackHalf2x16 %4, %5\n"
         "  r1 = Copy %6\n"},
        {"HMUL2 32I: Sat 52", MaxwellWord(Hmul232i).Dest(1).SrcA(2).Imm32(0x3C003C00).Set(53, 2, 1).Bit(52),
         "  %0 = Multiply|FP32 r2, 0x3F800000\n"
         "  %1 = Clamp|FP32 %0, 0x0, 0x3F800000\n"
         "  %2 = Multiply|FP32 r2, 0x3F800000\n"
         "  %3 = Clamp|FP32 %2, 0x0, 0x3F800000\n"
         "  %4 = PackHalf2x16 %1, %3\n"
         "  r1 = Copy %4\n"},
    });
}

TEST(Half, FusedMultiplyAdd) {
    // Operands are prepared in the order A, B, C, whatever register or word each comes from. In
    // the 32I cases the immediate starts at bit 20: 0x3C003C00 has bits 27 and 28 set, so 47..48
    // read 3, H1H1. 0xB0003C00 has 28 set and 27 clear, giving 2, H0H0, and its top bit lands on
    // bit 51 and negates both lanes of C. Its high half 0xB000 is -0.125, or 0xBE000000. With RZ
    // the arithmetic and the pack stay and the copy is omitted.
    ExpectCases({
        {"R: B negated by bit 31, C (swizzle 35..36) by bit 30",
         W(Hfma2R).SrcC(4).Set(47, 2, 1).Set(28, 2, 1).Set(35, 2, 1).Bit(31).Bit(30),
         "  %0 = Negate|FP32 r3\n"
         "  %1 = Negate|FP32 r3\n"
         "  %2 = Negate|FP32 r4\n"
         "  %3 = Negate|FP32 r4\n"
         "  %4 = FusedMultiplyAdd|FP32 r2, %0, %2\n"
         "  %5 = FusedMultiplyAdd|FP32 r2, %1, %3\n"
         "  %6 = PackHalf2x16 %4, %5\n"
         "  r1 = Copy %6\n"},
        {"I: C swizzle 53..54, NegC 51, saturate",
         LaneImm(W(Hfma2I), 0xF0, 0xF0).SrcC(4).Set(47, 2, 1).Set(53, 2, 1).Bit(51).Bit(52).Set(49, 2, 1),
         "  %0 = Negate|FP32 r4\n"
         "  %1 = Negate|FP32 r4\n"
         "  %2 = FusedMultiplyAdd|FP32 r2, 0x3F800000, %0\n"
         "  %3 = Clamp|FP32 %2, 0x0, 0x3F800000\n"
         "  %4 = FusedMultiplyAdd|FP32 r2, 0x3F800000, %1\n"
         "  %5 = Clamp|FP32 %4, 0x0, 0x3F800000\n"
         "  r1 = Copy %3\n"},
        {"C: B the word negated by 56", W(Hfma2C).SrcC(4).Cbuf(2, 2).Set(47, 2, 1).Set(53, 2, 1).Bit(56),
         "  %0 = Negate|FP32 cb2[2]\n"
         "  %1 = Negate|FP32 cb2[2]\n"
         "  %2 = FusedMultiplyAdd|FP32 r2, %0, r4\n"
         "  %3 = FusedMultiplyAdd|FP32 r2, %1, r4\n"
         "  %4 = PackHalf2x16 %2, %3\n"
         "  r1 = Copy %4\n"},
        {"RC: B is Rc negated by 56, C the word negated by 51",
         W(Hfma2Rc).SrcC(4).Cbuf(2, 2).Set(47, 2, 1).Set(53, 2, 1).Bit(56).Bit(51),
         "  %0 = Negate|FP32 r4\n"
         "  %1 = Negate|FP32 r4\n"
         "  %2 = Negate|FP32 cb2[2]\n"
         "  %3 = Negate|FP32 cb2[2]\n"
         "  %4 = FusedMultiplyAdd|FP32 r2, %0, %2\n"
         "  %5 = FusedMultiplyAdd|FP32 r2, %1, %3\n"
         "  %6 = PackHalf2x16 %4, %5\n"
         "  r1 = Copy %6\n"},
        // The 32I form's A swizzle (bits 47..48) and NegC (bit 51) lie inside the immediate.
        {"32I: C is the old Rd as two halves; immediate bits 27..28 give A H1H1",
         MaxwellWord(Hfma232i).Dest(1).SrcA(2).Imm32(0x3C003C00),
         "  %0 = UnpackHalf2x16 idx=1 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = UnpackHalf2x16 r1\n"
         "  %3 = UnpackHalf2x16 idx=1 r1\n"
         "  %4 = FusedMultiplyAdd|FP32 %0, 0x3F800000, %2\n"
         "  %5 = FusedMultiplyAdd|FP32 %1, 0x3F800000, %3\n"
         "  %6 = PackHalf2x16 %4, %5\n"
         "  r1 = Copy %6\n"},
        {"32I: a negative high lane sets NegC; A H0H0", MaxwellWord(Hfma232i).Dest(1).SrcA(2).Imm32(0xB0003C00),
         "  %0 = UnpackHalf2x16 r2\n"
         "  %1 = UnpackHalf2x16 r2\n"
         "  %2 = UnpackHalf2x16 r1\n"
         "  %3 = UnpackHalf2x16 idx=1 r1\n"
         "  %4 = Negate|FP32 %2\n"
         "  %5 = Negate|FP32 %3\n"
         "  %6 = FusedMultiplyAdd|FP32 %0, 0x3F800000, %4\n"
         "  %7 = FusedMultiplyAdd|FP32 %1, 0xBE000000, %5\n"
         "  %8 = PackHalf2x16 %6, %7\n"
         "  r1 = Copy %8\n"},
        {"32I into RZ: addend 0 in both lanes, no write", MaxwellWord(Hfma232i).Dest(255).SrcA(2).Imm32(0x3C003C00),
         "  %0 = UnpackHalf2x16 idx=1 r2\n"
         "  %1 = UnpackHalf2x16 idx=1 r2\n"
         "  %2 = UnpackHalf2x16 0x0\n"
         "  %3 = UnpackHalf2x16 idx=1 0x0\n"
         "  %4 = FusedMultiplyAdd|FP32 %0, 0x3F800000, %2\n"
         "  %5 = FusedMultiplyAdd|FP32 %1, 0x3F800000, %3\n"
         "  %6 = PackHalf2x16 %4, %5\n"},
    });
}

TEST(Half, Comparisons) {
    // Both lanes are compared first, then each is combined with the predicate; an inverted
    // predicate is computed once and shared, as %6 shows. Operator 3 ignores the predicate, so
    // those cases can leave 39..41 at 0. A true lane is 0xFFFFFFFF, hence the mask with 0xFFFF for
    // lane 0 and the shift by 16 for lane 1. Condition 15 yields constants, yet B's negation is
    // still emitted. Destination predicate 7 gets no copy, so the last case writes P2 alone.
    ExpectCases({
        {"HSET2 R: condition 35..38, lanes as 0xFFFF masks",
         W(Hset2R).Set(47, 2, 1).Set(28, 2, 1).Set(35, 4, 1).Set(39, 3, 7),
         "  %0 = CompareLess|FP32 r2, r3\n"
         "  %1 = CompareLess|FP32 r2, r3\n"
         "  %2 = BitwiseAnd %0, 0xFFFFFFFF\n"
         "  %3 = BitwiseAnd %1, 0xFFFFFFFF\n"
         "  %4 = BitwiseAnd %2, 0xFFFF\n"
         "  %5 = ShiftLeft %3, 0x10\n"
         "  %6 = BitwiseOr %4, %5\n"
         "  r1 = Copy %6\n"},
        {"HSET2 R: Bval 49, or with !P1, modifiers",
         W(Hset2R).Set(47, 2, 1).Set(28, 2, 1).Set(35, 4, 2).Set(45, 2, 1).Set(39, 3, 1).Bit(42).Bit(49).Bit(44).Bit(
             30),
         "  %0 = Absolute|FP32 r2\n"
         "  %1 = Absolute|FP32 r2\n"
         "  %2 = Absolute|FP32 r3\n"
         "  %3 = Absolute|FP32 r3\n"
         "  %4 = CompareEqual|FP32 %0, %2\n"
         "  %5 = CompareEqual|FP32 %1, %3\n"
         "  %6 = BitwiseNot p1\n"
         "  %7 = BitwiseOr %4, %6\n"
         "  %8 = BitwiseOr %5, %6\n"
         "  %9 = ConditionalSelect %7, 0x3F800000, 0x0\n"
         "  %10 = ConditionalSelect %8, 0x3F800000, 0x0\n"
         "  %11 = PackHalf2x16 %9, %10\n"
         "  r1 = Copy %11\n"},
        {"HSET2 I: condition 49..52, Bval 53, B = (1.0, -1.0)",
         LaneImm(W(Hset2I), 0xF0, 0x2F0).Set(47, 2, 1).Set(49, 4, 4).Set(45, 2, 3).Bit(53),
         "  %0 = CompareGreater|FP32 r2, 0x3F800000\n"
         "  %1 = CompareGreater|FP32 r2, 0xBF800000\n"
         "  %2 = ConditionalSelect %0, 0x3F800000, 0x0\n"
         "  %3 = ConditionalSelect %1, 0x3F800000, 0x0\n"
         "  %4 = PackHalf2x16 %2, %3\n"
         "  r1 = Copy %4\n"},
        {"HSET2 C: NegB 56, bit 54 is no absolute",
         W(Hset2C).Cbuf(1, 1).Set(47, 2, 1).Set(49, 4, 15).Set(45, 2, 3).Bit(56).Bit(54),
         "  %0 = Negate|FP32 cb1[1]\n"
         "  %1 = Negate|FP32 cb1[1]\n"
         "  %2 = BitwiseAnd 0xFFFFFFFF, 0xFFFF\n"
         "  %3 = ShiftLeft 0xFFFFFFFF, 0x10\n"
         "  %4 = BitwiseOr %2, %3\n"
         "  r1 = Copy %4\n"},
        {"HSETP2 R: lanes into P2 and P4",
         MaxwellWord(Hsetp2R)
             .Set(3, 3, 2)
             .Set(0, 3, 4)
             .SrcA(2)
             .SrcB(3)
             .Set(47, 2, 1)
             .Set(28, 2, 1)
             .Set(35, 4, 5)
             .Set(45, 2, 2)
             .Set(39, 3, 3),
         "  %0 = CompareNotEqual|FP32 r2, r3\n"
         "  %1 = CompareNotEqual|FP32 r2, r3\n"
         "  %2 = BitwiseExclusiveOr %0, p3\n"
         "  %3 = BitwiseExclusiveOr %1, p3\n"
         "  p2 = Copy %2\n"
         "  p4 = Copy %3\n"},
        {"HSETP2 I: HAnd 53 gives the AND and its complement",
         LaneImm(MaxwellWord(Hsetp2I).Set(3, 3, 2).Set(0, 3, 4).SrcA(2), 0xF0, 0xF0)
             .Set(47, 2, 1)
             .Set(49, 4, 1)
             .Set(45, 2, 3)
             .Bit(53),
         "  %0 = CompareLess|FP32 r2, 0x3F800000\n"
         "  %1 = CompareLess|FP32 r2, 0x3F800000\n"
         "  %2 = BitwiseAnd %0, %1\n"
         "  %3 = BitwiseNot %2\n"
         "  p2 = Copy %2\n"
         "  p4 = Copy %3\n"},
        {"HSETP2 C: AbsB 54, NegB 56",
         MaxwellWord(Hsetp2C)
             .Set(3, 3, 2)
             .Set(0, 3, 7)
             .SrcA(2)
             .Cbuf(0, 3)
             .Set(47, 2, 1)
             .Set(49, 4, 6)
             .Set(45, 2, 3)
             .Bit(54)
             .Bit(56),
         "  %0 = Absolute|FP32 cb0[3]\n"
         "  %1 = Negate|FP32 %0\n"
         "  %2 = Absolute|FP32 cb0[3]\n"
         "  %3 = Negate|FP32 %2\n"
         "  %4 = CompareGreaterOrEqual|FP32 r2, %1\n"
         "  %5 = CompareGreaterOrEqual|FP32 r2, %3\n"
         "  p2 = Copy %4\n"},
    });
}

// Checks computed values instead of listings. A half has 1 sign, 5 exponent and 10 fraction bits,
// so 1.5 is 0x3E00 and -2.0 is 0xC000. The lanes of a differ, so exchanged lanes would change the
// sums.
TEST(Half, RunsOnPackedLanes) {
    // 1.5 in the high lane, -2.0 in the low lane.
    const std::uint32_t a = 0x3E00C000u;
    // HADD2 R of a and b = (0.5, 0.25): (-1.5, 1.75).
    RegisterState regs{{Gpr(2), a}, {Gpr(3), 0x34003800u}};
    // Lane 0 is -2.0 + 0.5 = -1.5, 0xBE00, and lane 1 is 1.5 + 0.25 = 1.75, 0x3F00, which goes to
    // the high half.
    EXPECT_EQ(RunWords({W(Hadd2R)}, regs)[Gpr(1)], 0x3F00BE00u);
    // A H1H1 + B H0H0: both lanes 1.5 + 0.5.
    EXPECT_EQ(RunWords({W(Hadd2R).Set(47, 2, 3).Set(28, 2, 2)}, regs)[Gpr(1)], 0x40004000u);
    // MrgH1 keeps the low lane of the old Rd.
    regs[Gpr(1)] = 0x12345678u;
    // The high half is the same 1.75 as in the first run; the lane 0 sum of -1.5 gives way to the
    // old 0x5678.
    EXPECT_EQ(RunWords({W(Hadd2R).Set(49, 2, 3)}, regs)[Gpr(1)], 0x3F005678u);
    // HFMA2 32I adds the old Rd: a.high (swizzle H1H1 from the immediate) * 1.0 + (1.0, 1.0).
    regs[Gpr(1)] = 0x3C003C00u;
    // 1.5 * 1.0 + 1.0 is 2.5, or 0x4100, in both lanes.
    EXPECT_EQ(RunWords({MaxwellWord(Hfma232i).Dest(1).SrcA(2).Imm32(0x3C003C00)}, regs)[Gpr(1)], 0x41004100u);
    // HSET2.LT against (0.0, 0.0): lane 0 (-2.0) true, lane 1 (1.5) false.
    regs[Gpr(3)] = 0;
    // Predicate 7 is needed because operator 0 is AND: a field left at 0 would combine the lanes
    // with P0, which regs does not set.
    EXPECT_EQ(RunWords({W(Hset2R).Set(35, 4, 1).Set(39, 3, 7)}, regs)[Gpr(1)], 0x0000FFFFu);
    EXPECT_EQ(RunWords({W(Hset2R).Set(35, 4, 1).Set(39, 3, 7).Bit(49)}, regs)[Gpr(1)], 0x00003C00u);
    // HSETP2.T AND PT: both true; with HAnd the AND and its complement.
    MaxwellWord setp = MaxwellWord(Hsetp2R).Set(3, 3, 2).Set(0, 3, 4).SrcA(2).SrcB(3).Set(35, 4, 15).Set(39, 3, 7);
    RegisterState both = RunWords({setp}, regs);
    // True is all ones rather than 1, which lets a bitwise NOT serve as the logical complement
    // below.
    EXPECT_EQ(both[Pred(2)], 0xFFFFFFFFu);
    EXPECT_EQ(both[Pred(4)], 0xFFFFFFFFu);
    RegisterState anded = RunWords({setp.Bit(49)}, regs);
    EXPECT_EQ(anded[Pred(2)], 0xFFFFFFFFu);
    // P4 now holds the complement of the AND, not lane 1's own result, which was true in the run
    // before.
    EXPECT_EQ(anded[Pred(4)], 0u);
}

}  // namespace
}  // namespace EmitTest
