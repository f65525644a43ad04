// Atomic operations on buffers and memories: validated modules, the float view of a storage
// buffer, and a run on lavapipe against values computed here.

#include <algorithm>

#include "MoreFixture.h"
#include "support/VulkanRunner.h"

namespace CodeGenTest {
namespace {

using Sh::StructuredIr::MemoryDefinition;
using VulkanTest::BufferBinding;
using VulkanTest::BufferKind;
// Puts atomics on storage buffers, shared memory and raw global memory, counts the opcodes,
// capabilities and float views they cause, then runs one compute program and compares its buffers
// with results folded on the CPU. A WordCases row holds the opcode for the shader and the
// functions for the expected value; its index is also the word in buffer 1 and the position in the
// shader's operand list, so the three must stay in step. The device may order the invocations
// freely, so the checks accept any order.
constexpr int Invocations = 64;

// Needs ThreadId declared as an input by the caller. With one workgroup of 64 by 1 by 1, x takes
// the values 0 to 63 once each.
AstOperation* ThreadX(ProgramBuilder& b) {
    return b.Mem(Instruction::Load, StorageKind::Input, {b.Const(35), b.Const(0)});
}

// Puts binding, field 0 and word ahead of the instruction's own values. A compare-and-swap on word
// 8 of buffer 1 becomes 1, 0, 8, compare value, new value.
AstOperation* StorageAtomic(ProgramBuilder& b, Instruction inst, int binding, int word,
                            std::initializer_list<AstNode*> values) {
    std::vector<AstNode*> sources = {b.Const(binding), b.Const(0), b.Const(word)};
    sources.insert(sources.end(), values);
    return b.Program->Arena->NewOperation(inst, StorageKind::StorageBuffer, false, sources,
                                          static_cast<int>(sources.size()));
}

TEST(Atomics, FloatAddsShareOneViewPerBufferAndOneCapability) {
    ProgramBuilder b;
    AddStorage(b, 1);
    AddStorage(b, 2);
    StructuredFunction& main = b.AddFunction();
    const Instruction fadd = Instruction::AtomicAdd | Instruction::FP32;
    b.Add(main.MainBlock, StorageAtomic(b, fadd, 1, 0, {b.ConstF(1.5f)}));
    b.Add(main.MainBlock, StorageAtomic(b, fadd, 1, 3, {b.ConstF(2.5f)}));
    b.Add(main.MainBlock, StorageAtomic(b, fadd, 2, 0, {b.ConstF(1.0f)}));
    // An integer add on a buffer that also has a float view must still go through the unsigned
    // words.
    b.Add(main.MainBlock, StorageAtomic(b, Instruction::AtomicAdd, 1, 1, {b.Const(7)}));
    const std::string dis = ValidDisassembly(b);
    EXPECT_EQ(Count(dis, "OpCapability AtomicFloat32AddEXT"), 1);
    EXPECT_EQ(Count(dis, "OpExtension \"SPV_EXT_shader_atomic_float_add\""), 1);
    EXPECT_EQ(Count(dis, "\"cp_s1_f32\""), 1);
    EXPECT_EQ(Count(dis, "\"cp_s2_f32\""), 1);
    EXPECT_EQ(Count(dis, "OpAtomicFAddEXT %float"), 3);
    EXPECT_EQ(Count(dis, "OpAtomicIAdd %uint"), 1);
    // Each view has a runtime float array and a block of its own.
    EXPECT_EQ(Count(dis, "OpTypeRuntimeArray %float"), 2);
    // The pointer to a float element is the same type for both views, so one declaration serves
    // all three float adds.
    EXPECT_EQ(Count(dis, "OpTypePointer Uniform %float"), 1);
}

TEST(Atomics, FloatAddOnNonWordArrayFieldFails) {
    ProgramBuilder b;
    b.Properties.AddOrUpdateStorageBuffer(
        BufferDefinition("cp_s1", 0, 1, BufferLayout::Std430,
                         StructureType({StructureField(U32Array, "data", 0), StructureField(U32Array, "more", 0)})));
    StructuredFunction& main = b.AddFunction();
    // Built directly because StorageAtomic always addresses field 0, and this add has to reach
    // field 1.
    AstOperation* add = b.Mem(Instruction::AtomicAdd | Instruction::FP32, StorageKind::StorageBuffer,
                              {b.Const(1), b.Const(1), b.Const(0), b.ConstF(1.0f)});
    b.Add(main.MainBlock, add);
    try {
        b.Generate();
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Float atomic add on StorageBuffer field 1"), std::string::npos)
            << e.what();
    }
}

TEST(Atomics, RawGlobalFloatAddNeedsNoView) {
    ProgramBuilder b;
    b.Properties.UsesRawGlobalMemory = true;
    StructuredFunction& main = b.AddFunction();
    b.Add(main.MainBlock, b.Mem(Instruction::AtomicAdd | Instruction::FP32, StorageKind::GlobalMemory,
                                {b.Const(0x1000), b.Const(0), b.ConstF(1.0f)}));
    const std::string dis = ValidDisassembly(b);
    EXPECT_EQ(Count(dis, "OpCapability AtomicFloat32AddEXT"), 1);
    // No storage buffer is declared, so there is no word array to alias. The opcode still needs
    // its capability.
    EXPECT_EQ(Count(dis, "_f32"), 0);
    EXPECT_EQ(Count(dis, "OpAtomicFAddEXT %float"), 1);
}

// Words of buffer 1 under one atomic each, by all 64 invocations g of one workgroup; CAS and
// swap results go to buffers 2 and 3, a shared-memory counter to buffer 4.
struct WordCase {
    Instruction inst;
    // Both the word's content before the run and the start of the expected fold.
    uint32_t initial;
    // Must compute the same value as the shader expression at this row's position in the operand
    // list.
    uint32_t (*operand)(uint32_t g);
    // Must give the same total for any order of the invocations, since the test folds from 0 to 63
    // and the device need not.
    uint32_t (*combine)(uint32_t memory, uint32_t operand);
};

// The add row ends at 5 + 2016 = 2021 and the and row at 0xFFFF0000. In the last four rows g - 40
// runs from -40 to 23, so signed and unsigned differ: the minimum is -40 or 0, the maximum 23 or
// 0xFFFFFFFF.
const WordCase WordCases[] = {
    {Instruction::AtomicAdd, 5, [](uint32_t g) { return g; }, [](uint32_t m, uint32_t v) { return m + v; }},
    {Instruction::AtomicAnd, 0xFFFFFFFFu, [](uint32_t g) { return ~(1u << (g & 15)); },
     [](uint32_t m, uint32_t v) { return m & v; }},
    {Instruction::AtomicOr, 0, [](uint32_t g) { return 1u << (g & 31); }, [](uint32_t m, uint32_t v) { return m | v; }},
    {Instruction::AtomicXor, 0x55u, [](uint32_t g) { return g * 7; }, [](uint32_t m, uint32_t v) { return m ^ v; }},
    // Signedness comes from the opcode, not from the word array's unsigned type.
    {Instruction::AtomicMinS32, 0x7FFFFFFFu, [](uint32_t g) { return g - 40; },
     [](uint32_t m, uint32_t v) { return static_cast<uint32_t>(std::min<int32_t>(m, v)); }},
    {Instruction::AtomicMinU32, 0xFFFFFFFFu, [](uint32_t g) { return g - 40; },
     [](uint32_t m, uint32_t v) { return std::min(m, v); }},
    {Instruction::AtomicMaxS32, 0x80000000u, [](uint32_t g) { return g - 40; },
     [](uint32_t m, uint32_t v) { return static_cast<uint32_t>(std::max<int32_t>(m, v)); }},
    {Instruction::AtomicMaxU32, 0, [](uint32_t g) { return g - 40; },
     [](uint32_t m, uint32_t v) { return std::max(m, v); }},
};

TEST(Atomics, RunOnLavapipeAsComputedHere) {
    VulkanTest::VulkanRunner& runner = VulkanTest::VulkanRunner::Get();
    ASSERT_TRUE(runner.Available()) << runner.Error();
    ProgramBuilder b;
    b.Compute(Invocations, 1, 1);
    for (int binding = 1; binding <= 4; binding++) {
        AddStorage(b, binding);
    }
    const int32_t sharedId = b.Properties.AddSharedMemory(MemoryDefinition("shared_memory", U32Array, 4));
    b.UseIo(StorageKind::Input, IoVariable::ThreadId);
    StructuredFunction& main = b.AddFunction();
    AstBlock* m = main.MainBlock;
    AstOperand* g = b.Local(main, AggregateType::S32);
    b.Assign(m, g, ThreadX(b));

    // Word operands as expressions of g, mirroring WordCase::operand.
    auto bit = [&](int mask) {
        // The mask keeps the shift below 32: g = 20 with mask 15 shifts by 4 and gives 16.
        return b.Op(Instruction::ShiftLeft, {b.Const(1), b.Op(Instruction::BitwiseAnd, {g, b.Const(mask)})});
    };
    std::vector<AstNode*> operands = {
        g,
        b.Op(Instruction::BitwiseNot, {bit(15)}),
        bit(31),
        b.Op(Instruction::Multiply, {g, b.Const(7)}),
        b.Op(Instruction::Subtract, {g, b.Const(40)}),
        b.Op(Instruction::Subtract, {g, b.Const(40)}),
        b.Op(Instruction::Subtract, {g, b.Const(40)}),
        b.Op(Instruction::Subtract, {g, b.Const(40)}),
    };
    for (size_t i = 0; i < std::size(WordCases); i++) {
        b.Add(m, StorageAtomic(b, WordCases[i].inst, 1, static_cast<int>(i), {operands[i]}));
    }
    const int casWord = static_cast<int>(std::size(WordCases));
    const int swapWord = casWord + 1;
    // Compares with 0 and writes g + 1, which is never 0. After the first success the word cannot
    // match again, so there is exactly one winner.
    AstOperation* cas = StorageAtomic(b, Instruction::AtomicCompareAndSwap, 1, casWord,
                                      {b.Const(0), b.Op(Instruction::Add, {g, b.Const(1)})});
    b.Add(m, b.Mem(Instruction::Store, StorageKind::StorageBuffer, {b.Const(2), b.Const(0), g, cas}));
    // The new values 100 to 163 differ from each other and from the initial 77, so every old value
    // can be traced to one swap.
    AstOperation* swap =
        StorageAtomic(b, Instruction::AtomicSwap, 1, swapWord, {b.Op(Instruction::Add, {g, b.Const(100)})});
    b.Add(m, b.Mem(Instruction::Store, StorageKind::StorageBuffer, {b.Const(3), b.Const(0), g, swap}));
    // The float view aliases the word array: 64 adds of 0.5 to word 12 give 32.0.
    const int floatWord = 12;
    b.Add(m, StorageAtomic(b, Instruction::AtomicAdd | Instruction::FP32, 1, floatWord, {b.ConstF(0.5f)}));
    // Shared memory: every invocation counts into word 2, then invocation 0 publishes it.
    b.Add(m, b.Mem(Instruction::Store, StorageKind::SharedMemory, {b.Const(sharedId), b.Const(2), b.Const(0)}));
    // Without this barrier a late reset to 0 could wipe out adds already made. The second barrier
    // makes all the adds finish before the total is read.
    b.Add(m, b.Op(Instruction::Barrier, {}));
    b.Add(m, b.Mem(Instruction::AtomicAdd, StorageKind::SharedMemory, {b.Const(sharedId), b.Const(2), b.Const(3)}));
    b.Add(m, b.Op(Instruction::Barrier, {}));
    b.Add(m, b.Mem(Instruction::Store, StorageKind::StorageBuffer,
                   {b.Const(4), b.Const(0), g,
                    b.Mem(Instruction::Load, StorageKind::SharedMemory, {b.Const(sharedId), b.Const(2)})}));

    std::vector<uint8_t> module;
    const std::string dis = ValidDisassembly(b, &module);
    // Device scope and no semantics, also on shared memory.
    EXPECT_EQ(Count(dis, "OpAtomic"), static_cast<int>(std::size(WordCases)) + 4);
    // Both filters return text of the same length only if no atomic line lacks the scope and
    // semantics pair.
    EXPECT_EQ(LinesWith(dis, {"OpAtomic", "%uint_1 %uint_0"}).size(), LinesWith(dis, {"OpAtomic"}).size()) << dis;

    std::vector<BufferBinding> buffers;
    // Words without an explicit start stay 0, which the compare-and-swap word depends on.
    std::vector<uint32_t> words(16, 0);
    for (size_t i = 0; i < std::size(WordCases); i++) {
        words[i] = WordCases[i].initial;
    }
    words[static_cast<size_t>(swapWord)] = 77;
    // A start other than zero shows that the add uses the existing bits as a float. The total 0.25
    // + 64 * 0.5 = 32.25 is exact in binary, so it can be compared for equality.
    const float quarter = 0.25f;
    __builtin_memcpy(&words[floatWord], &quarter, 4);
    buffers.push_back({0, 1, BufferKind::Storage, words});
    for (uint32_t binding = 2; binding <= 4; binding++) {
        // The filler exposes words the shader did not write. Zero would not do, because a 0 in
        // buffer 2 marks the winner of the compare-and-swap.
        buffers.push_back({0, binding, BufferKind::Storage, std::vector<uint32_t>(Invocations, 0xDEADBEEFu)});
    }
    // The checks below read the results from these same buffers, so a failed run has to stop the
    // test here.
    ASSERT_EQ(runner.Run(SpirvTest::Words(module), buffers, 1), "") << runner.DeviceName();

    for (size_t i = 0; i < std::size(WordCases); i++) {
        uint32_t expected = WordCases[i].initial;
        for (uint32_t k = 0; k < Invocations; k++) {
            expected = WordCases[i].combine(expected, WordCases[i].operand(k));
        }
        EXPECT_EQ(buffers[0].Data[i], expected) << Sh::EnumToString(WordCases[i].inst);
    }
    float sum;
    __builtin_memcpy(&sum, &buffers[0].Data[floatWord], 4);
    EXPECT_EQ(sum, 32.25f);
    // Exactly one CAS wins and writes its g + 1; every other sees that value.
    const std::vector<uint32_t>& casOld = buffers[1].Data;
    const auto winner = std::find(casOld.begin(), casOld.end(), 0u);
    ASSERT_NE(winner, casOld.end());
    // The position is the winner's g: a 0 at index 5 means the word now holds 6 and the other 63
    // invocations saw 6.
    const uint32_t winnerValue = static_cast<uint32_t>(winner - casOld.begin()) + 1;
    EXPECT_EQ(buffers[0].Data[static_cast<size_t>(casWord)], winnerValue);
    EXPECT_EQ(std::count(casOld.begin(), casOld.end(), winnerValue), Invocations - 1);
    // The swaps form one chain: the old values and the final word are the initial and all new values.
    std::vector<uint32_t> seen = buffers[2].Data;
    seen.push_back(buffers[0].Data[static_cast<size_t>(swapWord)]);
    std::sort(seen.begin(), seen.end());
    // Already in ascending order, 77 and then 100 to 163, so it compares directly with the sorted
    // 65 values.
    std::vector<uint32_t> all = {77};
    for (uint32_t k = 0; k < Invocations; k++) {
        all.push_back(k + 100);
    }
    EXPECT_EQ(seen, all);
    for (uint32_t value : buffers[3].Data) {
        // Each invocation stored the total in its own word, so all 64 words must hold 192.
        EXPECT_EQ(value, 3u * Invocations);
    }
}

}  // namespace
}  // namespace CodeGenTest
