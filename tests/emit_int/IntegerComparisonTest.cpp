// ICMP, ISET and ISETP per form, with the extended compares, the predicate folding and the
// float and flag results; the compare builders' refusals of conditions outside 0..7.

#include "support/EmitFixture.h"

#include "shader/instructions/InstEmitShared.h"
#include "shader/translator/TranslatorException.h"

namespace EmitTest {
namespace {

using Shader::Decoders::IComp;

// Checks integer compares from two sides: encoded words whose results go to a register or to
// predicates, and direct calls of the compare builders. Icmp and Iset fill in the fields that the
// cases share, and a later Set on the same bits replaces the earlier value, so a case can override
// them. The direct calls are needed where a word cannot show enough: the operand returned for a
// constant condition, and condition 8, which does not fit the 3-bit field.
MaxwellWord Icmp(const char* pattern, unsigned cond, bool isSigned = false) {
    return MaxwellWord(pattern).Dest(1).SrcA(2).SrcB(3).SrcC(4).Set(49, 3, cond).Bit(48, isSigned);
}

// Source predicate PT unless set otherwise.
MaxwellWord Iset(const char* pattern, unsigned cond, unsigned boolOp = 0) {
    // PT reads as all ones, so with boolOp 0, the And, it leaves the compare unchanged. No
    // destination is set here, because ISET writes a register while ISETP writes two predicates,
    // numbered at bits 3 and 0.
    return MaxwellWord(pattern).SrcA(2).SrcB(3).Set(49, 3, cond).Set(45, 2, boolOp).Set(39, 3, 7);
}

TEST(IntegerComparison, Icmp) {
    // The compare looks at C alone and a true result selects A. In the first case r4 = -1 gives
    // r2; read as unsigned, no value is below zero. Conditions 0 and 7 need no compare and hand
    // the select a constant.
    ExpectCases({
        {"R signed Lt compares C with zero", Icmp("010110110100xx", 1, true),
         "  %0 = CompareLess r4, 0x0\n"
         "  %1 = ConditionalSelect %0, r2, r3\n"
         "  r1 = Copy %1\n"},
        {"I T always selects A", Icmp("0011011x0100xx", 7).Imm20(0x10),
         "  %0 = ConditionalSelect 0xFFFFFFFF, r2, 0x10\n"
         "  r1 = Copy %0\n"},
        {"C F always selects B", Icmp("010010110100xx", 0).Cbuf(1, 6),
         "  %0 = ConditionalSelect 0x0, r2, cb1[6]\n"
         "  r1 = Copy %0\n"},
        {"RC tests the constant-buffer word", Icmp("010100110100xx", 3).Cbuf(2, 8),
         "  %0 = CompareLessOrEqualU32 cb2[8], 0x0\n"
         "  %1 = ConditionalSelect %0, r2, r4\n"
         "  r1 = Copy %1\n"},
    });
}

TEST(IntegerComparison, Iset) {
    // In the extended case the upper words may be equal while the lower ones differ: then fz is 0,
    // its inverse is all ones, and Ne still holds. The old fz is read twice, for the condition and
    // for the new Z, before it is overwritten.
    ExpectCases({
        {"R Eq and PT: a mask", Iset("010110110101xx", 2).Dest(1),
         "  %0 = CompareEqual r2, r3\n"
         "  %1 = BitwiseAnd %0, 0xFFFFFFFF\n"
         "  r1 = Copy %1\n"},
        {"I BVal with flags: 1.0 or 0.0, Z and N from float compares",
         Iset("0011011x0101xx", 4, 3).Dest(1).Imm20(9).Set(39, 3, 1).Bit(44).Bit(47),
         "  %0 = CompareGreaterU32 r2, 0x9\n"
         "  %1 = ConditionalSelect %0, 0x3F800000, 0x0\n"
         "  r1 = Copy %1\n"
         "  %2 = CompareEqual|FP32 %1, 0x0\n"
         "  fz = Copy %2\n"
         "  %3 = CompareLess|FP32 %1, 0x0\n"
         "  fn = Copy %3\n"},
        {"C extended Ne with flags, or-ed with inverted P2",
         Iset("010010110101xx", 5, 1).Dest(1).Cbuf(0, 2).Set(39, 3, 2).Bit(42).Bit(43).Bit(47),
         "  %0 = CompareNotEqual r2, cb0[2]\n"
         "  %1 = BitwiseNot fz\n"
         "  %2 = BitwiseOr %0, %1\n"
         "  %3 = BitwiseNot p2\n"
         "  %4 = BitwiseOr %2, %3\n"
         "  r1 = Copy %4\n"
         "  %5 = CompareEqual %4, 0x0\n"
         "  %6 = BitwiseAnd %5, fz\n"
         "  fz = Copy %6\n"
         "  %7 = CompareLess %4, 0x0\n"
         "  fn = Copy %7\n"},
    });
}

TEST(IntegerComparison, Isetp) {
    // The second predicate is the inverted compare combined with the source, not the inverse of
    // the first: with a false source, And makes both false. Xor with PT flips each, so the two
    // results change places.
    ExpectCases({
        {"R signed Lt, and PT: the compare and its inverse",
         Iset("010110110110xx", 1).Bit(48).Set(3, 3, 1).Set(0, 3, 2),
         "  %0 = CompareLess r2, r3\n"
         "  %1 = BitwiseNot %0\n"
         "  %2 = BitwiseAnd %0, 0xFFFFFFFF\n"
         "  %3 = BitwiseAnd %1, 0xFFFFFFFF\n"
         "  p1 = Copy %2\n"
         "  p2 = Copy %3\n"},
        {"I extended Ge, BoolOp 3 ignores the inverted source but still reads it",
         Iset("0011011x0110xx", 6, 3).Imm20(1).Set(39, 3, 0).Bit(42).Bit(43).Set(3, 3, 3).Set(0, 3, 4),
         "  %0 = CompareEqual r2, 0x1\n"
         "  %1 = BitwiseAnd %0, fc\n"
         "  %2 = CompareGreaterU32 r2, 0x1\n"
         "  %3 = BitwiseOr %2, %1\n"
         "  %4 = BitwiseNot %3\n"
         "  %5 = BitwiseNot p0\n"
         "  p3 = Copy %3\n"
         "  p4 = Copy %4\n"},
        {"C xor PT exchanges, both destinations PT: no copies", Iset("010010110110xx", 2, 2).Cbuf(3, 0).Set(0, 6, 0x3F),
         "  %0 = CompareEqual r2, cb3[0]\n"
         "  %1 = BitwiseNot %0\n"
         "  %2 = BitwiseExclusiveOr %0, 0xFFFFFFFF\n"
         "  %3 = BitwiseExclusiveOr %1, 0xFFFFFFFF\n"},
    });
}

// Equal upper words leave the decision to the flags of the lower subtraction. For lower words 2
// and 3, 2 + (-3) does not carry, so fc is 0 and Lt holds; for 3 and 2 it carries and Lt fails.
TEST(IntegerComparison, ExtendedConditionsReadTheLowerWordFlags) {
    struct Case {
        IComp Cond;
        bool Signed;
        const char* Expected;
    };
    const Case cases[] = {
        {IComp::Lt, true,
         "  %0 = BitwiseNot fc\n  %1 = CompareEqual r2, r3\n  %2 = BitwiseAnd %1, %0\n"
         "  %3 = CompareLess r2, r3\n  %4 = BitwiseOr %3, %2\n"},
        {IComp::Eq, false, "  %0 = CompareEqual r2, r3\n  %1 = BitwiseAnd %0, fz\n"},
        {IComp::Le, false,
         "  %0 = BitwiseNot fc\n  %1 = BitwiseOr fz, %0\n  %2 = CompareEqual r2, r3\n"
         "  %3 = BitwiseAnd %2, %1\n  %4 = CompareLessU32 r2, r3\n  %5 = BitwiseOr %4, %3\n"},
        {IComp::Gt, true,
         "  %0 = BitwiseNot fz\n  %1 = BitwiseAnd %0, fc\n  %2 = CompareEqual r2, r3\n"
         "  %3 = BitwiseAnd %2, %1\n  %4 = CompareGreater r2, r3\n  %5 = BitwiseOr %4, %3\n"},
        {IComp::F, false, ""},
        {IComp::T, true, ""},
    };
    for (const Case& c : cases) {
        EmitFixture fixture;
        Translation::EmitterContext& context = fixture.MakeContext();
        Shader::IntermediateRepresentation::Operand* a = context.Register(2, Shader::Decoders::RegisterType::General);
        Shader::IntermediateRepresentation::Operand* b = context.Register(3, Shader::Decoders::RegisterType::General);
        Shader::IntermediateRepresentation::Operand* res =
            Shader::Instructions::InstEmit::GetIntComparisonExtended(context, c.Cond, a, b, c.Signed);
        EXPECT_EQ(TestSupport::DumpOperations(context.Operations), c.Expected) << Shader::EnumToString(c.Cond);
        // These two emit nothing, so the returned constant is the only evidence of the result.
        if (c.Cond == IComp::F || c.Cond == IComp::T) {
            EXPECT_EQ(res->Value, c.Cond == IComp::T ? -1 : 0);
        }
    }
}

TEST(IntegerComparison, ConditionsOutsideTheFieldAreRefused) {
    EmitFixture fixture;
    Translation::EmitterContext& context = fixture.MakeContext();
    auto* a = context.Const(1);
    const auto eight = static_cast<IComp>(8);
    try {
        Shader::Instructions::InstEmit::GetIntComparison(context, eight, a, a, false);
        ADD_FAILURE() << "no failure";
    } catch (const Shader::TranslatorException& e) {
        EXPECT_EQ(e.Kind(), Shader::FailureKind::InvalidOperation);
        EXPECT_EQ(e.Message(), "Unexpected condition \"8\".");
    }
    try {
        // The extended builder reports the same message under a different failure kind, so callers
        // that sort by kind see the two apart.
        Shader::Instructions::InstEmit::GetIntComparisonExtended(context, eight, a, a, false);
        ADD_FAILURE() << "no failure";
    } catch (const Shader::TranslatorException& e) {
        EXPECT_EQ(e.Kind(), Shader::FailureKind::Argument);
        EXPECT_EQ(e.Message(), "Unexpected condition \"8\".");
    }
    // Both refusals come before any operation is added, and making the constant adds none either.
    EXPECT_TRUE(context.Operations.empty());
}

}  // namespace
}  // namespace EmitTest
