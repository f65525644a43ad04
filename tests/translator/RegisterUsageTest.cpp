// Register usage: registers a callee reads and writes become its arguments,
// and calls pass them, also through calls nested two deep.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "shader/translator/Translation/ControlFlowGraph.h"
#include "shader/translator/Translation/Dominance.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/RegisterUsage.h"
#include "shader/translator/Translation/Ssa.h"
#include "shader/translator/TranslatorException.h"
#include "support/IrDump.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::IntermediateRepresentation;
using namespace Vesmorn::Graphics::Shader::Translation;
using Vesmorn::Graphics::Shader::Decoders::Register;
using Vesmorn::Graphics::Shader::Decoders::RegisterType;

// Turns a register list into text such as "r0 p1 ", with the numeric value of the register type
// picking the prefix, so the table must stay in the order of the RegisterType values. Each name is
// followed by a space and an empty list gives an empty string, which is why the expected texts
// below read "r0 | r1 " or just "| ".
std::string Names(const std::vector<Register>& registers) {
    std::string text;
    for (Register reg : registers) {
        static constexpr const char* prefixes[] = {"f", "r", "p", "ur", "up", "sh"};
        text += fmt::format("{}{} ", prefixes[static_cast<int>(reg.Type)], reg.Index);
    }
    return text;
}

class RegisterUsageTest : public ::testing::Test {
protected:
    IrArena arena;

    Operand* R(EmitterContext& ctx, int n) { return ctx.Register(n, RegisterType::General); }
    // Emits a call whose first source is the callee's number as a constant. That number is the
    // callee's index in the array later handed to RunPassForFunctions. No registers are attached
    // here; the register passes have to add them.
    void Call(EmitterContext& ctx, int function) {
        Operand* target = ctx.Const(function);
        ctx.Add(Instruction::Call, nullptr, {target});
    }
    void Return(EmitterContext& ctx) { ctx.Add(Instruction::Return, nullptr, {}); }
    ControlFlowGraph Graph(EmitterContext& ctx) { return ControlFlowGraph::Create(arena, ctx.Operations); }
};

TEST_F(RegisterUsageTest, CallsNestedTwoDeepKeepTheirDataFlow) {
    // fun0: r0 = 7; call fun1; out = r1.  fun1: call fun2.  fun2: r1 = r0 + 1.
    EmitterContext main(arena), middle(arena), leaf(arena);
    // The constant is made in its own statement because C++ leaves the evaluation order of call
    // arguments open; this way operands are created in a fixed order.
    Operand* seven = main.Const(7);
    main.Copy(R(main, 0), seven);
    Call(main, 1);
    main.Store(StorageKind::Output, IoVariable::UserDefined, nullptr, R(main, 1));
    Return(main);

    Call(middle, 2);
    Return(middle);

    Operand* one = leaf.Const(1);
    Operand* sum = leaf.IAdd(R(leaf, 0), one);
    leaf.Copy(R(leaf, 1), sum);
    Return(leaf);

    // Array position is the function number: middle sits at index 1 because main calls 1, and leaf
    // at index 2 because middle calls 2. Reordering this array would redirect the calls.
    ControlFlowGraph graphs[] = {Graph(main), Graph(middle), Graph(leaf)};
    ControlFlowGraph* pointers[] = {&graphs[0], &graphs[1], &graphs[2]};
    // The result has one entry per function, in the order of the pointers, so the same number
    // indexes both the graph and its lists.
    std::vector<RegisterUsage::FunctionRegisters> registers = RegisterUsage::RunPassForFunctions(arena, pointers);
    ASSERT_EQ(registers.size(), 3u);
    // Function 0 gets empty lists although it writes r0 and reads r1: its r1 comes from the call,
    // and its writes are not handed to any caller.
    EXPECT_EQ(Names(registers[0].InArguments) + "| " + Names(registers[0].OutArguments), "| ");
    // The middle function touches no register itself. Both entries come from the function it
    // calls, so this line checks that usage travels up through the call.
    EXPECT_EQ(Names(registers[1].InArguments) + "| " + Names(registers[1].OutArguments), "r0 | r1 ");
    EXPECT_EQ(Names(registers[2].InArguments) + "| " + Names(registers[2].OutArguments), "r0 | r1 ");

    for (ControlFlowGraph& graph : graphs) {
        // Completes the calls from the callees' lists, so it can run only once the lists of all
        // functions are known.
        RegisterUsage::FixupCalls(arena, graph.Blocks, registers);
    }
    // The call to function 1 gains r0 as a source after the function number, and r1 as a
    // destination after the unused first one. The Store then reads the r1 that the call defines.
    EXPECT_EQ(TestSupport::DumpBlocks(graphs[0].Blocks),
              "b0:\n  r0 = Copy 0x7\n  _, r1 = Call 0x1, r0\n  Store [Output] 0x25, r1\n  Return\n");
    // Arguments are numbered with the inputs first and the outputs after them: r0 arrives in arg0
    // and r1 leaves through arg1, copied just before the Return.
    EXPECT_EQ(TestSupport::DumpBlocks(graphs[1].Blocks),
              "b0:\n  r0 = Copy arg0\n  _, r1 = Call 0x2, r0\n  arg1 = Copy r1\n  Return\n");
    EXPECT_EQ(TestSupport::DumpBlocks(graphs[2].Blocks),
              "b0:\n  r0 = Copy arg0\n  %0 = Add r0, 0x1\n  r1 = Copy %0\n  arg1 = Copy r1\n  Return\n");

    // In SSA form the middle function hands its argument to the call and the
    // call's result back out.
    Dominance::FindDominators(graphs[1]);
    // Keep this order: the frontiers are derived from the dominators, and renaming comes after
    // both.
    Dominance::FindDominanceFrontiers(graphs[1].Blocks);
    Ssa::Rename(arena, graphs[1].Blocks);
    EXPECT_EQ(TestSupport::DumpBlocks(graphs[1].Blocks),
              "b0:\n  %0 = Copy arg0\n  _, %1 = Call 0x2, %0\n  arg1 = Copy %1\n  Return\n");
}

// Two functions that call each other have no order in which every callee is finished before its
// caller, so the lists must be worked out until they stop changing. The test also shows that this
// ends.
TEST_F(RegisterUsageTest, RecursiveCallsSettle) {
    // fun1: if (p0) { r3 = r4; call fun2 }  fun2: r5 = r3; call fun1
    EmitterContext main(arena), first(arena), second(arena);
    // Function 0 merely enters the cycle; its own lists are not checked.
    Call(main, 1);
    Return(main);

    Operand* skip = first.Label();
    // With p0 false the branch skips both the write of r3 and the call, so on that path function 1
    // returns without having written r3 or r5.
    first.BranchIfFalse(skip, first.Register(0, RegisterType::Predicate));
    first.Copy(R(first, 3), R(first, 4));
    Call(first, 2);
    first.Add(Instruction::MarkLabel, skip, {});
    Return(first);

    // r5 is written before the call, so function 1's need for r5 is met here and does not become
    // an input of function 2. The needs for r4 and p0 are not met here and pass through.
    second.Copy(R(second, 5), R(second, 3));
    Call(second, 1);
    Return(second);

    ControlFlowGraph graphs[] = {Graph(main), Graph(first), Graph(second)};
    ControlFlowGraph* pointers[] = {&graphs[0], &graphs[1], &graphs[2]};
    auto registers = RegisterUsage::RunPassForFunctions(arena, pointers);
    // Each sees the other's reads and writes; fun2 writes r5 on every path, so
    // only fun1, which may skip the call, takes it as an input.
    EXPECT_EQ(Names(registers[1].InArguments) + "| " + Names(registers[1].OutArguments), "r3 r4 r5 p0 | r3 r5 ");
    EXPECT_EQ(Names(registers[2].InArguments) + "| " + Names(registers[2].OutArguments), "r3 r4 p0 | r3 r5 ");
}

// Create notes the Calls it meets, so that the register passes need not walk every node; a graph
// made from blocks directly is walked instead. Both must complete the same Calls, and a Call in
// code that the entry cannot reach is dropped with its block.
TEST_F(RegisterUsageTest, CallsNotedByTheGraphMatchAWalk) {
    // Emits the same pair of functions into whichever contexts it is given, so the two variants
    // differ just in how their graphs are made. The caller holds three calls: one behind a branch,
    // one at the join, and one after the Return.
    auto build = [&](EmitterContext& main, EmitterContext& callee) {
        Operand* skip = main.Label();
        main.BranchIfFalse(skip, main.Register(0, RegisterType::Predicate));
        Call(main, 1);
        main.Add(Instruction::MarkLabel, skip, {});
        Call(main, 1);
        Return(main);
        Call(main, 1);  // after the return: unreachable
        Return(main);
        callee.Copy(R(callee, 2), R(callee, 1));
        Return(callee);
    };
    // Each variant needs its own contexts because the passes rewrite operations in place; a shared
    // set would already be completed when the second variant ran.
    EmitterContext mainA(arena), calleeA(arena), mainB(arena), calleeB(arena);
    build(mainA, calleeA);
    build(mainB, calleeB);
    ControlFlowGraph noted[] = {Graph(mainA), Graph(calleeA)};
    ControlFlowGraph walkedMain(Graph(mainB).Blocks);
    ControlFlowGraph walkedCallee(Graph(calleeB).Blocks);
    // A null result means that no calls were noted, which differs from an empty list. This has to
    // be an ASSERT since the next line dereferences the pointer.
    ASSERT_NE(noted[0].KnownCalls(), nullptr);
    // Three calls were emitted, but the one after the Return is gone with its block, which leaves
    // two.
    EXPECT_EQ(noted[0].KnownCalls()->size(), 2u);
    EXPECT_EQ(walkedMain.KnownCalls(), nullptr);

    ControlFlowGraph* notedPointers[] = {&noted[0], &noted[1]};
    ControlFlowGraph* walkedPointers[] = {&walkedMain, &walkedCallee};
    const auto notedRegisters = RegisterUsage::RunPassForFunctions(arena, notedPointers);
    const auto walkedRegisters = RegisterUsage::RunPassForFunctions(arena, walkedPointers);
    EXPECT_EQ(Names(notedRegisters[1].InArguments) + "| " + Names(notedRegisters[1].OutArguments), "r1 | r2 ");
    // This overload takes the graph itself, not just its blocks as in the nested test, so the
    // noted calls are within its reach.
    RegisterUsage::FixupCalls(arena, noted[0], notedRegisters);
    RegisterUsage::FixupCalls(arena, walkedMain, walkedRegisters);
    const std::string dump = TestSupport::DumpBlocks(noted[0].Blocks);
    EXPECT_EQ(dump, TestSupport::DumpBlocks(walkedMain.Blocks));
    std::size_t completed = 0;
    // Counts the calls that carry both the input r1 and the output r2; one left incomplete would
    // not match the text. Restarting at at + 1 moves past the match just found, and npos ends the
    // loop.
    for (std::size_t at = dump.find("_, r2 = Call 0x1, r1"); at != std::string::npos;
         at = dump.find("_, r2 = Call 0x1, r1", at + 1)) {
        completed++;
    }
    EXPECT_EQ(completed, 2u) << dump;
}

struct UsageCase {
    const char* Name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*Build)(EmitterContext&);
    // Inputs, a bar, then outputs, in the format that Names produces, trailing spaces included.
    const char* Lists;
    const char* Dump;
};

// Test names and parameter texts show the case by its name.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.Name; }

class SingleFunctionUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(SingleFunctionUsageTest, ListsAndCopies) {
    IrArena arena;
    EmitterContext ctx(arena);
    GetParam().Build(ctx);
    ControlFlowGraph graph = ControlFlowGraph::Create(arena, ctx.Operations);
    // RunPass returns the lists and also rewrites the graph: the argument copies in the expected
    // dumps were not emitted by any case. The dump must therefore be taken after this call.
    RegisterUsage::FunctionRegisters lists = RegisterUsage::RunPass(arena, graph);
    EXPECT_EQ(Names(lists.InArguments) + "| " + Names(lists.OutArguments), GetParam().Lists);
    EXPECT_EQ(TestSupport::DumpBlocks(graph.Blocks), GetParam().Dump);
}

Operand* Reg(EmitterContext& ctx, int n) { return ctx.Register(n, RegisterType::General); }

const UsageCase UsageCases[] = {
    {"ReadBeforeWriteIsAnInputWriteAnOutput",
     [](EmitterContext& ctx) {
         // r0 is read before any write and becomes arg0; the written registers r1 and r2 follow as
         // arg1 and arg2.
         ctx.Copy(Reg(ctx, 1), Reg(ctx, 0));
         ctx.Copy(Reg(ctx, 2), Reg(ctx, 1));  // r1 was written first: no input
         ctx.Add(Instruction::Return, nullptr, {});
     },
     "r0 | r1 r2 ",
     "b0:\n  r0 = Copy arg0\n  r1 = Copy r0\n  r2 = Copy r1\n  arg1 = Copy r1\n  arg2 = Copy r2\n  Return\n"},
    {"WriteOnOnePathAlsoComesIn",
     [](EmitterContext& ctx) {
         // When p1 is false, r2 is not written, yet the Return still copies it out. Taking r2 as
         // an input lets that path hand back the caller's value. General registers precede
         // predicates in the list, so r2 is arg0, p1 is arg1 and the outgoing r2 is arg2.
         Operand* skip = ctx.Label();
         ctx.BranchIfFalse(skip, ctx.Register(1, RegisterType::Predicate));
         Operand* value = ctx.Const(3);
         ctx.Copy(Reg(ctx, 2), value);
         ctx.Add(Instruction::MarkLabel, skip, {});
         ctx.Add(Instruction::Return, nullptr, {});
     },
     "r2 p1 | r2 ",
     "b0: next=b1 branch=b2\n  r2 = Copy arg0\n  p1 = Copy arg1\n  L0 = BranchIfFalse p1\n"
     "b1: next=b2\n  r2 = Copy 0x3\n"
     "b2:\n  arg2 = Copy r2\n  Return\n"},
    {"UniformOutputIsAlsoAnInput",
     [](EmitterContext& ctx) {
         // The label directly follows the branch, so both edges lead to b1 and ur5 is written on
         // every path. It is listed as an input all the same, unlike r4 in the next case, which is
         // also written on every path.
         Operand* skip = ctx.Label();
         ctx.BranchIfFalse(skip, ctx.Register(1, RegisterType::Predicate));
         ctx.Add(Instruction::MarkLabel, skip, {});
         Operand* value = ctx.Const(3);
         ctx.Copy(ctx.Register(5, RegisterType::UniformGeneral), value);
         ctx.Add(Instruction::Return, nullptr, {});
     },
     "p1 ur5 | ur5 ",
     "b0: next=b1 branch=b1\n  p1 = Copy arg0\n  ur5 = Copy arg1\n  L0 = BranchIfFalse p1\n"
     "b1:\n  ur5 = Copy 0x3\n  arg2 = Copy ur5\n  Return\n"},
    {"EveryReturnStoresTheOutputs",
     [](EmitterContext& ctx) {
         // The write of r4 comes before the branch, so it covers both paths and r4 is no input.
         // There are two Returns, and each needs its own copy to arg1 in front of it.
         Operand* other = ctx.Label();
         Operand* value = ctx.Const(1);
         ctx.Copy(Reg(ctx, 4), value);
         ctx.BranchIfTrue(other, ctx.Register(0, RegisterType::Predicate));
         ctx.Add(Instruction::Return, nullptr, {});
         ctx.Add(Instruction::MarkLabel, other, {});
         ctx.Add(Instruction::Return, nullptr, {});
     },
     "p0 | r4 ",
     "b0: next=b1 branch=b2\n  p0 = Copy arg0\n  r4 = Copy 0x1\n  L0 = BranchIfTrue p0\n"
     "b1:\n  arg1 = Copy r4\n  Return\n"
     "b2:\n  arg1 = Copy r4\n  Return\n"},
};

// GoogleTest builds test names from these strings, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Usage, SingleFunctionUsageTest, ::testing::ValuesIn(UsageCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(RegisterMaskTest, MaskWordsAndFailures) {
    // Mask words hold 64 bits each: general register 70 is 64 + 6, so it lands in word 1 at bit 6.
    EXPECT_EQ(RegisterUsage::GetMask(Register(70, RegisterType::General)).GetMask(1), 1ull << 6);
    EXPECT_EQ(RegisterUsage::GetMask(Register(3, RegisterType::Flag)).GetMask(5), 1ull << 3);
    // A shadow register is accepted but sets no bit, so it cannot enter a list through its mask.
    // Out-of-range indexes throw instead.
    EXPECT_TRUE(RegisterUsage::GetMask(Register(9, RegisterType::Shadow)).IsEmpty());
    EXPECT_THROW(RegisterUsage::GetMask(Register(256, RegisterType::General)), TranslatorException);
    EXPECT_THROW(RegisterUsage::GetMask(Register(64, RegisterType::Predicate)), TranslatorException);
    EXPECT_THROW(RegisterUsage::RegisterMask().GetMask(8), TranslatorException);
}

}  // namespace
