// The generated storage helpers go through structuring like every other function: each rewritten
// shader computes the same on the structured program as on its IR.
#include "GtsFixture.h"
#include "shader/structured_ir/StructuredProgram.h"
#include "tests/support/AstInterpreter.h"
#include "tests/support/TestStructuringServices.h"

namespace PassesGlobalTests {
namespace {

using u32 = std::uint32_t;

// Runs a rewritten shader twice, as IR on the evaluator and as a structured program on the AST
// interpreter, and expects the same result for every argument set. Both tests build a function
// block by block, let RunGts replace its global accesses with helper calls, check that the
// expected helpers exist, and then hand a fake memory to this comparison. The IR runs come first,
// so the expected values are taken from the functions before they are given to the structuring
// code.
void ExpectSameAfterStructuring(Shader& shader, Build& b, const std::vector<std::vector<u32>>& argSets,
                                const TestSupport::ShaderMemory& memory) {
    shader.Functions[0] = b.Function(4, 0);
    std::vector<TestSupport::EvalResult> expected;
    {
        TestSupport::IrEvaluator ir(shader.Functions);
        for (const std::vector<u32>& args : argSets) {
            expected.push_back(ir.Run(0, args, memory));
        }
    }
    TestSupport::TestStructuringServices services;
    auto program = Vesmorn::Graphics::Shader::StructuredIr::StructuredProgram::MakeStructuredProgram(
        shader.Arena, shader.Functions, services, Vesmorn::Graphics::Shader::StructuredIr::TargetLanguage::Spirv, false,
        false);
    TestSupport::AstInterpreter ast(*program);
    for (std::size_t i = 0; i < argSets.size(); ++i) {
        SCOPED_TRACE(i);
        const TestSupport::EvalResult actual = ast.Run(0, argSets[i], memory);
        EXPECT_TRUE(actual == expected[i]);
        // The check above only reports that something differs; comparing the outputs on their own
        // puts their values into the failure message.
        EXPECT_EQ(actual.Memory.Outputs, expected[i].Memory.Outputs);
    }
}

TEST(GeneratedHelpers, SingleAndMultiTargetHelpersStructure) {
    Shader shader;
    Build b(shader.Arena, 4);
    IR::Operand* a = b.Op(0, I::Add, {b.Cb(3, 8), b.Arg(0)});
    b.Store(0, SK::GlobalMemoryU16, {a, b.Cb(3, 9), b.Arg(1)});
    // A nonzero arg2 goes to block 2 and zero to block 1, so the load in block 3 has two possible
    // bases and needs the multi-target helper.
    b.BranchIf(0, b.Arg(2), 2, 1);
    IR::Operand* a1 = b.Op(1, I::Add, {b.Cb(1, 8), b.Arg(0)});
    b.Jump(1, 3);
    IR::Operand* a2 = b.Op(2, I::Add, {b.Cb(2, 4), b.Arg(0)});
    b.Fall(2, 3);
    IR::Operand* low = b.Local();
    IR::Operand* high = b.Local();
    // Phi inserts at the front of the block, so low, added second, ends up ahead of high.
    b.Phi(3, high, {{1, b.Cb(1, 9)}, {2, b.Cb(2, 5)}});
    b.Phi(3, low, {{1, a1}, {2, a2}});
    IR::Operand* value = b.Load(3, SK::GlobalMemory, {low, high});
    b.Store(3, SK::Output, {b.C(0), value});
    b.Return(3);
    RunGts(shader, b);
    ASSERT_NE(shader.FunctionIndex("StoreU16_c3o8"), -1) << b.Dump();
    ASSERT_NE(shader.FunctionIndex("LoadMulti_c2o4_c1o8"), -1) << b.Dump();

    TestSupport::ShaderMemory memory;
    memory.ConstantBuffers[1] = std::vector<u32>(11, 0);
    memory.ConstantBuffers[1][8] = 0x2000;
    memory.ConstantBuffers[1][10] = 0x40;
    memory.ConstantBuffers[2] = {0, 0, 0, 0, 0x3000, 0, 0x10};
    memory.ConstantBuffers[3] = std::vector<u32>(11, 0);
    memory.ConstantBuffers[3][8] = 0x1000;
    memory.ConstantBuffers[3][10] = 0x40;
    memory.Storage[shader.StorageBinding(3, 8)] = {1, 2, 3, 4};
    memory.Storage[shader.StorageBinding(1, 8)] = {10, 11, 12, 13};
    memory.Storage[shader.StorageBinding(2, 4)] = {20, 21, 22, 23};
    // The first set stores 0xBEEF in the low half of word 1 and loads address 0x2004, word 1 of
    // buffer (1, 8), which is 11. The sets with arg2 = 1 load from base 0x3000 instead: offset 8
    // reaches word 2, which is 22.
    ExpectSameAfterStructuring(shader, b, {{4, 0xBEEF, 0, 0}, {10, 0x1234, 1, 0}, {0x8, 7, 1, 0}}, memory);
}

TEST(GeneratedHelpers, MemoryPoolTableHelpersStructure) {
    Shader shader;
    shader.Accessor.GlobalMemoryMap = true;
    Build b(shader.Arena, 1);
    IR::Operand* value = b.Load(0, SK::GlobalMemory, {b.Arg(0), b.Arg(1)});
    b.Store(0, SK::Output, {b.C(0), value});
    b.Store(0, SK::GlobalMemoryU8, {b.Arg(0), b.Arg(1), b.Arg(2)});
    for (int k = 0; k < 4; ++k) {
        IR::Operand* lowK = k == 0 ? b.Arg(3) : b.Op(0, I::Add, {b.Arg(3), b.C(4 * k)});
        IR::Operand* element = b.Load(0, SK::GlobalMemory, {lowK, b.Arg(1)});
        IR::Operation* load = IR::As<IR::Operation>(element->Assigner);
        // The shared group number, the element index and the count mark the four loads as one
        // vector, which is what yields the LoadGlobalRawX4 helper.
        load->VectorGroup = 3;
        load->VectorElement = k;
        load->VectorCount = 4;
        b.Store(0, SK::Output, {b.C(1 + k), element});
    }
    b.Return(0);
    RunGts(shader, b);
    ASSERT_NE(shader.FunctionIndex("LoadMultiRaw"), -1) << b.Dump();
    ASSERT_NE(shader.FunctionIndex("StoreU8MultiRaw"), -1) << b.Dump();
    ASSERT_NE(shader.FunctionIndex("LoadGlobalRawX4"), -1) << b.Dump();

    // Record 1 maps granule 1 (0x20_0000 .. 0x2F_FFFF) to 4 GiB higher.
    TestSupport::ShaderMemory memory;
    std::vector<u32> table(0x90000, 0);
    // Level-1 entries start at word 0x10000, one per 2 MiB: 0x200004 >> 21 = 1.
    table[0x10001] = 1;
    table[8 + 2] = 0x300000;
    table[8 + 5] = 1;
    memory.Storage[shader.StorageBinding(255, 0)] = table;
    // One word of dirty bits is enough here, as the store goes through record 1.
    memory.Storage[shader.StorageBinding(255, 1)] = {0};
    for (u32 k = 0; k < 8; ++k) {
        memory.Global[0x1'0020'0000ull + 4 * k] = 0x70 + k;
    }
    // First set: 0x200004 becomes 0x1'0020'0004, which holds 0x71, and the vector from 0x200010
    // reads 0x74 to 0x77. Second set: 0x300000 is still in granule 1 but equals the record's end,
    // so it lies outside the record.
    ExpectSameAfterStructuring(shader, b, {{0x200004, 0, 0xAB, 0x200010}, {0x300000, 0, 1, 0x300000}}, memory);
}

}  // namespace
}  // namespace PassesGlobalTests
