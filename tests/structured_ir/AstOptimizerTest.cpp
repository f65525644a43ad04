/*
 * Checks how the optimizer folds temporaries into their readers, deletes unread values and removes
 * empty blocks, and above all when it must leave a value in place. Each table row builds a small
 * function in a Tree, Run optimizes it and checks its structure, and the printed text is compared
 * with the expected one. A value may move only if nothing between its assignment and its reader
 * can change it, so many rows differ from a neighbour in one store, barrier or second read. The
 * rows run with the Ampere flag off and on and must print the same text both times. Two further
 * tests look at the list of locals and at debug mode.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "TreeCheck.h"
#include "shader/structured_ir/AstOptimizer.h"

namespace StructuredIrTests {
namespace {

namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;
using Vesmorn::Graphics::Shader::AggregateType;
using I = IR::Instruction;
using SK = IR::StorageKind;
using SIR::AstBlockType;
using SIR::AstNode;

// A function tree built by hand: locals %n are numbered by Print in order of appearance.
struct Tree {
    // Has to stand before Function: members are initialised in the order they are declared, and
    // Function's initialiser takes its main block from this arena.
    SIR::AstArena Arena;
    SIR::StructuredFunction Function{Arena.NewBlock(AstBlockType::Main, nullptr),
                                     "f",
                                     AggregateType::Void,
                                     {AggregateType::S32, AggregateType::S32},
                                     {}};

    SIR::AstBlock* Main() { return Function.MainBlock; }
    // Also enters the operand in the function's locals, the list that the optimizer is expected to
    // shorten when it folds a temporary away.
    SIR::AstOperand* Local() {
        SIR::AstOperand* x = Arena.NewOperand(IR::OperandType::LocalVariable, 0);
        Function.Locals.Add(x);
        return x;
    }
    // Each call makes a new operand, so two reads of the same argument are separate nodes; only
    // locals are shared between their definition and their readers.
    AstNode* Arg(int i) { return Arena.NewOperand(IR::OperandType::Argument, i); }
    AstNode* C(int v) { return Arena.NewConstant(v); }
    SIR::AstOperation* Op(I inst, std::initializer_list<AstNode*> sources) { return Arena.NewOperation(inst, sources); }
    // Passes the full source count as the input count, so each source is read and none is taken
    // for a definition.
    SIR::AstOperation* Mem(I inst, SK kind, std::initializer_list<AstNode*> sources) {
        std::span<AstNode* const> s(sources.begin(), sources.size());
        return Arena.NewOperation(inst, kind, false, s, static_cast<int>(sources.size()));
    }
    void Assign(SIR::AstBlock* block, AstNode* x, AstNode* e) { block->AddLast(Arena.NewAssignment(x, e)); }
    // Store of value into storage-buffer word `word`.
    void Out(SIR::AstBlock* block, int word, AstNode* value) {
        // The value is the last source; a row uses such a store as a reader with an effect that
        // has to stay in the result.
        block->AddLast(Mem(I::Store, SK::StorageBuffer, {C(0), C(0), C(word), value}));
    }
    // The two flags are taken in the opposite order to Optimize, so Run(false, true) means debug
    // mode without Ampere.
    std::string Run(bool ampere = false, bool debug = false) {
        SIR::AstOptimizer::Optimize(Arena, Function, debug, ampere);
        // CheckTree answers with an empty string for a sound tree, so a broken link shows up here
        // even if the printed text is right.
        EXPECT_EQ(CheckTree(Function), "");
        return Print(Function);
    }
};

struct Case {
    const char* Name;
    // A plain function pointer, so the lambdas in the table cannot capture; what they need comes
    // in through the Tree.
    void (*Build)(Tree&);
    const char* Expected;
};

// Test names and parameter texts show the case by its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.Name; }

const Case Cases[] = {
    {"SingleUseFoldsIntoItsReader",
     [](Tree& t) {
         // x has one definition and one reader with nothing in between, so the addition moves into
         // the store and the assignment goes.
         SIR::AstOperand* x = t.Local();
         t.Assign(t.Main(), x, t.Op(I::Add, {t.Arg(0), t.Arg(1)}));
         t.Out(t.Main(), 0, x);
     },
     "Store(#0,#0,#0,Add(arg0,arg1));"},
    {"UnaryOfAnOperandIsCopiedIntoEveryReader",
     [](Tree& t) {
         SIR::AstOperand* x = t.Local();
         // The operation has one source and that is a plain operand, so repeating it for both
         // readers is accepted.
         t.Assign(t.Main(), x, t.Op(I::Negate, {t.Arg(0)}));
         t.Out(t.Main(), 0, x);
         t.Out(t.Main(), 1, x);
     },
     "Store(#0,#0,#0,Negate(arg0));Store(#0,#0,#1,Negate(arg0));"},
    {"BinaryReadTwiceStays",
     [](Tree& t) {
         SIR::AstOperand* x = t.Local();
         // Folding this into both stores would compute the addition twice, so the temporary stays.
         t.Assign(t.Main(), x, t.Op(I::Add, {t.Arg(0), t.Arg(1)}));
         t.Out(t.Main(), 0, x);
         t.Out(t.Main(), 1, x);
     },
     "%0=Add(arg0,arg1);Store(#0,#0,#0,%0);Store(#0,#0,#1,%0);"},
    {"CeilingCountsAsBinary",
     [](Tree& t) {
         SIR::AstOperand* x = t.Local();
         // It has one source like Negate, yet it is treated like the addition above and stays when
         // read twice.
         t.Assign(t.Main(), x, t.Op(I::Ceiling, {t.Arg(0)}));
         t.Out(t.Main(), 0, x);
         t.Out(t.Main(), 1, x);
     },
     "%0=Ceiling(arg0);Store(#0,#0,#0,%0);Store(#0,#0,#1,%0);"},
    {"PlainOperandReadTwiceStays",
     [](Tree& t) {
         SIR::AstOperand* x = t.Local();
         // A bare operand is no operation, so the copying done for Negate does not apply with two
         // readers.
         t.Assign(t.Main(), x, t.Arg(0));
         t.Out(t.Main(), 0, x);
         t.Out(t.Main(), 1, x);
     },
     "%0=arg0;Store(#0,#0,#0,%0);Store(#0,#0,#1,%0);"},
    {"CallArgumentStays",
     [](Tree& t) {
         SIR::AstOperand* x = t.Local();
         t.Assign(t.Main(), x, t.Op(I::Add, {t.Arg(0), t.Arg(1)}));
         // Although x is read just once, a value handed to a call must remain a local of its own.
         t.Main()->AddLast(t.Op(I::Call, {t.C(1), x}));
     },
     "%0=Add(arg0,arg1);Call(#1,%0);"},
    {"WarpCollectiveStays",
     [](Tree& t) {
         SIR::AstOperand* x = t.Local();
         // The result depends on which invocations run the operation together, so it must not move
         // to another place even with a single reader.
         t.Assign(t.Main(), x, t.Op(I::ShuffleXor, {t.Arg(0), t.C(1), t.C(31)}));
         t.Out(t.Main(), 0, x);
     },
     "%0=ShuffleXor(arg0,#1,#31);Store(#0,#0,#0,%0);"},
    {"UnreadAtomicStays",
     [](Tree& t) {
         SIR::AstOperand* x = t.Local();
         // Nothing reads x, but the atomic changes memory, so the assignment cannot be deleted
         // like the unread addition in the next row.
         t.Assign(t.Main(), x, t.Mem(I::AtomicAdd, SK::StorageBuffer, {t.C(0), t.C(0), t.C(0), t.C(1)}));
     },
     "%0=AtomicAdd(#0,#0,#0,#1);"},
    {"UnreadValueIsDeleted",
     [](Tree& t) {
         SIR::AstOperand* x = t.Local();
         t.Assign(t.Main(), x, t.Op(I::Add, {t.Arg(0), t.Arg(1)}));
     },
     ""},
    {"LoadStaysBeforeAStoreToTheSameMemory",
     [](Tree& t) {
         SIR::AstOperand* x = t.Local();
         t.Assign(t.Main(), x, t.Mem(I::Load, SK::SharedMemory, {t.C(0), t.C(1)}));
         // Writes the place that x was loaded from. Folding the load into the later store would
         // read 5 instead of the old value.
         t.Main()->AddLast(t.Mem(I::Store, SK::SharedMemory, {t.C(0), t.C(1), t.C(5)}));
         t.Out(t.Main(), 0, x);
     },
     "%0=Load(#0,#1);Store(#0,#1,#5);Store(#0,#0,#0,%0);"},
    {"LoadMovesPastAStoreToOtherMemory",
     [](Tree& t) {
         SIR::AstOperand* x = t.Local();
         t.Assign(t.Main(), x, t.Mem(I::Load, SK::SharedMemory, {t.C(0), t.C(1)}));
         // The first source is 1 here and 0 in the load, so the two address different memories and
         // the load may move past.
         t.Main()->AddLast(t.Mem(I::Store, SK::SharedMemory, {t.C(1), t.C(1), t.C(5)}));
         t.Out(t.Main(), 0, x);
     },
     "Store(#1,#1,#5);Store(#0,#0,#0,Load(#0,#1));"},
    {"SharedLoadStaysBeforeABarrier",
     [](Tree& t) {
         SIR::AstOperand* x = t.Local();
         t.Assign(t.Main(), x, t.Mem(I::Load, SK::SharedMemory, {t.C(0), t.C(1)}));
         // Other invocations may have written shared memory by the time the barrier is passed, so
         // the load has to keep its place before it.
         t.Main()->AddLast(t.Op(I::Barrier, {}));
         t.Out(t.Main(), 0, x);
     },
     "%0=Load(#0,#1);Barrier();Store(#0,#0,#0,%0);"},
    {"LocalLoadMovesPastABarrier",
     [](Tree& t) {
         SIR::AstOperand* x = t.Local();
         // Local memory belongs to one invocation, so a barrier cannot change what the load reads.
         // The kind of memory is the only difference from the row above.
         t.Assign(t.Main(), x, t.Mem(I::Load, SK::LocalMemory, {t.C(0), t.C(1)}));
         t.Main()->AddLast(t.Op(I::Barrier, {}));
         t.Out(t.Main(), 0, x);
     },
     "Barrier();Store(#0,#0,#0,Load(#0,#1));"},
    {"LoadStaysOutOfALoopThatStores",
     [](Tree& t) {
         SIR::AstOperand* x = t.Local();
         // The load runs once before the loop. Moved to its reader it would run again on each
         // pass, after stores that may have changed the word.
         t.Assign(t.Main(), x, t.Mem(I::Load, SK::StorageBuffer, {t.C(0), t.C(0), t.C(3)}));
         SIR::AstBlock* loop = t.Arena.NewBlock(AstBlockType::DoWhile, t.Arg(0));
         t.Main()->AddLast(loop);
         loop->AddLast(t.Mem(I::Store, SK::GlobalMemory, {t.Arg(0), t.Arg(1), t.C(2)}));
         t.Out(loop, 0, x);
     },
     "%0=Load(#0,#0,#3);DoWhile(arg0){Store(arg0,arg1,#2);Store(#0,#0,#0,%0);}"},
    {"ValueStaysBeforeANewAssignmentOfWhatItReads",
     [](Tree& t) {
         // tmp := a; a := b; b := tmp, where a and b are assigned twice.
         SIR::AstOperand* a = t.Local();
         SIR::AstOperand* b = t.Local();
         SIR::AstOperand* tmp = t.Local();
         t.Assign(t.Main(), a, t.Arg(0));
         t.Assign(t.Main(), b, t.Arg(1));
         t.Out(t.Main(), 0, a);
         t.Out(t.Main(), 1, b);
         // With arguments 1 and 2 the swap must end with a = 2 and b = 1. If tmp were replaced by
         // a in the last assignment, b would read the new a and become 2.
         t.Assign(t.Main(), tmp, a);
         t.Assign(t.Main(), a, b);
         t.Assign(t.Main(), b, tmp);
         t.Out(t.Main(), 2, a);
         t.Out(t.Main(), 3, b);
     },
     "%0=arg0;%1=arg1;Store(#0,#0,#0,%0);Store(#0,#0,#1,%1);%2=%0;%0=%1;%1=%2;Store(#0,#0,#2,%0);"
     "Store(#0,#0,#3,%1);"},
    {"LoopConditionDoesNotReadAValueAssignedLater",
     [](Tree& t) {
         // do { p := carried; carried := arg0 < 3; } while (p)
         SIR::AstOperand* carried = t.Local();
         SIR::AstOperand* p = t.Local();
         t.Assign(t.Main(), carried, t.C(-1));
         SIR::AstBlock* loop = t.Arena.NewBlock(AstBlockType::DoWhile, p);
         t.Main()->AddLast(loop);
         // p takes the value carried in from the previous pass. With arg0 = 5 the first pass has p
         // = -1 and sets carried to false, so a second pass runs. If the condition read carried
         // directly, the loop would end after one pass.
         t.Assign(loop, p, carried);
         t.Assign(loop, carried, t.Op(I::CompareLess, {t.Arg(0), t.C(3)}));
     },
     "%0=#-1;DoWhile(%1){%1=%0;%0=CompareLess(arg0,#3);}"},
    {"LoopConditionTakesAValueComputedAtTheEnd",
     [](Tree& t) {
         SIR::AstOperand* c = t.Local();
         SIR::AstOperand* counter = t.Local();
         t.Assign(t.Main(), counter, t.C(0));
         SIR::AstBlock* loop = t.Arena.NewBlock(AstBlockType::DoWhile, c);
         t.Main()->AddLast(loop);
         t.Assign(loop, counter, t.Op(I::Add, {counter, t.C(1)}));
         // This is the last statement of the body and the condition is its only reader, so nothing
         // can change counter in between. The counter reaches 1, 2, 3 and the loop ends after
         // three passes, folded or not.
         t.Assign(loop, c, t.Op(I::CompareLess, {counter, t.C(3)}));
     },
     "%0=#0;DoWhile(CompareLess(%0,#3)){%0=Add(%0,#1);}"},
    {"EmptyIfGivesItsElseTheInverseCondition",
     [](Tree& t) {
         // An empty If whose Else has content cannot just vanish, since the Else hangs on it. The
         // If and Else on arg1 are both empty and go together, while the empty DoWhile stays
         // because its condition decides whether it repeats.
         t.Main()->AddLast(t.Arena.NewBlock(AstBlockType::If, t.Arg(0)));
         SIR::AstBlock* e = t.Arena.NewBlock(AstBlockType::Else, nullptr);
         t.Main()->AddLast(e);
         t.Out(e, 0, t.C(1));
         t.Main()->AddLast(t.Arena.NewBlock(AstBlockType::If, t.Arg(1)));
         t.Main()->AddLast(t.Arena.NewBlock(AstBlockType::Else, nullptr));
         t.Main()->AddLast(t.Arena.NewBlock(AstBlockType::DoWhile, t.Arg(1)));
     },
     "If(LogicalNot(arg0)){Store(#0,#0,#0,#1);}DoWhile(arg1){}"},
    {"EmptyBlocksGoInTreeOrderAndEmptiedOnesStay",
     [](Tree& t) {
         // Made in the reverse of their order in the tree.
         SIR::AstBlock* e = t.Arena.NewBlock(AstBlockType::Else, nullptr);
         // In tree order outer is looked at while it still holds inner, so it stays; inner is
         // removed after that, and outer ends up empty in the result. Going by the order of
         // creation, inner would go first and outer would then be found empty and removed too.
         SIR::AstBlock* inner = t.Arena.NewBlock(AstBlockType::If, t.Arg(0));
         SIR::AstBlock* outer = t.Arena.NewBlock(AstBlockType::If, t.Arg(1));
         SIR::AstBlock* i = t.Arena.NewBlock(AstBlockType::If, t.Arg(0));
         t.Main()->AddLast(i);
         t.Main()->AddLast(e);
         t.Main()->AddLast(outer);
         outer->AddLast(inner);
         t.Out(t.Main(), 0, t.C(1));
         // A block outside the tree is left alone.
         SIR::AstBlock* detached = t.Arena.NewBlock(AstBlockType::Main, nullptr);
         detached->AddLast(t.Arena.NewBlock(AstBlockType::If, t.Arg(0)));
     },
     "If(arg1){}Store(#0,#0,#0,#1);"},
};

class Optimizer : public testing::TestWithParam<Case> {};

TEST_P(Optimizer, Tree) {
    // The ordering rules hold in every job, with or without the Ampere flag.
    for (bool ampere : {false, true}) {
        // Run changes the tree in place, so each setting needs a freshly built one.
        Tree t;
        GetParam().Build(t);
        EXPECT_EQ(t.Run(ampere), GetParam().Expected) << (ampere ? "ampere" : "maxwell");
    }
}

// The row names become part of the test names, so they have to be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(AstOptimizer, Optimizer, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

TEST(AstOptimizer, FoldedTemporariesLeaveTheLocals) {
    Tree t;
    SIR::AstOperand* x = t.Local();
    SIR::AstOperand* kept = t.Local();
    t.Assign(t.Main(), x, t.Op(I::Add, {t.Arg(0), t.Arg(1)}));
    // The atomic has an effect, so kept must stay although nothing reads it; x is read once, folds
    // into the atomic and must leave the list of locals.
    t.Assign(t.Main(), kept, t.Mem(I::AtomicAdd, SK::StorageBuffer, {t.C(0), t.C(0), t.C(0), x}));
    t.Run();
    EXPECT_EQ(t.Function.Locals.Snapshot(), (std::vector<SIR::AstOperand*>{kept}));
}

TEST(AstOptimizer, DebugModeOnlyRemovesEmptyBlocks) {
    Tree t;
    SIR::AstOperand* x = t.Local();
    t.Assign(t.Main(), x, t.Op(I::Add, {t.Arg(0), t.Arg(1)}));
    t.Out(t.Main(), 0, x);
    t.Main()->AddLast(t.Arena.NewBlock(AstBlockType::If, t.Arg(0)));
    // The addition has a single reader and would normally fold; in debug mode the temporary stays,
    // and just the empty If disappears.
    EXPECT_EQ(t.Run(false, true), "%0=Add(arg0,arg1);Store(#0,#0,#0,%0);");
}

}  // namespace
}  // namespace StructuredIrTests
