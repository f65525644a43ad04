// Kernels compiled by ptxas for sm_86 (tests/fixtures/sm86) decode into the control flow their
// PTX source has.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shader/decoders/Decoder.h"
#include "shader/translator/ShaderDefinitions.h"
#include "support/TestGpuAccessor.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::Decoders;
using Testing::TestGpuAccessor;
using Translation::FeatureFlags;
using Translation::ShaderDefinitions;

std::string FixturePath(const std::string& file) {
    const char* root = std::getenv("TEST_SRC_DIR");
    return std::string(root != nullptr ? root : ".") + "/tests/fixtures/sm86/" + file;
}

// Instruction words of "<kernel>.code": low, high per instruction.
std::vector<std::uint64_t> ReadCode(const std::string& kernel) {
    std::ifstream in(FixturePath(kernel + ".code"));
    EXPECT_TRUE(in.good()) << FixturePath(kernel + ".code");
    std::vector<std::uint64_t> words;
    std::string offset, high, low;
    while (in >> offset >> high >> low) {
        words.push_back(std::stoull(low, nullptr, 16));
        words.push_back(std::stoull(high, nullptr, 16));
    }
    return words;
}

std::vector<std::int32_t> ReadBank(const std::string& kernel) {
    std::ifstream in(FixturePath(kernel + ".cb2"));
    std::vector<std::int32_t> words;
    std::string word;
    while (in >> word) {
        words.push_back(static_cast<std::int32_t>(std::stoul(word, nullptr, 16)));
    }
    return words;
}

struct Decoded {
    TestGpuAccessor Accessor;
    ShaderDefinitions Definitions{ShaderStage::Compute, 32, 1, 1};
    DecodedProgram Program;
};

std::unique_ptr<Decoded> Decode(const std::vector<std::uint64_t>& words, std::vector<std::int32_t> cb1 = {}) {
    auto d = std::make_unique<Decoded>();
    d->Accessor.SetCodeWords(words);
    d->Accessor.ConstantBuffer1Words = std::move(cb1);
    d->Program = Decoder::DecodeAmpere(d->Definitions, d->Accessor, 0);
    return d;
}

// Every function as "address: start-end>successors ...", main first.
std::string Functions(const DecodedProgram& program) {
    std::string text;
    for (const DecodedFunction* function : program) {
        text += fmt::format("{}{:x}:", text.empty() ? "" : " | ", function->Address);
        for (const Block* block : function->Blocks()) {
            text += fmt::format(" {:x}-{:x}", block->Address, block->EndAddress);
            for (std::size_t i = 0; i < block->Successors.size(); i++) {
                text += fmt::format("{}{:x}", i == 0 ? ">" : ",", block->Successors[i]->Address);
            }
        }
    }
    return text;
}

TEST(PtxasKernels, StraightLineStore) {
    // MOVs, ULDC, STG, EXIT, then the BRA-to-self and NOP padding ptxas appends.
    auto d = Decode(ReadCode("store_const"));
    EXPECT_EQ(Functions(d->Program), "0: 0-70");
    EXPECT_EQ(d->Program.UsedFeatures(), FeatureFlags::Store);
}

TEST(PtxasKernels, ConditionalExitAndLoop) {
    // @P0 EXIT for the upper lanes at 0x80; a guarded BRA (0x110) skips the loop unrolled by
    // four, whose back edge (0x1b0) splits the block it jumps into; the remainder is predicated.
    auto d = Decode(ReadCode("branchy"));
    EXPECT_EQ(Functions(d->Program), "0: 0-90>90 90-120>120,1c0 120-150>150 150-1c0>1c0,150 1c0-270");
    EXPECT_EQ(d->Program.UsedFeatures(), FeatureFlags::Store);
}

TEST(PtxasKernels, SharedCompareAndSwapIsASharedAccess) {
    auto d = Decode(ReadCode("shared_cas"));
    EXPECT_EQ(Functions(d->Program), "0: 0-90");
    EXPECT_EQ(d->Program.UsedFeatures(), FeatureFlags::SharedMemory | FeatureFlags::Store);
}

TEST(PtxasKernels, CallsAFunctionThatNeverReturns) {
    // `twice` (0xf0) returns; `stop` (0xe0) only exits, so its call becomes a branch into it.
    auto d = Decode(ReadCode("caller"));
    EXPECT_EQ(Functions(d->Program), "0: 0-40>40 40-90>90,b0 90-b0>e0 b0-e0 e0-f0 | f0: f0-140");
}

TEST(PtxasKernels, SwitchThroughAJumpTable) {
    const std::vector<std::uint64_t> code = ReadCode("switcher");
    const std::vector<std::int32_t> table = ReadBank("switcher");
    ASSERT_EQ(table.size(), 4u);

    // ptxas reads the table (absolute case addresses, base 0) from bank 2: not provable here, so
    // the BRXU at 0x90 gets no targets.
    auto asCompiled = Decode(code, table);
    EXPECT_EQ(Functions(asCompiled->Program), "0: 0-a0");

    // With the ULDC at 0x70 reading bank 1, the four cases follow from the table.
    std::vector<std::uint64_t> bank1 = code;
    std::uint64_t& uldc = bank1[2 * (0x70 / 16)];
    ASSERT_EQ(uldc & 0xFFF, 0xABBu);
    uldc = (uldc & ~(std::uint64_t{31} << 54)) | (std::uint64_t{1} << 54);
    auto d = Decode(bank1, table);
    EXPECT_EQ(Functions(d->Program), "0: 0-a0>a0,d0,100,130 a0-d0 d0-100 100-130 130-160");
    EXPECT_EQ(d->Program.ConstantBuffer1BytesRead(), 16);
}

}  // namespace
