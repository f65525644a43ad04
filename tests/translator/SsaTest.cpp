// SSA renaming: locals per definition, phis at joins, undefined reads.
#include <gtest/gtest.h>

#include "shader/translator/IntermediateRepresentation/PhiNode.h"
#include "shader/translator/Translation/ControlFlowGraph.h"
#include "shader/translator/Translation/Dominance.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/Ssa.h"
#include "shader/translator/TranslatorException.h"
#include "support/IrDump.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::IntermediateRepresentation;
using namespace Vesmorn::Graphics::Shader::Translation;
using Vesmorn::Graphics::Shader::Decoders::Register;
using Vesmorn::Graphics::Shader::Decoders::RegisterType;

class SsaTest : public ::testing::Test {
protected:
    IrArena arena;
    // Must stay declared after arena: members are initialized in declaration order, and the
    // context is built on the arena.
    EmitterContext ctx{arena};

    Operand* R(int n) { return ctx.Register(n, RegisterType::General); }
    Operand* P(int n) { return ctx.Register(n, RegisterType::Predicate); }
    void Mark(Operand* label) { ctx.Add(Instruction::MarkLabel, label, {}); }
    // Writes a constant to a register. The operands are made in separate statements so that their
    // creation order does not depend on argument evaluation.
    void Set(int reg, int value) {
        Operand* dest = R(reg);
        Operand* constant = ctx.Const(value);
        ctx.Copy(dest, constant);
    }
    // Makes a read visible: the value a register was renamed to shows up as the last source of a
    // Store in the dump.
    void Use(Operand* value) { ctx.Store(StorageKind::Output, IoVariable::UserDefined, nullptr, value); }

    // Runs the whole chain on what the test has emitted so far, so it belongs after the last emit.
    // Dominators come first, then the frontiers derived from them, then renaming. The operations
    // are changed in place, which lets a test inspect ctx.Operations afterwards.
    std::string Rename() {
        ControlFlowGraph graph = ControlFlowGraph::Create(arena, ctx.Operations);
        Dominance::FindDominators(graph);
        Dominance::FindDominanceFrontiers(graph.Blocks);
        Ssa::Rename(arena, graph.Blocks);
        return TestSupport::DumpBlocks(graph.Blocks);
    }
};

TEST_F(SsaTest, StraightLineGetsOneLocalPerWrite) {
    Set(1, 5);
    Operand* one = ctx.Const(1);
    // The addition writes a local of its own, and the following Copy is what writes r1. That is
    // why the dump has %1 for the sum and a separate %2 for the new r1.
    Operand* sum = ctx.IAdd(R(1), one);
    ctx.Copy(R(1), sum);
    Use(R(1));
    Use(R(7));
    Use(R(7));
    EXPECT_EQ(Rename(), "b0:\n"
                        "  %0 = Copy 0x5\n"
                        "  %1 = Add %0, 0x1\n"
                        "  %2 = Copy %1\n"
                        "  Store [Output] 0x25, %2\n"
                        "  Store [Output] 0x25, undef\n"
                        "  Store [Output] 0x25, undef\n");
    // The two reads of the unwritten register share one undefined operand.
    const auto& ops = ctx.Operations;
    // Operations 4 and 5 are the two Stores of r7, and source 1 is the stored value. The dump
    // shows "undef" for both, so only comparing the operands tells one shared operand from two.
    EXPECT_EQ(ops[4]->GetSource(1), ops[5]->GetSource(1));
}

TEST_F(SsaTest, NestedIfsJoinThroughPhis) {
    // if (p0) { if (p1) r1 = 1; else r1 = 2; } else r1 = 3; use r1
    Operand* outerElse = ctx.Label();
    Operand* innerElse = ctx.Label();
    Operand* innerJoin = ctx.Label();
    Operand* outerJoin = ctx.Label();
    // p0 and p1 are not written anywhere in this test, so both conditions are expected as undef.
    ctx.BranchIfFalse(outerElse, P(0));
    ctx.BranchIfFalse(innerElse, P(1));
    Set(1, 1);
    ctx.Add(Instruction::Branch, innerJoin, {});
    Mark(innerElse);
    Set(1, 2);
    // Nothing in this block reads r1. It still gets a phi, because the read after the outer join
    // needs the value r1 has at the end of this block.
    Mark(innerJoin);
    ctx.Add(Instruction::Branch, outerJoin, {});
    Mark(outerElse);
    Set(1, 3);
    Mark(outerJoin);
    Use(R(1));
    ctx.Add(Instruction::Return, nullptr, {});
    // The inner phi %2 merges 1 and 2, and the outer phi takes %2 from b4 as if it were an
    // ordinary write, next to %3 from b5.
    EXPECT_EQ(Rename(), "b0: next=b1 branch=b5\n"
                        "  L0 = BranchIfFalse undef\n"
                        "b1: next=b2 branch=b3\n"
                        "  L1 = BranchIfFalse undef\n"
                        "b2: branch=b4\n"
                        "  %0 = Copy 0x1\n"
                        "  L2 = Branch\n"
                        "b3: next=b4\n"
                        "  %1 = Copy 0x2\n"
                        "b4: branch=b6\n"
                        "  %2 = Phi b2:%0, b3:%1\n"
                        "  L3 = Branch\n"
                        "b5: next=b6\n"
                        "  %3 = Copy 0x3\n"
                        "b6:\n"
                        "  %4 = Phi b4:%2, b5:%3\n"
                        "  Store [Output] 0x25, %4\n"
                        "  Return\n");
}

TEST_F(SsaTest, DefinitionFromADominatorNamesItsBlock) {
    // r1 = 0; if (p0) r1 = 1; else r2 = 5; use r1: the else path finds block 0's r1.
    Operand* otherwise = ctx.Label();
    Operand* join = ctx.Label();
    Set(1, 0);
    ctx.BranchIfFalse(otherwise, P(0));
    Set(1, 1);
    ctx.Add(Instruction::Branch, join, {});
    Mark(otherwise);
    // Gives the else path a write that has nothing to do with r1. Its result %2 is read by nobody
    // and stays in the output, so renaming does not remove dead copies.
    Set(2, 5);
    Mark(join);
    Use(R(1));
    // The phi's second source is labelled b0, where %0 is defined, and not b2, the block the path
    // comes from. Code that reads phi sources must not assume that the named block is a direct
    // predecessor.
    EXPECT_EQ(Rename(), "b0: next=b1 branch=b2\n"
                        "  %0 = Copy 0x0\n"
                        "  L0 = BranchIfFalse undef\n"
                        "b1: branch=b3\n"
                        "  %1 = Copy 0x1\n"
                        "  L1 = Branch\n"
                        "b2: next=b3\n"
                        "  %2 = Copy 0x5\n"
                        "b3:\n"
                        "  %3 = Phi b1:%1, b0:%0\n"
                        "  Store [Output] 0x25, %3\n");
}

TEST_F(SsaTest, LoopHeaderPhiCarriesTheBodysValue) {
    // r2 = 0; loop: use r2; if (p0) exit; r2 = r2 + 1; goto loop
    Operand* header = ctx.Label();
    Operand* exit = ctx.Label();
    Set(2, 0);
    // The label after the first write starts a new block, b1, which is entered from b0 and again
    // from the branch at the end of the body.
    Mark(header);
    Use(R(2));
    ctx.BranchIfTrue(exit, P(0));
    Operand* one = ctx.Const(1);
    Operand* next = ctx.IAdd(R(2), one);
    ctx.Copy(R(2), next);
    ctx.Add(Instruction::Branch, header, {});
    Mark(exit);
    // The exit block is reached from the header alone, so it needs no phi and reads the header's
    // %1 directly.
    Use(R(2));
    // The header's phi names %2 before the body defines it, since that value arrives over the back
    // edge. Numbers follow first appearance in the text, which is why the Add further down is %3
    // although it comes before the Copy to %2.
    EXPECT_EQ(Rename(), "b0: next=b1\n"
                        "  %0 = Copy 0x0\n"
                        "b1: next=b2 branch=b3\n"
                        "  %1 = Phi b0:%0, b2:%2\n"
                        "  Store [Output] 0x25, %1\n"
                        "  L0 = BranchIfTrue undef\n"
                        "b2: branch=b1\n"
                        "  %3 = Add %1, 0x1\n"
                        "  %2 = Copy %3\n"
                        "  L1 = Branch\n"
                        "b3:\n"
                        "  Store [Output] 0x25, %1\n");
}

TEST_F(SsaTest, ShadowAndUniformRegistersAreRenamedToo) {
    Operand* shadow = ctx.Register(200, RegisterType::Shadow);
    Operand* uniform = ctx.Register(5, RegisterType::UniformGeneral);
    Operand* value = ctx.Const(9);
    ctx.Copy(shadow, value);
    // A second operand for the same shadow register: the read must find the earlier write by
    // register, not by operand object.
    Operand* shadowRead = ctx.Register(200, RegisterType::Shadow);
    ctx.Copy(uniform, shadowRead);
    Use(ctx.Register(5, RegisterType::UniformGeneral));
    EXPECT_EQ(Rename(), "b0:\n  %0 = Copy 0x9\n  %1 = Copy %0\n  Store [Output] 0x25, %1\n");
}

TEST(SsaKeyTest, KeysRoundTripAndRejectOutOfRangeRegisters) {
    // The keys checked here fit back-to-back ranges: general from 0, predicates from 255, flags
    // from 262, uniform general from 266, uniform predicates from 329 and shadow from 336 to 591.
    // Flag 3, for example, is 262 + 3 = 265.
    const std::pair<Register, int> cases[] = {
        {{0, RegisterType::General}, 0},           {{254, RegisterType::General}, 254},
        {{0, RegisterType::Predicate}, 255},       {{3, RegisterType::Flag}, 265},
        {{62, RegisterType::UniformGeneral}, 328}, {{6, RegisterType::UniformPredicate}, 335},
        {{255, RegisterType::Shadow}, 591},
    };
    for (const auto& [reg, key] : cases) {
        EXPECT_EQ(Ssa::GetKeyFromRegister(reg), key);
        EXPECT_EQ(Ssa::GetRegisterFromKey(key), reg);
    }
    // Four of these lie one past the end of their range and the last lies below zero. Without the
    // check they would run into the neighbouring range: general 255 would get key 255, which
    // belongs to predicate 0.
    for (Register bad :
         {Register(255, RegisterType::General), Register(7, RegisterType::Predicate), Register(4, RegisterType::Flag),
          Register(256, RegisterType::Shadow), Register(-1, RegisterType::General)}) {
        EXPECT_THROW(Ssa::GetKeyFromRegister(bad), TranslatorException);
    }
    EXPECT_THROW(Ssa::GetRegisterFromKey(592), TranslatorException);
}

}  // namespace

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::IntermediateRepresentation;
using namespace Vesmorn::Graphics::Shader::Translation;
using Vesmorn::Graphics::Shader::Decoders::RegisterType;

TEST(SsaDepthTest, LongChainsOfJoinsDoNotRecurse) {
    // 50000 diamonds each writing r1 on one side, r1 read only at the very end:
    // the one lookup there needs a phi at every join.
    constexpr int Diamonds = 50000;
    IrArena arena;
    EmitterContext ctx(arena);
    for (int i = 0; i < Diamonds; i++) {
        Operand* join = ctx.Label();
        Operand* condition = ctx.Register(0, RegisterType::Predicate);
        // Jumping skips the write, so each diamond is a branch, a write block and a join. The join
        // also holds the next diamond's branch.
        ctx.BranchIfTrue(join, condition);
        Operand* reg = ctx.Register(1, RegisterType::General);
        Operand* value = ctx.Const(i);
        ctx.Copy(reg, value);
        ctx.Add(Instruction::MarkLabel, join, {});
    }
    Operand* read = ctx.Register(1, RegisterType::General);
    ctx.Store(StorageKind::Output, IoVariable::UserDefined, nullptr, read);
    ControlFlowGraph graph = ControlFlowGraph::Create(arena, ctx.Operations);
    Dominance::FindDominators(graph);
    Dominance::FindDominanceFrontiers(graph.Blocks);
    Ssa::Rename(arena, graph.Blocks);

    // The last block is the final join, with its phi at the front and the Store at the end.
    BasicBlock* last = graph.Blocks.back();
    auto* phi = As<PhiNode>(last->Operations.First());
    ASSERT_NE(phi, nullptr);
    ASSERT_EQ(phi->SourcesCount(), 2);
    auto* use = As<Operation>(last->Operations.Last());
    EXPECT_EQ(use->GetSource(1), phi->Dest());
    // The path that skipped every write ends at an undefined value in the entry.
    BasicBlock* block = last;
    int joins = 0;
    // Source 0 is the path that skipped the write, so its block is the previous join. The write
    // blocks start with a Copy and would end the walk early. It stops at the entry block, whose
    // first operation is a branch, after one step per diamond.
    while (auto* join = As<PhiNode>(block->Operations.First())) {
        block = join->GetBlock(0);
        joins++;
    }
    EXPECT_EQ(joins, Diamonds);
}

}  // namespace
