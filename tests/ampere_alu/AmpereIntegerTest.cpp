// IADD3, IMAD and its wide and high forms, LEA, ISETP, IMNMX and IABS: the IR of every form
// and modifier, the refusals, and carries and 64-bit results through the IR evaluator.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "AluFixture.h"

namespace {

using namespace AmpereAluTest;

// An integer ALU instruction Rd = 1, A = R2, B = R3, C = R4 with no predicate outputs and
// both carry-in pairs !PT (nothing added); `opcode` carries the form.
AmpereInst Int(std::uint32_t opcode) {
    // Predicate 7 is PT, which reads as true and drops writes, so !PT as carry-in adds 0. Set
    // replaces the whole field, and callers depend on it: LEA puts its shift in bits 75..79 and
    // its high form in bit 80, and ISETP its condition in bits 76..78, on top of the values set
    // here. A low-form LEA therefore has to clear bit 80 explicitly.
    return AmpereInst(opcode)
        .Rd(1)
        .Ra(2)
        .Rb(3)
        .Rc(4)
        .Set(81, 3, 7)
        .Set(84, 3, 7)
        .Set(87, 3, 7)
        .Bit(90)
        .Set(77, 3, 7)
        .Bit(80);
}

// A uniform-datapath one: URd = 1, A = UR2, B = UR3, C = UR4.
AmpereInst UInt(std::uint32_t opcode) {
    // Uniform register fields are 6 bits wide, so the zero register is 63 here and not 255.
    // Predicate fields sit at the same bits as in Int, but the IADD3, LEA and ISETP cases then
    // name uniform predicates (up1), while IMAD.WIDE still writes a general one (p2).
    return AmpereInst(opcode)
        .Set(16, 6, 1)
        .Set(24, 6, 2)
        .Set(32, 6, 3)
        .Set(64, 6, 4)
        .Set(81, 3, 7)
        .Set(84, 3, 7)
        .Set(87, 3, 7)
        .Bit(90)
        .Set(77, 3, 7)
        .Bit(80);
}

// LEA R1 = (R2 << shift) + R3 (high form: the high word of (R4:R2) << shift).
AmpereInst Lea(unsigned shift, bool high) { return Int(0x211).Set(75, 5, shift).Bit(80, high); }

// The carry-in pair at bits 87..90.
AmpereInst& CarryIn(AmpereInst& inst, unsigned pred, bool negated = false) {
    // Changes `inst` in place and returns it, so it works both as a statement and inside a longer
    // chain. For adds the pair counts only when bit 74 (X) is also set. ISETP and IMNMX use the
    // same bits for the predicate they combine with or select by.
    return inst.Set(87, 3, pred).Bit(90, negated);
}

// Pins the exact operation list of each form, including value numbers and the order of the writes.
// A change in the emitter that keeps the results but reorders or adds operations fails here, while
// the evaluator tests further down check the values themselves.
TEST(AmpereInteger, Dumps) {
    // Uses every carry field at once: P0 and P2 receive the two carry-outs, P1 is the first
    // carry-in and plain PT the second. PT shows up as the constant 0xFFFFFFFF in a
    // ConditionalSelect, so it adds 1.
    AmpereInst xWithCarries = Int(0x210).Bit(74).Set(81, 3, 0).Set(84, 3, 2);
    CarryIn(xWithCarries, 1).Set(77, 3, 7).Bit(80, false);
    // C is RZ but negated. Under X, that is NOT 0 = 0xFFFFFFFF with no extra 1, so the addend
    // cannot be skipped as it is for a plain RZ: the result is the product minus 1 plus P5.
    AmpereInst imadX = Int(0x224).Bit(74).Rc(255).Bit(75);
    CarryIn(imadX, 5);
    // A 64-bit multiply-add with carry-in P6 and carry-out P3. The low word can wrap at either of
    // its two adds, so both compares are ORed into the carry for the high word, and the same is
    // done there for P3.
    AmpereInst wideCarry = Int(0x225).Set(81, 3, 3);
    CarryIn(wideCarry.Bit(74), 6);
    // Wide forms work on register pairs: C = R4 reads r4 and r5, and Rd = 1 writes r1 and r2. As
    // r2 is also operand A, the copies have to follow all the arithmetic. Rd = 254 keeps only the
    // low word, because the next register is RZ. LEA.HI with shift 5 brings in A >> 27 (0x1B);
    // shift 0 is a case of its own, since A >> 32 is out of range for a 32-bit shift.
    const std::vector<DumpCase> cases = {
        {"IADD3 without carry-outs builds no carry count", Int(0x210),
         "  %0 = Add r2, r3\n"
         "  %1 = Add %0, r4\n"
         "  r1 = Copy %1\n"},
        {"IADD3 B negated adds NOT B and 1", Int(0x210).Bit(63),
         "  %0 = BitwiseNot r3\n"
         "  %1 = Add r2, %0\n"
         "  %2 = Add %1, r4\n"
         "  %3 = Add %2, 0x1\n"
         "  r1 = Copy %3\n"},
        {"IADD3 A and C negated add 2", Int(0x210).Bit(72).Bit(75),
         "  %0 = BitwiseNot r2\n"
         "  %1 = BitwiseNot r4\n"
         "  %2 = Add %0, r3\n"
         "  %3 = Add %2, %1\n"
         "  %4 = Add %3, 0x2\n"
         "  r1 = Copy %4\n"},
        {"IADD3.X: NOT without +1, carry-ins P1 and PT, two carry-outs", xWithCarries.Bit(63),
         "  %0 = BitwiseNot r3\n"
         "  %1 = ConditionalSelect p1, 0x1, 0x0\n"
         "  %2 = ConditionalSelect 0xFFFFFFFF, 0x1, 0x0\n"
         "  %3 = Add r2, %0\n"
         "  %4 = CompareLessU32 %3, r2\n"
         "  %5 = ConditionalSelect %4, 0x1, 0x0\n"
         "  %6 = Add 0x0, %5\n"
         "  %7 = Add %3, r4\n"
         "  %8 = CompareLessU32 %7, %3\n"
         "  %9 = ConditionalSelect %8, 0x1, 0x0\n"
         "  %10 = Add %6, %9\n"
         "  %11 = Add %7, %1\n"
         "  %12 = CompareLessU32 %11, %7\n"
         "  %13 = ConditionalSelect %12, 0x1, 0x0\n"
         "  %14 = Add %10, %13\n"
         "  %15 = Add %11, %2\n"
         "  %16 = CompareLessU32 %15, %11\n"
         "  %17 = ConditionalSelect %16, 0x1, 0x0\n"
         "  %18 = Add %14, %17\n"
         "  r1 = Copy %15\n"
         "  %19 = BitwiseAnd %18, 0x1\n"
         "  %20 = CompareNotEqual %19, 0x0\n"
         "  p0 = Copy %20\n"
         "  %21 = BitwiseAnd %18, 0x2\n"
         "  %22 = CompareNotEqual %21, 0x0\n"
         "  p2 = Copy %22\n"},
        {"IADD3 immediate, only the second carry-out", Int(0x810).Imm32(0x10).Set(84, 3, 3),
         "  %0 = Add r2, 0x10\n"
         "  %1 = CompareLessU32 %0, r2\n"
         "  %2 = ConditionalSelect %1, 0x1, 0x0\n"
         "  %3 = Add 0x0, %2\n"
         "  %4 = Add %0, r4\n"
         "  %5 = CompareLessU32 %4, %0\n"
         "  %6 = ConditionalSelect %5, 0x1, 0x0\n"
         "  %7 = Add %3, %6\n"
         "  r1 = Copy %4\n"
         "  %8 = BitwiseAnd %7, 0x2\n"
         "  %9 = CompareNotEqual %8, 0x0\n"
         "  p3 = Copy %9\n"},
        {"IADD3 uniform: uniform registers and predicates", UInt(0x290).Set(64, 6, 63).Set(81, 3, 1),
         "  %0 = Add ur2, ur3\n"
         "  %1 = CompareLessU32 %0, ur2\n"
         "  %2 = ConditionalSelect %1, 0x1, 0x0\n"
         "  %3 = Add 0x0, %2\n"
         "  %4 = Add %0, 0x0\n"
         "  %5 = CompareLessU32 %4, %0\n"
         "  %6 = ConditionalSelect %5, 0x1, 0x0\n"
         "  %7 = Add %3, %6\n"
         "  ur1 = Copy %4\n"
         "  %8 = BitwiseAnd %7, 0x1\n"
         "  %9 = CompareNotEqual %8, 0x0\n"
         "  up1 = Copy %9\n"},
        {"IMAD", Int(0x224),
         "  %0 = Multiply r2, r3\n"
         "  %1 = Add %0, r4\n"
         "  r1 = Copy %1\n"},
        {"IMAD with C = RZ adds nothing", Int(0x224).Rc(255),
         "  %0 = Multiply r2, r3\n"
         "  r1 = Copy %0\n"},
        {"IMAD B negated", Int(0x224).Bit(63),
         "  %0 = Negate r3\n"
         "  %1 = Multiply r2, %0\n"
         "  %2 = Add %1, r4\n"
         "  r1 = Copy %2\n"},
        {"IMAD.X with C negated adds NOT RZ and the carry-in", imadX,
         "  %0 = Multiply r2, r3\n"
         "  %1 = BitwiseNot 0x0\n"
         "  %2 = Add %0, %1\n"
         "  %3 = ConditionalSelect p5, 0x1, 0x0\n"
         "  %4 = Add %2, %3\n"
         "  r1 = Copy %4\n"},
        {"IMAD uniform from a constant", UInt(0x8a4).Imm32(7),
         "  %0 = Multiply ur2, 0x7\n"
         "  %1 = Add %0, ur4\n"
         "  ur1 = Copy %1\n"},
        {"IMAD.WIDE unsigned with C", Int(0x225),
         "  %0 = Multiply r2, r3\n"
         "  %1 = MultiplyHighU32 r2, r3\n"
         "  %2 = Add %0, r4\n"
         "  %3 = CompareLessU32 %2, %0\n"
         "  %4 = Add %1, r5\n"
         "  %5 = ConditionalSelect %3, 0x1, 0x0\n"
         "  %6 = Add %4, %5\n"
         "  %7 = CompareLessU32 %4, %1\n"
         "  %8 = CompareLessU32 %6, %4\n"
         "  %9 = BitwiseOr %7, %8\n"
         "  r1 = Copy %2\n"
         "  r2 = Copy %6\n"},
        {"IMAD.WIDE signed, C = RZ, no carry-in: the product", Int(0x225).Bit(73).Rc(255),
         "  %0 = Multiply r2, r3\n"
         "  %1 = MultiplyHighS32 r2, r3\n"
         "  r1 = Copy %0\n"
         "  r2 = Copy %1\n"},
        {"IMAD.WIDE.X with a carry-out", wideCarry,
         "  %0 = Multiply r2, r3\n"
         "  %1 = MultiplyHighU32 r2, r3\n"
         "  %2 = ConditionalSelect p6, 0x1, 0x0\n"
         "  %3 = Add %0, r4\n"
         "  %4 = CompareLessU32 %3, %0\n"
         "  %5 = Add %3, %2\n"
         "  %6 = CompareLessU32 %5, %3\n"
         "  %7 = BitwiseOr %4, %6\n"
         "  %8 = Add %1, r5\n"
         "  %9 = ConditionalSelect %7, 0x1, 0x0\n"
         "  %10 = Add %8, %9\n"
         "  %11 = CompareLessU32 %8, %1\n"
         "  %12 = CompareLessU32 %10, %8\n"
         "  %13 = BitwiseOr %11, %12\n"
         "  p3 = Copy %13\n"
         "  r1 = Copy %5\n"
         "  r2 = Copy %10\n"},
        {"IMAD.WIDE into R254 writes the low word only", Int(0x225).Rd(254).Rc(255),
         "  %0 = Multiply r2, r3\n"
         "  %1 = MultiplyHighU32 r2, r3\n"
         "  r254 = Copy %0\n"},
        {"IMAD.WIDE into RZ writes nothing", Int(0x225).Rd(255).Rc(255),
         "  %0 = Multiply r2, r3\n"
         "  %1 = MultiplyHighU32 r2, r3\n"},
        {"IMAD.WIDE uniform writes a general predicate", UInt(0x2a5).Set(81, 3, 2),
         "  %0 = Multiply ur2, ur3\n"
         "  %1 = MultiplyHighU32 ur2, ur3\n"
         "  %2 = Add %0, ur4\n"
         "  %3 = CompareLessU32 %2, %0\n"
         "  %4 = Add %1, ur5\n"
         "  %5 = ConditionalSelect %3, 0x1, 0x0\n"
         "  %6 = Add %4, %5\n"
         "  %7 = CompareLessU32 %4, %1\n"
         "  %8 = CompareLessU32 %6, %4\n"
         "  %9 = BitwiseOr %7, %8\n"
         "  p2 = Copy %9\n"
         "  ur1 = Copy %2\n"
         "  ur2 = Copy %6\n"},
        {"IMAD.HI with C = RZ is the bare high product", Int(0x227).Rc(255).Set(81, 3, 1),
         "  %0 = MultiplyHighU32 r2, r3\n"
         "  p1 = Copy 0x0\n"
         "  r1 = Copy %0\n"},
        {"IMAD.HI signed with C and B negated", Int(0x227).Bit(73).Bit(63),
         "  %0 = Negate r3\n"
         "  %1 = MultiplyHighS32 r2, %0\n"
         "  %2 = Multiply r2, %0\n"
         "  %3 = Add %2, r4\n"
         "  %4 = CompareLessU32 %3, %2\n"
         "  %5 = Add %1, r5\n"
         "  %6 = ConditionalSelect %4, 0x1, 0x0\n"
         "  %7 = Add %5, %6\n"
         "  %8 = CompareLessU32 %5, %1\n"
         "  %9 = CompareLessU32 %7, %5\n"
         "  %10 = BitwiseOr %8, %9\n"
         "  r1 = Copy %7\n"},
        {"LEA shift 3", Lea(3, false),
         "  %0 = ShiftLeft r2, 0x3\n"
         "  %1 = Add %0, r3\n"
         "  %2 = CompareLessU32 %1, %0\n"
         "  r1 = Copy %1\n"},
        {"LEA B negated", Lea(3, false).Bit(63),
         "  %0 = Negate r3\n"
         "  %1 = ShiftLeft r2, 0x3\n"
         "  %2 = Add %1, %0\n"
         "  %3 = CompareLessU32 %2, %1\n"
         "  r1 = Copy %2\n"},
        {"LEA of an immediate: bit 63 is no negation", Lea(3, false).Form(4).Imm32(0x80000000u),
         "  %0 = ShiftLeft r2, 0x3\n"
         "  %1 = Add %0, 0x80000000\n"
         "  %2 = CompareLessU32 %1, %0\n"
         "  r1 = Copy %1\n"},
        {"LEA.HI shift 5", Lea(5, true),
         "  %0 = ShiftLeft r4, 0x5\n"
         "  %1 = ShiftRightU32 r2, 0x1B\n"
         "  %2 = BitwiseOr %0, %1\n"
         "  %3 = Add %2, r3\n"
         "  %4 = CompareLessU32 %3, %2\n"
         "  r1 = Copy %3\n"},
        {"LEA.HI shift 0 takes C unshifted", Lea(0, true),
         "  %0 = Add r4, r3\n"
         "  %1 = CompareLessU32 %0, r4\n"
         "  r1 = Copy %0\n"},
        {"LEA A negated, X clear: +1", Lea(2, false).Bit(72),
         "  %0 = ShiftLeft r2, 0x2\n"
         "  %1 = BitwiseNot %0\n"
         "  %2 = Add %1, r3\n"
         "  %3 = CompareLessU32 %2, %1\n"
         "  %4 = Add %2, 0x1\n"
         "  %5 = CompareLessU32 %4, %2\n"
         "  %6 = BitwiseOr %3, %5\n"
         "  r1 = Copy %4\n"},
        {"LEA.X A negated: no +1, carry-in P6", CarryIn(Lea(2, false).Bit(72).Bit(74), 6),
         "  %0 = ShiftLeft r2, 0x2\n"
         "  %1 = BitwiseNot %0\n"
         "  %2 = Add %1, r3\n"
         "  %3 = CompareLessU32 %2, %1\n"
         "  %4 = ConditionalSelect p6, 0x1, 0x0\n"
         "  %5 = Add %2, %4\n"
         "  %6 = CompareLessU32 %5, %2\n"
         "  %7 = BitwiseOr %3, %6\n"
         "  r1 = Copy %5\n"},
        {"LEA.X uniform with carry-in and carry-out",
         CarryIn(UInt(0x291).Set(75, 5, 1).Bit(80, false).Bit(74).Set(81, 3, 4), 3),
         "  %0 = ShiftLeft ur2, 0x1\n"
         "  %1 = Add %0, ur3\n"
         "  %2 = CompareLessU32 %1, %0\n"
         "  %3 = ConditionalSelect up3, 0x1, 0x0\n"
         "  %4 = Add %1, %3\n"
         "  %5 = CompareLessU32 %4, %1\n"
         "  %6 = BitwiseOr %2, %5\n"
         "  ur1 = Copy %4\n"
         "  up4 = Copy %6\n"},
        {"ISETP.LT signed AND P1 into P0 and P2",
         Int(0x20c).Set(76, 3, 1).Bit(73).Set(81, 3, 0).Set(84, 3, 2).Set(87, 3, 1).Bit(90, false),
         "  %0 = CompareLess r2, r3\n"
         "  %1 = BitwiseAnd %0, p1\n"
         "  p0 = Copy %1\n"
         "  %2 = BitwiseNot %0\n"
         "  %3 = BitwiseAnd %2, p1\n"
         "  p2 = Copy %3\n"},
        {"ISETP.GE.U32 OR !P3, immediate", Int(0x80c).Imm32(9).Set(76, 3, 6).Set(74, 2, 1).Set(81, 3, 0).Set(87, 3, 3),
         "  %0 = CompareGreaterOrEqualU32 r2, 0x9\n"
         "  %1 = BitwiseNot p3\n"
         "  %2 = BitwiseOr %0, %1\n"
         "  p0 = Copy %2\n"
         "  %3 = BitwiseNot %0\n"
         "  %4 = BitwiseOr %3, %1\n"},
        {"ISETP.LT.EX", Int(0x20c).Set(76, 3, 1).Bit(72).Set(68, 3, 5).Set(81, 3, 0).Bit(90, false),
         "  %0 = CompareEqual r2, r3\n"
         "  %1 = CompareLessU32 r2, r3\n"
         "  %2 = BitwiseAnd %0, p5\n"
         "  %3 = BitwiseOr %1, %2\n"
         "  %4 = BitwiseAnd %3, 0xFFFFFFFF\n"
         "  p0 = Copy %4\n"
         "  %5 = BitwiseNot %3\n"
         "  %6 = BitwiseAnd %5, 0xFFFFFFFF\n"},
        {"ISETP.LE.EX is ISETP.LT.EX", Int(0x20c).Set(76, 3, 3).Bit(72).Set(68, 3, 5).Set(81, 3, 0).Bit(90, false),
         "  %0 = CompareEqual r2, r3\n"
         "  %1 = CompareLessU32 r2, r3\n"
         "  %2 = BitwiseAnd %0, p5\n"
         "  %3 = BitwiseOr %1, %2\n"
         "  %4 = BitwiseAnd %3, 0xFFFFFFFF\n"
         "  p0 = Copy %4\n"
         "  %5 = BitwiseNot %3\n"
         "  %6 = BitwiseAnd %5, 0xFFFFFFFF\n"},
        {"ISETP.EQ.EX with the low part inverted",
         Int(0x20c).Set(76, 3, 2).Bit(72).Set(68, 3, 5).Bit(71).Set(81, 3, 0).Bit(90, false),
         "  %0 = BitwiseNot p5\n"
         "  %1 = CompareEqual r2, r3\n"
         "  %2 = BitwiseAnd %1, %0\n"
         "  %3 = BitwiseAnd %2, 0xFFFFFFFF\n"
         "  p0 = Copy %3\n"
         "  %4 = BitwiseNot %2\n"
         "  %5 = BitwiseAnd %4, 0xFFFFFFFF\n"},
        {"ISETP.NE.EX ORs the low part", Int(0x20c).Set(76, 3, 5).Bit(72).Set(68, 3, 5).Set(81, 3, 0).Bit(90, false),
         "  %0 = CompareEqual r2, r3\n"
         "  %1 = CompareNotEqual r2, r3\n"
         "  %2 = BitwiseOr %1, p5\n"
         "  %3 = BitwiseAnd %2, 0xFFFFFFFF\n"
         "  p0 = Copy %3\n"
         "  %4 = BitwiseNot %2\n"
         "  %5 = BitwiseAnd %4, 0xFFFFFFFF\n"},
        {"ISETP uniform XOR", UInt(0x28c).Set(76, 3, 4).Set(74, 2, 2).Set(81, 3, 1).Bit(90, false),
         "  %0 = CompareGreaterU32 ur2, ur3\n"
         "  %1 = BitwiseExclusiveOr %0, 0xFFFFFFFF\n"
         "  up1 = Copy %1\n"
         "  %2 = BitwiseNot %0\n"
         "  %3 = BitwiseExclusiveOr %2, 0xFFFFFFFF\n"},
        {"ISETP into PT, PT still compares", Int(0x20c).Set(76, 3, 2).Bit(90, false),
         "  %0 = CompareEqual r2, r3\n"
         "  %1 = BitwiseAnd %0, 0xFFFFFFFF\n"
         "  %2 = BitwiseNot %0\n"
         "  %3 = BitwiseAnd %2, 0xFFFFFFFF\n"},
        {"IMNMX signed, P2 picks the minimum", Int(0x217).Bit(73).Set(87, 3, 2).Bit(90, false),
         "  %0 = Minimum r2, r3\n"
         "  %1 = Maximum r2, r3\n"
         "  %2 = ConditionalSelect p2, %0, %1\n"
         "  r1 = Copy %2\n"},
        {"IMNMX unsigned uniform", UInt(0x285).Bit(90, false),
         "  %0 = MinimumU32 ur2, ur3\n"
         "  %1 = MaximumU32 ur2, ur3\n"
         "  %2 = ConditionalSelect 0xFFFFFFFF, %0, %1\n"
         "  ur1 = Copy %2\n"},
        {"IABS", Int(0x213),
         "  %0 = Absolute r3\n"
         "  r1 = Copy %0\n"},
    };
    ExpectDumps(cases);
}

// Int leaves the predicate output at PT, so selecting P0 is enough to make a plain IMAD refused.
// Bit 63 negates B and bit 75 negates C. IMAD.HI appears only with C negated, because it does
// accept a negated B, as the dump table shows.
TEST(AmpereInteger, Refusals) {
    ExpectRefusals({
        {"IMAD with a predicate output", Int(0x224).Set(81, 3, 0), "IMAD predicate output"},
        {"IMAD.WIDE B negated", Int(0x225).Bit(63), "IMAD.WIDE negation"},
        {"IMAD.WIDE C negated", Int(0x225).Bit(75), "IMAD.WIDE negation"},
        {"IMAD.HI C negated", Int(0x227).Bit(75), "IMAD.HI negation"},
    });
}

// One IADD3 on given inputs with its expected sum and carry-outs. The adds count how often the
// running sum wraps, from 0 upwards, and the two carry-outs are bits 0 and 1 of that count, not
// one carry per add.
struct AddCase {
    std::uint32_t A, B, C;
    // Extended is bit 74 (X). Without it a negated B adds NOT B and 1; with it the 1 has to come
    // from the carry-in.
    bool NegateB, Extended;
    unsigned CarryIn;  // predicate of the first carry-in pair (7: PT), used with Extended
    std::uint32_t Sum;
    bool Carry1, Carry2;
};

TEST(AmpereInteger, Iadd3CarriesAndNegation) {
    // Three times 0xFFFFFFFF is 0x2FFFFFFFD: two wraps, binary 10, so Carry1 is false and Carry2
    // true. Three times 0x80000000 is 0x180000000: one wrap, so Carry1 alone. For 10 - 3, NOT 3 is
    // 0xFFFFFFFC; adding 10 wraps to 6 and the final 1 gives 7. A set Carry1 thus means "no
    // borrow", and 3 - 10 leaves it clear.
    const AddCase cases[] = {
        {1, 2, 3, false, false, 7, 6, false, false},
        {0xFFFFFFFFu, 1, 0, false, false, 7, 0, true, false},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, false, false, 7, 0xFFFFFFFDu, false, true},
        {0x80000000u, 0x80000000u, 0x80000000u, false, false, 7, 0x80000000u, true, false},
        // R2 - R3: NOT R3 + 1.
        {10, 3, 0, true, false, 7, 7, true, false},
        {3, 10, 0, true, false, 7, 0xFFFFFFF9u, false, false},
        // X: NOT R3 and the carry-in; PT gives R2 - R3, a false predicate one less.
        {10, 3, 0, true, true, 7, 7, true, false},
        {10, 3, 0, true, true, 0, 6, true, false},
        {0xFFFFFFFFu, 0, 0, false, true, 7, 0, true, false},
    };
    for (const AddCase& c : cases) {
        AmpereInst inst = Int(0x210).Set(81, 3, 0).Set(84, 3, 1).Bit(63, c.NegateB).Bit(74, c.Extended);
        // The predicate is passed without negation, so 7 means true. Rows without X pass it too
        // and show that it is ignored: 1 + 2 + 3 stays 6. The second carry-in pair keeps the !PT
        // from Int.
        CarryIn(inst, c.CarryIn);
        AluFixture fixture;
        // P0 is both the false carry-in of one row and the first carry-out of each row, so that
        // row also checks that the carry-in is read before the carry-out overwrites it.
        Registers out = fixture.Run({inst}, {{R(2), c.A}, {R(3), c.B}, {R(4), c.C}, {P(0), 0}});
        SCOPED_TRACE(::testing::Message() << c.A << " " << c.B << " " << c.C << (c.Extended ? " X" : ""));
        EXPECT_EQ(out[R(1)], c.Sum);
        // The evaluator holds a true predicate as the full mask 0xFFFFFFFF, not as 1.
        EXPECT_EQ(out[P(0)], c.Carry1 ? True : 0u);
        EXPECT_EQ(out[P(1)], c.Carry2 ? True : 0u);
    }
}

// 64-bit adds, subtracts and multiply-adds from pairs of instructions agree with 64-bit C++.
TEST(AmpereInteger, WideResultsThroughCarries) {
    // Chosen around the word boundary: 0xFFFFFFFF + 1 has to carry into the high word, 0 - 1 has
    // to borrow through both words, and the largest value drives the carry out of bit 63.
    const std::uint64_t values[] = {
        0, 1, 0xFFFFFFFFull, 0x100000000ull, 0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x123456789ABCDEF0ull};
    for (std::uint64_t x : values) {
        for (std::uint64_t y : values) {
            // x lies in R2:R3 and y in R4:R5, low word in the lower register.
            const Registers in = {{R(2), static_cast<std::uint32_t>(x)},
                                  {R(3), static_cast<std::uint32_t>(x >> 32)},
                                  {R(4), static_cast<std::uint32_t>(y)},
                                  {R(5), static_cast<std::uint32_t>(y >> 32)}};
            // R0:R1 = x + y: IADD3 R0, P0 = R2 + R4; IADD3.X R1 = R3 + R5 + P0.
            AmpereInst low = Int(0x210).Rd(0).Ra(2).Rb(4).Rc(255).Set(81, 3, 0);
            // Bit 74 is what lets the high add take P0. For 0xFFFFFFFF + 1 the low add gives 0 and
            // sets P0, and the high add gives 0 + 0 + 1 = 1, together 0x100000000.
            AmpereInst high = Int(0x210).Rd(1).Ra(3).Rb(5).Rc(255).Bit(74);
            CarryIn(high, 0);
            AluFixture add;
            // Both instructions run in one fixture and in this order, because P0 is the only link
            // between them.
            Registers sum = add.Run({low, high}, in);
            // The shift binds tighter than the OR, so this joins high and low word. A carry out of
            // the high word is dropped, just as x + y wraps in 64 bits.
            EXPECT_EQ(sum[R(0)] | std::uint64_t{sum[R(1)]} << 32, x + y) << x << " + " << y;

            // x - y: IADD3 R0, P0 = R2 - R4; IADD3.X R1 = R3 + NOT R5 + P0.
            AmpereInst lowSub = Int(0x210).Rd(0).Ra(2).Rb(4).Bit(63).Rc(255).Set(81, 3, 0);
            // The high half has X set, so its NOT R5 gets no 1 of its own; P0 supplies it when the
            // low half did not borrow. For 0 - 1 the low word is 0 + 0xFFFFFFFE + 1 = 0xFFFFFFFF
            // with P0 clear, and the high word is 0 + 0xFFFFFFFF + 0, giving 64 one bits.
            AmpereInst highSub = Int(0x210).Rd(1).Ra(3).Rb(5).Bit(63).Rc(255).Bit(74);
            CarryIn(highSub, 0);
            AluFixture sub;
            Registers difference = sub.Run({lowSub, highSub}, in);
            EXPECT_EQ(difference[R(0)] | std::uint64_t{difference[R(1)]} << 32, x - y) << x << " - " << y;

            // IMAD.WIDE.U32 R0 = R2 * R3 + R4:R5 + P6 with its carry-out in P1.
            for (bool carryIn : {false, true}) {
                // The factors are the two halves of x, R2 and R3, not x and y; y as a whole is the
                // 64-bit addend in R4:R5. Destination R0:R1 does not overlap the inputs.
                AmpereInst wide = Int(0x225).Rd(0).Ra(2).Rb(3).Rc(4).Bit(74).Set(81, 3, 1);
                CarryIn(wide, 6);
                AluFixture mad;
                Registers in2 = in;
                in2[P(6)] = carryIn ? True : 0;
                Registers out = mad.Run({wide}, in2);
                // The product of two 32-bit words fits in 64 bits, but adding y can need a 65th
                // bit, hence the 128-bit type. The largest product is 2^64 - 2^33 + 1, so with y
                // and the carry-in the sum stays below 2^65 and the part above bit 63 is 0 or 1.
                // One predicate is therefore enough for the carry-out.
                const unsigned __int128 full =
                    static_cast<unsigned __int128>(std::uint64_t{in.at(R(2))} * std::uint64_t{in.at(R(3))}) + y +
                    (carryIn ? 1 : 0);
                EXPECT_EQ(out[R(0)] | std::uint64_t{out[R(1)]} << 32, static_cast<std::uint64_t>(full));
                EXPECT_EQ(out[P(1)], (full >> 64) != 0 ? True : 0u) << x << " " << y << " " << carryIn;

                // IMAD.HI.U32 R0 = high word of R2 * R3 + R4:R5 + P6.
                AmpereInst hi = Int(0x227).Rd(0).Ra(2).Rb(3).Rc(4).Bit(74).Set(81, 3, 1);
                // IMAD.HI takes the same inputs and carry-in as the wide form but writes one
                // register, bits 32..63 of the sum. Its low word still has to be computed for the
                // carry into the high word, and the carry-out has to agree with the wide form's.
                CarryIn(hi, 6);
                AluFixture high32;
                Registers outHi = high32.Run({hi}, in2);
                EXPECT_EQ(outHi[R(0)], static_cast<std::uint32_t>(full >> 32));
                EXPECT_EQ(outHi[P(1)], (full >> 64) != 0 ? True : 0u);
            }
        }
    }
}

TEST(AmpereInteger, SignedWideAndHighProducts) {
    // Covers mixed signs and both limits. INT32_MIN squared is 2^62, which still fits a signed
    // 64-bit result.
    const std::int32_t values[] = {0, 1, -1, 7, -7, INT32_MIN, INT32_MAX};
    for (std::int32_t a : values) {
        for (std::int32_t b : values) {
            const Registers in = {{R(2), static_cast<std::uint32_t>(a)}, {R(3), static_cast<std::uint32_t>(b)}};
            // Widened before multiplying, as a 32-bit product would overflow for the limit values.
            const std::int64_t product = std::int64_t{a} * std::int64_t{b};
            AluFixture wide;
            // Bit 73 selects the signed high product; the low word is the same for both kinds. For
            // -1 * 7 the low word is 0xFFFFFFF9 and the signed high word 0xFFFFFFFF, while an
            // unsigned multiply would give 6 there. C = RZ leaves the bare product.
            Registers out = wide.Run({Int(0x225).Rd(0).Bit(73).Rc(255)}, in);
            EXPECT_EQ(static_cast<std::int64_t>(out[R(0)] | std::uint64_t{out[R(1)]} << 32), product) << a << "*" << b;
            AluFixture high;
            Registers outHi = high.Run({Int(0x227).Rd(0).Bit(73).Rc(255)}, in);
            EXPECT_EQ(outHi[R(0)], static_cast<std::uint32_t>(static_cast<std::uint64_t>(product) >> 32));
        }
    }
}

// Runs LEA in its low, high and negated forms and checks the sum together with its carry-out in
// P0.
TEST(AmpereInteger, LeaValues) {
    struct Case {
        // A is shifted and B is added. C is used by the high form only, as the upper word of the
        // shifted pair.
        std::uint32_t A, B, C;
        unsigned Shift;
        bool High, NegateA;
        std::uint32_t Expected;
        // The carry of the final add. Bits pushed out by the shift do not count.
        bool Carry;
    };
    // In the second row 0x80000001 << 1 loses its top bit and leaves 2, so 2 + 1 = 3 with no
    // carry. The third row adds up to 0x110000000, which does carry. The high row with shift 1
    // gives (1 << 1) | (0x80000000 >> 31) = 3, plus 5. With shift 0 the high form ignores A: 0x40
    // + 1. In the last row NOT 12 + 100 wraps to 87, and 1 more gives 88 with the carry set.
    const Case cases[] = {
        {0x10, 0x1000, 0, 4, false, false, 0x1100, false},
        {0x80000001u, 1, 0, 1, false, false, 3, false},
        {0xF0000000u, 0x20000000u, 0, 0, false, false, 0x10000000u, true},
        // The high word of (C:A) << s plus B.
        {0x80000000u, 5, 0x1, 1, true, false, 3 + 5, false},
        {0xFFFFFFFFu, 0, 0x12345678u, 4, true, false, 0x2345678Fu, false},
        {0xDEADBEEFu, 1, 0x40, 0, true, false, 0x41, false},
        // B - (A << s).
        {3, 100, 0, 2, false, true, 88, true},
    };
    for (const Case& c : cases) {
        AluFixture fixture;
        // Bit 80 is written for both forms because Int sets it. The 5-bit shift field likewise
        // replaces the ones Int left in bits 77..79.
        AmpereInst inst = Int(0x211).Set(75, 5, c.Shift).Bit(80, c.High).Bit(72, c.NegateA).Set(81, 3, 0);
        Registers out = fixture.Run({inst}, {{R(2), c.A}, {R(3), c.B}, {R(4), c.C}, {P(0), 0}});
        EXPECT_EQ(out[R(1)], c.Expected) << c.A << " " << c.Shift;
        EXPECT_EQ(out[P(0)], c.Carry ? True : 0u) << c.A << " " << c.Shift;
    }
}

// ISETP.cond.U32 P0 on the low words, then ISETP.cond.EX P1 on the high words with P0: the
// 64-bit compare, signed by the high compare's bit 73.
TEST(AmpereInteger, SixtyFourBitComparesFromIsetpPairs) {
    // Includes pairs that differ only in the low word, only in the high word, or in sign, so each
    // half of the compare decides some of the results.
    const std::int64_t values[] = {0, 1, -1, 0xFFFFFFFFll, 0x100000000ll, -0x100000000ll, INT64_MIN, INT64_MAX};
    // Goes through the whole 3-bit condition field, including the constant conditions 0 (false)
    // and 7 (true).
    for (unsigned cond = 0; cond < 8; cond++) {
        for (bool isSigned : {false, true}) {
            for (std::int64_t x : values) {
                for (std::int64_t y : values) {
                    const auto ux = static_cast<std::uint64_t>(x);
                    const auto uy = static_cast<std::uint64_t>(y);
                    // The low words hold no sign, so bit 73 stays clear even for a signed compare.
                    // The combining predicate is PT without negation, and ANDing with it leaves
                    // the result as it is; the !PT from Int would force it to false.
                    AmpereInst lowCompare = Int(0x20c).Ra(2).Rb(4).Set(76, 3, cond).Set(81, 3, 0).Bit(90, false);
                    // Bit 72 (EX) brings in the low result from P0, selected at bits 68..70.
                    // Less-than becomes "high less, or high equal and P0". For x = -0x100000000
                    // and y = -1 both high words are 0xFFFFFFFF, so the low compare 0 < 0xFFFFFFFF
                    // decides and P1 is true.
                    AmpereInst highCompare = Int(0x20c)
                                                 .Ra(3)
                                                 .Rb(5)
                                                 .Set(76, 3, cond)
                                                 .Bit(73, isSigned)
                                                 .Bit(72)
                                                 .Set(68, 3, 0)
                                                 .Set(81, 3, 1)
                                                 .Bit(90, false);
                    AluFixture fixture;
                    Registers out =
                        fixture.Run({lowCompare, highCompare}, {{R(2), static_cast<std::uint32_t>(ux)},
                                                                {R(3), static_cast<std::uint32_t>(ux >> 32)},
                                                                {R(4), static_cast<std::uint32_t>(uy)},
                                                                {R(5), static_cast<std::uint32_t>(uy >> 32)}});
                    // Signedness changes only the ordering: -1 < 1 holds signed, but as unsigned
                    // 64-bit patterns it does not. Equality is the same either way.
                    const bool lt = isSigned ? x < y : ux < uy;
                    const bool eq = x == y;
                    // Indexed by the condition code: false, LT, EQ, LE, GT, NE, GE, true. The
                    // order has to match the values put into bits 76..78.
                    const bool expected[] = {false, lt, eq, lt || eq, !lt && !eq, !eq, !lt, true};
                    EXPECT_EQ(out[P(1)], expected[cond] ? True : 0u)
                        << "cond " << cond << (isSigned ? " signed " : " ") << x << " " << y;
                }
            }
        }
    }
}

}  // namespace
