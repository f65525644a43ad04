// FSET, FSETP, FCMP, DSET, DSETP and the FP comparison by condition.

#include <bit>
#include <cmath>
#include <limits>

#include "support/EmitFixture.h"

#include "shader/instructions/InstEmitFloat.h"

namespace EmitTest {
namespace {

namespace IR = Shader::IntermediateRepresentation;
using Shader::Decoders::FComp;

// B is r3, which suits single precision only. The DSET R case builds its own word with r4, since
// r3 is already the high half of the pair that starts at r2.
MaxwellWord W(const char* pattern) { return MaxwellWord(pattern).Dest(1).SrcA(2).SrcB(3); }
// FSETP/DSETP: destination predicate 2 (bits 3..5), inverse destination 4 (bits 0..2).
MaxwellWord P(const char* pattern) { return MaxwellWord(pattern).Set(3, 3, 2).Set(0, 3, 4).SrcA(2).SrcB(3); }

// Only bits 63 to 56 are fixed. The condition takes bits 48 to 51 and therefore reaches into the
// pattern, and modifiers follow at 52, 53 and 54.
constexpr const char* FsetR = "01011000xxxxxx";
constexpr const char* FsetI = "0011000xxxxxxx";
constexpr const char* FsetC = "01001000xxxxxx";
// DSET also fixes bit 55, which the FSET patterns leave open.
constexpr const char* DsetR = "010110010xxxxx";
constexpr const char* DsetI = "0011001x0xxxxx";
constexpr const char* DsetC = "010010010xxxxx";
// With twelve fixed bits, the open 51 and 50 are the upper half of the condition. Bits 52 to 54
// belong to the opcode here, so the modifiers that FSET keeps at 53 and 54 are found at 6 and 7.
constexpr const char* FsetpR = "010110111011xx";
constexpr const char* FsetpI = "0011011x1011xx";
constexpr const char* FsetpC = "010010111011xx";
constexpr const char* DsetpR = "010110111000xx";
constexpr const char* DsetpI = "0011011x1000xx";
constexpr const char* DsetpC = "010010111000xx";
// FCMP has the same layout at the top, with its condition reaching into the two open bits.
constexpr const char* FcmpR = "010110111010xx";
constexpr const char* FcmpI = "0011011x1010xx";
constexpr const char* FcmpC = "010010111010xx";
// As with FFMA, the RC form puts register Rc in place of B and tests the constant buffer as C.
constexpr const char* FcmpRc = "010100111010xx";

// Emits one comparison by itself, without decoding a word, and returns its listing. The conditions
// F and T emit nothing and only return a constant, so for them the text is built from the value of
// that constant.
std::string Compare(FComp cond, IR::Instruction fpType = IR::Instruction::FP32) {
    EmitFixture fixture;
    Translation::EmitterContext& context = fixture.MakeContext();
    // Fetching a register operand adds no operation of its own. The test for an empty list below
    // relies on this.
    IR::Operand* a = context.Register(2, Shader::Decoders::RegisterType::General);
    IR::Operand* b = context.Register(3, Shader::Decoders::RegisterType::General);
    IR::Operand* res = Shader::Instructions::InstEmit::GetFPComparison(context, cond, a, b, fpType);
    std::string text = TestSupport::DumpOperations(context.Operations);
    // An empty list means that the answer was known without looking at a and b, so res is a
    // constant whose value can be read here.
    if (context.Operations.empty()) {
        // The value is narrowed to 32 bits so that true prints as 0xFFFFFFFF, the form that the
        // table expects.
        text = fmt::format("const 0x{:X}", static_cast<std::uint32_t>(res->Value));
    }
    return text;
}

// An unordered condition is its ordered comparison combined by BitwiseOr with IsNan of each
// operand in turn. Nan is the two tests alone, and Num is the inverse of that.
TEST(FloatComparison, ConditionTable) {
    struct Case {
        FComp Cond;
        // Holds either the full listing or, for F and T, the constant text made by Compare.
        const char* Expected;
    };
    const Case cases[] = {
        {FComp::F, "const 0x0"},
        {FComp::T, "const 0xFFFFFFFF"},
        {FComp::Lt, "  %0 = CompareLess|FP32 r2, r3\n"},
        {FComp::Eq, "  %0 = CompareEqual|FP32 r2, r3\n"},
        {FComp::Le, "  %0 = CompareLessOrEqual|FP32 r2, r3\n"},
        {FComp::Gt, "  %0 = CompareGreater|FP32 r2, r3\n"},
        {FComp::Ne, "  %0 = CompareNotEqual|FP32 r2, r3\n"},
        {FComp::Ge, "  %0 = CompareGreaterOrEqual|FP32 r2, r3\n"},
        {FComp::Nan, "  %0 = IsNan|FP32 r2\n"
                     "  %1 = IsNan|FP32 r3\n"
                     "  %2 = BitwiseOr %0, %1\n"},
        {FComp::Num, "  %0 = IsNan|FP32 r2\n"
                     "  %1 = IsNan|FP32 r3\n"
                     "  %2 = BitwiseOr %0, %1\n"
                     "  %3 = BitwiseNot %2\n"},
        {FComp::Ltu, "  %0 = CompareLess|FP32 r2, r3\n"
                     "  %1 = IsNan|FP32 r2\n"
                     "  %2 = BitwiseOr %0, %1\n"
                     "  %3 = IsNan|FP32 r3\n"
                     "  %4 = BitwiseOr %2, %3\n"},
        {FComp::Neu, "  %0 = CompareNotEqual|FP32 r2, r3\n"
                     "  %1 = IsNan|FP32 r2\n"
                     "  %2 = BitwiseOr %0, %1\n"
                     "  %3 = IsNan|FP32 r3\n"
                     "  %4 = BitwiseOr %2, %3\n"},
        {FComp::Geu, "  %0 = CompareGreaterOrEqual|FP32 r2, r3\n"
                     "  %1 = IsNan|FP32 r2\n"
                     "  %2 = BitwiseOr %0, %1\n"
                     "  %3 = IsNan|FP32 r3\n"
                     "  %4 = BitwiseOr %2, %3\n"},
    };
    // Each condition gets a new fixture inside Compare, so the value numbers start at %0 every
    // time.
    for (const Case& c : cases) {
        EXPECT_EQ(Compare(c.Cond), c.Expected) << Shader::EnumToString(c.Cond);
    }
    // The type has to reach the IsNan tests as well as the comparison. No PackDouble2x32 appears
    // because the callers pack register pairs before they ask for a comparison.
    EXPECT_EQ(Compare(FComp::Equ, IR::Instruction::FP64), "  %0 = CompareEqual|FP64 r2, r3\n"
                                                          "  %1 = IsNan|FP64 r2\n"
                                                          "  %2 = BitwiseOr %0, %1\n"
                                                          "  %3 = IsNan|FP64 r3\n"
                                                          "  %4 = BitwiseOr %2, %3\n");
}

// Ordered conditions are false with a NaN operand, unordered ones true.
TEST(FloatComparison, NanOperandsByCondition) {
    const std::uint32_t one = std::bit_cast<std::uint32_t>(1.0f);
    const std::uint32_t two = std::bit_cast<std::uint32_t>(2.0f);
    // All exponent bits are set and the fraction is not zero, which makes this word a quiet NaN.
    const std::uint32_t nan = 0x7FC00000u;
    struct Case {
        FComp Cond;
        // Expected is the boolean as a whole word, ~0u for true and 0 for false.
        std::uint32_t A, B, Expected;
    };
    // Ne with a NaN must be false, unlike != in C++, so the evaluator's CompareNotEqual has to be
    // ordered; Neu becomes true only through IsNan. Leu and Ltu with 2 and 1 stay false, which
    // shows that the unordered forms do not turn true without a NaN.
    const Case cases[] = {
        {FComp::Lt, one, two, ~0u},  {FComp::Lt, one, nan, 0},    {FComp::Ltu, one, nan, ~0u},
        {FComp::Ltu, two, one, 0},   {FComp::Ne, nan, one, 0},    {FComp::Neu, nan, one, ~0u},
        {FComp::Geu, nan, nan, ~0u}, {FComp::Ge, two, two, ~0u},  {FComp::Num, one, two, ~0u},
        {FComp::Num, one, nan, 0},   {FComp::Nan, nan, one, ~0u}, {FComp::Nan, one, two, 0},
        {FComp::Equ, one, one, ~0u}, {FComp::Leu, two, one, 0},   {FComp::Gtu, one, nan, ~0u},
    };
    for (const Case& c : cases) {
        EmitFixture fixture;
        Translation::EmitterContext& context = fixture.MakeContext();
        // Arguments take the place of registers here, so that the evaluator can be handed the two
        // words directly.
        IR::Operand* a = context.Argument(0);
        IR::Operand* b = context.Argument(1);
        IR::Operand* res =
            Shader::Instructions::InstEmit::GetFPComparison(context, c.Cond, a, b, IR::Instruction::FP32);
        // The values are passed in the order of the argument numbers, A as argument 0 and B as
        // argument 1. Lt and Gtu would give wrong answers if they were swapped.
        EXPECT_EQ(EvaluateReturn(context, res, {c.A, c.B}), c.Expected)
            << Shader::EnumToString(c.Cond) << " " << std::hex << c.A << " " << c.B;
    }
}

// The comparison is combined with a predicate by the field at bits 45 and 46: 0 is And, 1 Or, 2
// Xor, and 3 passes the comparison through without reading the predicate. Bit 52 then turns the
// boolean into 1.0 or 0.0. The flags follow the kind of result: true as 0xFFFFFFFF would be a NaN
// to an FP32 comparison and set neither flag, so plain booleans are compared as integers.
TEST(FloatComparison, Fset) {
    // Constant inputs are not folded, so an And with the constant true predicate stays in the
    // listing. In the case of T or !P2 the comparison emits nothing, which is why the inverted
    // predicate is %0. DSET reads register pairs but writes a single word, so r2 is not touched as
    // the high half of a result.
    ExpectCases({
        {"R: Lt and P1", W(FsetR).Set(48, 4, 1).Set(39, 3, 1),
         "  %0 = CompareLess|FP32 r2, r3\n"
         "  %1 = BitwiseAnd %0, p1\n"
         "  r1 = Copy %1\n"},
        {"R: modifiers, Geu, pass-through, BVal with FP flags",
         W(FsetR).Set(48, 4, 14).Set(45, 2, 3).Set(39, 3, 7).Bit(54).Bit(43).Bit(44).Bit(53).Bit(52).Bit(47),
         "  %0 = Absolute|FP32 r2\n"
         "  %1 = Negate|FP32 %0\n"
         "  %2 = Absolute|FP32 r3\n"
         "  %3 = Negate|FP32 %2\n"
         "  %4 = CompareGreaterOrEqual|FP32 %1, %3\n"
         "  %5 = IsNan|FP32 %1\n"
         "  %6 = BitwiseOr %4, %5\n"
         "  %7 = IsNan|FP32 %3\n"
         "  %8 = BitwiseOr %6, %7\n"
         "  %9 = ConditionalSelect %8, 0x3F800000, 0x0\n"
         "  r1 = Copy %9\n"
         "  %10 = CompareEqual|FP32 %9, 0x0\n"
         "  fz = Copy %10\n"
         "  %11 = CompareLess|FP32 %9, 0x0\n"
         "  fn = Copy %11\n"},
        {"I: integer flags of the boolean", W(FsetI).Imm20(0xBF800).Set(48, 4, 2).Set(39, 3, 7).Bit(47),
         "  %0 = CompareEqual|FP32 r2, 0xBF800000\n"
         "  %1 = BitwiseAnd %0, 0xFFFFFFFF\n"
         "  r1 = Copy %1\n"
         "  %2 = CompareEqual %1, 0x0\n"
         "  fz = Copy %2\n"
         "  %3 = CompareLess %1, 0x0\n"
         "  fn = Copy %3\n"},
        {"C: T or !P2, predicate read after the comparison",
         W(FsetC).Cbuf(1, 3).Set(48, 4, 15).Set(45, 2, 1).Set(39, 3, 2).Bit(42),
         "  %0 = BitwiseNot p2\n"
         "  %1 = BitwiseOr 0xFFFFFFFF, %0\n"
         "  r1 = Copy %1\n"},
        {"DSET R: pairs, one 32-bit result",
         MaxwellWord(DsetR).Dest(1).SrcA(2).SrcB(4).Set(48, 4, 4).Set(45, 2, 2).Set(39, 3, 0).Bit(54),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = PackDouble2x32 r4, r5\n"
         "  %2 = Absolute|FP64 %0\n"
         "  %3 = CompareGreater|FP64 %2, %1\n"
         "  %4 = BitwiseExclusiveOr %3, p0\n"
         "  r1 = Copy %4\n"},
        {"DSET I", MaxwellWord(DsetI).Dest(1).SrcA(2).Imm20(0x3FF00).Set(48, 4, 1).Set(39, 3, 7).Bit(52),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = PackDouble2x32 0x0, 0x3FF00000\n"
         "  %2 = CompareLess|FP64 %0, %1\n"
         "  %3 = BitwiseAnd %2, 0xFFFFFFFF\n"
         "  %4 = ConditionalSelect %3, 0x3F800000, 0x0\n"
         "  r1 = Copy %4\n"},
        {"DSET C", MaxwellWord(DsetC).Dest(1).SrcA(2).Cbuf(0, 6).Set(48, 4, 5).Set(39, 3, 7).Bit(53),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = PackDouble2x32 cb0[6], cb0[7]\n"
         "  %2 = Negate|FP64 %1\n"
         "  %3 = CompareNotEqual|FP64 %0, %2\n"
         "  %4 = BitwiseAnd %3, 0xFFFFFFFF\n"
         "  r1 = Copy %4\n"},
    });
}

// The inverse is taken from the comparison before the predicate is combined, so the two
// destinations need not be complements. With And, a true comparison and a clear predicate, both
// become 0. Both results are computed before either Copy, so a destination that is also the source
// predicate is read in time.
TEST(FloatComparison, Fsetp) {
    // A destination of 7 loses only its Copy; the operations that compute its value remain. The
    // cases with combine code 3 leave out both the predicate and its operation, even when the
    // predicate field is 0 and would name p0. With condition F the inverse is still emitted as
    // BitwiseNot of 0x0, which puts 0xFFFFFFFF into p4.
    ExpectCases({
        {"R: modifiers at 7/43/44/6, Xor P3, WriteCC ignored",
         P(FsetpR).Set(48, 4, 2).Set(45, 2, 2).Set(39, 3, 3).Bit(7).Bit(43).Bit(44).Bit(6).Bit(47),
         "  %0 = Absolute|FP32 r2\n"
         "  %1 = Negate|FP32 %0\n"
         "  %2 = Absolute|FP32 r3\n"
         "  %3 = Negate|FP32 %2\n"
         "  %4 = CompareEqual|FP32 %1, %3\n"
         "  %5 = BitwiseNot %4\n"
         "  %6 = BitwiseExclusiveOr %4, p3\n"
         "  %7 = BitwiseExclusiveOr %5, p3\n"
         "  p2 = Copy %6\n"
         "  p4 = Copy %7\n"},
        {"I: inverse destination PT vanishes", P(FsetpI).Set(0, 3, 7).Imm20(0x3F800).Set(48, 4, 3).Set(39, 3, 7),
         "  %0 = CompareLessOrEqual|FP32 r2, 0x3F800000\n"
         "  %1 = BitwiseNot %0\n"
         "  %2 = BitwiseAnd %0, 0xFFFFFFFF\n"
         "  %3 = BitwiseAnd %1, 0xFFFFFFFF\n"
         "  p2 = Copy %2\n"},
        {"C", P(FsetpC).Cbuf(2, 1).Set(48, 4, 1).Set(45, 2, 1).Set(39, 3, 1).Bit(42),
         "  %0 = CompareLess|FP32 r2, cb2[1]\n"
         "  %1 = BitwiseNot %0\n"
         "  %2 = BitwiseNot p1\n"
         "  %3 = BitwiseOr %0, %2\n"
         "  %4 = BitwiseOr %1, %2\n"
         "  p2 = Copy %3\n"
         "  p4 = Copy %4\n"},
        {"DSETP R", P(DsetpR).SrcB(4).Set(48, 4, 6).Set(45, 2, 3).Set(39, 3, 7),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = PackDouble2x32 r4, r5\n"
         "  %2 = CompareGreaterOrEqual|FP64 %0, %1\n"
         "  %3 = BitwiseNot %2\n"
         "  p2 = Copy %2\n"
         "  p4 = Copy %3\n"},
        {"DSETP I: negated B", P(DsetpI).Imm20(0x40000).Set(48, 4, 4).Set(45, 2, 3).Bit(6),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = PackDouble2x32 0x0, 0x40000000\n"
         "  %2 = Negate|FP64 %1\n"
         "  %3 = CompareGreater|FP64 %0, %2\n"
         "  %4 = BitwiseNot %3\n"
         "  p2 = Copy %3\n"
         "  p4 = Copy %4\n"},
        {"DSETP C", P(DsetpC).Cbuf(3, 2).Set(48, 4, 0).Set(45, 2, 3),
         "  %0 = PackDouble2x32 r2, r3\n"
         "  %1 = PackDouble2x32 cb3[2], cb3[3]\n"
         "  %2 = BitwiseNot 0x0\n"
         "  p2 = Copy 0x0\n"
         "  p4 = Copy %2\n"},
    });
}

// The condition tests C against zero, and the result is A when it holds and B when it does not.
// With Lt, r4 = -1.0 copies r2 to r1, while r4 = 1.0 or a NaN copies r3. A and B are moved as they
// are, without modifiers.
TEST(FloatComparison, Fcmp) {
    // Condition 15 needs no comparison, so C does not appear, but the select on the constant is
    // still emitted. In the RC case the tested value is cb1[9] and r4 is the alternative to r2;
    // the r3 set by the helper is not read.
    ExpectCases({
        {"R: C compared with zero selects A or B", W(FcmpR).SrcC(4).Set(48, 4, 1),
         "  %0 = CompareLess|FP32 r4, 0x0\n"
         "  %1 = ConditionalSelect %0, r2, r3\n"
         "  r1 = Copy %1\n"},
        {"I", W(FcmpI).SrcC(4).Imm20(0x3F800).Set(48, 4, 2),
         "  %0 = CompareEqual|FP32 r4, 0x0\n"
         "  %1 = ConditionalSelect %0, r2, 0x3F800000\n"
         "  r1 = Copy %1\n"},
        {"C", W(FcmpC).SrcC(4).Cbuf(1, 9).Set(48, 4, 15),
         "  %0 = ConditionalSelect 0xFFFFFFFF, r2, cb1[9]\n"
         "  r1 = Copy %0\n"},
        {"RC: B is Rc, C the constant buffer", W(FcmpRc).SrcC(4).Cbuf(1, 9).Set(48, 4, 6),
         "  %0 = CompareGreaterOrEqual|FP32 cb1[9], 0x0\n"
         "  %1 = ConditionalSelect %0, r2, r4\n"
         "  r1 = Copy %1\n"},
    });
}

TEST(FloatComparison, RunsWriteBooleansAndFloats) {
    const std::uint32_t one = std::bit_cast<std::uint32_t>(1.0f);
    const std::uint32_t two = std::bit_cast<std::uint32_t>(2.0f);
    // With 1.0 in r2 and 2.0 in r3, Lt holds and Gt does not, so the runs below cover both
    // outcomes.
    RegisterState regs{{Gpr(2), one}, {Gpr(3), two}};
    // FSET.LT: boolean 0xFFFFFFFF, with BVal the float 1.0; FSET.GT with BVal 0.0.
    EXPECT_EQ(RunWords({W(FsetR).Set(48, 4, 1).Set(39, 3, 7)}, regs)[Gpr(1)], 0xFFFFFFFFu);
    // Bit 52 replaces the mask with the word of 1.0, which is 0x3F800000.
    EXPECT_EQ(RunWords({W(FsetR).Set(48, 4, 1).Set(39, 3, 7).Bit(52)}, regs)[Gpr(1)], one);
    // Condition 4 asks whether 1 > 2. The false result as a float is 0.0, whose word is the same
    // as that of the false boolean.
    EXPECT_EQ(RunWords({W(FsetR).Set(48, 4, 4).Set(39, 3, 7).Bit(52)}, regs)[Gpr(1)], 0u);
    // FSETP.LT writes the result and its complement.
    RegisterState after = RunWords({P(FsetpR).Set(48, 4, 1).Set(39, 3, 7)}, regs);
    // Predicates are kept as full masks and not as single bits, so true is compared with
    // 0xFFFFFFFF.
    EXPECT_EQ(after[Pred(2)], 0xFFFFFFFFu);
    // The second destination is an exact complement here only because the predicate is constant
    // true, and And with it changes neither value.
    EXPECT_EQ(after[Pred(4)], 0u);
}

}  // namespace
}  // namespace EmitTest
