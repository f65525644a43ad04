// Generated compute modules run on lavapipe and compute what the structured program says.

#include <gtest/gtest.h>

#include "CodeGenFixture.h"
#include "support/SpirvTools.h"
#include "support/VulkanRunner.h"

namespace CodeGenTest {
namespace {

using Sh::StructuredIr::BufferDefinition;
using Sh::StructuredIr::BufferLayout;
using Sh::StructuredIr::MemoryDefinition;
using Sh::StructuredIr::StructureField;
using Sh::StructuredIr::StructureType;
using VulkanTest::BufferBinding;
using VulkanTest::BufferKind;
// One hand-built program exercises a loop, a call with an output argument, a constant buffer, a
// branch and shared memory, and writes each outcome to a storage buffer of its own. BuildProgram
// declares the resources, then builds the trees of main and the helper. The test fills the
// constant buffer, runs the module once and recomputes each word on the CPU. Buffers are pushed in
// binding order, so an index into the vector is also the binding number.
constexpr AggregateType U32Array = AggregateType::U32 | AggregateType::Array;
// Also the size of shared memory and of each output buffer, so both g and 63 - g are valid indices
// in every invocation.
constexpr int Invocations = 64;

void AddStorage(ProgramBuilder& b, int binding) {
    b.Properties.AddOrUpdateStorageBuffer(BufferDefinition("cp_s" + std::to_string(binding), 0, binding,
                                                           BufferLayout::Std430,
                                                           StructureType({StructureField(U32Array, "data", 0)})));
}

// Per invocation g (64 in one workgroup):
//   loop:   i = 0, acc = 0; do { i++; if (i == 3) continue; if (i > 6) break; acc += i * g } while (i < 8)
//   call:   ret = helper(acc, out out) with out = acc * 2, ret = acc + 1
//   out0[g] = ret >= out ? ret : out
//   out1[g] = int(c1[g & 3].y * 2.0)
//   out2[g] = g < 32 ? g : -g                       (if / else)
//   shared[g] = g; barrier; out3[g] = shared[63 - g]; the loop's acc kept in local memory
void BuildProgram(ProgramBuilder& b) {
    b.Compute(Invocations, 1, 1);
    b.Properties.AddOrUpdateConstantBuffer(BufferDefinition(
        "cp_c1", 0, 0, BufferLayout::Std140,
        StructureType(
            {StructureField(AggregateType::FP32 | AggregateType::Vector4 | AggregateType::Array, "data", 4096)})));
    for (int binding = 1; binding <= 4; binding++) {
        AddStorage(b, binding);
    }
    const int32_t localId = b.Properties.AddLocalMemory(MemoryDefinition("local_memory", U32Array, 4));
    const int32_t sharedId = b.Properties.AddSharedMemory(MemoryDefinition("shared_memory", U32Array, Invocations));
    b.UseIo(StorageKind::Input, IoVariable::ThreadId);

    StructuredFunction& main = b.AddFunction();
    // Has to be the second function added, because the Call in main names it by index 1.
    StructuredFunction& helper =
        b.AddFunction("helper", AggregateType::S32, {AggregateType::S32}, {AggregateType::S32});
    AstBlock* m = main.MainBlock;
    AstOperand* g = b.Local(main, AggregateType::S32);
    AstOperand* i = b.Local(main, AggregateType::S32);
    AstOperand* ret = b.Local(main, AggregateType::S32);
    AstOperand* out = b.Local(main, AggregateType::S32);
    AstOperand* acc = b.Local(main, AggregateType::S32);
    AstOperand* sign = b.Local(main, AggregateType::S32);
    // Builds a new load node on each use, so the loop and the code after it each read the word at
    // their own point.
    auto localAcc = [&] { return b.Mem(Instruction::Load, StorageKind::LocalMemory, {b.Const(localId), b.Const(1)}); };

    b.Assign(m, g, b.Mem(Instruction::Load, StorageKind::Input, {b.Const(35), b.Const(0)}));
    b.Assign(m, i, b.Const(0));
    b.Add(m, b.Mem(Instruction::Store, StorageKind::LocalMemory, {b.Const(localId), b.Const(1), b.Const(0)}));
    // The condition is tested after the body, and a continue goes to that test too. The body sees
    // i = 1 to 7: 3 is skipped and 7 breaks, so the factors added are 1 + 2 + 4 + 5 + 6 = 18 and
    // acc ends as 18 * g. The break ends the loop before i < 8 can fail.
    AstBlock* loop = b.Block(m, AstBlockType::DoWhile, b.Op(Instruction::CompareLess, {i, b.Const(8)}));
    b.Assign(loop, i, b.Op(Instruction::Add, {i, b.Const(1)}));
    b.Add(b.Block(loop, AstBlockType::If, b.Op(Instruction::CompareEqual, {i, b.Const(3)})),
          b.Op(Instruction::LoopContinue, {}));
    b.Add(b.Block(loop, AstBlockType::If, b.Op(Instruction::CompareGreater, {i, b.Const(6)})),
          b.Op(Instruction::LoopBreak, {}));
    b.Add(loop, b.Mem(Instruction::Store, StorageKind::LocalMemory,
                      {b.Const(localId), b.Const(1),
                       b.Op(Instruction::Add, {localAcc(), b.Op(Instruction::Multiply, {i, g})})}));
    b.Assign(m, acc, localAcc());
    // The call is a statement of its own, so the helper has filled out before the select below
    // reads it. For g = 1, acc is 18, ret 19 and out 36, so 36 is stored.
    b.Assign(m, ret, b.Op(Instruction::Call, {b.Const(1), acc, out}));
    b.Add(m, b.Mem(Instruction::Store, StorageKind::StorageBuffer,
                   {b.Const(1), b.Const(0), g,
                    b.Op(Instruction::ConditionalSelect,
                         {b.Op(Instruction::CompareGreaterOrEqual, {ret, out}), ret, out})}));

    // The mask keeps the index within the first four vectors, the ones the test fills; the last
    // operand, 1, selects y.
    AstOperation* c = b.Mem(Instruction::Load, StorageKind::ConstantBuffer,
                            {b.Const(0), b.Const(0), b.Op(Instruction::BitwiseAnd, {g, b.Const(3)}), b.Const(1)});
    AstOperation* twice = b.Op(Instruction::Multiply | Instruction::FP32, {c, b.ConstF(2.0f)});
    b.Add(m, b.Mem(Instruction::Store, StorageKind::StorageBuffer,
                   {b.Const(2), b.Const(0), g, b.Op(Instruction::ConvertFP32ToS32, {twice})}));

    AstBlock* low = b.Block(m, AstBlockType::If, b.Op(Instruction::CompareLess, {g, b.Const(32)}));
    b.Assign(low, sign, g);
    // An Else has no condition of its own; it follows its If directly in the same parent block.
    AstBlock* high = b.Block(m, AstBlockType::Else, nullptr);
    b.Assign(high, sign, b.Op(Instruction::Negate, {g}));
    b.Add(m, b.Mem(Instruction::Store, StorageKind::StorageBuffer, {b.Const(3), b.Const(0), g, sign}));

    b.Add(m, b.Mem(Instruction::Store, StorageKind::SharedMemory, {b.Const(sharedId), g, g}));
    // Each invocation wrote only its own word. Without the barrier, invocation 0 could read word
    // 63 before invocation 63 had stored it.
    b.Add(m, b.Op(Instruction::Barrier, {}));
    AstOperation* mirrored = b.Mem(Instruction::Load, StorageKind::SharedMemory,
                                   {b.Const(sharedId), b.Op(Instruction::Subtract, {b.Const(Invocations - 1), g})});
    b.Add(m, b.Mem(Instruction::Store, StorageKind::StorageBuffer, {b.Const(4), b.Const(0), g, mirrored}));

    AstBlock* h = helper.MainBlock;
    // Argument 1 is the output, numbered after the single input.
    b.Assign(h, b.Argument(1), b.Op(Instruction::Multiply, {b.Argument(0), b.Const(2)}));
    b.Add(h, b.Op(Instruction::Return, {b.Op(Instruction::Add, {b.Argument(0), b.Const(1)})}));
}

TEST(Execution, ComputeModuleRunsOnLavapipe) {
    VulkanTest::VulkanRunner& runner = VulkanTest::VulkanRunner::Get();
    ASSERT_TRUE(runner.Available()) << runner.Error();
    ProgramBuilder b;
    BuildProgram(b);
    std::vector<uint8_t> module = b.Generate();
    ASSERT_EQ(SpirvTest::Validate(module), "");

    std::vector<BufferBinding> buffers;
    // The declared 4096 vectors of four words each, 65536 bytes in all.
    BufferBinding uniform{0, 0, BufferKind::Uniform, std::vector<uint32_t>(4096 * 4, 0)};
    const float ys[4] = {1.5f, -2.25f, 10.0f, 0.5f};
    for (int k = 0; k < 4; k++) {
        // Std140 places vectors 16 bytes apart, so the y of vector 2 is word 2 * 4 + 1 = 9. The
        // copy keeps the float's bits in the integer word.
        __builtin_memcpy(&uniform.Data[static_cast<size_t>(k * 4 + 1)], &ys[k], 4);
    }
    buffers.push_back(uniform);
    for (uint32_t binding = 1; binding <= 4; binding++) {
        // The fill differs from every expected result, so a word the module did not write fails
        // its check.
        buffers.push_back({0, binding, BufferKind::Storage, std::vector<uint32_t>(Invocations, 0xDEADBEEFu)});
    }
    ASSERT_EQ(runner.Run(SpirvTest::Words(module), buffers, 1), "") << runner.DeviceName();

    for (int32_t g = 0; g < Invocations; g++) {
        const size_t k = static_cast<size_t>(g);
        const int32_t acc = 18 * g;
        EXPECT_EQ(static_cast<int32_t>(buffers[1].Data[k]), std::max(acc + 1, acc * 2)) << g;
        // The cast truncates towards zero as the shader's conversion does: the four values are 3,
        // -4, 20 and 1.
        EXPECT_EQ(static_cast<int32_t>(buffers[2].Data[k]), static_cast<int32_t>(ys[g & 3] * 2.0f)) << g;
        EXPECT_EQ(static_cast<int32_t>(buffers[3].Data[k]), g < 32 ? g : -g) << g;
        EXPECT_EQ(buffers[4].Data[k], static_cast<uint32_t>(Invocations - 1 - g)) << g;
    }
}

}  // namespace
}  // namespace CodeGenTest
