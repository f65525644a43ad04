/*
 * Checks two shader IR passes on small hand-built graphs, by inspecting the rewritten operations
 * or comparing a text dump of the blocks. The simplification tests hand single operations to the
 * pass, so an operation changes only if the pass reaches it from the one it was given. The branch
 * tests run the pass on one block at a time and look at its return value and the links between
 * blocks. One test goes through the whole optimizer driver instead, to show what later cleanup
 * does with an unlinked branch.
 */
#include <gtest/gtest.h>

#include "shader/translation/Optimizations/BranchElimination.h"
#include "shader/translation/Optimizations/Optimizer.h"
#include "shader/translation/Optimizations/Simplification.h"
#include "shader/translator/TranslatorException.h"
#include "support/PassBuild.h"

namespace PassBuild {
namespace {

namespace Simplification = Translation::Optimizations::Simplification;
namespace BranchElimination = Translation::Optimizations::BranchElimination;
using Vesmorn::Graphics::Shader::TranslatorException;

// Operand roles in the identity table.
enum class Src { X, Zero, One, AllOnes, Five };
// CopyZeroSource and NewZero both end as a copy of 0. The first demands the very operand that was
// passed in, the second a different constant operand, so the two can only be told apart by
// pointer.
enum class Result { Unchanged, CopyX, CopyZeroSource, NewZero, NewAllOnes };

struct IdentityCase {
    I Inst;
    Src A;
    Src B;
    Result Expected;
};

TEST(Simplification, IdentitiesBecomeCopies) {
    // Operand order matters in these rows: x - 0 and x << 0 give x, while 0 - x and 0 << x must
    // stay as they are. The FP32 row keeps x + 0 because that is no identity in floating point,
    // where -0 + 0 gives +0.
    const std::vector<IdentityCase> cases = {
        {I::Add, Src::X, Src::Zero, Result::CopyX},
        {I::Add, Src::Zero, Src::X, Result::CopyX},
        {I::Add, Src::X, Src::One, Result::Unchanged},
        {FP32(I::Add), Src::X, Src::Zero, Result::Unchanged},
        {I::Subtract, Src::X, Src::Zero, Result::CopyX},
        {I::Subtract, Src::Zero, Src::X, Result::Unchanged},
        {I::ShiftLeft, Src::X, Src::Zero, Result::CopyX},
        {I::ShiftRightS32, Src::X, Src::Zero, Result::CopyX},
        {I::ShiftRightU32, Src::X, Src::Zero, Result::CopyX},
        {I::ShiftLeft, Src::Zero, Src::X, Result::Unchanged},
        {I::Multiply, Src::One, Src::X, Result::CopyX},
        {I::Multiply, Src::X, Src::One, Result::CopyX},
        {I::Multiply, Src::X, Src::Zero, Result::Unchanged},
        {I::Divide, Src::X, Src::One, Result::CopyX},
        {I::Divide, Src::One, Src::X, Result::Unchanged},
        {I::BitwiseExclusiveOr, Src::Zero, Src::X, Result::CopyX},
        {I::BitwiseAnd, Src::AllOnes, Src::X, Result::CopyX},
        {I::BitwiseAnd, Src::X, Src::AllOnes, Result::CopyX},
        {I::BitwiseAnd, Src::X, Src::Zero, Result::NewZero},
        {I::BitwiseAnd, Src::AllOnes, Src::Zero, Result::CopyZeroSource},  // the -1 test comes first
        {I::BitwiseOr, Src::Zero, Src::X, Result::CopyX},
        {I::BitwiseOr, Src::X, Src::AllOnes, Result::NewAllOnes},
        {I::BitwiseOr, Src::X, Src::Five, Result::Unchanged},
    };
    IR::IrArena arena;
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases.data()));
        IR::Operand* x = IR::OperandHelper::Local(arena);
        IR::Operand* zero = nullptr;
        // Remembers the zero operand as it is created, so that the checks below can compare
        // pointers and not just values. No row has two zeros, so there is never doubt about which
        // one is meant.
        auto make = [&](Src s) -> IR::Operand* {
            switch (s) {
            case Src::X: return x;
            case Src::Zero: zero = IR::OperandHelper::Const(arena, 0); return zero;
            case Src::One: return IR::OperandHelper::Const(arena, 1);
            case Src::AllOnes: return IR::OperandHelper::Const(arena, -1);
            case Src::Five: return IR::OperandHelper::Const(arena, 5);
            }
            return nullptr;
        };
        IR::Operand* a = make(c.A);
        IR::Operand* b = make(c.B);
        IR::Operation* op = IR::Operation::New(arena, c.Inst, IR::OperandHelper::Local(arena), {a, b});
        Simplification::RunPass(arena, op);
        // An untouched operation must keep both its opcode and its two sources; the copy checks
        // below do not apply to it.
        if (c.Expected == Result::Unchanged) {
            EXPECT_EQ(op->Instruction, c.Inst);
            EXPECT_EQ(op->SourcesCount(), 2);
            continue;
        }
        ASSERT_EQ(op->Instruction, I::Copy);
        ASSERT_EQ(op->SourcesCount(), 1);
        IR::Operand* s = op->GetSource(0);
        switch (c.Expected) {
        case Result::CopyX: EXPECT_EQ(s, x); break;
        case Result::CopyZeroSource: EXPECT_EQ(s, zero); break;
        case Result::NewZero:
            EXPECT_NE(s, zero);
            EXPECT_EQ(s->Type, IR::OperandType::Constant);
            EXPECT_EQ(s->Value, 0);
            break;
        case Result::NewAllOnes:
            EXPECT_EQ(s->Type, IR::OperandType::Constant);
            EXPECT_EQ(s->Value, -1);
            break;
        case Result::Unchanged: break;
        }
        // When x has been dropped as a source, its use list must not name op any more. For x & 0
        // the copy reads a new constant, so op has to be gone from x->Uses.
        EXPECT_FALSE(x->Uses.Contains(op) && s != x) << "old sources keep the use";
    }
}

TEST(Simplification, SelectOnConstantConditionAndCompareOfCompare) {
    IR::IrArena arena;
    Build b(arena, 1);
    IR::Operand* t = b.Arg(0);
    IR::Operand* f = b.Arg(1);
    // The condition is 5 rather than 1 to show that any nonzero constant picks the first value.
    IR::Operation* pickTrue = b.Node(0, I::ConditionalSelect, {b.C(5), t, f}, b.Local());
    IR::Operation* pickFalse = b.Node(0, I::ConditionalSelect, {b.C(0), t, f}, b.Local());
    IR::Operand* less = b.Op(0, FP32(I::CompareLess), {t, f});
    // A comparison result tested against 0 gives back the same truth value, so a copy of less is
    // enough. The constant stands on the left here, which shows that the pass does not need it on
    // the right.
    IR::Operation* ofCompare = b.Node(0, I::CompareNotEqual, {b.C(0), less}, b.Local());
    IR::Operand* plain = b.Op(0, I::Add, {t, f});
    // A plain sum can be any number: with t + f = 2 the comparison yields a truth value, not 2, so
    // a copy would be wrong.
    IR::Operation* ofPlain = b.Node(0, I::CompareNotEqual, {plain, b.C(0)}, b.Local());
    // Testing a truth value against 1 is not the same as testing it against 0, so this one has to
    // stay a comparison.
    IR::Operation* againstOne = b.Node(0, I::CompareNotEqual, {less, b.C(1)}, b.Local());
    for (IR::Operation* op : {pickTrue, pickFalse, ofCompare, ofPlain, againstOne}) {
        Simplification::RunPass(arena, op);
    }
    EXPECT_EQ(pickTrue->Instruction, I::Copy);
    EXPECT_EQ(pickTrue->GetSource(0), t);
    EXPECT_EQ(pickFalse->GetSource(0), f);
    ASSERT_EQ(ofCompare->Instruction, I::Copy);
    EXPECT_EQ(ofCompare->GetSource(0), less);
    EXPECT_EQ(ofPlain->Instruction, I::CompareNotEqual);
    EXPECT_EQ(againstOne->Instruction, I::CompareNotEqual);
}

// x2 = x ^ y; y2 = x2 ^ y; x3 = x2 ^ y2.
struct XorSwap {
    // With x = 6 and y = 3 the steps give x2 = 5, y2 = 5 ^ 3 = 6 and a final 5 ^ 6 = 3, so the
    // values have changed places. All three operations go into block 0 in that order.
    explicit XorSwap(Build& b) {
        x = b.Arg(0);
        y = b.Arg(1);
        x2 = b.Local();
        y2 = b.Local();
        xOp = b.Node(0, I::BitwiseExclusiveOr, {x, y}, x2);
        yOp = b.Node(0, I::BitwiseExclusiveOr, {x2, y}, y2);
        swap = b.Node(0, I::BitwiseExclusiveOr, {x2, y2}, b.Local());
    }
    IR::Operand *x, *y, *x2, *y2;
    IR::Operation *xOp, *yOp, *swap;
};

TEST(Simplification, ThreeXorSwapLeavesCopies) {
    IR::IrArena arena;
    Build b(arena, 1);
    XorSwap s(b);
    // Only the last XOR is handed to the pass, yet the two before it are rewritten as well. That
    // changes what x2 holds, from x ^ y to y, which is correct only while the swap's own
    // operations are its sole readers.
    Simplification::RunPass(arena, s.swap);
    EXPECT_EQ(b.Dump(), "b0:\n"
                        "  %0 = Copy arg1\n"
                        "  %1 = Copy arg0\n"
                        "  %2 = Copy %0\n");

    IR::IrArena arena2;
    Build b2(arena2, 1);
    XorSwap kept(b2);
    // This return needs the real x ^ y. If the swap were still rewritten, it would receive y
    // instead, so the dump must not change at all.
    b2.Effect(0, I::Return, {kept.x2});  // a third reader of x2
    const std::string before = b2.Dump();
    Simplification::RunPass(arena2, kept.swap);
    EXPECT_EQ(b2.Dump(), before);
}

TEST(BranchElimination, DropsABranchTheFallThroughTakesAnyway) {
    // b0: BranchIfTrue L -> b3, falls to b1 and b2 (both empty), b3 starts with Branch L.
    IR::IrArena arena;
    Build b(arena, 5);
    IR::Operand* label = b.Label();
    IR::Operand* cond = b.Op(0, I::CompareLess, {b.Arg(0), b.Arg(1)});
    // Block 0 jumps to block 4 when the condition holds and otherwise falls through to block 1.
    // Both routes end at block 4, since the empty blocks lead to block 3, which jumps to the same
    // label.
    b.BranchIf(0, true, cond, 4, label, 1);
    b.Fall(1, 2);
    b.Fall(2, 3);
    b.Branch(3, 4, label);
    b.Return(4);
    EXPECT_TRUE(BranchElimination::RunPass(b.Block(0)));
    EXPECT_EQ(b.Block(0)->Branch, nullptr);
    // The edge has to go from both ends: block 0 loses its branch target and block 4 loses block 0
    // as a predecessor, leaving only block 3.
    EXPECT_EQ(b.Block(4)->Predecessors, std::vector<IR::BasicBlock*>{b.Block(3)});
    EXPECT_FALSE(BranchElimination::RunPass(b.Block(3)));  // no fall-through

    // Through the driver the branch itself goes, and with it the unused compare.
    IR::IrArena arena2;
    Build d(arena2, 3);
    IR::Operand* label2 = d.Label();
    IR::Operand* cond2 = d.Op(0, I::CompareLess, {d.Arg(0), d.Arg(1)});
    // The sense is false this time, so the branch-if-false form is covered too.
    d.BranchIf(0, false, cond2, 2, label2, 1);
    d.Branch(1, 2, label2);
    d.Return(2);
    Resources resources;
    Translation::Optimizations::Optimizer::RunOptimizationPasses(arena2, d.Blocks(), resources.Manager);
    EXPECT_EQ(d.Dump(), "b0: next=b1\n"
                        "b1: branch=b2\n"
                        "  L0 = Branch\n"
                        "b2:\n"
                        "  Return\n");
}

TEST(BranchElimination, KeepsBranchesThatAreNotRedundant) {
    IR::IrArena arena;
    Build b(arena, 4);
    IR::Operand* label = b.Label();
    IR::Operand* other = b.Label();
    // An unconditional branch has no fall-through: the empty blocks after it are never walked.
    b.Branch(0, 3, label);
    b.Fall(1, 2);
    b.Branch(2, 3, label);
    b.Return(3);
    // Blocks 1 and 2 would lead to the same label, so a pass that walked on by block order, and
    // not by fall-through links, would wrongly drop this jump.
    EXPECT_FALSE(BranchElimination::RunPass(b.Block(0)));
    EXPECT_EQ(b.Block(0)->Branch, b.Block(3));

    // The next block branches elsewhere.
    IR::IrArena arena2;
    Build c(arena2, 3);
    // Both branches go to block 2 and differ only in their label operand, so it is the label that
    // decides whether they match.
    c.BranchIf(0, true, c.Arg(0), 2, label, 1);
    c.Branch(1, 2, other);
    c.Return(2);
    EXPECT_FALSE(BranchElimination::RunPass(c.Block(0)));

    // The next block does something before branching.
    IR::IrArena arena3;
    Build d(arena3, 3);
    d.BranchIf(0, true, d.Arg(0), 2, label, 1);
    // Dropping the branch would send the taken path through the barrier it used to skip.
    d.Effect(1, I::Barrier);
    d.Branch(1, 2, label);
    d.Return(2);
    EXPECT_FALSE(BranchElimination::RunPass(d.Block(0)));
}

TEST(BranchElimination, EmptyBlockWithABranchFails) {
    IR::IrArena arena;
    Build b(arena, 3);
    IR::Operand* label = b.Label();
    b.BranchIf(0, true, b.Arg(0), 2, label, 1);
    // Sets the successor link without adding a branch operation, a state that the usual helpers do
    // not produce.
    b.Block(1)->SetBranch(b.Block(2));  // empty, yet it branches
    b.Return(2);
    try {
        BranchElimination::RunPass(b.Block(0));
        ADD_FAILURE() << "no failure";
    } catch (const TranslatorException& e) {
        EXPECT_EQ(e.KindName(), "InvalidOperationException");
        EXPECT_EQ(e.Message(), "Found a bogus empty block that \"ends with a branch\".");
    }
}

}  // namespace
}  // namespace PassBuild
