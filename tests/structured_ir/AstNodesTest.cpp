/*
 * Checks the tree that structured shader code is held in: nodes linked into blocks, the walk over
 * nested blocks, and the use and definition sets of operands. The trees are built by hand from an
 * arena, changed through the block and helper functions, and then compared with expected child
 * lists, sets or walk events. Linking a node into a block and entering it in an operand's sets are
 * separate matters: a new operation is already among its sources' uses before any block holds it.
 * Nodes are compared by address, so two operands with the same type and value still count as
 * different.
 */
#include <gtest/gtest.h>

#include "TreeCheck.h"
#include "shader/structured_ir/StructuredProgramInfo.h"

namespace StructuredIrTests {
namespace {

namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;
using Vesmorn::Graphics::Shader::AggregateType;
using Vesmorn::Graphics::Shader::TranslatorException;
using I = IR::Instruction;
using SIR::AstBlock;
using SIR::AstBlockType;
using SIR::AstBlockVisitor;

// Walks a tree and records "enter T", "leave T" and "node" events in order.
std::vector<std::string> Walk(AstBlock* main, std::vector<SIR::AstNode*>* yielded = nullptr) {
    std::vector<std::string> events;
    AstBlockVisitor visitor(main);
    // Both handlers are set before the walk starts, so the events they add and the "node" entries
    // below land in one list in the order they happen.
    visitor.OnBlockEntered([&](AstBlockVisitor&, const AstBlockVisitor::BlockVisitationEventArgs& e) {
        events.push_back(std::string("enter ") + SIR::ToString(e.Block->Type));
    });
    visitor.OnBlockLeft([&](AstBlockVisitor&, const AstBlockVisitor::BlockVisitationEventArgs& e) {
        events.push_back(std::string("leave ") + SIR::ToString(e.Block->Type));
    });
    for (SIR::AstNode* n : visitor.Visit()) {
        events.push_back("node");
        // While a node is handed out, the visitor's Block must be the block that holds it; a
        // consumer relies on this to edit the right block.
        EXPECT_EQ(n->Parent, visitor.Block);
        if (yielded != nullptr) {
            yielded->push_back(n);
        }
    }
    // After the last nested block is left, the visitor must stand at the root again.
    EXPECT_EQ(visitor.Block, main);
    return events;
}

TEST(AstBlockVisitor, RaisesEventsForNestedBlocksOnly) {
    SIR::AstArena arena;
    // The root raises no events of its own, so an empty tree gives an empty list.
    AstBlock* empty = arena.NewBlock(AstBlockType::Main, nullptr);
    EXPECT_TRUE(Walk(empty).empty());

    AstBlock* main = arena.NewBlock(AstBlockType::Main, nullptr);
    // An empty nested block still raises both of its events, with no node between them.
    main->AddLast(arena.NewBlock(AstBlockType::If, arena.NewConstant(-1)));
    EXPECT_EQ(Walk(main), (std::vector<std::string>{"enter If", "leave If"}));

    // c0; DoWhile { If { c1 } c2 } c3
    AstBlock* tree = arena.NewBlock(AstBlockType::Main, nullptr);
    AstBlock* loop = arena.NewBlock(AstBlockType::DoWhile, arena.NewConstant(0));
    AstBlock* inner = arena.NewBlock(AstBlockType::If, arena.NewConstant(-1));
    tree->AddLast(arena.NewComment("c0"));
    tree->AddLast(loop);
    loop->AddLast(inner);
    inner->AddLast(arena.NewComment("c1"));
    loop->AddLast(arena.NewComment("c2"));
    tree->AddLast(arena.NewComment("c3"));
    // The inner If is left before c2 is handed out, and the loop before c3: a leave event comes
    // directly after a block's last child, not at the end of the walk.
    EXPECT_EQ(Walk(tree), (std::vector<std::string>{"node", "enter DoWhile", "enter If", "node", "leave If", "node",
                                                    "leave DoWhile", "node"}));
}

TEST(AstBlockVisitor, ConsumerMayRemoveTheYieldedNode) {
    SIR::AstArena arena;
    AstBlock* main = arena.NewBlock(AstBlockType::Main, nullptr);
    AstBlock* block = arena.NewBlock(AstBlockType::If, arena.NewConstant(-1));
    main->AddLast(block);
    for (int i = 0; i < 3; ++i) {
        block->AddLast(arena.NewComment("x"));
    }
    AstBlockVisitor visitor(main);
    int seen = 0;
    for (SIR::AstNode* n : visitor.Visit()) {
        // The node is taken out of its block while the walk stands on it, so the walk must not
        // need that node's own links to find the next one. Otherwise it would stop after the first
        // or skip some, and seen would not reach 3.
        visitor.Block->Remove(n);
        ++seen;
    }
    EXPECT_EQ(seen, 3);
    EXPECT_FALSE(block->HasChildren());
}

TEST(AstBlock, InsertionBindsAndRefusesANodeThatHasAParent) {
    SIR::AstArena arena;
    AstBlock* a = arena.NewBlock(AstBlockType::Main, nullptr);
    AstBlock* b = arena.NewBlock(AstBlockType::If, arena.NewConstant(-1));
    SIR::AstComment* first = arena.NewComment("1");
    SIR::AstComment* second = arena.NewComment("2");
    SIR::AstComment* third = arena.NewComment("3");
    // The nodes go in as 2, then 1 in front, then 3 behind 2, so each way of inserting has to
    // place its node correctly to give 1, 2, 3.
    a->AddLast(second);
    a->AddFirst(first);
    a->AddAfter(second, third);
    EXPECT_EQ(a->Children(), (std::vector<SIR::AstNode*>{first, second, third}));
    EXPECT_EQ(SIR::AstHelper::Next(first), second);
    EXPECT_EQ(SIR::AstHelper::Previous(first), nullptr);
    try {
        // Taking the node over silently would leave it linked in two lists, so the insertion must
        // throw until the node has been removed from its first block.
        b->AddLast(second);
        ADD_FAILURE() << "a node in a block was inserted elsewhere";
    } catch (const TranslatorException& e) {
        EXPECT_EQ(e.KindName(), "ArgumentException");
        EXPECT_EQ(e.Message(), "Node already belongs to a block.");
    }
    a->Remove(second);
    // Both the parent and the list position are cleared, which is what lets the node enter block b
    // below.
    EXPECT_EQ(second->Parent, nullptr);
    EXPECT_EQ(second->LLNode(), nullptr);
    EXPECT_EQ(SIR::AstHelper::Next(first), third);
    b->AddLast(second);
    EXPECT_EQ(second->Parent, b);
}

TEST(AstNodes, UseAndDefinitionBookkeeping) {
    SIR::AstArena arena;
    // The two operands share type and value 0 but are separate objects, each with its own sets.
    SIR::AstOperand* x = arena.NewOperand(IR::OperandType::LocalVariable, 0);
    SIR::AstOperand* y = arena.NewOperand(IR::OperandType::LocalVariable, 0);
    SIR::AstOperand* c = arena.NewConstant(1);
    SIR::AstOperation* add = arena.NewOperation(I::Add, {x, c});
    // Constants keep no uses: neither this explicit call nor the operation made above adds an
    // entry.
    SIR::AstHelper::AddUse(c, add);
    EXPECT_TRUE(c->Uses.Empty());
    EXPECT_TRUE(x->Uses.Contains(add));

    // A block whose condition is x itself is among x's uses, and leaves them with a new one.
    AstBlock* block = arena.NewBlock(AstBlockType::If, x);
    EXPECT_TRUE(x->Uses.Contains(block));
    // The condition becomes a new LogicalAnd operation, so x is no longer read by the block
    // directly and the block must leave its uses.
    block->AndCondition(arena, y);
    EXPECT_FALSE(x->Uses.Contains(block));
    EXPECT_EQ(SIR::AsOperation(block->Condition())->Inst, I::LogicalAnd);

    // Assignments define their destination and use their source; a move of the source moves the use.
    SIR::AstAssignment* asg = arena.NewAssignment(y, x);
    EXPECT_TRUE(y->Defs.Contains(asg));
    EXPECT_TRUE(x->Uses.Contains(asg));
    // Only the assignment's own entry goes; x is still read by add, the new source.
    asg->SetSource(add);
    EXPECT_FALSE(x->Uses.Contains(asg));

    // Operation entries from inputCount on are definitions.
    SIR::AstNode* sources[] = {c, x, y};
    // With an input count of 2, entries 0 and 1 (c and x) are read and entry 2 (y) is written by
    // the call.
    SIR::AstOperation* call = arena.NewOperation(I::Call, IR::StorageKind::None, false, sources, 2);
    EXPECT_TRUE(x->Uses.Contains(call));
    EXPECT_TRUE(y->Defs.Contains(call));
    EXPECT_FALSE(y->Uses.Contains(call));

    // InverseCond does not simplify a double negation.
    SIR::AstOperation* notX = SIR::AstHelper::InverseCond(arena, x);
    SIR::AstOperation* notNotX = SIR::AstHelper::InverseCond(arena, notX);
    // The outer negation wraps the inner one, so a caller that wants plain x back has to unwrap it
    // itself.
    EXPECT_EQ(notNotX->Sources[0], notX);
}

// An operand's use set keeps insertion order through removals, re-adds and compaction, whether
// it is searched in place or indexed, and however often its room grows.
TEST(AstNodes, UseSetsKeepOrderAtEverySize) {
    for (int size : {1, 2, 3, 16, 17, 40, 200}) {
        SCOPED_TRACE(size);
        SIR::AstArena arena;
        SIR::AstOperand* x = arena.NewOperand(IR::OperandType::LocalVariable, 0);
        std::vector<SIR::AstNode*> users;
        for (int i = 0; i < size; ++i) {
            // x is given twice to each operation, yet the count must rise by one per operation.
            users.push_back(arena.NewOperation(I::Add, {x, x}));
            EXPECT_EQ(x->Uses.Count(), users.size()) << "a repeated source is one use";
        }
        EXPECT_EQ(x->Uses.Snapshot(), users);
        std::vector<SIR::AstNode*> kept;
        for (std::size_t i = 0; i < users.size(); ++i) {
            // Keeps the positions 1, 4, 7 and so on. Of 17 users these are 1, 4, 7, 10, 13 and 16,
            // so six stay and eleven go; of a single user none stays.
            if (i % 3 != 1) {
                SIR::AstHelper::RemoveUse(x, users[i]);
                EXPECT_FALSE(x->Uses.Contains(users[i]));
            } else {
                kept.push_back(users[i]);
            }
        }
        // Position 0 was removed at every size, so this is a true re-add, and it must land at the
        // end and not in its old place.
        SIR::AstHelper::AddUse(x, users[0]);
        kept.push_back(users[0]);
        std::vector<SIR::AstNode*> walked;
        for (SIR::AstNode* u : x->Uses) {
            walked.push_back(u);
        }
        EXPECT_EQ(walked, kept);
        EXPECT_EQ(x->Uses.Count(), kept.size());
        for (SIR::AstNode* u : kept) {
            EXPECT_TRUE(x->Uses.Contains(u));
        }
        EXPECT_TRUE(x->Defs.Empty());
    }
    // An operand made outside an arena has room for one entry only.
    SIR::AstArena arena;
    SIR::AstOperand local(IR::OperandType::LocalVariable, 0);
    SIR::AstOperation* first = arena.NewOperation(I::Copy, {&local});
    EXPECT_TRUE(local.Uses.Contains(first));
    // The one entry is taken by first, and a second user must be refused with an exception instead
    // of being dropped from the set.
    EXPECT_THROW(arena.NewOperation(I::Copy, {&local}), TranslatorException);
}

TEST(AstNodes, VectorTypeAndArgumentTypes) {
    SIR::AstArena arena;
    SIR::AstOperation* op = arena.NewOperation(I::TextureSample, {});
    // Index serves as the component mask: one bit, wherever it stands, gives the scalar type, and
    // the three bits of 0b1011 give a three-component vector.
    op->Index = 0b0100;
    EXPECT_EQ(op->GetVectorType(AggregateType::FP32), AggregateType::FP32);
    op->Index = 0b1011;
    EXPECT_EQ(op->GetVectorType(AggregateType::FP32), AggregateType::FP32 | AggregateType::Vector3);

    SIR::StructuredFunction f(arena.NewBlock(AstBlockType::Main, nullptr), "f", AggregateType::Void,
                              {AggregateType::S32, AggregateType::S32}, {AggregateType::FP32});
    // Output arguments are numbered on after the inputs: 0 and 1 are the S32 inputs, 2 is the FP32
    // output, and 3 is past the end.
    EXPECT_EQ(f.GetArgumentType(1), AggregateType::S32);
    EXPECT_EQ(f.GetArgumentType(2), AggregateType::FP32);
    EXPECT_THROW(f.GetArgumentType(3), TranslatorException);
}

}  // namespace
}  // namespace StructuredIrTests
