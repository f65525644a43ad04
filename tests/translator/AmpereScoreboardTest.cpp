// The Ampere instruction loop on hand-made blocks whose instructions are bound to small test
// emitters: deferred writes through shadow registers and their commits, guard branches, warp
// collectives, debug comments and the shadow-register limit.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "shader/decoders/DecodedProgram.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/Translation/Translator.h"
#include "shader/translator/TranslatorException.h"
#include "support/IrDump.h"
#include "support/SpirvTools.h"
#include "tests/support/TestGpuAccessor.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::IntermediateRepresentation;
using namespace Vesmorn::Graphics::Shader::Translation;
using Vesmorn::Graphics::Shader::Decoders::Block;
using Vesmorn::Graphics::Shader::Decoders::DecodedFunction;
using Vesmorn::Graphics::Shader::Decoders::DecodedProgram;
using Vesmorn::Graphics::Shader::Decoders::DecodedProgramStore;
using Vesmorn::Graphics::Shader::Decoders::InstEmitter;
using Vesmorn::Graphics::Shader::Decoders::InstName;
using Vesmorn::Graphics::Shader::Decoders::InstOp;
using Vesmorn::Graphics::Shader::Decoders::InstProps;
using Vesmorn::Graphics::Shader::Decoders::RegisterType;
using Vesmorn::Graphics::Shader::Testing::TestGpuAccessor;

// ---- Test emitters: rd in bits 16..23, ra in 24..31, a count in 32..39 ----------------------

int Field(const EmitterContext& ctx, int shift) { return static_cast<int>((ctx.CurrentOp.Word >> shift) & 0xFF); }
// The emitters take their registers from the context, which may hand back a shadow: in the
// expected dumps an instruction with a barrier shows sh0 where it named r4. Emitters therefore
// need no knowledge of deferral.
Operand* Gpr(EmitterContext& ctx, int index) { return ctx.Register(index, RegisterType::General); }

// rd = instruction address
void WriteAddress(EmitterContext& ctx) {
    // The address serves as the value because it differs for each instruction of a block, so a
    // dump shows which one wrote: 0x0 is the first, 0x10 the second, 0x20 the third.
    Operand* dest = Gpr(ctx, Field(ctx, 16));
    Operand* value = ctx.Const(static_cast<std::int32_t>(ctx.CurrentOp.Address));
    ctx.Copy(dest, value);
}

// rd = ra + 1; ra = rd + 1
void Chain(EmitterContext& ctx) {
    Operand* a = Gpr(ctx, Field(ctx, 24));
    Operand* one = ctx.Const(1);
    Operand* first = ctx.IAdd(a, one);
    Operand* d = Gpr(ctx, Field(ctx, 16));
    ctx.Copy(d, first);
    Operand* again = ctx.Const(1);
    // Reads rd back after writing it, so the dump shows whether a later read within the same
    // instruction sees the new value. With rd and ra both 4, the first add reads the old value
    // from sh0 and this one reads the first sum from it.
    Operand* second = ctx.IAdd(d, again);
    ctx.Copy(a, second);
}

// r(rd + k) = k for k below the count
void WriteMany(EmitterContext& ctx) {
    // The count comes from an eight-bit field, so one instruction can write at most 255 registers;
    // with rd 0 these are r0 to r254. A count of zero writes nothing.
    for (int k = 0; k < Field(ctx, 32); k++) {
        Operand* value = ctx.Const(k);
        Operand* dest = Gpr(ctx, Field(ctx, 16) + k);
        ctx.Copy(dest, value);
    }
}

// One test instruction: the control fields of the 128-bit word and the emitter's operands.
struct AOp {
    // The tables set these fields with designated initializers, which C++ requires in declaration
    // order, so moving a field breaks the cases that name it.
    InstEmitter Emitter = WriteAddress;
    std::uint32_t Opcode = 0x010;  // IADD3: plain guard, not warp-collective
    // 7 leaves the instruction unguarded; together with Negate it means never executed. Lower
    // values name a predicate, p1 for 1, or up3 for 3 with the uniform opcode 0x290.
    int Guard = 7;
    bool Negate = false;
    int Rd = 0;
    int Ra = 0;
    int Count = 0;
    // 7 means no barrier, and the write then goes straight to the register. The cases use lower
    // numbers to defer the write until that scoreboard is committed.
    int Barrier = 7;
    // Bit n waits for barrier n, so 1u << 2 commits the writes deferred behind barrier 2 and 0x3
    // those behind 0 and 1.
    std::uint32_t Wait = 0;
    InstProps Props = InstProps::None;
    InstName Name = InstName::Iadd3;

    InstOp At(std::uint64_t address) const {
        // The operands are widened before shifting because a 32-bit shift could not reach bit 32.
        // Nothing is masked, so a value too large for its field spills into the next: a Guard of 8
        // would set the negate bit. Guard 7 with Negate and Rd 5 gives 0x5F010, as the debug case
        // prints.
        const std::uint64_t low = Opcode | static_cast<std::uint64_t>(Guard) << 12 |
                                  static_cast<std::uint64_t>(Negate ? 1 : 0) << 15 |
                                  static_cast<std::uint64_t>(Rd) << 16 | static_cast<std::uint64_t>(Ra) << 24 |
                                  static_cast<std::uint64_t>(Count) << 32;
        // The fields sit at bits 110 and 116 of the 128-bit instruction. Barrier 1 with Wait 1
        // gives 0x0010400000000000, the upper half in the debug case's comment line.
        const std::uint64_t high = static_cast<std::uint64_t>(Barrier) << 46 | static_cast<std::uint64_t>(Wait) << 52;
        return InstOp(Emitter, address, low, high, Props, Name);
    }
};

// Ops at 0x0, 0x10, ...; with next, the block falls into a block at 0x100.
struct BlockPair {
    // Linked blocks hold raw pointers to these two members, so a BlockPair must stay where it was
    // built; a copy would still point into the original.
    Block Current{0};
    Block Next{0x100};

    BlockPair(const std::vector<AOp>& ops, bool next) {
        for (const AOp& op : ops) {
            // The size is read before the push, so the first instruction gets address 0 and the
            // third 0x20. More than 16 instructions would run past 0x100, where Next begins.
            Current.Ops.push_back(op.At(Current.Ops.size() * 16));
        }
        // One past the last instruction: two instructions end at 0x20.
        Current.EndAddress = Current.Ops.size() * 16;
        if (next) {
            // The edge is recorded on both sides, so that either block can find the other.
            Current.Successors.push_back(&Next);
            Next.Predecessors.push_back(&Current);
        }
    }
};

struct ContextHolder {
    TestGpuAccessor Accessor;
    std::unique_ptr<TranslatorContext> Translator;
    // Declared last and so destroyed first, since it keeps a raw pointer to Translator and was
    // built on its arena.
    std::unique_ptr<EmitterContext> Context;

    // Debug mode adds the comment lines with address and instruction word to the dump; cases
    // without it expect none.
    explicit ContextHolder(bool debug) {
        const TranslationFlags flags =
            debug ? TranslationFlags::Ampere | TranslationFlags::DebugMode : TranslationFlags::Ampere;
        Translator =
            std::make_unique<TranslatorContext>(ShaderDefinitions(ShaderStage::Compute, 32, 1, 1), Accessor,
                                                TranslationOptions(TargetLanguage::Spirv, TargetApi::Vulkan, flags));
        Context = std::make_unique<EmitterContext>(Translator->Arena());
        // The constructor receives only the arena, so this link has to be set before any
        // instruction is emitted.
        Context->TranslatorContext = Translator.get();
    }
};

struct ScoreboardCase {
    const char* Name;
    std::vector<AOp> Ops;
    const char* Expected;  // the dump, or the failure message
    // The table gives the three flags by position: a lone true after the text sets this one,
    // false, true sets Debug, and false, false, true sets Fails.
    bool FallsThrough = false;
    bool Debug = false;
    // Marks a case that must throw. Its 255 deferred writes take 255 shadows, and the guarded
    // write then needs two more, one for the value and one for the flag that records whether it
    // ran: 257 in all, one above the limit.
    bool Fails = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name; without it a
// parameter of this type would be shown as raw bytes.
void PrintTo(const ScoreboardCase& c, std::ostream* out) { *out << c.Name; }

class AmpereScoreboardTable : public ::testing::TestWithParam<ScoreboardCase> {};

TEST_P(AmpereScoreboardTable, EmitsTheBlock) {
    const ScoreboardCase& c = GetParam();
    ContextHolder holder(c.Debug);
    BlockPair blocks(c.Ops, c.FallsThrough);
    if (c.Fails) {
        try {
            // Only a TranslatorException is caught, so reaching the next line means nothing was
            // thrown, and another exception type escapes to GoogleTest, which reports it as a
            // failure.
            Translator::EmitOpsAmpere(*holder.Context, blocks.Current);
            ADD_FAILURE() << "no failure";
        } catch (const TranslatorException& e) {
            EXPECT_EQ(e.Kind(), FailureKind::InvalidOperation);
            EXPECT_STREQ(e.what(), c.Expected);
        }
        return;
    }
    Translator::EmitOpsAmpere(*holder.Context, blocks.Current);
    // The whole text is compared, so the order of operations and the numbering of shadows, locals
    // and labels are all part of the expectation. A change in allocation order alone fails these
    // cases.
    EXPECT_EQ(TestSupport::DumpOperations(holder.Context->Operations), c.Expected);
}

// In the dumps r is a guest register, sh a shadow, % a local and L a label. A deferred write first
// loads its shadow with the old value (sh0 = Copy r4), then writes the shadow, and the commit
// copies it back (r4 = Copy sh0). Under a guard, a second shadow is set non-zero when the
// instruction runs, and the commit tests it, since the predicate may have changed by then. An
// unguarded rewrite drops an older pending write of the same register; a guarded one must keep it,
// because it may not run.
const ScoreboardCase ScoreboardCases[] = {
    {"WaitCommitsItsBarrier",
     {{.Rd = 4, .Barrier = 2}, {.Rd = 5, .Barrier = 6, .Wait = 1u << 2}},
     "  sh0 = Copy r4\n"
     "  sh0 = Copy 0x0\n"
     "  r4 = Copy sh0\n"
     "  r5 = Copy 0x10\n"},
    {"ReadsOfItsOwnDestinationSeeTheOldValue",
     {{.Emitter = Chain, .Rd = 4, .Ra = 4, .Barrier = 0}},
     "  sh0 = Copy r4\n"
     "  %0 = Add sh0, 0x1\n"
     "  sh0 = Copy %0\n"
     "  %1 = Add sh0, 0x1\n"
     "  sh0 = Copy %1\n"
     "  r4 = Copy sh0\n"},
    {"UnguardedRewriteDropsTheOlderPendingWrite",
     {{.Rd = 4, .Barrier = 0}, {.Rd = 4, .Barrier = 1}, {.Rd = 6, .Wait = 1u << 0}},
     "  sh0 = Copy r4\n"
     "  sh0 = Copy 0x0\n"
     "  sh1 = Copy r4\n"
     "  sh1 = Copy 0x10\n"
     "  r6 = Copy 0x20\n"
     "  r4 = Copy sh1\n"},
    {"GuardedWriteCommitsOnlyWhenItRan",
     {{.Guard = 1, .Rd = 4, .Barrier = 3}},
     "  sh0 = Copy r4\n"
     "  sh1 = ConditionalSelect p1, 0x3F800000, 0x0\n"
     "  L0 = BranchIfFalse p1\n"
     "  sh0 = Copy 0x0\n"
     "  L0 = MarkLabel\n"
     "  %0 = CompareNotEqual sh1, 0x0\n"
     "  L1 = BranchIfFalse %0\n"
     "  r4 = Copy sh0\n"
     "  L1 = MarkLabel\n"},
    {"NegatedGuardSwapsTheFlagValues",
     {{.Guard = 1, .Negate = true, .Rd = 4, .Barrier = 3}},
     "  sh0 = Copy r4\n"
     "  sh1 = ConditionalSelect p1, 0x0, 0x3F800000\n"
     "  L0 = BranchIfTrue p1\n"
     "  sh0 = Copy 0x0\n"
     "  L0 = MarkLabel\n"
     "  %0 = CompareNotEqual sh1, 0x0\n"
     "  L1 = BranchIfFalse %0\n"
     "  r4 = Copy sh0\n"
     "  L1 = MarkLabel\n"},
    {"GuardedWriteLeavesAnOlderPendingWriteAlone",
     {{.Rd = 4, .Barrier = 0}, {.Guard = 2, .Rd = 4, .Barrier = 1}},
     "  sh0 = Copy r4\n"
     "  sh0 = Copy 0x0\n"
     "  sh1 = Copy r4\n"
     "  sh2 = ConditionalSelect p2, 0x3F800000, 0x0\n"
     "  L0 = BranchIfFalse p2\n"
     "  sh1 = Copy 0x10\n"
     "  L0 = MarkLabel\n"
     "  r4 = Copy sh0\n"
     "  %0 = CompareNotEqual sh2, 0x0\n"
     "  L1 = BranchIfFalse %0\n"
     "  r4 = Copy sh1\n"
     "  L1 = MarkLabel\n"},
    {"NeverExecutedInstructionStillWaitsAndIsCommented",
     {{.Rd = 4, .Barrier = 0}, {.Guard = 7, .Negate = true, .Rd = 5, .Barrier = 1, .Wait = 1u << 0}},
     "  // 0x000000: 0x00000000000000000000000000047010 Iadd3\n"
     "  sh0 = Copy r4\n"
     "  sh0 = Copy 0x0\n"
     "  r4 = Copy sh0\n"
     "  // 0x000010: 0x0010400000000000000000000005F010 Iadd3\n",
     false,
     true},
    {"UniformDatapathGuardIsAUniformPredicate",
     {{.Opcode = 0x290, .Guard = 3, .Rd = 4}},
     "  L0 = BranchIfFalse up3\n"
     "  r4 = Copy 0x0\n"
     "  L0 = MarkLabel\n"},
    {"GuardedLastInstructionBranchesToTheNextBlock",
     {{.Rd = 1}, {.Guard = 0, .Rd = 2}},
     "  r1 = Copy 0x0\n"
     "  L0 = BranchIfFalse p0\n"
     "  r2 = Copy 0x10\n",
     true},
    {"PendingWritesKeepTheLastGuardLocal",
     {{.Rd = 1, .Barrier = 0}, {.Guard = 0, .Rd = 2}},
     "  sh0 = Copy r1\n"
     "  sh0 = Copy 0x0\n"
     "  L0 = BranchIfFalse p0\n"
     "  r2 = Copy 0x10\n"
     "  L0 = MarkLabel\n"
     "  r1 = Copy sh0\n",
     true},
    {"GuardedWarpShuffleRunsOnEveryLane",
     {{.Emitter = Chain, .Opcode = 0x389, .Guard = 2, .Rd = 1, .Ra = 2}},
     "  %0 = Add r2, 0x1\n"
     "  %1 = Copy %0\n"
     "  %2 = Add %1, 0x1\n"
     "  %3 = Copy %2\n"
     "  L0 = BranchIfFalse p2\n"
     "  r1 = Copy %1\n"
     "  r2 = Copy %3\n"
     "  L0 = MarkLabel\n"},
    {"GuardedWarpVoteWithABarrierDefersItsGuardedCopies",
     {{.Emitter = WriteAddress, .Opcode = 0x806, .Guard = 2, .Negate = true, .Rd = 1, .Barrier = 0}},
     "  sh0 = Copy r1\n"
     "  sh1 = ConditionalSelect p2, 0x0, 0x3F800000\n"
     "  %0 = Copy 0x0\n"
     "  L0 = BranchIfTrue p2\n"
     "  sh0 = Copy %0\n"
     "  L0 = MarkLabel\n"
     "  %1 = CompareNotEqual sh1, 0x0\n"
     "  L1 = BranchIfFalse %1\n"
     "  r1 = Copy sh0\n"
     "  L1 = MarkLabel\n"},
    {"BranchCommitsEverythingAndTestsItsOwnGuard",
     {{.Rd = 4, .Barrier = 0},
      {.Opcode = 0x947, .Guard = 1, .Rd = 5, .Barrier = 0, .Props = InstProps::Bra, .Name = InstName::Bra}},
     "  sh0 = Copy r4\n"
     "  sh0 = Copy 0x0\n"
     "  r4 = Copy sh0\n"
     "  r5 = Copy 0x10\n"},
    {"OtherBranchesGetAGuardButNoDeferral",
     {{.Rd = 4, .Barrier = 1},
      {.Opcode = 0x94D, .Guard = 1, .Rd = 5, .Barrier = 0, .Props = InstProps::Bra, .Name = InstName::Exit}},
     "  sh0 = Copy r4\n"
     "  sh0 = Copy 0x0\n"
     "  r4 = Copy sh0\n"
     "  L0 = BranchIfFalse p1\n"
     "  r5 = Copy 0x10\n"
     "  L0 = MarkLabel\n"},
    {"CommitAllNoOpCommitsEveryScoreboard",
     {{.Rd = 4, .Barrier = 1}, {.Rd = 5, .Barrier = 0}, {.Emitter = nullptr, .Opcode = 0x91A, .Name = InstName::Nop}},
     "  sh0 = Copy r4\n"
     "  sh0 = Copy 0x0\n"
     "  sh1 = Copy r5\n"
     "  sh1 = Copy 0x10\n"
     "  r5 = Copy sh1\n"
     "  r4 = Copy sh0\n"},
    {"BlockEndCommitsScoreboardZeroFirst",
     {{.Rd = 4, .Barrier = 3}, {.Rd = 5, .Barrier = 0}, {.Rd = 6, .Barrier = 1}},
     "  sh0 = Copy r4\n"
     "  sh0 = Copy 0x0\n"
     "  sh1 = Copy r5\n"
     "  sh1 = Copy 0x10\n"
     "  sh2 = Copy r6\n"
     "  sh2 = Copy 0x20\n"
     "  r5 = Copy sh1\n"
     "  r6 = Copy sh2\n"
     "  r4 = Copy sh0\n"},
    {"CommittedShadowsAreReusedLastFreedFirst",
     {{.Rd = 4, .Barrier = 0}, {.Rd = 5, .Barrier = 1}, {.Rd = 6, .Barrier = 2, .Wait = 0x3}},
     "  sh0 = Copy r4\n"
     "  sh0 = Copy 0x0\n"
     "  sh1 = Copy r5\n"
     "  sh1 = Copy 0x10\n"
     "  r4 = Copy sh0\n"
     "  r5 = Copy sh1\n"
     "  sh1 = Copy r6\n"
     "  sh1 = Copy 0x20\n"
     "  r6 = Copy sh1\n"},
    {"The257thShadowFails",
     {{.Emitter = WriteMany, .Rd = 0, .Count = 255, .Barrier = 0}, {.Guard = 0, .Rd = 0, .Barrier = 1}},
     "Ampere: more deferred register writes pending at once than shadow registers",
     false,
     false,
     true},
};

// The case name becomes part of the test name, so names must be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AmpereScoreboardTable, ::testing::ValuesIn(ScoreboardCases),
                         [](const ::testing::TestParamInfo<ScoreboardCase>& info) { return info.param.Name; });

// 255 pending writes plus one more fit; the dropped older write of the same register is freed
// only after the new shadow was taken.
TEST(AmpereScoreboardTest, AllShadowRegistersCanBePendingAtOnce) {
    ContextHolder holder(false);
    // The first instruction takes sh0 to sh254 for r0 to r254, and the second takes sh255 for its
    // new write of r0. It has to be unguarded: a guard would need one more shadow for its flag and
    // exceed the limit.
    BlockPair blocks({{.Emitter = WriteMany, .Rd = 0, .Count = 255, .Barrier = 0}, {.Rd = 0, .Barrier = 1}}, false);
    Translator::EmitOpsAmpere(*holder.Context, blocks.Current);
    const std::string dump = TestSupport::DumpOperations(holder.Context->Operations);
    // 0xFE is 254, the value for r254. Finding sh255 directly after it shows that sh0 had not yet
    // been freed when the new shadow was chosen.
    EXPECT_NE(dump.find("  sh254 = Copy 0xFE\n  sh255 = Copy r0\n  sh255 = Copy 0x10\n"), std::string::npos);
    // Barrier 0 is committed before barrier 1 at the block's end, so the newer r0 follows r254.
    EXPECT_NE(dump.find("  r254 = Copy sh254\n  r0 = Copy sh255\n"), std::string::npos);
    // The superseded write of r0 must not be committed at all, not even ahead of the newer one.
    EXPECT_EQ(dump.find("r0 = Copy sh0"), std::string::npos);
}

// A one-function program of the given blocks (ops at 0x0, 0x10, ... of each block's address),
// each falling into the next.
DecodedProgram Program(TestGpuAccessor& accessor, const std::vector<std::vector<AOp>>& blocks) {
    auto store = std::make_shared<DecodedProgramStore>(std::make_unique<AttributeUsage>(accessor));
    DecodedFunction* function = store->NewFunction(0);
    // The function is entered under the same address it was created with, and the next line makes
    // that same object the entry point.
    store->Functions.tryAdd(0, function);
    store->MainFunction = function;
    std::vector<Block*> made;
    // Runs on across blocks, so each block starts where the previous one ended: after two
    // instructions the second block starts at 0x20. An empty block would share its address with
    // the next one.
    std::uint64_t address = 0;
    for (const std::vector<AOp>& ops : blocks) {
        Block* block = store->NewBlock(address);
        for (const AOp& op : ops) {
            block->Ops.push_back(op.At(address));
            address += 16;
        }
        block->EndAddress = address;
        if (!made.empty()) {
            // Links each block to the one before it, in both directions; the last block is left
            // without a successor.
            made.back()->Successors.push_back(block);
            block->Predecessors.push_back(made.back());
        }
        made.push_back(block);
    }
    function->SetBlocks(made);
    return DecodedProgram(store);
}

// Through the pipeline: the graph built while emitting holds the operations the deferral
// inserted before earlier ones, in their final order, and no shadow crosses a block.
TEST(AmpereScoreboardTest, EmittedGraphMatchesTheFinalOperationList) {
    TestGpuAccessor accessor;
    // No instruction waits on a barrier, so the commits in the expected graph come from the ends
    // of the two blocks. The second block reads and writes r5, which the first writes only under a
    // guard.
    DecodedProgram program = Program(accessor, {{{.Rd = 4, .Barrier = 0}, {.Guard = 1, .Rd = 5, .Barrier = 2}},
                                                {{.Emitter = Chain, .Rd = 4, .Ra = 5, .Barrier = 1}}});
    TranslatorContext context(ShaderDefinitions(ShaderStage::Compute, 1, 1, 1), accessor, 0, 0, 0, program,
                              TranslationOptions(TargetLanguage::Spirv, TargetApi::Vulkan, TranslationFlags::Ampere));
    // Set before emission, as the context is used here directly and not through Translate.
    context.Steps = &DefaultPipelineSteps();
    auto resources = context.CreateResourceManager(false);
    int initOps = -1;
    std::vector<std::unique_ptr<ControlFlowGraphBuilder>> graphs;
    // Passing &graphs collects the builder of each function's graph beside its operations, so that
    // the graph can be inspected as emission left it.
    auto functions = Translator::EmitShader(context, *resources, false, false, context.Program, initOps, &graphs);
    // ASSERT stops the test here; with EXPECT, the index below would read past the end of an empty
    // vector.
    ASSERT_EQ(functions.size(), 1u);
    ASSERT_EQ(graphs.size(), 1u);
    ControlFlowGraph built = graphs[0]->Finish();
    // b1 is the guarded write, and b2 commits r4 outright but r5 only if sh2 says the write ran.
    // b5 starts over with sh0 and sh1 loaded from r4 and r5, which shows that the first block left
    // nothing pending. Those loads stand before the adds that use them.
    EXPECT_EQ(TestSupport::DumpBlocks(built.Blocks), "b0: next=b1 branch=b2\n"
                                                     "  sh0 = Copy r4\n"
                                                     "  sh0 = Copy 0x0\n"
                                                     "  sh1 = Copy r5\n"
                                                     "  sh2 = ConditionalSelect p1, 0x3F800000, 0x0\n"
                                                     "  L0 = BranchIfFalse p1\n"
                                                     "b1: next=b2\n"
                                                     "  sh1 = Copy 0x10\n"
                                                     "b2: next=b3 branch=b4\n"
                                                     "  r4 = Copy sh0\n"
                                                     "  %0 = CompareNotEqual sh2, 0x0\n"
                                                     "  L1 = BranchIfFalse %0\n"
                                                     "b3: next=b4\n"
                                                     "  r5 = Copy sh1\n"
                                                     "b4: next=b5\n"
                                                     "b5:\n"
                                                     "  sh0 = Copy r4\n"
                                                     "  sh1 = Copy r5\n"
                                                     "  %1 = Add sh1, 0x1\n"
                                                     "  sh0 = Copy %1\n"
                                                     "  %2 = Add sh0, 0x1\n"
                                                     "  sh1 = Copy %2\n"
                                                     "  r4 = Copy sh0\n"
                                                     "  r5 = Copy sh1\n");
}

// PrepareForReturn has to run first, and a false result means no Return is added.
void Exit(EmitterContext& ctx) {
    if (ctx.PrepareForReturn()) {
        ctx.Add(Instruction::Return, nullptr, {});
    }
}

// A fragment shader whose colour registers are written behind barriers, guarded and not,
// translates into a module spirv-val accepts.
TEST(AmpereScoreboardTest, DeferredColourWritesTranslateToValidSpirv) {
    TestGpuAccessor accessor;
    // The third instruction waits on barrier 0 so that r0 is committed before Chain reads it as
    // ra, then defers its own writes of r2 and r0 behind barrier 2. The fourth writes r3 under a
    // guard without a barrier, so deferred and direct writes meet in one block before the exit
    // block.
    DecodedProgram program =
        Program(accessor, {{{.Rd = 0, .Barrier = 0},
                            {.Guard = 1, .Rd = 1, .Barrier = 1},
                            {.Emitter = Chain,
                             .Opcode = 0x389,
                             .Guard = 2,
                             .Negate = true,
                             .Rd = 2,
                             .Ra = 0,
                             .Barrier = 2,
                             .Wait = 1u << 0},
                            {.Guard = 3, .Rd = 3}},
                           {{.Emitter = Exit, .Opcode = 0x94D, .Props = InstProps::Bra, .Name = InstName::Exit}}});
    ShaderDefinitions definitions(ShaderStage::Fragment, false, 1, OutputTopology::TriangleStrip, 3,
                                  accessor.GraphicsState, {}, 0xF, false, false, true);
    // The definitions are moved into the context, so the local must not be used after this.
    TranslatorContext context(std::move(definitions), accessor, 0, 0, 0, program,
                              TranslationOptions(TargetLanguage::Spirv, TargetApi::Vulkan, TranslationFlags::Ampere));
    context.Steps = &DefaultPipelineSteps();
    ShaderProgram shader = context.Translate(false);
    // Comparing the validator's text instead of a yes or no puts its message into the failure
    // report.
    EXPECT_EQ(SpirvTest::Validate(shader.SpirvBytes), "");
}

}  // namespace
