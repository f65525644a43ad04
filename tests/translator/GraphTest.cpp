// Control-flow graphs built from emitted operation lists, with dominators and
// dominance frontiers, on a table of small graphs.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "shader/translator/Translation/ControlFlowGraph.h"
#include "shader/translator/Translation/Dominance.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/TranslatorException.h"
#include "support/IrDump.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::IntermediateRepresentation;
using namespace Vesmorn::Graphics::Shader::Translation;
using Vesmorn::Graphics::Shader::Decoders::RegisterType;

// Builds operation lists with labels by name and marker copies "rN = Copy N".
struct Program {
    // The arena comes before ctx because members are initialised in declaration order and ctx is
    // built on it.
    IrArena arena;
    EmitterContext ctx{arena};
    std::map<char, Operand*> labels;

    // The first use of a name creates its label and later uses return the same operand, so a
    // branch can name a label before Mark places it.
    Operand* L(char name) {
        auto [it, added] = labels.emplace(name, nullptr);
        if (added) it->second = ctx.Label();
        return it->second;
    }
    void Mark(char name) { ctx.Add(Instruction::MarkLabel, L(name), {}); }
    // The register and the value carry the same number, so each copy in a dump shows which Op call
    // it came from, and a missing number shows a dropped copy.
    void Op(int n) {
        Operand* reg = ctx.Register(n, RegisterType::General);
        Operand* value = ctx.Const(n);
        ctx.Copy(reg, value);
    }
    void BranchIf(char name) {
        Operand* cond = ctx.Register(0, RegisterType::Predicate);
        ctx.BranchIfTrue(L(name), cond);
    }
    void Branch(char name) { ctx.Add(Instruction::Branch, L(name), {}); }
    EmitterContext& Ctx() { return ctx; }
    void Return() { ctx.Add(Instruction::Return, nullptr, {}); }
    void Discard() { ctx.Add(Instruction::Discard, nullptr, {}); }

    // Works on what has been emitted so far. Dominators are found before the frontiers, which are
    // worked out from them. The text ends with the post order as block indices, each followed by a
    // space.
    std::string Graph() {
        ControlFlowGraph graph = ControlFlowGraph::Create(arena, ctx.Operations);
        Dominance::FindDominators(graph);
        Dominance::FindDominanceFrontiers(graph.Blocks);
        std::string order;
        for (BasicBlock* block : graph.PostOrder) order += std::to_string(block->Index) + " ";
        return TestSupport::DumpBlocks(graph.Blocks, {.Predecessors = true, .Dominance = true}) + "post " + order;
    }
};

// Expected is the whole dump, so a block, edge or operation too many also fails. The entry block
// is shown as its own immediate dominator, and labels are numbered by their first appearance in
// the dump: in Loop, H is created first but prints as L1.
struct GraphCase {
    const char* Name;
    std::function<void(Program&)> Build;
    const char* Expected;
};

// Test names and parameter texts show the case by its name.
void PrintTo(const GraphCase& c, std::ostream* os) { *os << c.Name; }

class GraphTest : public ::testing::TestWithParam<GraphCase> {};

TEST_P(GraphTest, BlocksEdgesDominators) {
    Program program;
    GetParam().Build(program);
    EXPECT_EQ(program.Graph(), GetParam().Expected);
}

const GraphCase GraphCases[] = {
    {"ConditionalFallsThroughIntoTarget",
     [](Program& p) {
         // A label at the very start names b0 itself and opens no empty block ahead of it.
         p.Mark('A');
         p.Op(1);
         p.BranchIf('B');
         p.Op(2);
         p.Mark('B');
         p.Op(3);
         p.Return();
     },
     "b0: next=b1 branch=b2 idom=b0\n  r1 = Copy 0x1\n  L0 = BranchIfTrue p0\n"
     "b1: next=b2 preds=b0 idom=b0 df=b2\n  r2 = Copy 0x2\n"
     "b2: preds=b0,b1 idom=b0\n  r3 = Copy 0x3\n  Return\n"
     "post 2 1 0 "},
    {"CodeAfterBranchIsDropped",
     [](Program& p) {
         p.Op(1);
         p.Branch('B');
         // No label stands between the branch and this copy, so nothing can reach it and r2 is
         // missing from the dump.
         p.Op(2);
         p.Mark('B');
         p.Op(3);
     },
     "b0: branch=b1 idom=b0\n  r1 = Copy 0x1\n  L0 = Branch\n"
     "b1: preds=b0 idom=b0\n  r3 = Copy 0x3\n"
     "post 1 0 "},
    {"AdjacentLabelsGiveAnEmptyFallThroughBlock",
     [](Program& p) {
         p.Mark('A');
         // The second label starts b1 at once, leaving b0 with no operations and only the edge to
         // b1.
         p.Mark('B');
         p.Op(1);
     },
     "b0: next=b1 idom=b0\n"
     "b1: preds=b0 idom=b0\n  r1 = Copy 0x1\n"
     "post 1 0 "},
    {"Loop",
     [](Program& p) {
         p.Op(1);
         p.Mark('H');
         p.BranchIf('E');
         p.Op(2);
         // The back edge puts b1 into its own frontier as well as that of b2. In the post order b2
         // comes before b3, because the walk takes next before branch.
         p.Branch('H');
         p.Mark('E');
         p.Return();
     },
     "b0: next=b1 idom=b0\n  r1 = Copy 0x1\n"
     "b1: next=b2 branch=b3 preds=b0,b2 idom=b0 df=b1\n  L0 = BranchIfTrue p0\n"
     "b2: branch=b1 preds=b1 idom=b1 df=b1\n  r2 = Copy 0x2\n  L1 = Branch\n"
     "b3: preds=b1 idom=b1\n  Return\n"
     "post 2 3 1 0 "},
    {"Diamond",
     [](Program& p) {
         p.BranchIf('T');
         p.Op(1);
         p.Branch('J');
         p.Mark('T');
         p.Op(2);
         // Both arms meet here, so b3 is the frontier of each and its immediate dominator is b0,
         // not an arm.
         p.Mark('J');
         p.Return();
     },
     "b0: next=b1 branch=b2 idom=b0\n  L0 = BranchIfTrue p0\n"
     "b1: branch=b3 preds=b0 idom=b0 df=b3\n  r1 = Copy 0x1\n  L1 = Branch\n"
     "b2: next=b3 preds=b0 idom=b0 df=b3\n  r2 = Copy 0x2\n"
     "b3: preds=b1,b2 idom=b0\n  Return\n"
     "post 3 1 2 0 "},
    {"IrreducibleTwoEntryCycle",
     [](Program& p) {
         // The branch enters the cycle at B while the fall-through enters it at A. Neither block
         // dominates the other, so both have b0 as immediate dominator and each is in the other's
         // frontier.
         p.BranchIf('B');
         p.Mark('A');
         p.Op(1);
         p.Mark('B');
         p.Op(2);
         p.BranchIf('A');
         p.Return();
     },
     "b0: next=b1 branch=b2 idom=b0\n  L0 = BranchIfTrue p0\n"
     "b1: next=b2 preds=b0,b2 idom=b0 df=b2\n  r1 = Copy 0x1\n"
     "b2: next=b3 branch=b1 preds=b0,b1 idom=b0 df=b1\n  r2 = Copy 0x2\n  L1 = BranchIfTrue p0\n"
     "b3: preds=b2 idom=b2\n  Return\n"
     "post 3 2 1 0 "},
    {"CycleCutOffFromTheEntryIsDropped",
     [](Program& p) {
         p.Op(1);
         p.Return();
         p.Mark('C');
         p.Op(2);
         // C has a predecessor, itself, and D has C, but no path from b0 leads to them; having
         // predecessors does not keep a block.
         p.BranchIf('C');
         p.Mark('D');
         p.Op(3);
         p.Return();
     },
     "b0: idom=b0\n  r1 = Copy 0x1\n  Return\n"
     "post 0 "},
    {"DiscardAndReturnEndTheirBlock",
     [](Program& p) {
         p.Op(1);
         p.Discard();
         p.Op(2);
         // Discard has ended b0 and nothing branches to A, so everything from here on is dropped,
         // including B, whose branch is in the dropped part.
         p.Mark('A');
         p.Op(3);
         p.BranchIf('B');
         p.Return();
         p.Op(4);
         p.Mark('B');
         p.Op(5);
     },
     "b0: idom=b0\n  r1 = Copy 0x1\n  Discard\n"
     "post 0 "},
};

// The generator's result becomes part of the test name, so GraphCase names must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Graphs, GraphTest, ::testing::ValuesIn(GraphCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(GraphFailureTest, UnmarkedBranchTargetAndEmptyListFail) {
    Program program;
    // X is never marked, so the branch has no block to lead to when the graph is built.
    program.BranchIf('X');
    program.Return();
    try {
        program.Graph();
        FAIL() << "no failure";
    } catch (const TranslatorException& failure) {
        EXPECT_EQ(failure.Kind(), FailureKind::InvalidOperation);
    }
    Program empty;
    try {
        empty.Graph();
        FAIL() << "no failure";
    } catch (const TranslatorException& failure) {
        EXPECT_EQ(failure.Kind(), FailureKind::IndexOutOfRange);
    }
}

TEST(GraphFailureTest, LabelMarkedTwiceAndForeignSuccessorFail) {
    // Marked twice, once after a branch made its block and once before any branch.
    for (bool branchFirst : {true, false}) {
        Program program;
        if (branchFirst) program.BranchIf('A');
        program.Mark('A');
        program.Op(1);
        program.Mark('A');
        program.Return();
        try {
            program.Graph();
            FAIL() << "no failure";
        } catch (const TranslatorException& failure) {
            EXPECT_EQ(failure.Kind(), FailureKind::InvalidOperation);
            EXPECT_NE(std::string(failure.what()).find("marked twice"), std::string::npos) << failure.what();
        }
    }
    // A graph made from blocks whose successor is not among them.
    IrArena arena;
    // Both blocks have index 0, so a search by index alone would take entry for stray.
    BasicBlock* entry = BasicBlock::New(arena, 0);
    BasicBlock* stray = BasicBlock::New(arena, 0);
    entry->SetNext(stray);
    try {
        ControlFlowGraph graph(std::vector<BasicBlock*>{entry});
        FAIL() << "no failure";
    } catch (const TranslatorException& failure) {
        EXPECT_EQ(failure.Kind(), FailureKind::InvalidOperation);
        EXPECT_NE(std::string(failure.what()).find("not part of the graph"), std::string::npos) << failure.what();
    }
}

// Feeding the operations while they are emitted gives the graph Create gives; a failure met
// while feeding is only thrown by Finish, where Create would throw it.
TEST(GraphBuilderTest, FedWhileEmittingMatchesCreate) {
    auto build = [](Program& program) {
        program.Op(1);
        program.BranchIf('A');
        program.Op(2);
        program.Mark('A');
        program.Ctx().Add(Instruction::Call, nullptr, {program.Ctx().Const(1)});
        program.Return();
    };
    Program created;
    build(created);
    Program fed;
    ControlFlowGraphBuilder builder(fed.arena);
    // Set before build runs, since the builder has to receive the operations from the first one
    // on.
    fed.Ctx().GraphBuilder = &builder;
    build(fed);
    ControlFlowGraph graph = builder.Finish();
    // Dominance is left out of the dump, as neither graph has had its dominators computed.
    EXPECT_EQ(TestSupport::DumpBlocks(graph.Blocks, {.Predecessors = true}),
              TestSupport::DumpBlocks(ControlFlowGraph::Create(created.arena, created.ctx.Operations).Blocks,
                                      {.Predecessors = true}));
    // The builder records calls as it is fed; build emits one, so one entry is expected.
    ASSERT_NE(graph.KnownCalls(), nullptr);
    EXPECT_EQ(graph.KnownCalls()->size(), 1u);

    Program twice;
    ControlFlowGraphBuilder failing(twice.arena);
    twice.Ctx().GraphBuilder = &failing;
    twice.Mark('A');
    twice.Mark('A');  // no failure yet
    twice.Op(1);
    twice.Return();
    try {
        failing.Finish();
        FAIL() << "no failure";
    } catch (const TranslatorException& failure) {
        EXPECT_EQ(failure.Kind(), FailureKind::InvalidOperation);
        EXPECT_NE(std::string(failure.what()).find("marked twice"), std::string::npos) << failure.what();
    }
}

}  // namespace
