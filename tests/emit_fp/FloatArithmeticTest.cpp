// FADD, FFMA, FMUL, DADD, DFMA, DMUL, FMNMX, DMNMX, RRO and MUFU: one case per operand form and
// per modifier, as (instruction word, expected IR), and a few runs through the evaluator.

#include <bit>

#include "support/EmitFixture.h"

namespace EmitTest {
namespace {

// r1 := op(r2, r3); forms with a C register also name r4.
MaxwellWord W(const char* pattern) { return MaxwellWord(pattern).Dest(1).SrcA(2).SrcB(3); }
MaxwellWord W3(const char* pattern) { return W(pattern).SrcC(4); }

// The fourteen characters stand for bits 63 down to 50, and x leaves a bit to the operands or
// modifiers. The last one is open here because bit 50 is the saturate flag of FADD.
constexpr const char* FaddR = "0101110001011x";
constexpr const char* FaddI = "0011100x01011x";
constexpr const char* FaddC = "0100110001011x";
// Only bits 63 to 58 are fixed. The 32-bit immediate pushes the modifiers up into bits 52 to 57,
// so they must stay open here.
constexpr const char* Fadd32i = "000010xxxxxxxx";
// Nine bits are fixed, so bit 55 still belongs to the opcode in this form, while FFMA32I uses the
// same bit for saturation.
constexpr const char* FfmaR = "010110011xxxxx";
constexpr const char* FfmaI = "0011001x1xxxxx";
constexpr const char* FfmaC = "010010011xxxxx";
// The RC form has its own opcode because the register and the constant buffer trade places as B
// and C.
constexpr const char* FfmaRc = "010100011xxxxx";
constexpr const char* Ffma32i = "000011xxxxxxxx";
constexpr const char* FmulR = "0101110001101x";
constexpr const char* FmulI = "0011100x01101x";
constexpr const char* FmulC = "0100110001101x";
// Bits 63 to 56 are fixed, which leaves no room for negate flags at 56 and 57 as in FADD32I and
// FFMA32I. Saturation at bit 55 is still open.
constexpr const char* Fmul32i = "00011110xxxxxx";
constexpr const char* DaddR = "0101110001110x";
constexpr const char* DaddI = "0011100x01110x";
constexpr const char* DaddC = "0100110001110x";
// Twelve bits are fixed. The negate flags at 48 and 49 lie below the pattern and so cannot disturb
// the decoding.
constexpr const char* DfmaR = "010110110111xx";
constexpr const char* DfmaI = "0011011x0111xx";
constexpr const char* DfmaC = "010010110111xx";
constexpr const char* DfmaRc = "010100110111xx";
// Bit 50 is open as in FMUL, yet the DMUL R case sets it and expects no Clamp.
constexpr const char* DmulR = "0101110010000x";
constexpr const char* DmulI = "0011100x10000x";
constexpr const char* DmulC = "0100110010000x";
constexpr const char* FmnmxR = "0101110001100x";
constexpr const char* FmnmxI = "0011100x01100x";
constexpr const char* FmnmxC = "0100110001100x";
constexpr const char* DmnmxR = "0101110001010x";
constexpr const char* RroR = "0101110010010x";
constexpr const char* RroI = "0011100x10010x";
constexpr const char* RroC = "0100110010010x";
// The operation number sits in bits 20 to 23, outside the pattern, so this one opcode serves every
// MUFU case, including the number that has no member.
constexpr const char* Mufu = "0101000010000x";

// The expected text is compared with its value numbers, so the order of emission is part of the
// contract. Source A gets Absolute and then Negate before B is touched. The other order would give
// |-x| instead of -|x|: for 2.0 that is 2.0 and not -2.0.
TEST(FloatArithmetic, Fadd) {
    // Imm20 supplies the top twenty bits of the float, so 0xBF800 becomes 0xBF800000, which is
    // -1.0. In that case r2 = 0.5 gives -0.5, which clamps to 0: fz is set and fn is clear. Flags
    // taken from the unclamped sum would say the opposite.
    ExpectCases({
        {"R", W(FaddR),
         "  %0 = Add|FP32 r2, r3\n"
         "  r1 = Copy %0\n"},
        {"R: abs before negate, A before B", W(FaddR).Bit(46).Bit(48).Bit(49).Bit(45),
         "  %0 = Absolute|FP32 r2\n"
         "  %1 = Negate|FP32 %0\n"
         "  %2 = Absolute|FP32 r3\n"
         "  %3 = Negate|FP32 %2\n"
         "  %4 = Add|FP32 %1, %3\n"
         "  r1 = Copy %4\n"},
        {"I: flags from the saturated value", W(FaddI).Imm20(0xBF800).Bit(50).Bit(47),
         "  %0 = Add|FP32 r2, 0xBF800000\n"
         "  %1 = Clamp|FP32 %0, 0x0, 0x3F800000\n"
         "  r1 = Copy %1\n"
         "  %2 = CompareEqual|FP32 %1, 0x0\n"
         "  fz = Copy %2\n"
         "  %3 = CompareLess|FP32 %1, 0x0\n"
         "  fn = Copy %3\n"},
        {"C", W(FaddC).Cbuf(3, 5).Bit(45),
         "  %0 = Negate|FP32 cb3[5]\n"
         "  %1 = Add|FP32 r2, %0\n"
         "  r1 = Copy %1\n"},
        {"32i: modifiers at 54/56/57, bit 55 is no saturation",
         MaxwellWord(Fadd32i).Dest(1).SrcA(2).Imm32(0x40000000).Bit(54).Bit(56).Bit(57).Bit(55),
         "  %0 = Absolute|FP32 r2\n"
         "  %1 = Negate|FP32 %0\n"
         "  %2 = Absolute|FP32 0x40000000\n"
         "  %3 = Add|FP32 %1, %2\n"
         "  r1 = Copy %3\n"},
        {"32i: NegB 53, WriteCC 52", MaxwellWord(Fadd32i).Dest(1).SrcA(2).Imm32(0x3F800000).Bit(53).Bit(52),
         "  %0 = Negate|FP32 0x3F800000\n"
         "  %1 = Add|FP32 r2, %0\n"
         "  r1 = Copy %1\n"
         "  %2 = CompareEqual|FP32 %1, 0x0\n"
         "  fz = Copy %2\n"
         "  %3 = CompareLess|FP32 %1, 0x0\n"
         "  fn = Copy %3\n"},
    });
}

// The product is negated through B alone, since a x -b = -(a x b). The negated value goes into a
// new temporary, which matters when Ra and Rb are the same register: r2 = 3 gives 3 x -3 = -9,
// whereas negating the register for both factors would give 9 again.
TEST(FloatArithmetic, Ffma) {
    // FFMA32I has no field for an addend, so it reads Rd before the final Copy overwrites it. With
    // r2 = 4, r1 = 1 and the immediate 0.5, the negated case computes -(4 x 0.5) - 1 = -3, clamps
    // it to 0 and sets fz. Register 255 reads as zero and takes no Copy, but the operation itself
    // is still emitted.
    ExpectCases({
        {"R: NegA negates B even when Ra = Rb; NegC", W3(FfmaR).SrcB(2).Bit(48).Bit(49),
         "  %0 = Negate|FP32 r2\n"
         "  %1 = Negate|FP32 r4\n"
         "  %2 = FusedMultiplyAdd|FP32 r2, %0, %1\n"
         "  r1 = Copy %2\n"},
        {"I with saturate", W3(FfmaI).Imm20(0x40000).Bit(50),
         "  %0 = FusedMultiplyAdd|FP32 r2, 0x40000000, r4\n"
         "  %1 = Clamp|FP32 %0, 0x0, 0x3F800000\n"
         "  r1 = Copy %1\n"},
        {"C", W3(FfmaC).Cbuf(1, 2),
         "  %0 = FusedMultiplyAdd|FP32 r2, cb1[2], r4\n"
         "  r1 = Copy %0\n"},
        {"RC: B is Rc, C the constant buffer", W3(FfmaRc).Cbuf(1, 2),
         "  %0 = FusedMultiplyAdd|FP32 r2, r4, cb1[2]\n"
         "  r1 = Copy %0\n"},
        {"32i adds the old Rd; NegA 56, NegC 57, Sat 55, CC 52",
         MaxwellWord(Ffma32i).Dest(1).SrcA(2).Imm32(0x3F000000).Bit(56).Bit(57).Bit(55).Bit(52),
         "  %0 = Negate|FP32 0x3F000000\n"
         "  %1 = Negate|FP32 r1\n"
         "  %2 = FusedMultiplyAdd|FP32 r2, %0, %1\n"
         "  %3 = Clamp|FP32 %2, 0x0, 0x3F800000\n"
         "  r1 = Copy %3\n"
         "  %4 = CompareEqual|FP32 %3, 0x0\n"
         "  fz = Copy %4\n"
         "  %5 = CompareLess|FP32 %3, 0x0\n"
         "  fn = Copy %5\n"},
        {"32i into RZ: addend 0, result dropped", MaxwellWord(Ffma32i).Dest(255).SrcA(2).Imm32(0x3F000000),
         "  %0 = FusedMultiplyAdd|FP32 r2, 0x3F000000, 0x0\n"},
    });
}

// The scale is a second Multiply on the finished product, and saturation follows it. A product of
// 0.5 under M8 becomes 4 and clamps to 1; clamping first would let the 4 through. The flags then
// compare the clamped value.
TEST(FloatArithmetic, Fmul) {
    // The scale code sits in bits 41 to 43. In these cases code 1 multiplies by 0x3F000000 (0.5),
    // code 4 by 0x41000000 (8.0) and code 6 by 0x40000000 (2.0).
    ExpectCases({
        {"R: D2 scales the product; NegA negates B", W(FmulR).Set(41, 3, 1).Bit(48),
         "  %0 = Negate|FP32 r3\n"
         "  %1 = Multiply|FP32 r2, %0\n"
         "  %2 = Multiply|FP32 %1, 0x3F000000\n"
         "  r1 = Copy %2\n"},
        {"I: M8, then saturate, flags", W(FmulI).Imm20(0x40400).Set(41, 3, 4).Bit(50).Bit(47),
         "  %0 = Multiply|FP32 r2, 0x40400000\n"
         "  %1 = Multiply|FP32 %0, 0x41000000\n"
         "  %2 = Clamp|FP32 %1, 0x0, 0x3F800000\n"
         "  r1 = Copy %2\n"
         "  %3 = CompareEqual|FP32 %2, 0x0\n"
         "  fz = Copy %3\n"
         "  %4 = CompareLess|FP32 %2, 0x0\n"
         "  fn = Copy %4\n"},
        {"C: M2", W(FmulC).Cbuf(0, 7).Set(41, 3, 6),
         "  %0 = Multiply|FP32 r2, cb0[7]\n"
         "  %1 = Multiply|FP32 %0, 0x40000000\n"
         "  r1 = Copy %1\n"},
        {"32i: Sat 55, CC 52, never scaled", MaxwellWord(Fmul32i).Dest(1).SrcA(2).Imm32(0x3E800000).Bit(55),
         "  %0 = Multiply|FP32 r2, 0x3E800000\n"
         "  %1 = Clamp|FP32 %0, 0x0, 0x3F800000\n"
         "  r1 = Copy %1\n"},
    });

    // Scale 7 has no member: warned, and the multiplication by 1.0 is still emitted.
    EmitFixture fixture;
    // The factor 0x3F800000 is 1.0, so an unknown code leaves the plain product in r1 and
    // translation goes on instead of failing.
    EXPECT_EQ(fixture.EmitFresh(W(FmulR).Set(41, 3, 7)), "  %0 = Multiply|FP32 r2, r3\n"
                                                         "  %1 = Multiply|FP32 %0, 0x3F800000\n"
                                                         "  r1 = Copy %1\n");
    // The log is filled while the word is emitted, so this check must come after EmitFresh.
    // Comparing the whole vector also proves that the warning appears once and that nothing else
    // was logged.
    EXPECT_EQ(fixture.Accessor.LogLines, std::vector<std::string>{"Invalid FP multiply scale \"7\"."});
}

// A double lives in two registers, the low word first. The second register behaves like n | 1: r6
// pairs with r7, but the odd r9 pairs with itself. The comparisons for the flags need operands of
// one width, so the 32-bit zero is converted to FP64 first, and they test the packed result rather
// than its halves.
TEST(FloatArithmetic, DoublePrecision) {
    // An immediate fills only the high word: 0x3FF00 becomes 0x3FF00000 over a zero low word,
    // which is the double 1.0. A result into r254 has its high half in register 255, so that half
    // is unpacked but not copied. DMUL sets the scale field and bit 50 on purpose: FMUL would emit
    // a further Multiply and a Clamp for them, and DMUL must not.
    ExpectCases({
        {"DADD R: pairs, abs/neg of each, flags with a widened zero",
         MaxwellWord(DaddR).Dest(4).SrcA(6).SrcB(9).Bit(46).Bit(48).Bit(49).Bit(45).Bit(47),
         "  %0 = PackDouble2x32 r6, r7\n"
         "  %1 = PackDouble2x32 r9, r9\n"
         "  %2 = Absolute|FP64 %0\n"
         "  %3 = Negate|FP64 %2\n"
         "  %4 = Absolute|FP64 %1\n"
         "  %5 = Negate|FP64 %4\n"
         "  %6 = Add|FP64 %3, %5\n"
         "  %7 = UnpackDouble2x32 %6\n"
         "  r4 = Copy %7\n"
         "  %8 = UnpackDouble2x32 idx=1 %6\n"
         "  r5 = Copy %8\n"
         "  %9 = ConvertFP32ToFP64 0x0\n"
         "  %10 = CompareEqual|FP64 %6, %9\n"
         "  fz = Copy %10\n"
         "  %11 = CompareLess|FP64 %6, %9\n"
         "  fn = Copy %11\n"},
        {"DADD I: the immediate is the high word; Rd 254 drops the high word",
         MaxwellWord(DaddI).Dest(254).SrcA(2).Imm20(0x3FF00),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = PackDouble2x32 0x0, 0x3FF00000\n"
         "  %2 = Add|FP64 %0, %1\n"
         "  %3 = UnpackDouble2x32 %2\n"
         "  r254 = Copy %3\n"
         "  %4 = UnpackDouble2x32 idx=1 %2\n"},
        {"DADD C: words offset and offset + 1", MaxwellWord(DaddC).Dest(4).SrcA(2).Cbuf(2, 8),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = PackDouble2x32 cb2[8], cb2[9]\n"
         "  %2 = Add|FP64 %0, %1\n"
         "  %3 = UnpackDouble2x32 %2\n"
         "  r4 = Copy %3\n"
         "  %4 = UnpackDouble2x32 idx=1 %2\n"
         "  r5 = Copy %4\n"},
        {"DFMA R: NegA negates B, NegC", MaxwellWord(DfmaR).Dest(0).SrcA(2).SrcB(4).SrcC(6).Bit(48).Bit(49),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = PackDouble2x32 r4, r5\n"
         "  %2 = PackDouble2x32 r6, r7\n"
         "  %3 = Negate|FP64 %1\n"
         "  %4 = Negate|FP64 %2\n"
         "  %5 = FusedMultiplyAdd|FP64 %0, %3, %4\n"
         "  %6 = UnpackDouble2x32 %5\n"
         "  r0 = Copy %6\n"
         "  %7 = UnpackDouble2x32 idx=1 %5\n"
         "  r1 = Copy %7\n"},
        {"DFMA I", MaxwellWord(DfmaI).Dest(0).SrcA(2).SrcC(6).Imm20(0x40000),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = PackDouble2x32 0x0, 0x40000000\n"
         "  %2 = PackDouble2x32 r6, r7\n"
         "  %3 = FusedMultiplyAdd|FP64 %0, %1, %2\n"
         "  %4 = UnpackDouble2x32 %3\n"
         "  r0 = Copy %4\n"
         "  %5 = UnpackDouble2x32 idx=1 %3\n"
         "  r1 = Copy %5\n"},
        {"DFMA C", MaxwellWord(DfmaC).Dest(0).SrcA(2).SrcC(6).Cbuf(1, 4),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = PackDouble2x32 cb1[4], cb1[5]\n"
         "  %2 = PackDouble2x32 r6, r7\n"
         "  %3 = FusedMultiplyAdd|FP64 %0, %1, %2\n"
         "  %4 = UnpackDouble2x32 %3\n"
         "  r0 = Copy %4\n"
         "  %5 = UnpackDouble2x32 idx=1 %3\n"
         "  r1 = Copy %5\n"},
        {"DFMA RC: B is pair Rc, C the constant-buffer pair", MaxwellWord(DfmaRc).Dest(0).SrcA(2).SrcC(6).Cbuf(1, 4),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = PackDouble2x32 r6, r7\n"
         "  %2 = PackDouble2x32 cb1[4], cb1[5]\n"
         "  %3 = FusedMultiplyAdd|FP64 %0, %1, %2\n"
         "  %4 = UnpackDouble2x32 %3\n"
         "  r0 = Copy %4\n"
         "  %5 = UnpackDouble2x32 idx=1 %3\n"
         "  r1 = Copy %5\n"},
        {"DMUL R: NegA negates B, scale bits and bit 50 not read",
         MaxwellWord(DmulR).Dest(0).SrcA(2).SrcB(4).Bit(48).Set(41, 3, 1).Bit(50),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = PackDouble2x32 r4, r5\n"
         "  %2 = Negate|FP64 %1\n"
         "  %3 = Multiply|FP64 %0, %2\n"
         "  %4 = UnpackDouble2x32 %3\n"
         "  r0 = Copy %4\n"
         "  %5 = UnpackDouble2x32 idx=1 %3\n"
         "  r1 = Copy %5\n"},
        {"DMUL I", MaxwellWord(DmulI).Dest(0).SrcA(2).Imm20(0xC0000),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = PackDouble2x32 0x0, 0xC0000000\n"
         "  %2 = Multiply|FP64 %0, %1\n"
         "  %3 = UnpackDouble2x32 %2\n"
         "  r0 = Copy %3\n"
         "  %4 = UnpackDouble2x32 idx=1 %2\n"
         "  r1 = Copy %4\n"},
        {"DMUL C with flags", MaxwellWord(DmulC).Dest(0).SrcA(2).Cbuf(0, 0).Bit(47),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = PackDouble2x32 cb0[0], cb0[1]\n"
         "  %2 = Multiply|FP64 %0, %1\n"
         "  %3 = UnpackDouble2x32 %2\n"
         "  r0 = Copy %3\n"
         "  %4 = UnpackDouble2x32 idx=1 %2\n"
         "  r1 = Copy %4\n"
         "  %5 = ConvertFP32ToFP64 0x0\n"
         "  %6 = CompareEqual|FP64 %2, %5\n"
         "  fz = Copy %6\n"
         "  %7 = CompareLess|FP64 %2, %5\n"
         "  fn = Copy %7\n"},
    });
}

// Minimum and Maximum are both emitted, and the predicate then chooses: true takes the minimum,
// false the maximum. Bits 39 to 41 number the predicate, where 7 is the constant true, and bit 42
// inverts it. The inversion comes before the source modifiers, which the value numbers would
// reveal if it moved.
TEST(FloatArithmetic, MinimumMaximum) {
    // Nothing is folded when the predicate is constant. In the inverted case BitwiseNot turns
    // 0xFFFFFFFF into 0, so the select takes the maximum: r2 = 0.5 against 0x3F800000 gives 1.0.
    // DMNMX selects on the packed doubles and unpacks once afterwards, so both halves of the
    // result come from the same source.
    ExpectCases({
        {"FMNMX R: predicate first, then modifiers", W(FmnmxR).Set(39, 3, 2).Bit(46).Bit(48).Bit(49).Bit(45),
         "  %0 = Absolute|FP32 r2\n"
         "  %1 = Negate|FP32 %0\n"
         "  %2 = Absolute|FP32 r3\n"
         "  %3 = Negate|FP32 %2\n"
         "  %4 = Minimum|FP32 %1, %3\n"
         "  %5 = Maximum|FP32 %1, %3\n"
         "  %6 = ConditionalSelect p2, %4, %5\n"
         "  r1 = Copy %6\n"},
        {"FMNMX I: inverted PT, flags", W(FmnmxI).Imm20(0x3F800).Set(39, 3, 7).Bit(42).Bit(47),
         "  %0 = BitwiseNot 0xFFFFFFFF\n"
         "  %1 = Minimum|FP32 r2, 0x3F800000\n"
         "  %2 = Maximum|FP32 r2, 0x3F800000\n"
         "  %3 = ConditionalSelect %0, %1, %2\n"
         "  r1 = Copy %3\n"
         "  %4 = CompareEqual|FP32 %3, 0x0\n"
         "  fz = Copy %4\n"
         "  %5 = CompareLess|FP32 %3, 0x0\n"
         "  fn = Copy %5\n"},
        {"FMNMX C", W(FmnmxC).Cbuf(1, 1).Set(39, 3, 7),
         "  %0 = Minimum|FP32 r2, cb1[1]\n"
         "  %1 = Maximum|FP32 r2, cb1[1]\n"
         "  %2 = ConditionalSelect 0xFFFFFFFF, %0, %1\n"
         "  r1 = Copy %2\n"},
        {"DMNMX R: pairs in, pair out", MaxwellWord(DmnmxR).Dest(8).SrcA(2).SrcB(4).Set(39, 3, 1),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = PackDouble2x32 r4, r5\n"
         "  %2 = Minimum|FP64 %0, %1\n"
         "  %3 = Maximum|FP64 %0, %1\n"
         "  %4 = ConditionalSelect p1, %2, %3\n"
         "  %5 = UnpackDouble2x32 %4\n"
         "  r8 = Copy %5\n"
         "  %6 = UnpackDouble2x32 idx=1 %4\n"
         "  r9 = Copy %6\n"},
    });
}

// RRO only passes on its source, which is operand B with negate at bit 45 and absolute at bit 49,
// so a MUFU that follows it receives the unreduced value. MUFU works on operand A instead, with
// absolute at 46 and negate at 48.
TEST(FloatArithmetic, RroAndMufu) {
    // The 64h operations take r2 as the high word of a double whose low word is zero, and return
    // only the high word of the result. For Rcp64h, r2 = 0x40000000 is 2.0, the quotient is 0.5,
    // and r1 becomes 0x3FE00000. The numbers 0 to 8 each have a case here.
    ExpectCases({
        {"RRO R: negated source copied, no reduction", W(RroR).Bit(45),
         "  %0 = Negate|FP32 r3\n"
         "  r1 = Copy %0\n"},
        {"RRO I: absolute", W(RroI).Imm20(0xC0000).Bit(49),
         "  %0 = Absolute|FP32 0xC0000000\n"
         "  r1 = Copy %0\n"},
        {"RRO C", W(RroC).Cbuf(2, 3), "  r1 = Copy cb2[3]\n"},
        {"MUFU Cos, abs and neg of A", W(Mufu).Set(20, 4, 0).Bit(46).Bit(48),
         "  %0 = Absolute|FP32 r2\n"
         "  %1 = Negate|FP32 %0\n"
         "  %2 = Cosine|FP32 %1\n"
         "  r1 = Copy %2\n"},
        {"MUFU Sin", W(Mufu).Set(20, 4, 1),
         "  %0 = Sine|FP32 r2\n"
         "  r1 = Copy %0\n"},
        {"MUFU Ex2 saturated", W(Mufu).Set(20, 4, 2).Bit(50),
         "  %0 = ExponentB2|FP32 r2\n"
         "  %1 = Clamp|FP32 %0, 0x0, 0x3F800000\n"
         "  r1 = Copy %1\n"},
        {"MUFU Lg2", W(Mufu).Set(20, 4, 3),
         "  %0 = LogarithmB2|FP32 r2\n"
         "  r1 = Copy %0\n"},
        {"MUFU Rcp", W(Mufu).Set(20, 4, 4),
         "  %0 = Divide|FP32 0x3F800000, r2\n"
         "  r1 = Copy %0\n"},
        {"MUFU Rsq", W(Mufu).Set(20, 4, 5),
         "  %0 = ReciprocalSquareRoot|FP32 r2\n"
         "  r1 = Copy %0\n"},
        {"MUFU Rcp64h", W(Mufu).Set(20, 4, 6),
         "  %0 = PackDouble2x32 0x0, r2\n"
         "  %1 = PackDouble2x32 0x0, 0x3FF00000\n"
         "  %2 = Divide|FP64 %1, %0\n"
         "  %3 = UnpackDouble2x32 idx=1 %2\n"
         "  r1 = Copy %3\n"},
        {"MUFU Rsq64h", W(Mufu).Set(20, 4, 7),
         "  %0 = PackDouble2x32 0x0, r2\n"
         "  %1 = ReciprocalSquareRoot|FP64 %0\n"
         "  %2 = UnpackDouble2x32 idx=1 %1\n"
         "  r1 = Copy %2\n"},
        {"MUFU Sqrt", W(Mufu).Set(20, 4, 8),
         "  %0 = SquareRoot|FP32 r2\n"
         "  r1 = Copy %0\n"},
    });

    // Operations without a member copy the modified source and warn.
    EmitFixture fixture;
    // The negate flag is set to show that the source modifiers are applied even though no
    // operation follows them.
    EXPECT_EQ(fixture.EmitFresh(W(Mufu).Set(20, 4, 12).Bit(48)), "  %0 = Negate|FP32 r2\n"
                                                                 "  r1 = Copy %0\n");
    // The number is logged in decimal as it stands in the field, which leads a reader back to bits
    // 20 to 23 of the word.
    EXPECT_EQ(fixture.Accessor.LogLines, std::vector<std::string>{"Invalid MUFU operation \"12\"."});
}

// Registers hold raw words, so results are reinterpreted before they are compared with float
// literals. A float comparison treats 0.0 and -0.0 as equal, so it suits only checks where the
// sign of zero does not matter.
float AsFloat(std::uint32_t bits) { return std::bit_cast<float>(bits); }
// The bit pattern must be kept: 3.0f has to enter a register as 0x40400000, while a numeric
// conversion would store the integer 3.
std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// The listings above fix which operations are emitted; these runs check that the operations
// together yield the right numbers. r2 stays 3 and r3 stays 4 throughout, so each expected value
// can be worked out by hand.
TEST(FloatArithmetic, RunsGiveTheArithmeticResults) {
    // FMUL D2 halves the product, M8 multiplies it by 8.
    RegisterState regs{{Gpr(2), Bits(3.0f)}, {Gpr(3), Bits(4.0f)}};
    // The product is 12, and scale code 1 halves it to 6.
    EXPECT_EQ(AsFloat(RunWords({W(FmulR).Set(41, 3, 1)}, regs)[Gpr(1)]), 6.0f);
    // Scale code 4 turns the same 12 into 96. The codes do not rise with the factor, as 4 is M8
    // and 6 is M2.
    EXPECT_EQ(AsFloat(RunWords({W(FmulR).Set(41, 3, 4)}, regs)[Gpr(1)]), 96.0f);
    // FMNMX with PT picks the minimum, with !PT the maximum; FADD.SAT clamps to 1.
    EXPECT_EQ(AsFloat(RunWords({W(FmnmxR).Set(39, 3, 7)}, regs)[Gpr(1)]), 3.0f);
    // Bit 42 turns the constant true predicate into 0, so the select falls to the maximum of 3 and
    // 4.
    EXPECT_EQ(AsFloat(RunWords({W(FmnmxR).Set(39, 3, 7).Bit(42)}, regs)[Gpr(1)]), 4.0f);
    // The sum 7 lies above the range of 0 to 1, so it comes out as the upper bound.
    EXPECT_EQ(AsFloat(RunWords({W(FaddR).Bit(50)}, regs)[Gpr(1)]), 1.0f);
    // FFMA with NegA: -(3 * 4) + 5.
    regs[Gpr(4)] = Bits(5.0f);
    // Only the product changes sign. Negating the addend as well would give -17 instead of -7.
    EXPECT_EQ(AsFloat(RunWords({W3(FfmaR).Bit(48)}, regs)[Gpr(1)]), -7.0f);
}

// FMUL R with each scale code where scaling A before the product would go wrong: the M codes
// on an A near the float maximum (A x s overflows, (A x B) x s does not) and the D codes on an
// A near the smallest normal (A x s is subnormal and loses its low bits).
TEST(FloatArithmetic, FmulScalesTheProductAtTheEndsOfTheRange) {
    // A and Expected are words because the cases depend on single low bits, while B is a float
    // because its values are short fractions and powers of two that a literal states exactly.
    struct ScaleCase {
        const char* Name;
        // Codes 1, 2 and 3 divide by 2, 4 and 8, while 4, 5 and 6 multiply by 8, 4 and 2.
        unsigned Scale;
        std::uint32_t A;
        float B;
        // This is the exact word of the result, including its sign and last bit.
        std::uint32_t Expected;
    };
    // In the first case the product is 0x7E7FFFFF and doubling it gives 0x7EFFFFFF; doubling A
    // first would reach infinity and stay there. The case that overflows shows that infinity is
    // still right when the scaled product is really too large. In the first D2 case the product is
    // 0x0A800001 and its half 0x0A000001; halving A first would round it to 0x00400000 and end at
    // 0x0A000000, one ulp off.
    const ScaleCase cases[] = {
        {"M2 of the maximum by 0.25", 6, 0x7F7FFFFFu, 0.25f, 0x7EFFFFFFu},
        {"M4 near the maximum by -0.1875", 5, 0x7F7FC99Eu, -0.1875f, 0xFF3FD736u},
        {"M8 of the maximum by 0.125", 4, 0x7F7FFFFFu, 0.125f, 0x7F7FFFFFu},
        {"M2 of the maximum by 1 overflows", 6, 0x7F7FFFFFu, 1.0f, 0x7F800000u},
        {"D2 of the smallest normal plus one ulp by 2^20", 1, 0x00800001u, 1048576.0f, 0x0A000001u},
        {"D2 of its negation", 1, 0x80800001u, 1048576.0f, 0x8A000001u},
        {"D4 of the smallest normal plus three ulps by 2^20", 2, 0x00800003u, 1048576.0f, 0x09800003u},
        {"D8 of the smallest normal plus one ulp by 2^20", 3, 0x00800001u, 1048576.0f, 0x09000001u},
    };
    for (const ScaleCase& c : cases) {
        // The registers are built anew for each case, so no result can carry over into the next
        // one.
        const RegisterState regs{{Gpr(2), c.A}, {Gpr(3), Bits(c.B)}};
        // The raw words are compared, so a difference of one ulp fails. The name is added to the
        // message because all cases share this line.
        EXPECT_EQ(RunWords({W(FmulR).Set(41, 3, c.Scale)}, regs)[Gpr(1)], c.Expected) << c.Name;
    }
}

}  // namespace
}  // namespace EmitTest
