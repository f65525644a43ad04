// IADD, IADD3, IMAD, IMUL, ISCADD, LEA, LEA.HI, XMAD and IMNMX: one case per operand form and
// per flag, negate, part and mode variant, as (instruction word, expected IR).

#include "support/EmitFixture.h"

namespace EmitTest {
namespace {

// r1 := op(r2, r3[, r4]); W2 leaves bits 39..46 free for the forms without a C register.
MaxwellWord W(const char* pattern) { return MaxwellWord(pattern).Dest(1).SrcA(2).SrcB(3).SrcC(4); }
// The C register number starts at bit 39, so the 4 that W puts there would set bit 41. IMUL reads
// that bit as a sign flag, and ISCADD, LEA and IMNMX keep a shift count or a predicate in the same
// range. Cases built from W2 fill these bits themselves, and bits left alone read as 0, as in the
// LEA C case with its shift of 0.
MaxwellWord W2(const char* pattern) { return MaxwellWord(pattern).Dest(1).SrcA(2).SrcB(3); }

// Flags of r1 := add of a and b (%n numbering continues from the caller's text).
TEST(IntegerArithmetic, Iadd) {
    // Carry is found by comparing the unsigned sum with its first operand: 0xFFFFFFFF + 1 wraps to
    // 0, which is less than 0xFFFFFFFF. With a carry in, the sum can equal the first operand, as
    // in 5 + 0xFFFFFFFF + 1 = 5, so the equal case carries only if fc was already set. Overflow
    // needs operands of one sign and a sum of the other: 0x7FFFFFFF + 1 gives 0xFFFFFFFF and-ed
    // with 0x80000001, which is negative. Flags are held as all-ones masks, hence the And with 0x1
    // before fc is added.
    ExpectCases({
        {"R", W2("0101110000010x"),
         "  %0 = Add r2, r3\n"
         "  r1 = Copy %0\n"},
        {"I negates B, immediate sign-extended", W2("0011100x00010x").Imm20(0xFFFFF).Set(48, 2, 1),
         "  %0 = Negate 0xFFFFFFFF\n"
         "  %1 = Add r2, %0\n"
         "  r1 = Copy %1\n"},
        {"C negates A", W2("0100110000010x").Cbuf(3, 5).Set(48, 2, 2),
         "  %0 = Negate r2\n"
         "  %1 = Add %0, cb3[5]\n"
         "  r1 = Copy %1\n"},
        {"32i negate mode 3 is a plain add; saturation not read",
         W("0001110xxxxxxx").Imm32(0x12345678).Set(55, 2, 3).Bit(54),
         "  %0 = Add r2, 0x12345678\n"
         "  r1 = Copy %0\n"},
        {"X without CC adds the carry, flags untouched", W2("0101110000010x").Bit(43),
         "  %0 = Add r2, r3\n"
         "  %1 = BitwiseAnd fc, 0x1\n"
         "  %2 = Add %0, %1\n"
         "  r1 = Copy %2\n"},
        {"CC into RZ still writes the four flags", W2("0101110000010x").Dest(255).Bit(47),
         "  %0 = Add r2, r3\n"
         "  %1 = CompareLessU32 %0, r2\n"
         "  fc = Copy %1\n"
         "  %2 = BitwiseExclusiveOr %0, r2\n"
         "  %3 = BitwiseExclusiveOr r2, r3\n"
         "  %4 = BitwiseNot %3\n"
         "  %5 = BitwiseAnd %2, %4\n"
         "  %6 = CompareLess %5, 0x0\n"
         "  fv = Copy %6\n"
         "  %7 = CompareEqual %0, 0x0\n"
         "  fz = Copy %7\n"
         "  %8 = CompareLess %0, 0x0\n"
         "  fn = Copy %8\n"},
        {"32i X and CC: carry through an equal sum, Z and-ed with old Z", W("0001110xxxxxxx").Imm32(7).Bit(53).Bit(52),
         "  %0 = Add r2, 0x7\n"
         "  %1 = BitwiseAnd fc, 0x1\n"
         "  %2 = Add %0, %1\n"
         "  %3 = CompareEqual %2, r2\n"
         "  %4 = CompareLessU32 %2, r2\n"
         "  %5 = BitwiseAnd %3, fc\n"
         "  %6 = BitwiseOr %5, %4\n"
         "  fc = Copy %6\n"
         "  %7 = BitwiseExclusiveOr %2, r2\n"
         "  %8 = BitwiseExclusiveOr r2, 0x7\n"
         "  %9 = BitwiseNot %8\n"
         "  %10 = BitwiseAnd %7, %9\n"
         "  %11 = CompareLess %10, 0x0\n"
         "  fv = Copy %11\n"
         "  %12 = CompareEqual %2, 0x0\n"
         "  %13 = BitwiseAnd %12, fz\n"
         "  fz = Copy %13\n"
         "  %14 = CompareLess %2, 0x0\n"
         "  fn = Copy %14\n"
         "  r1 = Copy %2\n"},
    });
}

// Halves are selected first and negated second; then A and B are added, their sum is shifted, and
// C comes last. The order matters for the result: C is added unshifted, and a negated high half is
// the negative of a 16-bit value.
TEST(IntegerArithmetic, Iadd3) {
    // With r2 = 0x1FFFF and r3 = 0x20000 the first case adds 0xFFFF and 2, and the shift turns
    // 0x10001 into 1 before r4 is taken off. In the second, r3 = 0x30000 must yield -3; negating
    // before the selection would give 0xFFFD instead. The 20-bit immediate 0x80000 has its top bit
    // set and so becomes 0xFFF80000.
    ExpectCases({
        {"R with shift right, low A, high B, negated C",
         W("010111001100xx").Set(37, 2, 1).Set(35, 2, 1).Set(33, 2, 2).Bit(49),
         "  %0 = BitwiseAnd r2, 0xFFFF\n"
         "  %1 = ShiftRightU32 r3, 0x10\n"
         "  %2 = Negate r4\n"
         "  %3 = Add %0, %1\n"
         "  %4 = ShiftRightU32 %3, 0x10\n"
         "  %5 = Add %4, %2\n"
         "  r1 = Copy %5\n"},
        {"R shift left, high B negated after the selection", W("010111001100xx").Set(37, 2, 2).Set(33, 2, 2).Bit(50),
         "  %0 = ShiftRightU32 r3, 0x10\n"
         "  %1 = Negate %0\n"
         "  %2 = Add r2, %1\n"
         "  %3 = ShiftLeft %2, 0x10\n"
         "  %4 = Add %3, r4\n"
         "  r1 = Copy %4\n"},
        {"I negates A, never shifts or selects", W("0011100x1100xx").Imm20(0x80000).Bit(51),
         "  %0 = Negate r2\n"
         "  %1 = Add %0, 0xFFF80000\n"
         "  %2 = Add %1, r4\n"
         "  r1 = Copy %2\n"},
        {"C", W("010011001100xx").Cbuf(1, 2),
         "  %0 = Add r2, cb1[2]\n"
         "  %1 = Add %0, r4\n"
         "  r1 = Copy %1\n"},
    });
}

// Selection value 3 in the field for A names no half. Emission goes on with the unmasked r2, so r1
// still gets a result, in contrast to the invalid XMAD mode further down.
TEST(IntegerArithmetic, Iadd3InvalidPartIsLoggedAndUsesTheWholeOperand) {
    EmitFixture fixture;
    fixture.MakeContext();
    EXPECT_EQ(fixture.Emit(W("010111001100xx").Set(35, 2, 3)), "  %0 = Add r2, r3\n"
                                                               "  %1 = Add %0, r4\n"
                                                               "  r1 = Copy %1\n");
    // Comparing the whole list also proves that the one bad field is logged once and that the
    // selections of B and C log nothing.
    EXPECT_EQ(fixture.Accessor.LogLines, std::vector<std::string>{"Iadd3 has invalid component selection 3."});
}

// When just one factor is signed, the unsigned high word is corrected by adding the other factor
// times the sign mask of the signed one. For A = 0xFFFFFFFF, read as -1, and B = 5 the unsigned
// high word is 4, and 4 + 5 * -1 = 0xFFFFFFFF, the high word of -5. The low 32 bits are the same
// for either reading, so low products use a plain Multiply.
TEST(IntegerArithmetic, ImadAndImul) {
    // B is negated before its sign is taken, so the correction follows the sign of the negated
    // value. RZ as C drops the Add altogether instead of adding a zero. IMAD32I reads r1 before
    // overwriting it, so it accumulates. The sign and high-word bits sit elsewhere in each
    // encoding: 48, 53 and 54 for IMAD, 39 to 41 for IMUL, and 53 for the high word in both 32-bit
    // immediate forms.
    ExpectCases({
        {"IMAD R low product", W("010110100xxxxx"),
         "  %0 = Multiply r2, r3\n"
         "  %1 = Add %0, r4\n"
         "  r1 = Copy %1\n"},
        {"IMAD I high, both signed, negated C", W("0011010x0xxxxx").Imm20(5).Bit(54).Bit(48).Bit(53).Set(51, 2, 1),
         "  %0 = Negate r4\n"
         "  %1 = MultiplyHighS32 r2, 0x5\n"
         "  %2 = Add %1, %0\n"
         "  r1 = Copy %2\n"},
        {"IMAD C high, A signed only: unsigned high plus B times sign of A",
         W("010010100xxxxx").Cbuf(0, 9).Bit(54).Bit(48),
         "  %0 = MultiplyHighU32 r2, cb0[9]\n"
         "  %1 = ShiftRightS32 r2, 0x1F\n"
         "  %2 = Multiply cb0[9], %1\n"
         "  %3 = Add %0, %2\n"
         "  %4 = Add %3, r4\n"
         "  r1 = Copy %4\n"},
        {"IMAD RC high, B signed only, negated B; the constant-buffer C is added",
         W("010100100xxxxx").Cbuf(2, 1).Bit(54).Bit(53).Set(51, 2, 2),
         "  %0 = Negate r4\n"
         "  %1 = MultiplyHighU32 r2, %0\n"
         "  %2 = ShiftRightS32 %0, 0x1F\n"
         "  %3 = Multiply r2, %2\n"
         "  %4 = Add %1, %3\n"
         "  %5 = Add %4, cb2[1]\n"
         "  r1 = Copy %5\n"},
        {"IMAD32I adds its old destination", W("000100xxxxxxxx").Imm32(0x10000).Bit(53),
         "  %0 = MultiplyHighU32 r2, 0x10000\n"
         "  %1 = Add %0, r1\n"
         "  r1 = Copy %1\n"},
        {"IMAD with RZ as C adds nothing", W("010110100xxxxx").SrcC(255),
         "  %0 = Multiply r2, r3\n"
         "  r1 = Copy %0\n"},
        {"IMUL R high unsigned", W2("0101110000111x").Bit(39),
         "  %0 = MultiplyHighU32 r2, r3\n"
         "  r1 = Copy %0\n"},
        {"IMUL I low", W2("0011100x00111x").Imm20(3),
         "  %0 = Multiply r2, 0x3\n"
         "  r1 = Copy %0\n"},
        {"IMUL C high, both signed", W2("0100110000111x").Cbuf(0, 1).Bit(39).Bit(40).Bit(41),
         "  %0 = MultiplyHighS32 r2, cb0[1]\n"
         "  r1 = Copy %0\n"},
        {"IMUL32I high, B signed", W("00011111xxxxxx").Imm32(0xFFFFFFFE).Bit(53).Bit(55),
         "  %0 = MultiplyHighU32 r2, 0xFFFFFFFE\n"
         "  %1 = ShiftRightS32 0xFFFFFFFE, 0x1F\n"
         "  %2 = Multiply r2, %1\n"
         "  %3 = Add %0, %2\n"
         "  r1 = Copy %3\n"},
    });
}

// ISCADD and plain LEA add B to A shifted left. Flags compare the sum with the shifted and
// possibly negated A, since that is the operand actually added. With r2 = 3, shift 4 and r3 = 0x30
// the first case adds 0xFFFFFFD0 and 0x30, and the sum 0 sets both fz and fc.
TEST(IntegerArithmetic, IscaddAndLea) {
    // LEA.HI returns the high word of the pair r4:r2 shifted left, plus B. For shift 4, r2 =
    // 0xF0000001 and r4 = 2, the top bits of r2 move down by 32 - 4 = 28 to give 0xF and r4 gives
    // 0x20, together 0x2F. Shift 0 would need a right shift by 32, beyond the range of a 32-bit
    // shift, so a constant 0 is used. Negation spans both words: inverting the low one and adding
    // 1 wraps only when it was 0, and the all-ones compare result is negated to carry that 1 into
    // the high word.
    ExpectCases({
        {"ISCADD R negates the shifted A, flags against it", W2("0101110000011x").Set(39, 5, 4).Set(48, 2, 2).Bit(47),
         "  %0 = ShiftLeft r2, 0x4\n"
         "  %1 = Negate %0\n"
         "  %2 = Add %1, r3\n"
         "  %3 = CompareLessU32 %2, %1\n"
         "  fc = Copy %3\n"
         "  %4 = BitwiseExclusiveOr %2, %1\n"
         "  %5 = BitwiseExclusiveOr %1, r3\n"
         "  %6 = BitwiseNot %5\n"
         "  %7 = BitwiseAnd %4, %6\n"
         "  %8 = CompareLess %7, 0x0\n"
         "  fv = Copy %8\n"
         "  %9 = CompareEqual %2, 0x0\n"
         "  fz = Copy %9\n"
         "  %10 = CompareLess %2, 0x0\n"
         "  fn = Copy %10\n"
         "  r1 = Copy %2\n"},
        {"ISCADD I negates B", W2("0011100x00011x").Imm20(0x10).Set(39, 5, 2).Set(48, 2, 1),
         "  %0 = ShiftLeft r2, 0x2\n"
         "  %1 = Negate 0x10\n"
         "  %2 = Add %0, %1\n"
         "  r1 = Copy %2\n"},
        {"ISCADD C", W2("0100110000011x").Cbuf(4, 4).Set(39, 5, 31),
         "  %0 = ShiftLeft r2, 0x1F\n"
         "  %1 = Add %0, cb4[4]\n"
         "  r1 = Copy %1\n"},
        {"ISCADD32I", W("000101xxxxxxxx").Imm32(0x100).Set(53, 5, 3),
         "  %0 = ShiftLeft r2, 0x3\n"
         "  %1 = Add %0, 0x100\n"
         "  r1 = Copy %1\n"},
        {"LEA R negated", W2("0101101111010x").Set(39, 5, 2).Bit(45),
         "  %0 = ShiftLeft r2, 0x2\n"
         "  %1 = Negate %0\n"
         "  %2 = Add %1, r3\n"
         "  r1 = Copy %2\n"},
        {"LEA I", W2("0011011x11010x").Imm20(0x40).Set(39, 5, 1),
         "  %0 = ShiftLeft r2, 0x1\n"
         "  %1 = Add %0, 0x40\n"
         "  r1 = Copy %1\n"},
        {"LEA C", W2("0100101111010x").Cbuf(1, 0),
         "  %0 = ShiftLeft r2, 0x0\n"
         "  %1 = Add %0, cb1[0]\n"
         "  r1 = Copy %1\n"},
        {"LEA.CC C negated: the flags of the sum, against the negated shifted A",
         W2("0100101111010x").Cbuf(1, 0).Set(39, 5, 8).Bit(45).Bit(47),
         "  %0 = ShiftLeft r2, 0x8\n"
         "  %1 = Negate %0\n"
         "  %2 = Add %1, cb1[0]\n"
         "  %3 = CompareLessU32 %2, %1\n"
         "  fc = Copy %3\n"
         "  %4 = BitwiseExclusiveOr %2, %1\n"
         "  %5 = BitwiseExclusiveOr %1, cb1[0]\n"
         "  %6 = BitwiseNot %5\n"
         "  %7 = BitwiseAnd %4, %6\n"
         "  %8 = CompareLess %7, 0x0\n"
         "  fv = Copy %8\n"
         "  %9 = CompareEqual %2, 0x0\n"
         "  fz = Copy %9\n"
         "  %10 = CompareLess %2, 0x0\n"
         "  fn = Copy %10\n"
         "  r1 = Copy %2\n"},
        {"LEA.HI R shift 4", W("0101101111011x").Set(28, 5, 4),
         "  %0 = ShiftLeft r2, 0x4\n"
         "  %1 = ShiftRightU32 r2, 0x1C\n"
         "  %2 = ShiftLeft r4, 0x4\n"
         "  %3 = BitwiseOr %1, %2\n"
         "  %4 = Add %3, r3\n"
         "  r1 = Copy %4\n"},
        {"LEA.HI.X R adds the carry flag last", W("0101101111011x").Set(28, 5, 4).Bit(38),
         "  %0 = ShiftLeft r2, 0x4\n"
         "  %1 = ShiftRightU32 r2, 0x1C\n"
         "  %2 = ShiftLeft r4, 0x4\n"
         "  %3 = BitwiseOr %1, %2\n"
         "  %4 = Add %3, r3\n"
         "  %5 = BitwiseAnd fc, 0x1\n"
         "  %6 = Add %4, %5\n"
         "  r1 = Copy %6\n"},
        {"LEA.HI C shift 0 negated: the carried part is the constant 0", W("000110xxxxxxxx").Cbuf(3, 3).Bit(56),
         "  %0 = ShiftLeft r2, 0x0\n"
         "  %1 = ShiftLeft r4, 0x0\n"
         "  %2 = BitwiseOr 0x0, %1\n"
         "  %3 = BitwiseNot %0\n"
         "  %4 = BitwiseNot %2\n"
         "  %5 = Add %3, 0x1\n"
         "  %6 = CompareLessU32 %5, %3\n"
         "  %7 = Negate %6\n"
         "  %8 = Add %4, %7\n"
         "  %9 = Add %8, cb3[3]\n"
         "  r1 = Copy %9\n"},
    });
}

// XMAD multiplies two 16-bit halves, optionally shifts the product left by 16, adds C in the form
// its mode asks for, and may merge B into the result. Signed halves are widened to 32 bits first,
// so 0x8000 in the low half becomes 0xFFFF8000.
TEST(IntegerArithmetic, Xmad) {
    ExpectCases({
        {"R low halves unsigned, full C", W("0101101100xxxx"),
         "  %0 = BitwiseAnd r2, 0xFFFF\n"
         "  %1 = BitwiseAnd r3, 0xFFFF\n"
         "  %2 = Multiply %0, %1\n"
         "  %3 = Add %2, r4\n"
         "  r1 = Copy %3\n"},
        {"R high signed halves, product shifted, low C, merge with B as read",
         W("0101101100xxxx").Bit(53).Bit(35).Bit(48).Bit(49).Bit(36).Bit(37).Set(50, 3, 1),
         "  %0 = ShiftRightS32 r2, 0x10\n"
         "  %1 = ShiftRightS32 r3, 0x10\n"
         "  %2 = Multiply %0, %1\n"
         "  %3 = ShiftLeft %2, 0x10\n"
         "  %4 = BitwiseAnd r4, 0xFFFF\n"
         "  %5 = Add %3, %4\n"
         "  %6 = BitwiseAnd %5, 0xFFFF\n"
         "  %7 = ShiftLeft r3, 0x10\n"
         "  %8 = BitwiseOr %6, %7\n"
         "  r1 = Copy %8\n"},
        {"R signed low A, high C, carry in", W("0101101100xxxx").Bit(48).Set(50, 3, 2).Bit(38),
         "  %0 = BitfieldExtractS32 r2, 0x0, 0x10\n"
         "  %1 = BitwiseAnd r3, 0xFFFF\n"
         "  %2 = Multiply %0, %1\n"
         "  %3 = ShiftRightU32 r4, 0x10\n"
         "  %4 = Add %2, %3\n"
         "  %5 = BitwiseAnd fc, 0x1\n"
         "  %6 = Add %4, %5\n"
         "  r1 = Copy %6\n"},
        {"R Csfu takes 0x10000 off C per negative half", W("0101101100xxxx").Bit(48).Bit(49).Set(50, 3, 3),
         "  %0 = BitfieldExtractS32 r2, 0x0, 0x10\n"
         "  %1 = BitfieldExtractS32 r3, 0x0, 0x10\n"
         "  %2 = Multiply %0, %1\n"
         "  %3 = ShiftRightU32 %0, 0x1F\n"
         "  %4 = ShiftLeft %3, 0x10\n"
         "  %5 = ShiftRightU32 %1, 0x1F\n"
         "  %6 = ShiftLeft %5, 0x10\n"
         "  %7 = Add %4, %6\n"
         "  %8 = Subtract r4, %7\n"
         "  %9 = Add %2, %8\n"
         "  r1 = Copy %9\n"},
        {"I Cbcc adds B << 16; the immediate is 16 bits, never its high half",
         W("0011011x00xxxx").Set(20, 16, 0xBEEF).Bit(53).Set(50, 3, 4).Bit(47),
         "  %0 = ShiftRightU32 r2, 0x10\n"
         "  %1 = BitwiseAnd 0xBEEF, 0xFFFF\n"
         "  %2 = Multiply %0, %1\n"
         "  %3 = ShiftLeft 0xBEEF, 0x10\n"
         "  %4 = Add r4, %3\n"
         "  %5 = Add %2, %4\n"
         "  %6 = CompareLessU32 %5, %2\n"
         "  fc = Copy %6\n"
         "  %7 = BitwiseExclusiveOr %5, %2\n"
         "  %8 = BitwiseExclusiveOr %2, %4\n"
         "  %9 = BitwiseNot %8\n"
         "  %10 = BitwiseAnd %7, %9\n"
         "  %11 = CompareLess %10, 0x0\n"
         "  fv = Copy %11\n"
         "  %12 = CompareEqual %5, 0x0\n"
         "  fz = Copy %12\n"
         "  %13 = CompareLess %5, 0x0\n"
         "  fn = Copy %13\n"
         "  r1 = Copy %5\n"},
        {"C high B, merge and shift from their own bits", W("0100111xxxxxxx").Cbuf(2, 7).Bit(52).Bit(55).Bit(56),
         "  %0 = BitwiseAnd r2, 0xFFFF\n"
         "  %1 = ShiftRightU32 cb2[7], 0x10\n"
         "  %2 = Multiply %0, %1\n"
         "  %3 = ShiftLeft %2, 0x10\n"
         "  %4 = Add %3, r4\n"
         "  %5 = BitwiseAnd %4, 0xFFFF\n"
         "  %6 = ShiftLeft cb2[7], 0x10\n"
         "  %7 = BitwiseOr %5, %6\n"
         "  r1 = Copy %7\n"},
        {"RC: B is SrcC, C the constant buffer, high C", W("010100010xxxxx").Cbuf(1, 1).Set(50, 2, 2),
         "  %0 = BitwiseAnd r2, 0xFFFF\n"
         "  %1 = BitwiseAnd r4, 0xFFFF\n"
         "  %2 = Multiply %0, %1\n"
         "  %3 = ShiftRightU32 cb1[1], 0x10\n"
         "  %4 = Add %2, %3\n"
         "  r1 = Copy %4\n"},
    });
}

TEST(IntegerArithmetic, XmadInvalidModeLogsAndKeepsOnlyTheProduct) {
    EmitFixture fixture;
    fixture.MakeContext();
    // Mode 6 is rejected after the product has been emitted. There is no Add and no Copy, so r1
    // keeps its earlier value and %2 has no reader.
    EXPECT_EQ(fixture.Emit(W("0101101100xxxx").Set(50, 3, 6)), "  %0 = BitwiseAnd r2, 0xFFFF\n"
                                                               "  %1 = BitwiseAnd r3, 0xFFFF\n"
                                                               "  %2 = Multiply %0, %1\n");
    EXPECT_EQ(fixture.Accessor.LogLines, std::vector<std::string>{"Invalid XMAD mode \"6\"."});
}

// Both the minimum and the maximum are computed, and the predicate picks one: true gives the
// minimum, false the maximum.
TEST(IntegerArithmetic, Imnmx) {
    // In the second case 0xFFFFE extends to -2 and inverted PT is false, so r2 = 5 gives the
    // maximum, 5. Bit 48 selects the signed operations; without it -2 would count as 0xFFFFFFFE
    // and win. With CC just fz and fn are written, from the selected value, and fc and fv keep
    // their contents.
    ExpectCases({
        {"R unsigned with P3", W2("0101110000100x").Set(39, 3, 3),
         "  %0 = MinimumU32 r2, r3\n"
         "  %1 = MaximumU32 r2, r3\n"
         "  %2 = ConditionalSelect p3, %0, %1\n"
         "  r1 = Copy %2\n"},
        {"I signed, inverted PT reads first, CC",
         W2("0011100x00100x").Imm20(0xFFFFE).Set(39, 3, 7).Bit(42).Bit(48).Bit(47),
         "  %0 = BitwiseNot 0xFFFFFFFF\n"
         "  %1 = Minimum r2, 0xFFFFFFFE\n"
         "  %2 = Maximum r2, 0xFFFFFFFE\n"
         "  %3 = ConditionalSelect %0, %1, %2\n"
         "  r1 = Copy %3\n"
         "  %4 = CompareEqual %3, 0x0\n"
         "  fz = Copy %4\n"
         "  %5 = CompareLess %3, 0x0\n"
         "  fn = Copy %5\n"},
        {"C with PT picks through the constant true", W2("0100110000100x").Cbuf(0, 3).Set(39, 3, 7),
         "  %0 = MinimumU32 r2, cb0[3]\n"
         "  %1 = MaximumU32 r2, cb0[3]\n"
         "  %2 = ConditionalSelect 0xFFFFFFFF, %0, %1\n"
         "  r1 = Copy %2\n"},
    });
}

}  // namespace
}  // namespace EmitTest
