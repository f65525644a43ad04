// The condition-code evaluator, CSET, CSETP, PSET, PSETP, P2R and R2P.

#include "support/EmitFixture.h"

#include "shader/instructions/InstEmitShared.h"

namespace EmitTest {
namespace {

// Several codes are exact complements, which helps when checking a formula: 14 is the inverse of
// 1, and 20 the inverse of 19. For code 1 with N and V set and Z clear, (1 & 1) ^ 1 = 0. Codes 24,
// 29 and 32 have no formula here and must return the caller's default without emitting anything;
// 32 also lies outside the five-bit field that instructions carry.
TEST(ConditionCode, GetConditionOverTheFlags) {
    struct Case {
        unsigned Code;
        const char* Expected;  // the operations, then "=> " and the result
    };
    const Case cases[] = {
        {0, "=> 0x0"},
        {1, "  %0 = BitwiseNot fz\n  %1 = BitwiseAnd fn, %0\n  %2 = BitwiseExclusiveOr %1, fv\n=> %2"},
        {4, "  %0 = BitwiseExclusiveOr fn, fv\n  %1 = BitwiseOr %0, fz\n  %2 = BitwiseNot %1\n=> %2"},
        {10, "=> fz"},
        {12, "  %0 = BitwiseNot fn\n  %1 = BitwiseOr fv, fz\n  %2 = BitwiseExclusiveOr %0, %1\n=> %2"},
        {14, "  %0 = BitwiseNot fn\n  %1 = BitwiseOr %0, fz\n  %2 = BitwiseExclusiveOr %1, fv\n=> %2"},
        {15, "=> 0xFFFFFFFF"},
        {19, "  %0 = BitwiseNot fc\n  %1 = BitwiseOr fz, %0\n=> %1"},
        {20, "  %0 = BitwiseNot fz\n  %1 = BitwiseAnd fc, %0\n=> %1"},
        {21, "=> fn"},
        {22, "=> fc"},
        {23, "=> fv"},
        {24, "=> 0x7"},
        {29, "=> 0x7"},
        {31, "  %0 = BitwiseOr fn, fz\n  %1 = BitwiseNot %0\n=> %1"},
        {32, "=> 0x7"},
    };
    for (const Case& c : cases) {
        // A new fixture for each code keeps the operation list to that code's own output.
        EmitFixture fixture;
        Translation::EmitterContext& context = fixture.MakeContext();
        // The default 7 differs from both constant results, 0 and 0xFFFFFFFF, so a fallback cannot
        // pass for a real answer.
        auto* res = Shader::Instructions::InstEmit::GetCondition(context, c.Code, 7);
        TestSupport::IrDumper dumper;
        std::string text;
        for (auto* op : context.Operations) {
            text += "  " + dumper.Node(op) + "\n";
        }
        // The dumper that printed the operations must also name the result, so that %2 here is the
        // node printed as %2 above.
        text += "=> " + dumper.Operand(res);
        EXPECT_EQ(text, c.Expected) << "code " << c.Code;
    }
}

// Source predicate PT unless set otherwise.
MaxwellWord Cset(const char* pattern, unsigned code, unsigned boolOp) {
    // Boolean operation 0 is and, 1 is or and 2 is xor. A later Set on the same field replaces the
    // value, which is how the P3 row overrides PT.
    return MaxwellWord(pattern).Set(8, 5, code).Set(45, 2, boolOp).Set(39, 3, 7);
}

// The unmodelled code 24 relies on the default being true. Bit 44 turns the mask into 1.0f, whose
// bits are 0x3F800000. CSETP applies the operation twice, to the condition and to its inverse:
// with xor against PT, true ^ true is false for P1 and false ^ true is true for P2. Both results
// are computed before either predicate is written.
TEST(ConditionCode, CsetAndCsetp) {
    ExpectCases({
        {"CSET with an unmodelled code is the default true", Cset("0101000010011x", 24, 0).Dest(1),
         "  %0 = BitwiseAnd 0xFFFFFFFF, 0xFFFFFFFF\n"
         "  r1 = Copy %0\n"},
        {"CSET BVal of Z", Cset("0101000010011x", 10, 0).Dest(1).Bit(44),
         "  %0 = BitwiseAnd fz, 0xFFFFFFFF\n"
         "  %1 = ConditionalSelect %0, 0x3F800000, 0x0\n"
         "  r1 = Copy %1\n"},
        {"CSET or with inverted P3", Cset("0101000010011x", 5, 1).Dest(1).Set(39, 3, 3).Bit(42),
         "  %0 = BitwiseNot fz\n"
         "  %1 = BitwiseNot p3\n"
         "  %2 = BitwiseOr %0, %1\n"
         "  r1 = Copy %2\n"},
        {"CSETP xor PT exchanges the results", Cset("0101000010100x", 24, 2).Set(3, 3, 1).Set(0, 3, 2),
         "  %0 = BitwiseNot 0xFFFFFFFF\n"
         "  %1 = BitwiseExclusiveOr 0xFFFFFFFF, 0xFFFFFFFF\n"
         "  %2 = BitwiseExclusiveOr %0, 0xFFFFFFFF\n"
         "  p1 = Copy %1\n"
         "  p2 = Copy %2\n"},
    });
}

// PSET/PSETP: sources P(a), P(b), P(c), all not inverted.
MaxwellWord Pset(const char* pattern, unsigned a, unsigned b, unsigned c, unsigned opAB, unsigned opC) {
    // Inversion bits are left clear: 15 inverts a, 32 inverts b and 42 inverts c, and rows add
    // them as needed.
    return MaxwellWord(pattern).Set(12, 3, a).Set(29, 3, b).Set(39, 3, c).Set(24, 2, opAB).Set(45, 2, opC);
}

// The second PSETP result inverts only the a-b part before combining it with c, so it is not
// simply the inverse of the first. With P0, P1 and P2 all false in the last row, the a-b part is
// true and inverted P2 is true, hence P3 is false and P4 true.
TEST(ConditionCode, PsetAndPsetp) {
    ExpectCases({
        {"PSET of three PT", Pset("0101000010001x", 7, 7, 7, 0, 0).Dest(1),
         "  %0 = BitwiseAnd 0xFFFFFFFF, 0xFFFFFFFF\n"
         "  %1 = BitwiseAnd %0, 0xFFFFFFFF\n"
         "  r1 = Copy %1\n"},
        {"PSET with the second source inverted, as a float",
         Pset("0101000010001x", 7, 7, 7, 0, 0).Dest(1).Bit(32).Bit(44),
         "  %0 = BitwiseNot 0xFFFFFFFF\n"
         "  %1 = BitwiseAnd 0xFFFFFFFF, %0\n"
         "  %2 = BitwiseAnd %1, 0xFFFFFFFF\n"
         "  %3 = ConditionalSelect %2, 0x3F800000, 0x0\n"
         "  r1 = Copy %3\n"},
        {"PSETP or, then xor with inverted P2",
         Pset("0101000010010x", 0, 1, 2, 1, 2).Bit(15).Bit(42).Set(3, 3, 3).Set(0, 3, 4),
         "  %0 = BitwiseNot p0\n"
         "  %1 = BitwiseOr %0, p1\n"
         "  %2 = BitwiseNot %1\n"
         "  %3 = BitwiseNot p2\n"
         "  %4 = BitwiseExclusiveOr %1, %3\n"
         "  %5 = BitwiseExclusiveOr %2, %3\n"
         "  p3 = Copy %4\n"
         "  p4 = Copy %5\n"},
    });
}

// Flags pack as Z, N, C, V from bit 0 up. P2R moves the mask to the chosen byte, so only selected
// bits of r2 change. R2P tests the mask unshifted but the value in its byte: mask 0x3 with byte 2
// loads Z and N from bits 16 and 17, while C and V are rewritten with their old values.
TEST(ConditionCode, P2rAndR2p) {
    ExpectCases({
        {"P2R C flags into byte 1", MaxwellWord("0100110011101x").Dest(1).SrcA(2).Cbuf(0, 5).Bit(40).Set(41, 2, 1),
         "  %0 = BitwiseAnd cb0[5], 0xFF\n"
         "  %1 = ConditionalSelect fz, 0x100, 0x0\n"
         "  %2 = BitwiseOr 0x0, %1\n"
         "  %3 = ConditionalSelect fn, 0x200, 0x0\n"
         "  %4 = BitwiseOr %2, %3\n"
         "  %5 = ConditionalSelect fc, 0x400, 0x0\n"
         "  %6 = BitwiseOr %4, %5\n"
         "  %7 = ConditionalSelect fv, 0x800, 0x0\n"
         "  %8 = BitwiseOr %6, %7\n"
         "  %9 = ShiftLeft %0, 0x8\n"
         "  %10 = BitwiseNot %9\n"
         "  %11 = BitwiseAnd r2, %10\n"
         "  %12 = BitwiseAnd %8, %9\n"
         "  %13 = BitwiseOr %11, %12\n"
         "  r1 = Copy %13\n"},
        {"R2P I flags from byte 2", MaxwellWord("0011100x11110x").SrcA(2).Imm20(0x3).Bit(40).Set(41, 2, 2),
         "  %0 = BitwiseAnd 0x3, 0x1\n"
         "  %1 = CompareNotEqual %0, 0x0\n"
         "  %2 = BitwiseAnd r2, 0x10000\n"
         "  %3 = CompareNotEqual %2, 0x0\n"
         "  %4 = ConditionalSelect %1, %3, fz\n"
         "  fz = Copy %4\n"
         "  %5 = BitwiseAnd 0x3, 0x2\n"
         "  %6 = CompareNotEqual %5, 0x0\n"
         "  %7 = BitwiseAnd r2, 0x20000\n"
         "  %8 = CompareNotEqual %7, 0x0\n"
         "  %9 = ConditionalSelect %6, %8, fn\n"
         "  fn = Copy %9\n"
         "  %10 = BitwiseAnd 0x3, 0x4\n"
         "  %11 = CompareNotEqual %10, 0x0\n"
         "  %12 = BitwiseAnd r2, 0x40000\n"
         "  %13 = CompareNotEqual %12, 0x0\n"
         "  %14 = ConditionalSelect %11, %13, fc\n"
         "  fc = Copy %14\n"
         "  %15 = BitwiseAnd 0x3, 0x8\n"
         "  %16 = CompareNotEqual %15, 0x0\n"
         "  %17 = BitwiseAnd r2, 0x80000\n"
         "  %18 = CompareNotEqual %17, 0x0\n"
         "  %19 = ConditionalSelect %16, %18, fv\n"
         "  fv = Copy %19\n"},
    });
}

TEST(ConditionCode, P2rImmediateMaskIsNotSignExtendedAndR2pStopsAtP6) {
    EmitFixture fixture;
    fixture.MakeContext();
    std::string p2r = fixture.Emit(MaxwellWord("0011100x11101x").Dest(1).SrcA(2).Imm20(0x800FF));
    // Bit 19 is the top bit of this immediate, so a sign-extended reading would print 0xFFF800FF
    // here.
    EXPECT_EQ(p2r.substr(0, p2r.find('\n')), "  %0 = BitwiseAnd 0x800FF, 0xFF");
    EXPECT_EQ(p2r.find("p7"), std::string::npos);
    EXPECT_NE(p2r.find("ConditionalSelect p6, 0x40, 0x0"), std::string::npos);

    // The new context also starts an empty operation list, which the final count depends on.
    fixture.MakeContext();
    std::string r2p = fixture.Emit(MaxwellWord("0101110011110x").SrcA(2).SrcB(3));
    EXPECT_NE(r2p.find("p6 = Copy"), std::string::npos);
    EXPECT_EQ(r2p.find("p7"), std::string::npos);
    // Each of P0 to P6 costs six nodes: two ands, two compares, a select and the copy.
    EXPECT_EQ(fixture.Context->Operations.size(), 7u * 6u);
}

}  // namespace
}  // namespace EmitTest
