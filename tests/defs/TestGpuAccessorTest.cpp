/*
 * Pins down how the fake accessor used by other tests behaves at its edges: partial code words,
 * constant reads out of range, and answers nobody has set.
 */
#include <vector>

#include <gtest/gtest.h>

#include "shader/translator/TranslatorException.h"
#include "tests/support/TestGpuAccessor.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using Vesmorn::Graphics::Shader::Testing::TestGpuAccessor;

TEST(TestGpuAccessor, CodeWordsAtAnyOffset) {
    TestGpuAccessor accessor;
    accessor.SetCodeWords({0x0807060504030201ULL, 0x100F0E0D0C0B0A09ULL});
    const CodeWords all = accessor.GetCode(0, 8);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1], 0x100F0E0D0C0B0A09ULL);
    // From byte 3 only one whole word remains.
    const CodeWords shifted = accessor.GetCode(3, 8);
    // Bytes 3 to 15 are 13 bytes, so one word of 8 fits and the last 5 are dropped. It starts with
    // byte 04 as its lowest, because the words are little-endian.
    ASSERT_EQ(shifted.size(), 1u);
    EXPECT_EQ(shifted[0], 0x0B0A090807060504ULL);
    EXPECT_THROW(shifted[1], TranslatorException);
    EXPECT_TRUE(accessor.GetCode(16, 8).empty());
    EXPECT_TRUE(accessor.GetCode(1000, 8).empty());
}

TEST(TestGpuAccessor, ConstantBuffer1ReadsOutsideTheBufferGiveZero) {
    TestGpuAccessor accessor;
    accessor.ConstantBuffer1Words = {0x44332211, static_cast<int32_t>(0x88776655)};
    EXPECT_EQ(accessor.ConstantBuffer1Size(), 8);
    EXPECT_EQ(accessor.ConstantBuffer1Read(4), static_cast<int32_t>(0x88776655));
    // An unaligned read joins both words: bytes 33, 44, 55 and 66, lowest first.
    EXPECT_EQ(accessor.ConstantBuffer1Read(2), 0x66554433);
    // All four bytes must exist. Offset 5 would need byte 8, one past the end; at 0x7FFFFFFF,
    // adding 4 would overflow an int.
    EXPECT_EQ(accessor.ConstantBuffer1Read(5), 0);
    EXPECT_EQ(accessor.ConstantBuffer1Read(-1), 0);
    EXPECT_EQ(accessor.ConstantBuffer1Read(0x7FFFFFFF), 0);
}

TEST(TestGpuAccessor, AnswersAndRecords) {
    TestGpuAccessor accessor;
    accessor.SetSamplerType(0x10, SamplerType::TextureCube, 2);
    accessor.SetSamplerType(0x10, SamplerType::Texture3D);
    EXPECT_EQ(accessor.QuerySamplerType(0x10, 2), SamplerType::TextureCube);
    EXPECT_EQ(accessor.QuerySamplerType(0x10, -1), SamplerType::Texture3D);
    EXPECT_EQ(accessor.QuerySamplerType(0x11, -1), SamplerType::Texture2D);
    EXPECT_EQ(accessor.CreateBinding(1), 1);
    // The argument is a count: this call takes bindings 2 to 5, so the next one starts at 6.
    EXPECT_EQ(accessor.CreateBinding(4), 2);
    EXPECT_EQ(accessor.CreateBinding(1), 6);
    accessor.Log("x");
    EXPECT_EQ(accessor.LogLines, std::vector<std::string>{"x"});
    EXPECT_EQ(accessor.CallCount("CreateBinding"), 3);
    EXPECT_EQ(accessor.MeshStage(), nullptr);
    // The plan is an optional and must be created before its fields are set.
    accessor.Plan.emplace();
    accessor.Plan->StageMemory = 228;
    EXPECT_EQ(accessor.QueryComputeSharedMemorySize(), 228);
}

}  // namespace
