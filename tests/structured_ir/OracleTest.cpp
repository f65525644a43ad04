// Known answers of the two test oracles, so that a fault they share cannot hide behind their
// agreement.
#include <gtest/gtest.h>

#include <stdexcept>

#include "IrBuild.h"
#include "shader/structured_ir/StructuredProgramInfo.h"
#include "tests/support/AstInterpreter.h"
#include "tests/support/IrEvaluator.h"

namespace StructuredIrTests {
namespace {

namespace SIR = Vesmorn::Graphics::Shader::StructuredIr;
using TestSupport::EvalResult;
using TestSupport::ShaderMemory;

// With argument 4 the loop adds 4, 3, 2 and 1, so sum ends at 10 and i at 0. The expected values
// are written by hand and do not come from the other oracle.
TEST(IrEvaluator, RunsPhisBranchesAndMemory) {
    // sum = 0; i = arg0; do { sum += i; i -= 1; } while (i > 0); storage[0] = sum; return sum
    IR::IrArena arena;
    // Block 0 is the entry, block 1 the loop and block 2 the exit.
    IrBuild b(arena, 3);
    IR::Operand* sum0 = b.Op(0, I::Copy, {b.C(0)});
    b.Fall(0);
    // The phi results are created before their phis because the values coming around the back edge
    // are computed from them.
    IR::Operand* sum = b.Local();
    IR::Operand* i = b.Local();
    IR::Operand* sum1 = b.Op(1, I::Add, {sum, i});
    IR::Operand* i1 = b.Op(1, I::Subtract, {i, b.C(1)});
    IR::Operand* more = b.Op(1, I::CompareGreater, {i1, b.C(0)});
    // Block 1 branches to itself while i1 is above 0 and otherwise falls through to block 2.
    b.BranchIf(1, true, more, 1);
    // Each pair names a predecessor block and the value arriving from it. The phis are added this
    // late because sum1 and i1 have to exist first.
    b.Phi(1, sum, {{0, sum0}, {1, sum1}});
    b.Phi(1, i, {{0, b.Arg(0)}, {1, i1}});
    b.Store(2, SK::StorageBuffer, {b.C(0), b.C(0), b.C(0), sum1});
    // The function has one input and one output argument. The output follows the input, so it is
    // argument 1.
    b.Copy(2, b.Arg(1), i1);
    b.Return(2, sum1);
    IR::Function* f = b.Function("f", true, 1, 1);

    ShaderMemory memory;
    // One word of storage, starting at 0, so the 10 checked below can only come from the store.
    memory.Storage[0] = {0};
    TestSupport::IrEvaluator evaluator(std::vector<IR::Function*>{f});
    // Only the input argument is passed in; the output argument comes back in OutArguments.
    const std::uint32_t args[] = {4};
    EvalResult r = evaluator.Run(0, args, memory);
    EXPECT_EQ(r.How, EvalResult::End::Returned);
    EXPECT_EQ(r.ReturnValue, 10u);
    EXPECT_EQ(r.OutArguments, std::vector<std::uint32_t>{0});
    EXPECT_EQ(r.Memory.Storage[0], std::vector<std::uint32_t>{10});
}

TEST(IrEvaluator, PureInstructions) {
    using TestSupport::EvaluatePure;
    // Arguments and results are raw 32-bit words, with floats given as their bit patterns and true
    // as all bits set.
    struct Row {
        I Inst;
        std::vector<std::uint32_t> Args;
        std::uint32_t Expected;
    };
    const std::uint32_t one = 0x3F800000u, two = 0x40000000u, half = 0x3F000000u;
    // Several rows pin edge cases: dividing by 0 gives 0, the smallest integer divided by -1 stays
    // itself, and a shift by 33 gives 0 where some processors would shift by 1. Float to integer
    // conversion truncates, so -3.75 becomes -3 and -0.5 becomes 0. Extracting 4 bits from bit 4
    // of 0xF0 gives 15, which sign-extends to -1.
    const Row rows[] = {
        {I::Add, {0xFFFFFFFFu, 2}, 1},
        {I::Add | I::FP32, {one, one}, two},
        {I::Multiply | I::FP32, {two, half}, one},
        {I::Divide, {0x80000000u, 0xFFFFFFFFu}, 0x80000000u},
        {I::Divide, {7, 0}, 0},
        {I::ShiftLeft, {1, 33}, 0},
        {I::ShiftRightS32, {0x80000000u, 31}, 0xFFFFFFFFu},
        {I::ShiftRightU32, {0x80000000u, 31}, 1},
        {I::CompareLess, {0xFFFFFFFFu, 0}, 0xFFFFFFFFu},
        {I::CompareLessU32, {0xFFFFFFFFu, 0}, 0},
        {I::CompareLess | I::FP32, {half, one}, 0xFFFFFFFFu},
        {I::LogicalNot, {0}, 0xFFFFFFFFu},
        {I::ConditionalSelect, {0xFFFFFFFFu, 5, 6}, 5},
        // Out of range and NaN the SPIR-V conversion is undefined: the evaluator gives 0x80000000.
        {I::ConvertFP32ToS32, {0x7FC00000u}, 0x80000000u},
        {I::ConvertFP32ToS32, {0x4F800000u}, 0x80000000u},
        {I::ConvertFP32ToS32, {0xC0700000u}, 0xFFFFFFFDu},
        {I::ConvertFP32ToU32, {0x4F800000u}, 0x80000000u},
        {I::ConvertFP32ToU32, {0xBF000000u}, 0},
        {I::ConvertS32ToFP32, {0xFFFFFFFFu}, 0xBF800000u},
        {I::BitfieldExtractS32, {0xF0, 4, 4}, 0xFFFFFFFFu},
        {I::BitfieldInsert, {0xFFFF, 0, 4, 8}, 0xF00F},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(EvaluatePure(row.Inst, row.Args), row.Expected) << Vesmorn::Graphics::Shader::EnumToString(row.Inst);
    }
    const std::uint32_t x[] = {1};
    // An instruction the evaluator does not compute must throw, not return a number that a
    // comparison could take for an answer.
    EXPECT_THROW(EvaluatePure(I::Sine | I::FP32, x), std::runtime_error);
}

// The tree is built by hand, so the interpreter is tested without the structuring code. n counts
// 1, 2, 3 and the break ends the loop at 3.
TEST(AstInterpreter, RunsLoopsAndRefusesGotos) {
    SIR::StructuredProgramInfo program;
    // The arena belongs to program, so this reference and all nodes made from it are valid only
    // while program lives.
    SIR::AstArena& arena = *program.Arena;
    auto* main = arena.NewBlock(SIR::AstBlockType::Main, nullptr);
    program.Functions.push_back(std::make_unique<SIR::StructuredFunction>(
        main, "f", Vesmorn::Graphics::Shader::AggregateType::S32,
        std::vector<Vesmorn::Graphics::Shader::AggregateType>{Vesmorn::Graphics::Shader::AggregateType::S32},
        std::vector<Vesmorn::Graphics::Shader::AggregateType>{}));
    // n = 0; do { n = n + 1; if (n == 3) break; } while (true); return n
    SIR::AstOperand* n = arena.NewOperand(IR::OperandType::LocalVariable, 0);
    main->AddLast(arena.NewAssignment(n, arena.NewConstant(0)));
    // The condition is always true, so the break is the only way out of the loop.
    SIR::AstBlock* loop = arena.NewBlock(SIR::AstBlockType::DoWhile, arena.NewConstant(-1));
    main->AddLast(loop);
    loop->AddLast(arena.NewAssignment(n, arena.NewOperation(I::Add, {n, arena.NewConstant(1)})));
    SIR::AstBlock* exit =
        arena.NewBlock(SIR::AstBlockType::If, arena.NewOperation(I::CompareEqual, {n, arena.NewConstant(3)}));
    loop->AddLast(exit);
    // The break sits inside an If and must end the surrounding loop, not just the If.
    exit->AddLast(arena.NewOperation(I::LoopBreak, {}));
    main->AddLast(arena.NewOperation(I::Return, {n}));

    TestSupport::AstInterpreter interpreter(program);
    const std::uint32_t args[] = {0};
    EXPECT_EQ(interpreter.Run(0, args, {}).ReturnValue, 3u);

    // Placed first so that the run meets it before the loop. The same interpreter is used again
    // and must see the changed tree.
    main->AddFirst(arena.NewOperation(I::Branch, {}));
    EXPECT_THROW(interpreter.Run(0, args, {}), std::runtime_error);
}

}  // namespace
}  // namespace StructuredIrTests
