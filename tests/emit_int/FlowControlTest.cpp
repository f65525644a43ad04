// Flow control through decoding, emission, the control-flow graph and SSA: SSY/SYNC,
// PBK/BRK, BRX in both dispatch forms, CAL by callee kind, branches and exits under condition
// codes, and the logged refusals.

#include <gtest/gtest.h>

#include "FlowControlHarness.h"
#include "support/IrEvaluator.h"

namespace EmitTest {
namespace {

using QarnTest::MaxwellProgram;
using QarnTest::MaxwellWord;

// Builds an ISETP that compares `ra` with `rb` and writes P0. The predicate fields holding 7 name
// PT: as the combining input it leaves the comparison unchanged, and as second destination it
// drops the complement, so the dumps show an inverted AND that nothing reads. In the dumps,
// condition 2 becomes CompareEqual and 4 CompareGreaterU32. Register 255 is RZ, which reads as
// zero.
MaxwellWord IsetpP0(unsigned cond, unsigned ra, unsigned rb) {
    return MaxwellWord("010110110110xx")
        .SrcA(ra)
        .SrcB(rb)
        .Set(49, 3, cond)
        .Set(39, 3, 7)
        .Set(3, 3, 0)
        .Set(0, 3, 7)
        .Pred(7);
}

// Forward targets are unknown while instructions are added, so `Add(0)` reserves a slot and
// returns its address, and `Patch` fills it once the target exists. The two paths reach `join`
// with different values in r1, which SSA has to merge.
TEST(FlowControl, SsyWithTwoSingleTargetSyncs) {
    MaxwellProgram program;
    const std::uint64_t ssy = program.Add(0);
    const std::uint64_t bra = program.Add(0);
    program.Add(MaxwellWord::MovI(1, 1));
    program.Add(MaxwellWord::Sync());
    const std::uint64_t otherwise = program.Add(MaxwellWord::MovI(1, 2));
    program.Add(MaxwellWord::Sync());
    const std::uint64_t join = program.Add(MaxwellWord::IaddR(2, 1, 1));
    program.Add(MaxwellWord::Exit());
    program.Patch(ssy, MaxwellWord::Ssy(MaxwellProgram::OffsetTo(ssy, join)));
    program.Patch(bra, MaxwellWord::Bra(MaxwellProgram::OffsetTo(bra, otherwise)).Pred(0));

    FlowControlHarness harness(program);
    const std::string ssa = harness.Ssa[0];
    // The SSY writes id 0 for each SYNC block; each SYNC has one target and branches there
    // without reading its local.
    EXPECT_EQ(harness.Emitted[0], "  L0 = MarkLabel\n"
                                  "  %0 = Copy 0x0\n"
                                  "  %1 = Copy 0x0\n"
                                  "  L1 = BranchIfTrue p0\n"
                                  "  L2 = MarkLabel\n"
                                  "  r1 = Copy 0x1\n"
                                  "  L3 = Branch\n"
                                  "  L1 = MarkLabel\n"
                                  "  r1 = Copy 0x2\n"
                                  "  L3 = Branch\n"
                                  "  L3 = MarkLabel\n"
                                  "  %2 = Add r1, r1\n"
                                  "  r2 = Copy %2\n"
                                  "  Return\n");
    // P0 has no write here, so the branch reads undef. The phi takes 1 from b1 or 2 from b2, and
    // the Add gives 2 or 4. The two id copies survive although nothing reads them, because the
    // harness connects no optimizer.
    EXPECT_EQ(ssa, "function fun0 in=0 out=0\n"
                   "b0: next=b1 branch=b2\n"
                   "  %0 = Copy 0x0\n"
                   "  %1 = Copy 0x0\n"
                   "  L0 = BranchIfTrue undef\n"
                   "b1: branch=b3\n"
                   "  %2 = Copy 0x1\n"
                   "  L1 = Branch\n"
                   "b2: branch=b3\n"
                   "  %3 = Copy 0x2\n"
                   "  L1 = Branch\n"
                   "b3:\n"
                   "  %4 = Phi b1:%2, b2:%3\n"
                   "  %5 = Add %4, %4\n"
                   "  %6 = Copy %5\n"
                   "  Return\n");
}

// PBK pushes `done`, the body adds r2 to r1, and the BRK leaves the loop once r1 exceeds r3. The
// closing BRA is an ordinary backward branch and does not touch the push.
TEST(FlowControl, PbkBrkLoopBreaksUnderItsGuard) {
    MaxwellProgram program;
    const std::uint64_t pbk = program.Add(0);
    const std::uint64_t loop = program.Add(MaxwellWord::IaddR(1, 1, 2));
    program.Add(IsetpP0(4, 1, 3));
    program.Add(MaxwellWord::Brk().Pred(0));
    const std::uint64_t back = program.Add(0);
    const std::uint64_t done = program.Add(MaxwellWord::Exit());
    program.Patch(pbk, MaxwellWord::Pbk(MaxwellProgram::OffsetTo(pbk, done)));
    // `loop` lies before `back`, so the offset is negative: counted from the instruction after
    // 0x30, reaching 0x10 takes -0x28.
    program.Patch(back, MaxwellWord::Bra(MaxwellProgram::OffsetTo(back, loop)));

    FlowControlHarness harness(program);
    const std::string ssa = harness.Ssa[0];
    // The single-target BRK is not wrapped: its guard becomes the branch condition.
    EXPECT_EQ(harness.Emitted[0], "  L0 = MarkLabel\n"
                                  "  %0 = Copy 0x0\n"
                                  "  L1 = MarkLabel\n"
                                  "  %1 = Add r1, r2\n"
                                  "  r1 = Copy %1\n"
                                  "  %2 = CompareGreaterU32 r1, r3\n"
                                  "  %3 = BitwiseNot %2\n"
                                  "  %4 = BitwiseAnd %2, 0xFFFFFFFF\n"
                                  "  %5 = BitwiseAnd %3, 0xFFFFFFFF\n"
                                  "  p0 = Copy %4\n"
                                  "  L2 = BranchIfTrue p0\n"
                                  "  L3 = MarkLabel\n"
                                  "  L1 = Branch\n"
                                  "  L2 = MarkLabel\n"
                                  "  Return\n");
    // The loop reads r1 before writing it, so b1 opens with a phi: undef on entry, then %2, the
    // sum of the previous pass. %2 shows up there ahead of its definition because values are
    // numbered in the order the dump meets them. r2 and r3 are never written and stay undef
    // without a phi.
    EXPECT_EQ(ssa, "function fun0 in=0 out=0\n"
                   "b0: next=b1\n"
                   "  %0 = Copy 0x0\n"
                   "b1: next=b2 branch=b3\n"
                   "  %1 = Phi b0:undef, b1:%2\n"
                   "  %3 = Add %1, undef\n"
                   "  %2 = Copy %3\n"
                   "  %4 = CompareGreaterU32 %2, undef\n"
                   "  %5 = BitwiseNot %4\n"
                   "  %6 = BitwiseAnd %4, 0xFFFFFFFF\n"
                   "  %7 = BitwiseAnd %5, 0xFFFFFFFF\n"
                   "  %8 = Copy %6\n"
                   "  L0 = BranchIfTrue %8\n"
                   "b2: branch=b1\n"
                   "  L1 = Branch\n"
                   "b3:\n"
                   "  Return\n");
}

// SSY t1; @P0 BRA x; SSY t2; x: SYNC; t2: KIL; SYNC; t1: EXIT. The SYNC at x may return to
// either push and must take the one that ran last.
MaxwellProgram TwoTargetSync(unsigned p0Condition) {
    MaxwellProgram program;
    // Comparing RZ with itself makes P0 a constant picked by the condition: 2 (equal) gives true,
    // 5 (not equal) gives false. No input is needed to steer the program.
    program.Add(IsetpP0(p0Condition, 255, 255));
    const std::uint64_t ssy1 = program.Add(0);
    const std::uint64_t bra = program.Add(0);
    const std::uint64_t ssy2 = program.Add(0);
    const std::uint64_t x = program.Add(MaxwellWord::Sync());
    // The KIL makes arrival at t2 observable. Without it the following SYNC would lead on to t1,
    // and both routes would end in the same Return.
    const std::uint64_t t2 = program.Add(MaxwellWord("111000110011xx").Pred(7));
    program.Add(MaxwellWord::Sync());
    const std::uint64_t t1 = program.Add(MaxwellWord::Exit());
    program.Patch(ssy1, MaxwellWord::Ssy(MaxwellProgram::OffsetTo(ssy1, t1)));
    program.Patch(bra, MaxwellWord::Bra(MaxwellProgram::OffsetTo(bra, x)).Pred(0));
    program.Patch(ssy2, MaxwellWord::Ssy(MaxwellProgram::OffsetTo(ssy2, t2)));
    return program;
}

TEST(FlowControl, SyncWithTwoTargetsTestsOneLocalAndFollowsTheLastPush) {
    FlowControlHarness harness(TwoTargetSync(2));
    // Both pushes write the SYNC block's one local (%4), and the SYNC tests it against both ids
    // in the order the targets were found. (The KIL ends its block: the second SYNC is never
    // reached.)
    EXPECT_EQ(harness.Emitted[0], "  L0 = MarkLabel\n"
                                  "  %0 = CompareEqual 0x0, 0x0\n"
                                  "  %1 = BitwiseNot %0\n"
                                  "  %2 = BitwiseAnd %0, 0xFFFFFFFF\n"
                                  "  %3 = BitwiseAnd %1, 0xFFFFFFFF\n"
                                  "  p0 = Copy %2\n"
                                  "  %4 = Copy 0x0\n"
                                  "  L1 = BranchIfTrue p0\n"
                                  "  L2 = MarkLabel\n"
                                  "  %4 = Copy 0x1\n"
                                  "  L1 = MarkLabel\n"
                                  "  %5 = CompareEqual %4, 0x0\n"
                                  "  L3 = BranchIfTrue %5\n"
                                  "  %6 = CompareEqual %4, 0x1\n"
                                  "  L4 = BranchIfTrue %6\n"
                                  "  L4 = MarkLabel\n"
                                  "  Discard\n"
                                  "  L3 = MarkLabel\n"
                                  "  Return\n");

    // P0 true (RZ == RZ): only the first SSY ran, the SYNC returns to t1 and the shader
    // returns; P0 false: the second SSY ran last, the SYNC goes to t2, which discards.
    struct Case {
        unsigned Condition;
        TestSupport::EvalResult::End End;
    };
    for (const Case& c :
         {Case{2, TestSupport::EvalResult::End::Returned}, Case{5, TestSupport::EvalResult::End::Discarded}}) {
        // The condition is encoded in the ISETP, so each case needs its own program and harness.
        // With 2 the local keeps 0, the first test matches and L3 returns; with 5 it is
        // overwritten by 1, the first test fails, the second matches and L4 discards.
        FlowControlHarness run(TwoTargetSync(c.Condition));
        // Evaluates the functions as they stand after SSA, so the renaming of the twice-written
        // local is checked as well as the emitted tests.
        TestSupport::IrEvaluator evaluator(run.Shader.Functions);
        EXPECT_EQ(evaluator.Run(0, {}, {}).How, c.End) << c.Condition;
    }
}

// IMNMX.U32 R1, R0, 3; SHL R2, R1, 2; LDC R3, c1[R2 + 0x40]; BRX R3 at 0x28 (table base
// 0x30); blocks at 0x30, 0x38 and 0x50, the entries (0, 8, 0x20, 0x20) naming them. With
// `fallInto` the block at 0x30 falls through into 0x38, which then has two predecessors.
MaxwellProgram BrxProgram(bool fallInto) {
    // With R0 = 5 the minimum clamps to 3, the shift gives 12, and the load reads byte 0x4C of c1,
    // the fourth entry, 0x20. Added to the base 0x30, that selects the block at 0x50. The clamp
    // keeps the index within 0 to 3, matching the four entries of BrxTable.
    MaxwellProgram program;
    program.Add(MaxwellWord::ImnmxI(1, 0, 3, false));
    program.Add(MaxwellWord::ShlI(2, 1, 2));
    program.Add(MaxwellWord::Ldc(3, 2, 1, 0x40).Set(48, 3, 4));  // one word
    program.Add(MaxwellWord::Brx(3, 0));
    // The one difference between the two forms: EXIT ends the block, leaving the BRX as the only
    // way into 0x38, while NOP lets control run on into it.
    program.Add(fallInto ? MaxwellWord::Nop() : MaxwellWord::Exit());  // 0x30
    program.Add(MaxwellWord::MovI(4, 1));                              // 0x38
    program.Add(MaxwellWord::Exit());                                  // 0x48
    program.Add(MaxwellWord::Exit());                                  // 0x50
    return program;
}

// Constant buffer 1 as 32-bit words: 0x40 / 4 = 16 zero words, then the entries at words 16 to 19,
// where the LDC offset points. The last two entries are equal, so four entries name three distinct
// blocks, and the BRX needs no second test for the repeated one.
std::vector<std::int32_t> BrxTable() {
    std::vector<std::int32_t> cb1(0x40 / 4, 0);
    cb1.insert(cb1.end(), {0, 8, 0x20, 0x20});
    return cb1;
}

// What the four instructions before the BRX emit.
constexpr const char* BrxPrologue = "  L0 = MarkLabel\n"
                                    "  %0 = MinimumU32 r0, 0x3\n"
                                    "  %1 = MaximumU32 r0, 0x3\n"
                                    "  %2 = ConditionalSelect 0xFFFFFFFF, %0, %1\n"
                                    "  r1 = Copy %2\n"
                                    "  %3 = ShiftLeft r1, 0x2\n"
                                    "  %4 = CompareLessU32 0x2, 0x20\n"
                                    "  %5 = ConditionalSelect %4, %3, 0x0\n"
                                    "  r2 = Copy %5\n"
                                    "  %6 = Add r2, 0x40\n"
                                    "  %7 = ShiftRightU32 %6, 0x2\n"
                                    "  %8 = Add %7, 0x0\n"
                                    "  %9 = ShiftRightU32 %8, 0x2\n"
                                    "  %10 = BitwiseAnd %8, 0x3\n"
                                    "  %11 = Load [ConstantBuffer] 0x1, 0x0, %9, %10\n"
                                    "  r3 = Copy %11\n"
                                    "  %12 = Add r3, 0x30\n";

// The BRX is the one way into each target, so a comparison can sit at the start of the target
// block and skip to the next one when the address differs. Targets follow in ascending order,
// 0x30, 0x38, 0x50, and the last is entered without a test because no other address remains.
TEST(FlowControl, BrxToTargetsReachedOnlyFromItChainsThroughTheBlocks) {
    FlowControlHarness harness(BrxProgram(false), BrxTable());
    // A BRX whose targets cannot be found logs a line, so an empty log shows that the table was
    // read.
    EXPECT_TRUE(harness.Accessor.LogLines.empty());
    const std::string ssa = harness.Ssa[0];
    EXPECT_EQ(harness.Emitted[0], std::string(BrxPrologue) + "  L1 = Branch\n"
                                                             "  L1 = MarkLabel\n"
                                                             "  %13 = CompareEqual %12, 0x30\n"
                                                             "  L2 = BranchIfFalse %13\n"
                                                             "  Return\n"
                                                             "  L2 = MarkLabel\n"
                                                             "  %14 = CompareEqual %12, 0x38\n"
                                                             "  L3 = BranchIfFalse %14\n"
                                                             "  r4 = Copy 0x1\n"
                                                             "  Return\n"
                                                             "  L3 = MarkLabel\n"
                                                             "  Return\n");
    // The prologue text cannot be reused here, since renaming gives the copies to r1, r2 and r3
    // numbers of their own (%3, %7, %14); the target address moves from %12 to %15. No block has
    // two predecessors, so there is no phi.
    EXPECT_EQ(ssa, "function fun0 in=0 out=0\n"
                   "b0: branch=b1\n"
                   "  %0 = MinimumU32 undef, 0x3\n"
                   "  %1 = MaximumU32 undef, 0x3\n"
                   "  %2 = ConditionalSelect 0xFFFFFFFF, %0, %1\n"
                   "  %3 = Copy %2\n"
                   "  %4 = ShiftLeft %3, 0x2\n"
                   "  %5 = CompareLessU32 0x2, 0x20\n"
                   "  %6 = ConditionalSelect %5, %4, 0x0\n"
                   "  %7 = Copy %6\n"
                   "  %8 = Add %7, 0x40\n"
                   "  %9 = ShiftRightU32 %8, 0x2\n"
                   "  %10 = Add %9, 0x0\n"
                   "  %11 = ShiftRightU32 %10, 0x2\n"
                   "  %12 = BitwiseAnd %10, 0x3\n"
                   "  %13 = Load [ConstantBuffer] 0x1, 0x0, %11, %12\n"
                   "  %14 = Copy %13\n"
                   "  %15 = Add %14, 0x30\n"
                   "  L0 = Branch\n"
                   "b1: next=b2 branch=b3\n"
                   "  %16 = CompareEqual %15, 0x30\n"
                   "  L1 = BranchIfFalse %16\n"
                   "b2:\n"
                   "  Return\n"
                   "b3: next=b4 branch=b5\n"
                   "  %17 = CompareEqual %15, 0x38\n"
                   "  L2 = BranchIfFalse %17\n"
                   "b4:\n"
                   "  %18 = Copy 0x1\n"
                   "  Return\n"
                   "b5:\n"
                   "  Return\n");
}

// Block 0x38 can now also be entered from 0x30, with %12 still equal to 0x30. A comparison at its
// start would fail on that path and skip the block, so the BRX compares in place and jumps: 0x50,
// then 0x38, then a plain branch for 0x30. The NOP emits nothing, which leaves L3 directly before
// L2.
TEST(FlowControl, BrxToAJoinBlockComparesInDescendingOrder) {
    FlowControlHarness harness(BrxProgram(true), BrxTable());
    EXPECT_EQ(harness.Emitted[0], std::string(BrxPrologue) + "  %13 = CompareEqual %12, 0x50\n"
                                                             "  L1 = BranchIfTrue %13\n"
                                                             "  %14 = CompareEqual %12, 0x38\n"
                                                             "  L2 = BranchIfTrue %14\n"
                                                             "  L3 = Branch\n"
                                                             "  L3 = MarkLabel\n"
                                                             "  L2 = MarkLabel\n"
                                                             "  r4 = Copy 0x1\n"
                                                             "  Return\n"
                                                             "  L1 = MarkLabel\n"
                                                             "  Return\n");
}

// Guards and condition codes combine in two ways. A BRA folds both into one condition with an AND;
// an EXIT turns the guard into a branch around the instruction and the code into a second branch
// around the Return.
TEST(FlowControl, BranchesAndExitsUnderConditionCodes) {
    MaxwellProgram program;
    const std::uint64_t bra = program.Add(0);
    program.Add(MaxwellWord::Exit(2).Pred(1, true));                  // exit when !N and Z, guarded by !P1
    const std::uint64_t target = program.Add(MaxwellWord::Exit(24));  // unmodelled code: never exits
    program.Add(MaxwellWord::Bra(0));                                 // to the next instruction: nothing
    program.Add(MaxwellWord::Exit());
    program.Patch(bra, MaxwellWord::Bra(MaxwellProgram::OffsetTo(bra, target), 5).Pred(3));

    FlowControlHarness harness(program);
    // The skip for `!P1` jumps when p1 is true and shares L1 with the BRA, because the instruction
    // after that EXIT is `target`. L1, L4 and L5 open the blocks of the last three instructions;
    // the first two of these emit nothing, so their labels stand bare.
    EXPECT_EQ(harness.Emitted[0], "  L0 = MarkLabel\n"
                                  "  %0 = BitwiseNot fz\n"
                                  "  %1 = BitwiseAnd p3, %0\n"
                                  "  L1 = BranchIfTrue %1\n"
                                  "  L2 = MarkLabel\n"
                                  "  L1 = BranchIfTrue p1\n"
                                  "  %2 = BitwiseNot fn\n"
                                  "  %3 = BitwiseAnd %2, fz\n"
                                  "  L3 = BranchIfFalse %3\n"
                                  "  Return\n"
                                  "  L3 = MarkLabel\n"
                                  "  L1 = MarkLabel\n"
                                  "  L4 = MarkLabel\n"
                                  "  L5 = MarkLabel\n"
                                  "  Return\n");
}

// Calls the BRA emitter alone, so the expected text holds just the branch. An inverted guard by
// itself needs no extra operation, as BranchIfFalse expresses it; once a code is ANDed in, the
// guard must first be inverted with BitwiseNot.
TEST(FlowControl, BranchForms) {
    struct Case {
        const char* Name;
        MaxwellWord Word;
        const char* Expected;
    };
    // A BRA at 8 to 0x30 in a block whose last successor is that target.
    const Case cases[] = {
        {"PT, always", MaxwellWord::Bra(0x20), "  L0 = Branch\n"},
        {"inverted P2, always", MaxwellWord::Bra(0x20).Pred(2, true), "  L0 = BranchIfFalse p2\n"},
        {"PT, unmodelled code branches on the constant true", MaxwellWord::Bra(0x20, 26),
         "  L0 = BranchIfTrue 0xFFFFFFFF\n"},
        {"inverted P2 and a code", MaxwellWord::Bra(0x20, 22).Pred(2, true),
         "  %0 = BitwiseNot p2\n  %1 = BitwiseAnd %0, fc\n  L0 = BranchIfTrue %1\n"},
    };
    // Four EXITs are needed for the target to exist. The offset counts from the next instruction,
    // 0x10 + 0x20 = 0x30, and the EXITs sit at 0x10, 0x18, 0x28 and 0x30, as a control word
    // occupies 0x20.
    for (const Case& c : cases) {
        MaxwellProgram program;
        program.Add(c.Word);
        program.Add(MaxwellWord::Exit());
        program.Add(MaxwellWord::Exit());
        program.Add(MaxwellWord::Exit());
        program.Add(MaxwellWord::Exit());
        FlowControlHarness harness(program);
        // The harness has already emitted this program, so a fresh context is used to collect only
        // what the single call below appends. The emitter receives nothing but the context, so
        // block and operation must be set first.
        Translation::EmitterContext context(harness.Translator->Arena());
        context.TranslatorContext = harness.Translator.get();
        context.CurrentBlock = harness.Program().MainFunction()->Blocks()[0];
        context.CurrentOp = context.CurrentBlock->Ops[0];
        context.CurrentOp.Emitter(context);
        EXPECT_EQ(TestSupport::DumpOperations(context.Operations), c.Expected) << c.Name;
        EXPECT_EQ(context.CurrentBlock->Successors.back()->Address, 0x30u) << c.Name;
    }
}

TEST(FlowControl, RefusalsAreLoggedAndEmitNothing) {
    // @P0 CAL f; RET (in main); BRX without a table; f: EXIT (in a callee).
    MaxwellProgram program;
    const std::uint64_t cal = program.Add(0);
    // Nothing loads R3 and no constant buffer words are passed, so there is no table to take
    // targets from.
    program.Add(MaxwellWord::Brx(3, 0).Pred(0));
    program.Add(MaxwellWord::Ret());
    const std::uint64_t callee = program.Add(MaxwellWord::Exit());
    program.Add(MaxwellWord::Ret());
    program.Patch(cal, MaxwellWord::Cal(MaxwellProgram::OffsetTo(cal, callee)).Pred(0));

    FlowControlHarness harness(program);
    // Fatal on failure, because the checks below index `Emitted[1]`, which needs the callee to be
    // a function of its own.
    ASSERT_EQ(harness.Program().FunctionsById().size(), 2u);

    // Compares the whole list, so an additional line or a changed order fails too: the BRX, then
    // main's RET, then the callee's EXIT.
    EXPECT_EQ(harness.Accessor.LogLines,
              (std::vector<std::string>{"Failed to find targets for BRX instruction at 0x10.",
                                        "Invalid return on main function.", "Invalid exit on non-main function."}));
    // The guarded BRX keeps only its fall-through edge and is skipped by its guard; the callee
    // (after the translator's own entry label) ends at its EXIT.
    EXPECT_EQ(harness.Emitted[0], "  L0 = MarkLabel\n"
                                  "  Call 0x1\n"
                                  "  L1 = MarkLabel\n"
                                  "  L2 = BranchIfFalse p0\n"
                                  "  L2 = MarkLabel\n");
    // The RET placed behind the EXIT adds neither a Return nor a log line.
    EXPECT_EQ(harness.Emitted[1], "  L0 = MarkLabel\n  L1 = MarkLabel\n");
}

// What a CAL emits depends on the kind stored in its callee, so one program serves all cases and
// only that kind changes between runs.
TEST(FlowControl, CallsByCalleeKind) {
    MaxwellProgram program;
    const std::uint64_t cal = program.Add(0);
    program.Add(MaxwellWord::Exit());
    const std::uint64_t callee = program.Add(MaxwellWord::Ret());
    program.Patch(cal, MaxwellWord::Cal(MaxwellProgram::OffsetTo(cal, callee)).Pred(0));
    FlowControlHarness harness(program);
    // Looked up by the address `Add` returned. The pointer refers to the harness's own decoded
    // program, so writing through it changes what the emitter sees.
    Shader::Decoders::DecodedFunction* function = harness.Program().GetFunctionByAddress(callee);
    ASSERT_NE(function, nullptr);

    using Kind = Shader::Decoders::DecodedFunctionKind;
    // An ordinary call names the callee by function id, 1 here because main is 0. The interlock
    // kinds replace the call with a single operation, and a skipped callee leaves nothing.
    const std::pair<Kind, const char*> cases[] = {
        {Kind::Ordinary, "  Call 0x1\n"},
        {Kind::InterlockBegin, "  FSIBegin\n"},
        {Kind::InterlockEnd, "  FSIEnd\n"},
        {Kind::Skipped, ""},
    };
    for (const auto& [kind, expected] : cases) {
        // Set by hand, since the harness's MatchFunctions step is empty, and before the emitter
        // runs, because the choice is made during that call.
        function->Kind = kind;
        Translation::EmitterContext context(harness.Translator->Arena());
        context.TranslatorContext = harness.Translator.get();
        context.Program = harness.Program();
        context.CurrentBlock = harness.Program().MainFunction()->Blocks()[0];
        context.CurrentOp = context.CurrentBlock->Ops[0];
        context.CurrentOp.Emitter(context);
        EXPECT_EQ(TestSupport::DumpOperations(context.Operations), expected) << static_cast<int>(kind);
    }
}

}  // namespace
}  // namespace EmitTest
