// Block node lists, blocks and use sets: handles stay valid and walks survive
// edits.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/CommentNode.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/OrderedSet.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"
#include "shader/translator/TranslatorException.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::IntermediateRepresentation;
namespace OH = Vesmorn::Graphics::Shader::IntermediateRepresentation::OperandHelper;

// Exercises the containers that carry the IR: node lists, block edges, use sets, ordered sets and
// the arena behind them. The fixture offers an arena and a list of comment nodes with one-letter
// texts, so that the order of a list can be read as a string. The other tests build their own
// arena. A node taken out of a list or set lives on until its arena ends, and the tests rely on
// that when they use or insert it again. The set tests compare with a std::vector that is edited
// alongside or built by hand.
class NodeListTest : public ::testing::Test {
protected:
    // The node belongs to the arena and is in no list until a test adds it.
    CommentNode* Node(const char* name) { return CommentNode::New(arena, name); }

    // The cast is not checked, so lists passed here may hold comment nodes only.
    static std::string Names(const NodeList& list) {
        std::string text;
        for (INode* node : list) text += As<CommentNode>(node)->Comment;
        return text;
    }
    // Goes by the previous links. A link broken in one direction only shows up when both texts are
    // compared.
    static std::string NamesBackward(const NodeList& list) {
        std::string text;
        for (INode* node = list.Last(); node != nullptr; node = node->ListPrevious())
            text += As<CommentNode>(node)->Comment;
        return text;
    }

    // Declared before the list, so it is destroyed after it and the nodes are still there when the
    // list goes.
    IrArena arena;
    NodeList list;
};

TEST_F(NodeListTest, InsertAndRemoveKeepHandlesAndLinks) {
    INode* b = list.AddLast(Node("b"));
    INode* d = list.AddLast(Node("d"));
    list.AddFirst(Node("a"));
    INode* c = list.AddBefore(d, Node("c"));
    list.AddAfter(d, Node("e"));
    EXPECT_EQ(Names(list), "abcde");
    EXPECT_EQ(NamesBackward(list), "edcba");
    EXPECT_EQ(list.Count(), 5u);

    // Only the links of c and its neighbours change. The handle c stays usable and is inserted
    // again below.
    list.Remove(c);
    EXPECT_EQ(c->List(), nullptr);
    EXPECT_EQ(c->ListNext(), nullptr);
    EXPECT_EQ(b->ListNext(), d);
    EXPECT_EQ(d->ListPrevious(), b);
    // The list is a, b, d, e at this point, so taking off both ends leaves "bd".
    list.Remove(list.First());
    list.Remove(list.Last());
    EXPECT_EQ(Names(list), "bd");
    EXPECT_EQ(NamesBackward(list), "db");

    // A removed node can go back in, anywhere.
    list.AddAfter(b, c);
    EXPECT_EQ(Names(list), "bcd");
    // Replace returns the node put in, and the one taken out no longer belongs to a list.
    INode* x = list.Replace(c, Node("x"));
    EXPECT_EQ(Names(list), "bxd");
    EXPECT_EQ(x->List(), &list);
    EXPECT_EQ(c->List(), nullptr);

    list.Clear();
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(b->List(), nullptr);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
}

TEST_F(NodeListTest, MisuseFailsWithoutCorruptingTheList) {
    NodeList other;
    INode* a = list.AddLast(Node("a"));
    INode* foreign = other.AddLast(Node("f"));
    // Runs the call and gives the name of the exception kind, or "none" if nothing was thrown.
    // Other exception types pass through and fail the test.
    auto kind = [](auto&& f) {
        try {
            f();
        } catch (const TranslatorException& e) {
            return std::string(e.KindName());
        }
        return std::string("none");
    };
    // A node can be in one list at a time. Adding it again is refused, whether it is in this list
    // or in another.
    EXPECT_EQ(kind([&] { list.AddLast(a); }), "InvalidOperationException");
    EXPECT_EQ(kind([&] { list.AddLast(foreign); }), "InvalidOperationException");
    // The position has to belong to the list being edited, and so does the node in a Remove.
    EXPECT_EQ(kind([&] { list.AddAfter(foreign, Node("y")); }), "InvalidOperationException");
    EXPECT_EQ(kind([&] { list.Remove(foreign); }), "InvalidOperationException");
    // Neither list changed through the refused calls, not even by the new node "y".
    EXPECT_EQ(Names(list), "a");
    EXPECT_EQ(Names(other), "f");
}

TEST_F(NodeListTest, WalksMayRemoveTheCurrentNodeAndInsertBehindIt) {
    for (const char* n : {"a", "b", "c", "d", "e"}) list.AddLast(Node(n));

    std::string seen;
    // Remove sets a node's ListNext to null, so a loop that stepped on through the current node
    // would stop after "b". The list's own iterator has to get past that.
    for (INode* node : list) {
        auto* comment = As<CommentNode>(node);
        seen += comment->Comment;
        if (comment->Comment == "b" || comment->Comment == "d") {
            // The new node lands behind the walk and is not visited: the walk sees a, b, c, d, e,
            // while the list becomes a, +, c, +, e.
            list.AddBefore(node, Node("+"));
            list.Remove(node);
        }
    }
    EXPECT_EQ(seen, "abcde");
    EXPECT_EQ(Names(list), "a+c+e");

    seen.clear();
    // Behind means after the node when walking backward. The "*" added after "c" is therefore not
    // seen, and with both "+" removed the list ends as a, c, *, e.
    for (INode* node : list.Reversed()) {
        auto* comment = As<CommentNode>(node);
        seen += comment->Comment;
        if (comment->Comment == "+")
            list.Remove(node);
        else if (comment->Comment == "c")
            list.AddAfter(node, Node("*"));
    }
    EXPECT_EQ(seen, "e+c+a");
    EXPECT_EQ(Names(list), "ac*e");
}

TEST(BasicBlockTest, AppendGoesInFrontOfAFinalControlFlowOperation) {
    IrArena arena;
    BasicBlock* block = BasicBlock::New(arena);
    // A fresh operation each time, since a node cannot be in two places.
    auto copy = [&] { return Operation::New(arena, Instruction::Copy, OH::Local(arena), {OH::Const(arena, 0)}); };

    Operation* first = copy();
    block->Append(first);
    Operation* second = copy();
    block->Append(second);
    EXPECT_EQ(block->GetLastOp(), second) << "a block ending in Copy appends at the end";

    Operation* branch = Operation::New(arena, Instruction::BranchIfTrue, nullptr, {OH::Label(arena), OH::Local(arena)});
    block->Operations.AddLast(branch);
    Operation* third = copy();
    block->Append(third);
    // The branch must stay last, or the operation added after it would follow the jump.
    EXPECT_EQ(block->GetLastOp(), branch);
    EXPECT_EQ(branch->ListPrevious(), third);

    // Only an Operation is tested, and the whole instruction value counts.
    BasicBlock* other = BasicBlock::New(arena);
    // A phi as the last node does not count as control flow, so the new operation goes after it.
    other->Operations.AddLast(PhiNode::New(arena, OH::Local(arena)));
    Operation* after = copy();
    other->Append(after);
    EXPECT_EQ(other->GetLastOp(), after);
    // An empty block has no last operation and gives null.
    EXPECT_EQ(BasicBlock::New(arena)->GetLastOp(), nullptr);

    for (Instruction inst : {Instruction::Branch, Instruction::BranchIfFalse, Instruction::BranchIfTrue,
                             Instruction::Discard, Instruction::Return}) {
        EXPECT_TRUE(BasicBlock::IsControlFlowInst(inst)) << EnumToString(inst);
        // With a type flag the value no longer equals the plain instruction, so Append would treat
        // such a node as an ordinary one.
        EXPECT_FALSE(BasicBlock::IsControlFlowInst(inst | Instruction::FP32)) << EnumToString(inst);
    }
    // A block may go on after a call, so Append puts operations behind it.
    EXPECT_FALSE(BasicBlock::IsControlFlowInst(Instruction::Call));
}

TEST(BasicBlockTest, SuccessorEdgesMaintainPredecessors) {
    IrArena arena;
    BasicBlock* a = BasicBlock::New(arena, 0);
    BasicBlock* b = BasicBlock::New(arena, 1);
    BasicBlock* c = BasicBlock::New(arena, 2);
    EXPECT_EQ(a->Next, nullptr);
    EXPECT_EQ(a->ImmediateDominator, nullptr);
    EXPECT_TRUE(a->Predecessors.empty() && a->DominanceFrontiers.Empty() && a->Operations.Empty());

    a->SetNext(c);
    b->SetBranch(c);
    a->SetBranch(c);  // two edges from a
    // One entry for each edge, in the order the edges were made. A block that reaches c twice is
    // listed twice.
    EXPECT_EQ(c->Predecessors, (std::vector<BasicBlock*>{a, b, a}));

    // Takes one entry of a out of c's predecessors, the earliest, and adds a to those of b. From
    // a, b, a this leaves b, a. The result must be stored in Next by the caller.
    a->Next = a->AddSuccessor(a->Next, b);  // retarget the first edge of a
    EXPECT_EQ(c->Predecessors, (std::vector<BasicBlock*>{b, a}));
    EXPECT_EQ(b->Predecessors, std::vector<BasicBlock*>{a});

    // A null target only removes the old edge, leaving b as the single predecessor of c.
    a->SetBranch(nullptr);  // cut
    EXPECT_EQ(a->Branch, nullptr);
    EXPECT_EQ(c->Predecessors, std::vector<BasicBlock*>{b});
}

TEST(UseSetTest, RemovalWhileWalkingSkipsRemovedAndKeepsOrder) {
    IrArena arena;
    Operand* v = OH::Local(arena);
    std::vector<Operation*> users;
    for (int i = 0; i < 40; ++i) {
        users.push_back(Operation::New(arena, Instruction::Copy, OH::Local(arena), {v}));
    }
    ASSERT_EQ(v->Uses.Count(), 40u);

    // Replace every use while walking, the way copy propagation does; also
    // drop a later member from inside the walk.
    Operand* w = OH::Local(arena);
    int visited = 0;
    for (INode* use : v->Uses) {
        ++visited;
        // The user has no source left that names v, so it leaves the set being walked. It joins
        // the uses of w at the same moment.
        use->SetSource(0, w);
        // At the eleventh step a user that is still ahead leaves too. The walk must pass over its
        // slot, which makes 39 visits instead of 40.
        if (use == users[10]) users[30]->SetSource(0, OH::Const(arena, 0));
    }
    EXPECT_EQ(visited, 39) << "users[30] left before the walk reached it";
    EXPECT_TRUE(v->Uses.Empty());
    EXPECT_EQ(v->Uses.First(), nullptr);
    std::vector<INode*> expected(users.begin(), users.end());
    // users[30] went to a constant and not to w, so it is missing from the uses of w.
    expected.erase(expected.begin() + 30);
    EXPECT_EQ(w->Uses.ToVector(), expected);

    // Many removals then additions: order of the live members is kept.
    for (int i = 0; i < 39; i += 2) expected[static_cast<std::size_t>(i)]->SetSource(0, v);
    std::vector<INode*> odd;
    for (std::size_t i = 1; i < expected.size(); i += 2) odd.push_back(expected[i]);
    EXPECT_EQ(w->Uses.ToVector(), odd);
    // A new user goes behind the remaining members and does not fill a gap.
    Operation* late = Operation::New(arena, Instruction::Copy, OH::Local(arena), {w});
    odd.push_back(late);
    EXPECT_EQ(w->Uses.ToVector(), odd);
}

TEST(UseSetTest, MembersAddedDuringAWalkAreVisited) {
    IrArena arena;
    Operand* v = OH::Local(arena);
    Operation* a = Operation::New(arena, Instruction::Copy, OH::Local(arena), {v});
    Operation* b = Operation::New(arena, Instruction::Copy, OH::Local(arena), {OH::Const(arena, 0)});
    std::vector<INode*> seen;
    for (INode* use : v->Uses) {
        seen.push_back(use);
        // b begins with a constant as its source and joins the uses of v only now. The end of the
        // walk is therefore not fixed when it starts.
        if (use == a) b->SetSource(0, v);
    }
    EXPECT_EQ(seen, (std::vector<INode*>{a, b}));
}

// Sets past a few dozen members find them through an index: it must follow removals,
// compaction, clearing and re-adding.
TEST(UseSetTest, LargeSetsFindMembersThroughRemovalsAndCompaction) {
    IrArena arena;
    std::vector<INode*> nodes;
    for (int i = 0; i < 300; ++i) {
        // Operations without sources, so the set under test changes only through the calls made on
        // it here.
        nodes.push_back(Operation::New(arena, Instruction::Copy, OH::Local(arena), {}));
    }
    UseSet set;
    for (INode* node : nodes) EXPECT_TRUE(set.Add(node));
    EXPECT_FALSE(set.Add(nodes[5])) << "a member is not added twice";
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // Keeps the nodes 0, 4, 8 and so on, 75 of 300.
        if (i % 4 != 0) {
            EXPECT_TRUE(set.Remove(nodes[i]));  // compacts on the way
        }
    }
    EXPECT_FALSE(set.Remove(nodes[1]));
    std::vector<INode*> kept;
    for (std::size_t i = 0; i < nodes.size(); i += 4) kept.push_back(nodes[i]);
    EXPECT_EQ(set.ToVector(), kept);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(set.Contains(nodes[i]), i % 4 == 0) << i;
    }
    EXPECT_FALSE(set.Add(nodes[8]));
    // A member that was removed counts as new: Add gives true and places it at the end.
    EXPECT_TRUE(set.Add(nodes[1]));
    kept.push_back(nodes[1]);
    EXPECT_EQ(set.ToVector(), kept);
    {
        // A walk in progress keeps the removed slots: they are gone all the same.
        UseSet::iterator walk = set.begin();
        EXPECT_TRUE(set.Remove(nodes[4]));
        EXPECT_FALSE(set.Contains(nodes[4]));
        EXPECT_FALSE(set.Remove(nodes[4]));
        // nodes[4] is added again while its old slot is still held for the walk. It must count
        // once, at its new place.
        EXPECT_TRUE(set.Add(nodes[4]));
        EXPECT_EQ(*walk, nodes[0]);
    }
    // The second entry of kept is nodes[4], as only multiples of four were kept. It moves behind
    // nodes[1], which was added earlier.
    kept.erase(kept.begin() + 1);
    kept.push_back(nodes[4]);
    EXPECT_EQ(set.ToVector(), kept);
    EXPECT_EQ(set.Count(), kept.size());
    set.Clear();
    EXPECT_FALSE(set.Contains(nodes[0]));
    // After Clear the index must not remember old members, or this Add would be refused.
    EXPECT_TRUE(set.Add(nodes[0]));
    EXPECT_EQ(set.ToVector(), std::vector<INode*>{nodes[0]});
}

// Emptiness of a spilled set is kept beside its members' count: it must follow every way the
// last live member goes (removal, removal during a walk, clearing) and comes back.
TEST(UseSetTest, EmptinessFollowsTheLastLiveMemberAtEverySize) {
    IrArena arena;
    for (const int size : {1, 2, 5, 40}) {
        std::vector<INode*> nodes;
        for (int i = 0; i < size; ++i) {
            nodes.push_back(Operation::New(arena, Instruction::Copy, OH::Local(arena), {}));
        }
        UseSet set;
        EXPECT_TRUE(set.Empty());
        for (INode* node : nodes) set.Add(node);
        EXPECT_FALSE(set.Empty()) << size;
        {
            // The open iterator is what makes this part differ from the removals below: the set
            // has to report empty while a walk is still in progress.
            UseSet::iterator walk = set.begin();
            // Leaves exactly one live member. For size 1 the loop removes nothing.
            for (int i = 0; i + 1 < size; ++i) set.Remove(nodes[static_cast<std::size_t>(i)]);
            EXPECT_FALSE(set.Empty()) << size;
            set.Remove(nodes.back());
            EXPECT_TRUE(set.Empty()) << size;
            EXPECT_EQ(set.Count(), 0u);
        }
        EXPECT_TRUE(set.Add(nodes[0]));
        EXPECT_FALSE(set.Empty()) << size;
        set.Clear();
        EXPECT_TRUE(set.Empty()) << size;
        for (INode* node : nodes) set.Add(node);
        for (INode* node : nodes) set.Remove(node);
        EXPECT_TRUE(set.Empty()) << size;
        EXPECT_TRUE(set.Add(nodes.back()));
        EXPECT_EQ(set.ToVector(), std::vector<INode*>{nodes.back()});
    }
}

TEST(UseSetTest, ReservedRoomOfAnySizeKeepsLookupsAndOrder) {
    IrArena arena;
    std::vector<INode*> nodes;
    for (int i = 0; i < 100; ++i) {
        nodes.push_back(Operation::New(arena, Instruction::Copy, OH::Local(arena), {}));
    }
    // Counts that are no power of two, below and above the indexed size, on an empty set and on
    // one that already has an index.
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{40}, std::size_t{100}}) {
        UseSet set;
        set.Reserve(arena, count);
        for (std::size_t i = 0; i < count; ++i) EXPECT_TRUE(set.Add(nodes[i]));
        // An odd number on a set that already has members: 81 for 40 and 7 for 3. The additions
        // below go past the reserved room in all cases but the last, so the set must also grow
        // beyond it.
        set.Reserve(arena, 2 * count + 1);
        for (std::size_t i = count; i < nodes.size(); ++i) EXPECT_TRUE(set.Add(nodes[i]));
        EXPECT_EQ(set.ToVector(), nodes) << count;
        // The index removed is at most 50, so nodes[99] is still a member and 99 remain.
        EXPECT_TRUE(set.Remove(nodes[count / 2]));
        EXPECT_FALSE(set.Contains(nodes[count / 2]));
        EXPECT_TRUE(set.Contains(nodes[99]));
        EXPECT_EQ(set.Count(), 99u);
        UseSet copy;
        // The mapping returns each node itself, so the copy must match the source. The source has
        // just lost a member, which must not come back in the copy.
        copy.AssignMapped(set, arena, [](INode* node) { return node; });
        EXPECT_FALSE(copy.Empty()) << count;
        EXPECT_EQ(copy.ToVector(), set.ToVector());
    }
}

// Small sets are searched in place, larger ones through an index: both must keep first-insertion
// order, refuse duplicates and follow removals.
TEST(OrderedSetTest, OrderAndMembershipAcrossTheIndexedSize) {
    IrArena arena;
    std::vector<BasicBlock*> blocks;
    for (int i = 0; i < 40; ++i) blocks.push_back(BasicBlock::New(arena, i));
    OrderedSet<BasicBlock> set;
    std::vector<BasicBlock*> expected;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            // The second round only brings back the removed member, at the end.
            const bool added = round == 0 || i == 3;
            EXPECT_EQ(set.Add(blocks[i]), added) << round << " " << i;
            if (added) expected.push_back(blocks[i]);
            // Removal happens with 11 members in the set and 29 still to come, so the growth after
            // it must not bring blocks[3] back.
            if (i == 10 && round == 0) {
                EXPECT_TRUE(set.Remove(blocks[3]));
                EXPECT_FALSE(set.Remove(blocks[3]));
                expected.erase(std::find(expected.begin(), expected.end(), blocks[3]));
            }
        }
    }
    EXPECT_TRUE(set.Remove(blocks[30]));
    expected.erase(std::find(expected.begin(), expected.end(), blocks[30]));
    EXPECT_EQ(set.Items(), expected);
    EXPECT_EQ(set.Count(), expected.size());
    for (BasicBlock* block : blocks) EXPECT_EQ(set.Contains(block), block != blocks[30]);
    set.Clear();
    EXPECT_TRUE(set.Empty());
    EXPECT_FALSE(set.Contains(blocks[0]));
    EXPECT_TRUE(set.Add(blocks[0]));
}

// Writes its Id to the log when destroyed, which makes the order of destruction visible.
struct Tracked {
    std::vector<int>* Log;
    int Id;
    ~Tracked() { Log->push_back(Id); }
};

TEST(IrArenaTest, DestroysEverythingInReverseOrder) {
    // Declared outside the inner block because the destructors write to it when the arena ends.
    std::vector<int> log;
    {
        IrArena arena;
        for (int i = 0; i < 3; ++i) arena.New<Tracked>(&log, i);
        // Larger than a chunk, and many small ones across chunk borders.
        struct Big {
            char Bytes[40000];
        };
        arena.New<Big>();
        for (int i = 0; i < 2000; ++i) OH::Local(arena);
        // 3 tracked objects, 1 large one and 2000 operands. Objects that log nothing are counted
        // too.
        EXPECT_EQ(arena.ObjectCount(), 2004u);
        // Enough destructor records to span several record blocks.
        for (int i = 3; i < 2600; ++i) arena.New<Tracked>(&log, i);
    }
    std::vector<int> expected;
    // All 2600 ids from last to first. The three made before the large object come at the very
    // end, so the order holds across chunks.
    for (int i = 2599; i >= 0; --i) expected.push_back(i);
    EXPECT_EQ(log, expected);
}

}  // namespace
