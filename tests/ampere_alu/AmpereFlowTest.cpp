// BRA, BRX, EXIT, KILL, CALL and RET through Translator::DecodeShader and the pipeline up to
// SSA, and the refusals of the control-flow emitters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AluFixture.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/Translation/PipelineSteps.h"
#include "shader/translator/Translation/Translator.h"

namespace {

using namespace AmpereAluTest;
using QarnTest::AmpereProgram;

// A compute program decoded, emitted and taken to SSA, with nothing after SSA connected.
struct Pipeline {
    // Declared ahead of Translator, which is created from it: members are destroyed in reverse
    // order, so the accessor outlives the translator.
    Shader::Testing::TestGpuAccessor Accessor;
    std::unique_ptr<Translation::TranslatorContext> Translator;
    // Per function, in id order.
    std::vector<std::string> Emitted;
    // Dumped once RunFunctionPasses is done, index for index with Emitted. ExpectStages relies on
    // that pairing when it compares both stages of one function.
    std::vector<std::string> Ssa;
    Translation::TranslatedShader Shader;

    // Runs the whole path in the constructor: decode, emit, dump, SSA, dump. `cb1` holds the words
    // of constant buffer 1, where BRX finds its jump table; programs without BRX leave it empty. A
    // refusal leaves the constructor as a TranslatorException, which PipelineFailure catches.
    explicit Pipeline(const AmpereProgram& program, std::vector<std::int32_t> cb1 = {}) {
        // Nothing after SSA.
        static const Translation::PipelineSteps steps = [] {
            // Starts from the default steps and replaces just two with empty functions, so the
            // dumps in Ssa show the code before optimization or later transforms could fold or
            // rewrite it.
            Translation::PipelineSteps s;
            s.OptimizerRunPass = [](Translation::TransformContext&) {};
            s.TransformPassesRunPass = [](Translation::TransformContext&) {};
            return s;
        }();
        // The code and the constant buffer words have to be in the accessor before DecodeShader
        // runs, since decoding follows the program's branches through it.
        Accessor.SetCodeWords(program.Words());
        Accessor.ConstantBuffer1Words = std::move(cb1);
        const Translation::TranslationOptions options(
            Translation::TargetLanguage::Spirv, Translation::TargetApi::Vulkan,
            Translation::TranslationFlags::Compute | Translation::TranslationFlags::Ampere);
        Translator = Translation::Translator::DecodeShader(0, Accessor, options, steps);
        std::unique_ptr<Translation::ResourceManager> resources = Translator->CreateResourceManager(false);
        int initializationOps = 0;
        auto functions = Translation::Translator::EmitShader(*Translator, *resources, false, true, Translator->Program,
                                                             initializationOps);
        // The operation lists are dumped here because they are moved into RunFunctionPasses below;
        // afterwards the register form is no longer available from `functions`.
        for (const auto& ops : functions) {
            Emitted.push_back(TestSupport::DumpOperations(ops));
        }
        Shader = Translator->RunFunctionPasses(std::move(functions), std::move(resources),
                                               Translator->Program.UsedFeatures(),
                                               Translator->Program.ClipDistanceMask(), false);
        for (auto* function : Shader.Functions) {
            Ssa.push_back(TestSupport::DumpFunction(*function));
        }
    }
};

// The failure of taking `program` through the pipeline, or "".
std::string PipelineFailure(const AmpereProgram& program, std::vector<std::int32_t> cb1 = {}) {
    // Only the exception matters, so the finished pipeline is dropped at once. An exception of
    // another type is not caught here and fails the test through gtest.
    try {
        Pipeline pipeline(program, std::move(cb1));
    } catch (const Shader::TranslatorException& e) {
        // EXPECT rather than ASSERT: a wrong kind is recorded, and the message is still returned
        // for the caller to compare. ASSERT would not compile in a function that returns a string.
        EXPECT_EQ(e.Kind(), Shader::FailureKind::NotSupported) << e.Message();
        return e.Message();
    }
    return "";
}

AmpereInst Mov(unsigned rd, std::uint32_t value) { return AmpereInst::MovImm(rd, value); }

// Compares each function's dump before and after SSA. `ssa` needs as many entries as `emitted`,
// because one index walks both lists. On a mismatch the actual dump is printed as string literal
// lines that can be pasted into the expectation.
void ExpectStages(const Pipeline& pipeline, const std::vector<std::string>& emitted,
                  const std::vector<std::string>& ssa) {
    // ASSERT leaves this function when the counts differ, so the loop does not index past the end
    // of pipeline.Emitted.
    ASSERT_EQ(pipeline.Emitted.size(), emitted.size());
    for (std::size_t i = 0; i < emitted.size(); i++) {
        EXPECT_EQ(pipeline.Emitted[i], emitted[i]) << "function " << i << "\n" << Literal(pipeline.Emitted[i]);
        EXPECT_EQ(pipeline.Ssa[i], ssa[i]) << "function " << i << "\n" << Literal(pipeline.Ssa[i]);
    }
}

// Guard and condition are ANDed into a single value, so one BranchIfTrue covers both instead of a
// branch around a branch. The predicates are never written in this program, which is why p2 and
// up5 read as undef after SSA.
TEST(AmpereFlow, BraFoldsItsGuardIntoItsCondition) {
    // @!P2 BRA UP5 0x30; MOV R1 = 1; EXIT; 0x30: EXIT
    AmpereProgram program;
    // Add gives the instruction's index and Target points that instruction at an address.
    // Instructions are 0x10 bytes apart, so 0x30 is the fourth one, the second EXIT. Bit 91 makes
    // condition 5 read up5, a uniform predicate.
    program.Target(program.Add(AmpereInst::Bra().Guard(2, true).Condition(5).Bit(91)), 0x30);
    program.Add(Mov(1, 1));
    program.Add(AmpereInst::Exit());
    program.Add(AmpereInst::Exit());
    Pipeline pipeline(program);
    ExpectStages(pipeline,
                 {"  L0 = MarkLabel\n"
                  "  %0 = BitwiseNot p2\n"
                  "  %1 = BitwiseAnd %0, up5\n"
                  "  L1 = BranchIfTrue %1\n"
                  "  L2 = MarkLabel\n"
                  "  r1 = Copy 0x1\n"
                  "  Return\n"
                  "  L1 = MarkLabel\n"
                  "  Return\n"},
                 {"function fun0 in=0 out=0\n"
                  "b0: next=b1 branch=b2\n"
                  "  %0 = BitwiseNot undef\n"
                  "  %1 = BitwiseAnd %0, undef\n"
                  "  L0 = BranchIfTrue %1\n"
                  "b1:\n"
                  "  %2 = Copy 0x1\n"
                  "  Return\n"
                  "b2:\n"
                  "  Return\n"});
}

// With no Target call the branch leads to 0x10, the instruction right after it, so both outcomes
// continue at the same place. Guard and condition are real predicates here, so the missing branch
// does not come from a constant condition. Searching for "Branch" also catches BranchIfTrue and
// BranchIfFalse.
TEST(AmpereFlow, BraToTheNextInstructionEmitsNothing) {
    AmpereProgram program;
    program.Add(AmpereInst::Bra().Guard(1).Condition(3));
    program.Add(Mov(1, 1));
    program.Add(AmpereInst::Exit());
    Pipeline pipeline(program);
    EXPECT_EQ(pipeline.Emitted[0].find("Branch"), std::string::npos) << pipeline.Emitted[0];
}

// The table order is 0x300, 0x100, 0x200, yet the compares go 0x100, 0x200. The highest target,
// 0x300, needs no compare: it is the plain Branch left when the others fail. A false guard skips
// the whole chain through BranchIfFalse to L1, the fall-through at 0x20.
TEST(AmpereFlow, BrxComparesTheTargetsInAddressOrder) {
    // LDC R4 = c[1][0]; @P0 BRX R4 (base 0x20): table targets 0x300, 0x100, 0x200, fall-through 0x20.
    AmpereProgram program;
    program.Add(AmpereInst::Ldc(4, 1, 0).Set(73, 3, 4));
    program.Add(AmpereInst::Brx(4).Guard(0));
    // Fills the program up to index 0x30, whose address is 0x30 * 0x10 = 0x300, so the highest
    // table target still lands on an instruction. EXITs that nothing reaches do not show up in the
    // dump.
    while (program.Size() < 0x31) {
        program.Add(AmpereInst::Exit());
    }
    // Table words are offsets from the address after the BRX, 0x10 + 0x10 = 0x20. The first word
    // is 0x2E0, and the emitted Add of 0x20 to r4 turns it back into 0x300 before the compares.
    Pipeline pipeline(program, {0x300 - 0x20, 0x100 - 0x20, 0x200 - 0x20});
    ExpectStages(pipeline,
                 {"  L0 = MarkLabel\n"
                  "  %0 = Add 0x0, 0x0\n"
                  "  %1 = ShiftRightU32 %0, 0x2\n"
                  "  %2 = ShiftRightU32 %1, 0x2\n"
                  "  %3 = BitwiseAnd %1, 0x3\n"
                  "  %4 = Load [ConstantBuffer] 0x1, 0x0, %2, %3\n"
                  "  r4 = Copy %4\n"
                  "  L1 = BranchIfFalse p0\n"
                  "  %5 = Add r4, 0x20\n"
                  "  %6 = CompareEqual %5, 0x100\n"
                  "  L2 = BranchIfTrue %6\n"
                  "  %7 = CompareEqual %5, 0x200\n"
                  "  L3 = BranchIfTrue %7\n"
                  "  L4 = Branch\n"
                  "  L1 = MarkLabel\n"
                  "  Return\n"
                  "  L2 = MarkLabel\n"
                  "  Return\n"
                  "  L3 = MarkLabel\n"
                  "  Return\n"
                  "  L4 = MarkLabel\n"
                  "  Return\n"},
                 {"function fun0 in=0 out=0\n"
                  "b0: next=b1 branch=b4\n"
                  "  %0 = Add 0x0, 0x0\n"
                  "  %1 = ShiftRightU32 %0, 0x2\n"
                  "  %2 = ShiftRightU32 %1, 0x2\n"
                  "  %3 = BitwiseAnd %1, 0x3\n"
                  "  %4 = Load [ConstantBuffer] 0x1, 0x0, %2, %3\n"
                  "  %5 = Copy %4\n"
                  "  L0 = BranchIfFalse undef\n"
                  "b1: next=b2 branch=b5\n"
                  "  %6 = Add %5, 0x20\n"
                  "  %7 = CompareEqual %6, 0x100\n"
                  "  L1 = BranchIfTrue %7\n"
                  "b2: next=b3 branch=b6\n"
                  "  %8 = CompareEqual %6, 0x200\n"
                  "  L2 = BranchIfTrue %8\n"
                  "b3: branch=b7\n"
                  "  L3 = Branch\n"
                  "b4:\n"
                  "  Return\n"
                  "b5:\n"
                  "  Return\n"
                  "b6:\n"
                  "  Return\n"
                  "b7:\n"
                  "  Return\n"});
}

// A conditional EXIT or KILL becomes a BranchIfFalse around a Return or Discard. The skip label is
// directly followed by the label of the next instruction's block, so SSA shows b2 and b5 as empty
// blocks that fall through. The last KILL has no condition and ends its block without a branch.
TEST(AmpereFlow, ConditionalExitAndKill) {
    // EXIT !P1; KILL P2; KILL; EXIT
    AmpereProgram program;
    program.Add(AmpereInst::Exit().Condition(1, true));
    program.Add(AmpereInst::Kill().Condition(2));
    program.Add(AmpereInst::Kill());
    Pipeline pipeline(program);
    ExpectStages(pipeline,
                 {"  L0 = MarkLabel\n"
                  "  %0 = BitwiseNot p1\n"
                  "  L1 = BranchIfFalse %0\n"
                  "  Return\n"
                  "  L1 = MarkLabel\n"
                  "  L2 = MarkLabel\n"
                  "  L3 = BranchIfFalse p2\n"
                  "  Discard\n"
                  "  L3 = MarkLabel\n"
                  "  L4 = MarkLabel\n"
                  "  Discard\n"},
                 {"function fun0 in=0 out=0\n"
                  "b0: next=b1 branch=b2\n"
                  "  %0 = BitwiseNot undef\n"
                  "  L0 = BranchIfFalse %0\n"
                  "b1:\n"
                  "  Return\n"
                  "b2: next=b3\n"
                  "b3: next=b4 branch=b5\n"
                  "  L1 = BranchIfFalse undef\n"
                  "b4:\n"
                  "  Discard\n"
                  "b5: next=b6\n"
                  "b6:\n"
                  "  Discard\n"});
}

// The callee at 0x30 becomes function 1, so the call names id 1 and not an address. Because the
// callee writes r2, SSA gives it one output: it copies the value to arg0 before returning, and the
// call in the main function receives it as %0 even though nothing there reads it.
TEST(AmpereFlow, CallsAndReturns) {
    // CALL 0x30; MOV R1 = 2; EXIT; 0x30: MOV R2 = 3; RET
    AmpereProgram program;
    program.Target(program.Add(AmpereInst::Call()), 0x30);
    program.Add(Mov(1, 2));
    program.Add(AmpereInst::Exit());
    program.Add(Mov(2, 3));
    program.Add(AmpereInst::Ret());
    Pipeline pipeline(program);
    ExpectStages(pipeline,
                 {"  L0 = MarkLabel\n"
                  "  Call 0x1\n"
                  "  L1 = MarkLabel\n"
                  "  r1 = Copy 0x2\n"
                  "  Return\n",
                  "  L0 = MarkLabel\n"
                  "  L1 = MarkLabel\n"
                  "  r2 = Copy 0x3\n"
                  "  Return\n"},
                 {"function fun0 in=0 out=0\n"
                  "b0: next=b1\n"
                  "  _, %0 = Call 0x1\n"
                  "b1:\n"
                  "  %1 = Copy 0x2\n"
                  "  Return\n",
                  "function fun1 in=0 out=1\n"
                  "b0: next=b1\n"
                  "b1:\n"
                  "  %0 = Copy 0x3\n"
                  "  arg0 = Copy %0\n"
                  "  Return\n"});
}

// The code at 0x20 ends in EXIT and has no RET, so it is not split off as a function: the call
// turns into a Branch and the code stays in the main function. The EXIT at 0x10 could only be
// reached by returning, and it is missing from the dump.
TEST(AmpereFlow, CallIntoACalleeThatNeverReturnsBranches) {
    // CALL 0x20; EXIT; 0x20: MOV R2 = 3; EXIT
    AmpereProgram program;
    program.Target(program.Add(AmpereInst::Call()), 0x20);
    program.Add(AmpereInst::Exit());
    program.Add(Mov(2, 3));
    program.Add(AmpereInst::Exit());
    Pipeline pipeline(program);
    ExpectStages(pipeline,
                 {"  L0 = MarkLabel\n"
                  "  L1 = Branch\n"
                  "  L1 = MarkLabel\n"
                  "  r2 = Copy 0x3\n"
                  "  Return\n"},
                 {"function fun0 in=0 out=0\n"
                  "b0: branch=b1\n"
                  "  L0 = Branch\n"
                  "b1:\n"
                  "  %0 = Copy 0x3\n"
                  "  Return\n"});
}

// The expected text carries the opcode, the address and the encoding with its high word first. The
// encoding is read back from the program by the index that Add returned, since Target may have
// changed it after the instruction was built.
TEST(AmpereFlow, Refusals) {
    AmpereProgram ret;
    ret.Add(Mov(1, 1));
    const std::size_t at = ret.Add(AmpereInst::Ret());
    EXPECT_EQ(PipelineFailure(ret), fmt::format("Ampere 950 at 0x10: RET in the main function ({:016x}{:016x})",
                                                ret.At(at).High(), ret.At(at).Low()));

    AmpereProgram exit;
    exit.Target(exit.Add(AmpereInst::Call()), 0x20);
    exit.Add(AmpereInst::Exit());
    // The EXIT has to be conditional. With P0 false control goes on to the RET, which makes this a
    // real callee; an unconditional EXIT would leave a callee that never returns, and the call
    // would become a branch as in the test above.
    const std::size_t inner = exit.Add(AmpereInst::Exit().Condition(0));
    exit.Add(AmpereInst::Ret());
    EXPECT_EQ(PipelineFailure(exit), fmt::format("Ampere 94d at 0x20: EXIT inside a called function ({:016x}{:016x})",
                                                 exit.At(inner).High(), exit.At(inner).Low()));

    // R4 is not loaded from constant buffer 1: no table is read.
    AmpereProgram brx;
    // One table word is supplied below, so the refusal comes from the missing load of R4 and not
    // from an empty buffer.
    const std::size_t branch = brx.Add(AmpereInst::Brx(4));
    brx.Add(AmpereInst::Exit());
    EXPECT_EQ(PipelineFailure(brx, {0x10}),
              fmt::format("Ampere 949 at 0x0: BRX with no target found in the c1 jump table ({:016x}{:016x})",
                          brx.At(branch).High(), brx.At(branch).Low()));
}

}  // namespace
