// The tensor multiply-add helper run by a whole warp in lockstep, against a plain matrix product.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shader/translator/Translation/HelperFunctionManager.h"
#include "support/WarpEvaluator.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::Translation;
namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;
using TestSupport::FloatToHalf;
using TestSupport::HalfToFloat;
using TestSupport::Lane;
using TestSupport::WarpEvaluator;
using u32 = std::uint32_t;
using I = IR::Instruction;

constexpr int kScratch = 6;

u32 Pack(float low, float high) {
    return static_cast<u32>(FloatToHalf(low)) | static_cast<u32>(FloatToHalf(high)) << 16;
}
float Low(u32 word) { return HalfToFloat(static_cast<std::uint16_t>(word & 0xFFFF)); }
float High(u32 word) { return HalfToFloat(static_cast<std::uint16_t>(word >> 16)); }

struct Matrices {
    float A[16][16];  // M x K
    float B[16][8];   // K x N
    float C[16][8];
    float D[16][8];
};

// Small integers: every product and sum is exact in half and float, so the order of the
// additions cannot change the result.
Matrices MakeMatrices(std::uint32_t seed) {
    Matrices m{};
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 16) % 7) - 3;
    };
    for (auto& row : m.A) {
        for (float& v : row) {
            v = static_cast<float>(next());
        }
    }
    for (auto& row : m.B) {
        for (float& v : row) {
            v = static_cast<float>(next());
        }
    }
    for (auto& row : m.C) {
        for (float& v : row) {
            v = static_cast<float>(next() * 3);
        }
    }
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 8; ++c) {
            float sum = m.C[r][c];
            for (int k = 0; k < 16; ++k) {
                sum += m.A[r][k] * m.B[k][c];
            }
            m.D[r][c] = sum;
        }
    }
    return m;
}

// The host operation's contract: A row-major (stride 8 words) at the base, B column-major
// (stride 8) at base + 0x80, C row-major at base + 0xC0 (stride 4, NV) or base + 0x100
// (stride 8, KHR); the product plus C is stored over C.
void MultiplyInScratch(std::vector<u32>& memory, bool khr, u32 base) {
    const u32 cBase = base + (khr ? 0x100 : 0xC0);
    const u32 cStride = khr ? 8 : 4;
    auto half = [&](u32 word, int which) { return which == 0 ? Low(memory.at(word)) : High(memory.at(word)); };
    float d[16][8];
    for (u32 r = 0; r < 16; ++r) {
        for (u32 c = 0; c < 8; ++c) {
            float sum = half(cBase + r * cStride + c / 2, static_cast<int>(c % 2));
            for (u32 k = 0; k < 16; ++k) {
                sum += half(base + r * 8 + k / 2, static_cast<int>(k % 2)) *
                       half(base + 0x80 + c * 8 + k / 2, static_cast<int>(k % 2));
            }
            d[r][c] = sum;
        }
    }
    for (u32 r = 0; r < 16; ++r) {
        for (u32 c = 0; c < 8; c += 2) {
            memory.at(cBase + r * cStride + c / 2) = Pack(d[r][c], d[r][c + 1]);
        }
    }
}

class HmmaHelper : public ::testing::TestWithParam<int> {};

TEST_P(HmmaHelper, EveryLaneGetsItsPartOfTheProduct) {
    const int mode = GetParam();
    const u32 wordsPerWarp = mode == 2 ? 384 : 256;
    const u32 base = wordsPerWarp;  // the second warp's area
    IR::IrArena arena;
    std::vector<IR::Function*> functions;
    HelperFunctionManager helpers(arena, functions, mode, ShaderStage::Compute);
    const IR::Function& f = *functions.at(
        static_cast<std::size_t>(helpers.GetOrCreateFunctionId(HelperFunctionName::Hmma16816F16, kScratch)));

    const Matrices m = MakeMatrices(static_cast<u32>(17 + mode));
    std::vector<Lane> warp;
    for (u32 lane = 0; lane < 32; ++lane) {
        const u32 g = lane >> 2;
        const u32 q = lane & 3;
        const u32 k = 2 * q;
        warp.push_back(Lane{{lane, base, Pack(m.A[g][k], m.A[g][k + 1]), Pack(m.A[g + 8][k], m.A[g + 8][k + 1]),
                             Pack(m.A[g][k + 8], m.A[g][k + 9]), Pack(m.A[g + 8][k + 8], m.A[g + 8][k + 9]),
                             Pack(m.B[k][g], m.B[k + 1][g]), Pack(m.B[k + 8][g], m.B[k + 9][g]),
                             Pack(m.C[g][k], m.C[g][k + 1]), Pack(m.C[g + 8][k], m.C[g + 8][k + 1])},
                            {}});
    }

    WarpEvaluator run;
    // Both warps' areas start with a pattern (halves 1.0) that must not leak into the result.
    const std::vector<u32> initial(2 * wordsPerWarp, 0x3C003C00u);
    run.Shared[kScratch] = initial;
    int hostCalls = 0;
    run.SharedMatrixMultiply = [&](I inst, int memoryId, u32 atBase) {
        ++hostCalls;
        EXPECT_EQ(inst, mode == 1 ? I::MatrixMultiplyAddShared : I::MatrixMultiplyAddSharedKhr);
        EXPECT_EQ(memoryId, kScratch);
        EXPECT_EQ(atBase, base);
        MultiplyInScratch(run.Shared[kScratch], mode == 2, atBase);
    };
    const auto results = run.Run(f, warp);
    EXPECT_EQ(hostCalls, mode == 0 ? 0 : 1);

    for (u32 lane = 0; lane < 32; ++lane) {
        const u32 g = lane >> 2;
        const u32 c = 2 * (lane & 3);
        const auto& r = results[lane];
        ASSERT_TRUE(r.ReturnValue.has_value());
        EXPECT_EQ(Low(*r.ReturnValue), m.D[g][c]) << "lane " << lane;
        EXPECT_EQ(High(*r.ReturnValue), m.D[g][c + 1]) << "lane " << lane;
        ASSERT_EQ(r.Outputs.size(), 1u);
        EXPECT_EQ(Low(r.Outputs[0]), m.D[g + 8][c]) << "lane " << lane;
        EXPECT_EQ(High(r.Outputs[0]), m.D[g + 8][c + 1]) << "lane " << lane;
    }
    // The first warp's area is untouched, and so is the unused tail of each KHR C row.
    for (u32 word = 0; word < wordsPerWarp; ++word) {
        ASSERT_EQ(run.Shared[kScratch][word], initial[word]) << word;
    }
    if (mode == 2) {
        for (u32 row = 0; row < 16; ++row) {
            for (u32 word = 4; word < 8; ++word) {
                EXPECT_EQ(run.Shared[kScratch][base + 0x100 + row * 8 + word], 0x3C003C00u);
            }
        }
    }
}

// Mode 0 emulates the product inline; 1 and 2 hand it to the host's cooperative matrices (NV, KHR).
std::string ModeName(const ::testing::TestParamInfo<int>& info) {
    static const char* const names[] = {"Inline", "HostNv", "HostKhr"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Modes, HmmaHelper, ::testing::Values(0, 1, 2), ModeName);

TEST(HmmaHelperLayout, CornerLanesWriteTheirWords) {
    struct Case {
        int Mode;
        u32 Lane;
        std::vector<u32> Words;  // A0..A3, B0, B1, C0, C1
    };
    const Case cases[] = {
        {0, 0, {0, 64, 4, 68, 0x80, 0x84, 0xC0, 0xE0}},
        {1, 31, {59, 123, 63, 127, 0xBB, 0xBF, 0xDF, 0xFF}},
        {2, 0, {0, 64, 4, 68, 0x80, 0x84, 0x100, 0x140}},
        {2, 31, {59, 123, 63, 127, 0xBB, 0xBF, 0x13B, 0x17B}},
    };
    for (const Case& c : cases) {
        IR::IrArena arena;
        std::vector<IR::Function*> functions;
        HelperFunctionManager helpers(arena, functions, c.Mode, ShaderStage::Compute);
        const IR::Function& f = *functions.at(
            static_cast<std::size_t>(helpers.GetOrCreateFunctionId(HelperFunctionName::Hmma16816F16, kScratch)));
        WarpEvaluator run;
        run.Shared[kScratch] = std::vector<u32>(384, 0);
        run.SharedMatrixMultiply = [](I, int, u32) {};
        // One lane alone: its stores carry the argument number in the top byte.
        std::vector<u32> args{c.Lane, 0};
        for (u32 i = 2; i < 10; ++i) {
            args.push_back(i << 24);
        }
        run.Run(f, {Lane{args, {}}});
        for (u32 i = 0; i < 8; ++i) {
            EXPECT_EQ(run.Shared[kScratch].at(c.Words[i]), (i + 2) << 24)
                << "mode " << c.Mode << " lane " << c.Lane << " argument " << i + 2;
        }
    }
}

}  // namespace
