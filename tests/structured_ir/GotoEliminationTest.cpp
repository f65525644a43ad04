/*
 * Builds small syntax trees that hold gotos and checks the trees goto elimination turns them into.
 * A case appends blocks, labels and gotos through GotoTree, records each goto with its label, and
 * Run then eliminates them and prints the result for comparison with an exact text. Append order
 * is program order, so a label added after its goto makes a forward jump and one added before it a
 * backward jump. The tests after the table check the Ampere flag and the trees that elimination
 * must reject with an exception.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "TreeCheck.h"
#include "shader/structured_ir/GotoElimination.h"

namespace StructuredIrTests {
namespace {

namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;
using Vesmorn::Graphics::Shader::AggregateType;
using Vesmorn::Graphics::Shader::TranslatorException;
using I = IR::Instruction;
using SIR::AstBlock;
using SIR::AstBlockType;

// Trees with gotos as the structuring walk leaves them: "temp := taken; goto" where the branch
// was, "temp := false" (the label) at the target. Comments stand for other code.
struct GotoTree {
    // Must stay the first member: the initializer of Function below already takes its main block
    // from the arena, and members are initialised in declaration order.
    SIR::AstArena Arena;
    SIR::StructuredFunction Function{Arena.NewBlock(AstBlockType::Main, nullptr),
                                     "f",
                                     AggregateType::Void,
                                     {AggregateType::S32, AggregateType::S32},
                                     {}};
    // Each record holds the goto node, the label node and whether the jump goes backward. The
    // cases fill it last, once both nodes exist.
    std::vector<SIR::GotoStatement> Gotos;

    AstBlock* Main() { return Function.MainBlock; }
    // Every temporary is created with value 0, so two of them differ only by node identity. A case
    // must pass the same pointer to its Goto and its Label.
    SIR::AstOperand* Temp() {
        SIR::AstOperand* t = Arena.NewOperand(IR::OperandType::LocalVariable, 0);
        t->VarType = AggregateType::Bool;
        Function.Locals.Add(t);
        return t;
    }
    // Function declares two S32 arguments, so only indexes 0 and 1 are valid. The cases use
    // argument 0 for block conditions, and Goto uses argument 1 as its taken condition.
    SIR::AstNode* Arg(int i) { return Arena.NewOperand(IR::OperandType::Argument, i); }
    void Code(AstBlock* b, const char* text) { b->AddLast(Arena.NewComment(text)); }
    // The condition is null for an Else, which takes its meaning from the If just before it.
    AstBlock* Block(AstBlock* parent, AstBlockType type, SIR::AstNode* condition) {
        AstBlock* b = Arena.NewBlock(type, condition);
        parent->AddLast(b);
        return b;
    }
    // The returned assignment is itself the label: elimination gets this node as the jump target,
    // and clearing the temporary here marks the jump as finished.
    SIR::AstAssignment* Label(AstBlock* b, SIR::AstOperand* temp) {
        SIR::AstAssignment* a = Arena.NewAssignment(temp, Arena.NewConstant(0));
        b->AddLast(a);
        return a;
    }
    // Appends "temp := taken; goto" and returns the goto node; Add() records it later.
    SIR::AstOperation* Goto(AstBlock* b, SIR::AstOperand* temp, bool unconditional) {
        // Constant -1 is true with all bits set, so an unconditional jump marks itself as taken; a
        // conditional one is taken when argument 1 is true.
        b->AddLast(Arena.NewAssignment(temp, unconditional ? Arena.NewConstant(-1) : Arg(1)));
        // The operation has no sources. Its condition is found only in the temporary assigned just
        // before it, so the two nodes must stay adjacent and in this order.
        SIR::AstOperation* g =
            Arena.NewOperation(unconditional ? I::Branch : I::BranchIfTrue, IR::StorageKind::None, false, {}, 0);
        b->AddLast(g);
        return g;
    }
    // Eliminates the recorded gotos, checks that none is left and that the tree is still
    // consistent, and returns its text. The checks are EXPECTs, so the text is still returned and
    // compared when one of them fails.
    std::string Run(bool ampere = false) {
        SIR::GotoElimination::Eliminate(Arena, Gotos, ampere);
        EXPECT_EQ(CountGotos(Main()), 0);
        EXPECT_EQ(CheckTree(Function), "");
        return Print(Function);
    }
};

// Build is a plain function pointer, so the lambdas in the table must not capture anything.
struct Case {
    const char* Name;
    void (*Build)(GotoTree&);
    const char* Expected;
};

// Test names and parameter texts show the case by its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.Name; }

// In the expected texts %n is a local, #n a constant, argn an argument and //x a comment node
// standing for code.
const Case Cases[] = {
    {"ConditionalGotoOutOfAnIf",
     [](GotoTree& t) {
         // With both arguments true, %0 becomes true, so the guards skip a and b, and the label
         // clears %0 before c runs. The guard is needed twice because the goto leaves the If and
         // then still has to pass b.
         SIR::AstOperand* temp = t.Temp();
         AstBlock* ifBlock = t.Block(t.Main(), AstBlockType::If, t.Arg(0));
         SIR::AstOperation* g = t.Goto(ifBlock, temp, false);
         t.Code(ifBlock, "a");
         t.Code(t.Main(), "b");
         SIR::AstAssignment* label = t.Label(t.Main(), temp);
         t.Code(t.Main(), "c");
         t.Gotos.emplace_back(g, label, false);
     },
     "If(arg0){%0=arg1;If(LogicalNot(%0)){//a;}}If(LogicalNot(%0)){//b;}%0=#0;//c;"},
    {"UnconditionalGotoOutOfAnIfMakesAnElse",
     [](GotoTree& t) {
         // The jump is taken whenever the If is entered, so b runs exactly when arg0 is false and
         // an Else can replace the second test of %0.
         SIR::AstOperand* temp = t.Temp();
         AstBlock* ifBlock = t.Block(t.Main(), AstBlockType::If, t.Arg(0));
         SIR::AstOperation* g = t.Goto(ifBlock, temp, true);
         t.Code(ifBlock, "a");
         t.Code(t.Main(), "b");
         SIR::AstAssignment* label = t.Label(t.Main(), temp);
         t.Code(t.Main(), "c");
         t.Gotos.emplace_back(g, label, false);
     },
     "If(arg0){%0=#-1;If(LogicalNot(%0)){//a;}}Else{//b;}%0=#0;//c;"},
    {"GotoOutOfALoopLeavesABreak",
     [](GotoTree& t) {
         // The break skips a by leaving the loop, so a needs no guard of its own. Code between the
         // loop and the label is still guarded, because a loop that ended normally has to run b.
         SIR::AstOperand* temp = t.Temp();
         AstBlock* loop = t.Block(t.Main(), AstBlockType::DoWhile, t.Arg(0));
         SIR::AstOperation* g = t.Goto(loop, temp, false);
         t.Code(loop, "a");
         t.Code(t.Main(), "b");
         SIR::AstAssignment* label = t.Label(t.Main(), temp);
         t.Gotos.emplace_back(g, label, false);
     },
     "DoWhile(arg0){%0=arg1;If(%0){LoopBreak();}//a;}If(LogicalNot(%0)){//b;}%0=#0;"},
    {"BackwardGotoReusesTheLoopItEnds",
     [](GotoTree& t) {
         // The loop condition is already the temporary, and elimination still adds it with a
         // LogicalOr, giving the doubled operand. With the goto last in the body no continue is
         // needed.
         SIR::AstOperand* temp = t.Temp();
         AstBlock* loop = t.Block(t.Main(), AstBlockType::DoWhile, temp);
         SIR::AstAssignment* label = t.Label(loop, temp);
         t.Code(loop, "a");
         SIR::AstOperation* g = t.Goto(loop, temp, false);
         t.Gotos.emplace_back(g, label, true);
     },
     "DoWhile(LogicalOr(%0,%0)){%0=#0;//a;%0=arg1;}"},
    {"BackwardGotoWithCodeAfterItContinues",
     [](GotoTree& t) {
         // Here a follows the goto and must be skipped when the jump is taken. The continue leads
         // to the loop condition, where a true %0 starts another pass even when arg0 is false.
         SIR::AstOperand* temp = t.Temp();
         AstBlock* loop = t.Block(t.Main(), AstBlockType::DoWhile, t.Arg(0));
         SIR::AstAssignment* label = t.Label(loop, temp);
         SIR::AstOperation* g = t.Goto(loop, temp, false);
         t.Code(loop, "a");
         t.Gotos.emplace_back(g, label, true);
     },
     "DoWhile(LogicalOr(arg0,%0)){%0=#0;%0=arg1;If(%0){LoopContinue();}//a;}"},
    {"BackwardGotoInOneBlockMakesALoop",
     [](GotoTree& t) {
         // Label and goto are siblings with no loop around them, so the code from label to goto is
         // wrapped in a new DoWhile while a and c stay outside. The label is the first statement
         // of the body and resets %0 on each pass.
         SIR::AstOperand* temp = t.Temp();
         t.Code(t.Main(), "a");
         SIR::AstAssignment* label = t.Label(t.Main(), temp);
         t.Code(t.Main(), "b");
         SIR::AstOperation* g = t.Goto(t.Main(), temp, false);
         t.Code(t.Main(), "c");
         t.Gotos.emplace_back(g, label, true);
     },
     "//a;DoWhile(%0){%0=#0;//b;%0=arg1;}//c;"},
    {"GotoIntoAnElse",
     [](GotoTree& t) {
         // With arg1 true, a is skipped, the added LogicalNot makes the If fail whatever arg0 is,
         // and so the Else is entered. There c is skipped and d runs after the label.
         SIR::AstOperand* temp = t.Temp();
         SIR::AstOperation* g = t.Goto(t.Main(), temp, false);
         t.Code(t.Main(), "a");
         AstBlock* ifBlock = t.Block(t.Main(), AstBlockType::If, t.Arg(0));
         t.Code(ifBlock, "b");
         AstBlock* elseBlock = t.Block(t.Main(), AstBlockType::Else, nullptr);
         t.Code(elseBlock, "c");
         SIR::AstAssignment* label = t.Label(elseBlock, temp);
         t.Code(elseBlock, "d");
         t.Gotos.emplace_back(g, label, false);
     },
     "%0=arg1;If(LogicalNot(%0)){//a;}If(LogicalAnd(arg0,LogicalNot(%0))){//b;}Else{If(LogicalNot(%0)){//c;}"
     "%0=#0;//d;}"},
    {"GotoIntoAnIfWidensItsCondition",
     [](GotoTree& t) {
         // With arg0 false and arg1 true the If has to be entered for the jump alone, hence the
         // LogicalOr. Inside it b is skipped and the label clears %0.
         SIR::AstOperand* temp = t.Temp();
         SIR::AstOperation* g = t.Goto(t.Main(), temp, false);
         AstBlock* ifBlock = t.Block(t.Main(), AstBlockType::If, t.Arg(0));
         t.Code(ifBlock, "b");
         SIR::AstAssignment* label = t.Label(ifBlock, temp);
         t.Gotos.emplace_back(g, label, false);
     },
     "%0=arg1;If(LogicalOr(arg0,%0)){If(LogicalNot(%0)){//b;}%0=#0;}"},
};

class Elimination : public testing::TestWithParam<Case> {};

TEST_P(Elimination, Tree) {
    GotoTree t;
    GetParam().Build(t);
    EXPECT_EQ(t.Run(), GetParam().Expected);
}

// GoogleTest accepts only letters, digits and underscores here and needs distinct names, so every
// case Name must keep to that.
INSTANTIATE_TEST_SUITE_P(GotoElimination, Elimination, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

// With the Ampere flag no Else is made when an earlier goto still inside the same If targets a
// label inside the code the Else would take.
TEST(GotoElimination, AmpereKeepsTheElseOffCodeHoldingAnotherLabel) {
    for (bool ampere : {false, true}) {
        GotoTree t;
        SIR::AstOperand* t0 = t.Temp();
        SIR::AstOperand* t1 = t.Temp();
        AstBlock* ifBlock = t.Block(t.Main(), AstBlockType::If, t.Arg(0));
        // The first goto lands between b and c, the second after c. An Else made for the
        // unconditional second goto would therefore take in the label of the first.
        SIR::AstOperation* g0 = t.Goto(ifBlock, t0, false);
        SIR::AstOperation* g1 = t.Goto(ifBlock, t1, true);
        t.Code(t.Main(), "b");
        SIR::AstAssignment* l0 = t.Label(t.Main(), t0);
        t.Code(t.Main(), "c");
        SIR::AstAssignment* l1 = t.Label(t.Main(), t1);
        t.Gotos.emplace_back(g0, l0, false);
        t.Gotos.emplace_back(g1, l1, false);
        const std::string tree = t.Run(ampere);
        // Expects an Else without the flag and none with it.
        EXPECT_EQ(tree.find("Else") == std::string::npos, ampere) << tree;
    }
}

TEST(GotoElimination, ElseWithoutIfFails) {
    GotoTree t;
    SIR::AstOperand* temp = t.Temp();
    SIR::AstOperation* g = t.Goto(t.Main(), temp, false);
    t.Code(t.Main(), "a");
    // Only the comment a stands before this block, so a goto into the Else finds no If whose
    // condition it could change.
    AstBlock* elseBlock = t.Block(t.Main(), AstBlockType::Else, nullptr);
    SIR::AstAssignment* label = t.Label(elseBlock, temp);
    t.Gotos.emplace_back(g, label, false);
    try {
        // Called directly instead of through Run, whose checks and printing apply only to a
        // successful elimination.
        SIR::GotoElimination::Eliminate(t.Arena, t.Gotos, false);
        ADD_FAILURE() << "an Else without an If was accepted";
    } catch (const TranslatorException& e) {
        EXPECT_EQ(e.KindName(), "InvalidOperationException");
        EXPECT_EQ(e.Message(), "Found an else without a matching if.");
    }
}

TEST(GotoElimination, LabelOutsideTheTreeFailsAsTyped) {
    // In the first pass the label has no parent block at all; in the second its parent is a root
    // block unrelated to the goto.
    for (bool placed : {false, true}) {
        GotoTree t;
        SIR::AstOperand* temp = t.Temp();
        SIR::AstOperation* g = t.Goto(t.Main(), temp, false);
        // Made in the arena without the Label helper, which would append it to a block of this
        // tree.
        SIR::AstAssignment* label = t.Arena.NewAssignment(temp, t.Arena.NewConstant(0));
        if (placed) {
            // In the tree of another function.
            t.Arena.NewBlock(AstBlockType::Main, nullptr)->AddLast(label);
        }
        t.Gotos.emplace_back(g, label, false);
        EXPECT_THROW(SIR::GotoElimination::Eliminate(t.Arena, t.Gotos, false), TranslatorException);
    }
}

}  // namespace
}  // namespace StructuredIrTests
