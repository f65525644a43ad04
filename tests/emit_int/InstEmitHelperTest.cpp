// Predicate reads, result writes and low-bit masks; EXIT and KIL against the entry's
// epilogue.

#include "support/EmitFixture.h"

#include "shader/instructions/InstEmitHelper.h"

namespace EmitTest {
namespace {

namespace IR = Shader::IntermediateRepresentation;
namespace Helper = Shader::Instructions::InstEmitHelper;

// Calls the emit helpers directly on one context and compares the whole operation list at the end,
// then checks how programs end through encoded instruction words. Temporaries are numbered across
// the first context, so an added helper call that makes a temporary renumbers the expected text
// after it. The flow-control cases vary the stage and the alpha test, because these decide whether
// a Discard or a Return ends the shader.
TEST(InstEmitHelper, PredicatesMasksAndPairs) {
    EmitFixture fixture;
    Translation::EmitterContext& context = fixture.MakeContext();
    IR::Operand* pt = Helper::GetPredicate(context, 7, false);
    EXPECT_EQ(pt->Type, IR::OperandType::Constant);
    EXPECT_EQ(pt->Value, -1);
    EXPECT_TRUE(context.Operations.empty());

    Helper::GetPredicate(context, 7, true);
    IR::Operand* value = context.Register(9, Shader::Decoders::RegisterType::General);
    Helper::ZeroExtendTo32(context, value, 8);
    // A width of 0 gets the same full mask as 32, while 8 gives (1 << 8) - 1 = 0xFF. The And is
    // emitted even where the mask changes nothing.
    Helper::ZeroExtendTo32(context, value, 0);
    Helper::ZeroExtendTo32(context, value, 32);
    Helper::SetDest(context, value, 6, false);
    // An odd pair base writes both halves into rd, the high word last; 254's high word goes to RZ.
    Helper::SetDest(context, value, 5, true);
    // The high half is still unpacked as %7 although its copy into RZ is dropped, so the dump ends
    // without a write.
    Helper::SetDest(context, value, 254, true);
    EXPECT_EQ(TestSupport::DumpOperations(context.Operations), "  %0 = BitwiseNot 0xFFFFFFFF\n"
                                                               "  %1 = BitwiseAnd r9, 0xFF\n"
                                                               "  %2 = BitwiseAnd r9, 0xFFFFFFFF\n"
                                                               "  %3 = BitwiseAnd r9, 0xFFFFFFFF\n"
                                                               "  r6 = Copy r9\n"
                                                               "  %4 = UnpackDouble2x32 r9\n"
                                                               "  r5 = Copy %4\n"
                                                               "  %5 = UnpackDouble2x32 idx=1 r9\n"
                                                               "  r5 = Copy %5\n"
                                                               "  %6 = UnpackDouble2x32 r9\n"
                                                               "  r254 = Copy %6\n"
                                                               "  %7 = UnpackDouble2x32 idx=1 r9\n");
}

TEST(FlowControl, ExitAndKillInAFragmentShader) {
    // Alpha test Never: the epilogue discards, and no Return follows the EXIT.
    EmitFixture never;
    never.Accessor.GraphicsState.AlphaTest = Shader::AlphaTestOp::Never;
    never.MakeContext(Shader::ShaderStage::Fragment);
    EXPECT_EQ(never.Emit(MaxwellWord::Exit()), "  Discard\n");

    // A conditional EXIT branches over the epilogue and its Return.
    EmitFixture always;
    always.MakeContext(Shader::ShaderStage::Compute);
    EXPECT_EQ(always.Emit(MaxwellWord::Exit(22)), "  L0 = BranchIfFalse fc\n"
                                                  "  Return\n"
                                                  "  L0 = MarkLabel\n");
    // Emit returns everything the context holds so far, so the first three lines are the earlier
    // EXIT. Predicate 7 is PT, which adds no branch, and KIL itself contributes just the Discard,
    // here in a compute shader.
    EXPECT_EQ(always.Emit(MaxwellWord("111000110011xx").Pred(7)), "  L0 = BranchIfFalse fc\n"
                                                                  "  Return\n"
                                                                  "  L0 = MarkLabel\n"
                                                                  "  Discard\n");
}

}  // namespace
}  // namespace EmitTest
