// What the generated helpers compute, run lane by lane (and warp-wide) on the warp evaluator.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "shader/translator/IntermediateRepresentation/IoVariable.h"
#include "shader/translator/Translation/HelperFunctionManager.h"
#include "support/WarpEvaluator.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::Translation;
namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;
using TestSupport::Key;
using TestSupport::Lane;
using TestSupport::WarpEvaluator;
using H = HelperFunctionName;
using u32 = std::uint32_t;

// The manager appends what it generates to functions, and the ids it returns are indices into that
// vector. The manager is built from arena and functions, and members are initialised in
// declaration order, so it must stay declared after both.
struct Helpers {
    explicit Helpers(ShaderStage stage = ShaderStage::Compute) : manager(arena, functions, 0, stage) {}
    // The reference is to the function object and not to its slot in the vector, so later requests
    // that grow the vector leave it valid. It must not outlive this Helpers.
    const IR::Function& Get(H name, int id) {
        return *functions.at(static_cast<std::size_t>(manager.GetOrCreateFunctionId(name, id)));
    }
    const IR::Function& Get(H name) {
        return *functions.at(static_cast<std::size_t>(manager.GetOrCreateFunctionId(name)));
    }
    const IR::Function& Shuffle(H name, int size) {
        return *functions.at(static_cast<std::size_t>(manager.GetOrCreateShuffleFunctionId(name, size)));
    }
    IR::IrArena arena;
    std::vector<IR::Function*> functions;
    HelperFunctionManager manager;
};

// The same number asks for the helper and selects the evaluator memory that the test fills and
// reads back, so the two uses have to agree.
constexpr int kShared = 4;

// ---- Shared-memory compare-and-swap loops ------------------------------------------------

TEST(SharedAtomicHelpers, SignedMaxAndMinReturnTheOldValue) {
    struct Case {
        u32 Old, Value, Max, Min;
    };
    // The second and third rows tell signed from unsigned comparison. 0xFFFFFFFB is -5, so its
    // maximum with 3 is 3, while an unsigned comparison would pick 0xFFFFFFFB. The last row has
    // equal operands, where the word has to stay 7 for both operations.
    const Case cases[] = {
        {5, 3, 5, 3},
        {0xFFFFFFFBu, 3, 3, 0xFFFFFFFBu},  // -5 vs 3: signed
        {0x7FFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x80000000u},
        {7, 7, 7, 7},
    };
    for (const Case& c : cases) {
        for (bool isMax : {true, false}) {
            Helpers h;
            const IR::Function& f = h.Get(isMax ? H::SharedAtomicMaxS32 : H::SharedAtomicMinS32, kShared);
            WarpEvaluator run;
            run.Shared[kShared] = {0, 0, c.Old, 0};
            // The first argument counts words here, not bytes as in the narrow stores further
            // down: 2 selects the third word. The zeros around it would show a write to the wrong
            // place.
            const auto result = run.RunOne(f, {2, c.Value});
            EXPECT_EQ(result.ReturnValue, c.Old);
            EXPECT_EQ(run.Shared[kShared], (std::vector<u32>{0, 0, isMax ? c.Max : c.Min, 0}))
                << (isMax ? "max " : "min ") << c.Old << ", " << c.Value;
        }
    }
}

// Trace: the helper loads 10 and computes max(10, 20) = 20, but the hook turns the word into 40,
// so the exchange that expects 10 fails. The second round starts from 40, computes max(40, 20) =
// 40 and succeeds. Without the retry the result would come from the stale 10.
TEST(SharedAtomicHelpers, RetryWhenAnotherWriterGetsInBetween) {
    Helpers h;
    const IR::Function& f = h.Get(H::SharedAtomicMaxS32, kShared);
    WarpEvaluator run;
    run.Shared[kShared] = {10};
    int exchanges = 0;
    // The hook runs ahead of each exchange, so its counter is also the number of attempts. The
    // post-increment limits the interfering write to the first one.
    run.BeforeCompareAndSwap = [&](int) {
        if (exchanges++ == 0) {
            run.Shared[kShared][0] = 40;  // written after the helper's load
        }
    };
    const auto result = run.RunOne(f, {0, 20});
    EXPECT_EQ(exchanges, 2);
    EXPECT_EQ(result.ReturnValue, 40u);  // the value the successful exchange replaced
    EXPECT_EQ(run.Shared[kShared][0], 40u);
}

TEST(SharedStoreHelpers, StoreOnlyTheirBytes) {
    struct Case {
        int Bits;
        u32 Offset, Value, Word1;
    };
    // Offsets count bytes, so 4 to 7 all fall in word 1, lowest byte first. Storing 0xFF at 5
    // replaces bits 8 to 15 and turns 0x11223344 into 0x1122FF44. Values wider than the store are
    // cut to their low bits: 0x100 at 6 writes a zero byte, and 0x12345678 at 6 writes 0x5678 into
    // the upper half.
    const Case cases[] = {
        {8, 4, 0xABCD12, 0x11223312u}, {8, 5, 0xFF, 0x1122FF44u},    {8, 6, 0x100, 0x11003344u},
        {8, 7, 0x9A, 0x9A223344u},     {16, 4, 0xBEEF, 0x1122BEEFu}, {16, 6, 0x12345678u, 0x56783344u},
    };
    for (const Case& c : cases) {
        Helpers h;
        const IR::Function& f = h.Get(c.Bits == 8 ? H::SharedStore8 : H::SharedStore16, kShared);
        WarpEvaluator run;
        run.Shared[kShared] = {0xAAAAAAAAu, 0x11223344u, 0xBBBBBBBBu};
        const auto result = run.RunOne(f, {c.Offset, c.Value});
        EXPECT_FALSE(result.ReturnValue.has_value());
        // The words on both sides are compared too, so a store that spills out of word 1 fails.
        EXPECT_EQ(run.Shared[kShared], (std::vector<u32>{0xAAAAAAAAu, c.Word1, 0xBBBBBBBBu}))
            << c.Bits << " bits at " << c.Offset;
    }
}

// The first attempt loads 0 and prepares 0x00005500, but by then the hook has set the top byte,
// and the exchange fails. The second attempt must insert 0x55 into the freshly read 0x77000000.
// Reusing the first merged word would lose the other writer's byte.
TEST(SharedStoreHelpers, KeepABytePutThereByAnotherWriter) {
    Helpers h;
    const IR::Function& f = h.Get(H::SharedStore8, kShared);
    WarpEvaluator run;
    run.Shared[kShared] = {0};
    int exchanges = 0;
    run.BeforeCompareAndSwap = [&](int) {
        if (exchanges++ == 0) {
            run.Shared[kShared][0] |= 0x77000000u;
        }
    };
    run.RunOne(f, {1, 0x55});
    EXPECT_EQ(exchanges, 2);
    EXPECT_EQ(run.Shared[kShared][0], 0x77005500u);
}

// ---- Shuffles ------------------------------------------------------------------------------

// Lane i of a 32-lane warp holds 1000 + i; every lane passes the same operand and mask.
std::vector<TestSupport::LaneResult> RunShuffle(const IR::Function& f, u32 operand, u32 mask, int lanes = 32,
                                                int subgroupSize = 32) {
    std::vector<Lane> warp;
    for (int i = 0; i < lanes; ++i) {
        Lane lane;
        // The order is the value to share, the lane operand and the mask. Values start at 1000 so
        // that a result cannot be mistaken for a lane number.
        lane.Args = {1000u + static_cast<u32>(i), operand, mask};
        lane.Inputs[Key{static_cast<int>(IR::IoVariable::SubgroupLaneId)}] = static_cast<u32>(i);
        warp.push_back(lane);
    }
    (void)subgroupSize;
    // The lanes go through a single Run call because a shuffle reads values held by other lanes,
    // which separate runs could not supply.
    WarpEvaluator run;
    return run.Run(f, warp);
}

// Source is a plain function pointer, so the lambdas in the table must not capture. It states the
// expected lane independently of the helper's own arithmetic.
struct ShuffleCase {
    H Name;
    u32 Operand;
    // The low bits hold the clamp and the bits from 8 upwards the segment mask: 0x1807 is 0x18 <<
    // 8 | 7.
    u32 Mask;
    // Source lane of lane i, or -1 when out of range.
    int (*Source)(int lane);
};

TEST(ShuffleHelpers, SourceLanesAndRangeFlags) {
    // With mask 0x1807 and operand 2, lane 12 lies in the segment starting at 12 & 0x18 = 8, so
    // Shuffle reads lane 10. With 0x1803 the last reachable lane of a segment is its fourth:
    // ShuffleDown by 1 works from lane 2 to 3, but lane 3 would need 4 and is out of range.
    // Shuffle to 5 is out of range for every lane there.
    const ShuffleCase cases[] = {
        // Whole warp: clamp 31, no segment.
        {H::Shuffle, 5, 0x1F, [](int) { return 5; }},
        {H::Shuffle, 31, 0x1F, [](int) { return 31; }},
        {H::ShuffleDown, 1, 0x1F, [](int l) { return l == 31 ? -1 : l + 1; }},
        {H::ShuffleUp, 1, 0, [](int l) { return l == 0 ? -1 : l - 1; }},  // lane 0: source -1, signed
        {H::ShuffleXor, 1, 0x1F, [](int l) { return l ^ 1; }},
        {H::ShuffleXor, 16, 0x1F, [](int l) { return l ^ 16; }},
        // Segments of 8 lanes (segment mask 0x18, clamp 7).
        {H::Shuffle, 2, 0x1807, [](int l) { return (l & 0x18) | 2; }},
        {H::ShuffleDown, 2, 0x1807, [](int l) { return (l & 7) >= 6 ? -1 : l + 2; }},
        {H::ShuffleUp, 3, 0x1800, [](int l) { return (l & 7) < 3 ? -1 : l - 3; }},
        {H::ShuffleXor, 4, 0x1807, [](int l) { return l ^ 4; }},
        // A clamp below the segment end cuts the segment short.
        {H::ShuffleDown, 1, 0x1803, [](int l) { return (l & 7) >= 3 ? -1 : l + 1; }},
        {H::Shuffle, 5, 0x1803, [](int) { return -1; }},
    };
    for (const ShuffleCase& c : cases) {
        Helpers h;
        const auto results = RunShuffle(h.Shuffle(c.Name, 32), c.Operand, c.Mask);
        for (int lane = 0; lane < 32; ++lane) {
            const int source = c.Source(lane);
            // An out-of-range lane gets its own value back, so the return value alone cannot tell
            // it from a lane that read itself. The output word settles that, with all bits set for
            // a valid source and 0 otherwise.
            const u32 expected = 1000u + static_cast<u32>(source < 0 ? lane : source);
            SCOPED_TRACE(testing::Message() << EnumToString(c.Name) << " " << c.Operand << " mask 0x" << std::hex
                                            << c.Mask << std::dec << " lane " << lane);
            EXPECT_EQ(results[static_cast<std::size_t>(lane)].ReturnValue, expected);
            EXPECT_EQ(results[static_cast<std::size_t>(lane)].Outputs, std::vector<u32>{source < 0 ? 0u : ~0u});
        }
    }
}

// Lane ids run to 63 while the mask still describes 32 lanes, so the helper has to add the warp's
// base back. Lane 40 must read lane 41 and return 1041; a source cut to five bits would give lane
// 9 and 1009.
TEST(ShuffleHelpers, WideSubgroupsStayInTheLanesOwnWarp) {
    Helpers h;
    const IR::Function& f = h.Shuffle(H::ShuffleXor, 64);
    std::vector<Lane> warp;
    for (int i = 0; i < 64; ++i) {
        Lane lane;
        lane.Args = {1000u + static_cast<u32>(i), 1, 0x1F};
        lane.Inputs[Key{static_cast<int>(IR::IoVariable::SubgroupLaneId)}] = static_cast<u32>(i);
        warp.push_back(lane);
    }
    WarpEvaluator run;
    const auto results = run.Run(f, warp);
    for (int lane = 0; lane < 64; ++lane) {
        EXPECT_EQ(results[static_cast<std::size_t>(lane)].ReturnValue, 1000u + static_cast<u32>(lane ^ 1)) << lane;
        EXPECT_EQ(results[static_cast<std::size_t>(lane)].Outputs, std::vector<u32>{~0u}) << lane;
    }

    // ShuffleDown past the end of the upper warp keeps the lane's value, not the next warp's.
    Helpers down;
    for (Lane& lane : warp) {
        lane.Args[1] = 1;
    }
    const auto shifted = run.Run(down.Shuffle(H::ShuffleDown, 64), warp);
    // Lane 31 has lane 32 as a live neighbour, yet must keep 1031 with a cleared flag. Lane 32
    // still reads 33, so the upper warp is shifted as well and does not merely keep its values.
    EXPECT_EQ(shifted[31].ReturnValue, 1031u);
    EXPECT_EQ(shifted[31].Outputs, std::vector<u32>{0u});
    EXPECT_EQ(shifted[32].ReturnValue, 1033u);
    EXPECT_EQ(shifted[63].ReturnValue, 1063u);
}

// ---- Texture scaling -----------------------------------------------------------------------

u32 F(float f) { return std::bit_cast<u32>(f); }

// Support-buffer words: render scale i at (0, 5, 1 + i), fragment scale count at (0, 4).
std::map<Key, u32> ScaleBuffer(std::vector<float> scales, int fragmentCount = 0) {
    std::map<Key, u32> words;
    // The count is stored as an integer, while the scales below are stored as float bit patterns.
    words[Key{0, 4}] = static_cast<u32>(fragmentCount);
    for (std::size_t i = 0; i < scales.size(); ++i) {
        // Element 0 of scales lands in the slot before render scale 0. The tests fill it with 9.0,
        // so a helper that forgets the offset of one gives a visibly wrong result.
        words[Key{0, 5, static_cast<int>(i)}] = F(scales[i]);
    }
    return words;
}

TEST(TextureScaleHelpers, TexelFetchScaleInComputeAndVertexShaders) {
    struct Case {
        ShaderStage Stage;
        std::vector<float> Scales;
        int FragmentCount;
        u32 Coordinate, ScaleIndex, Expected;
    };
    // Scale index 1 reads the third element, so 7 becomes 7 * 2.0 = 14. The -3 row needs a signed
    // conversion, since -3 read as unsigned would be a huge float. In the first vertex row index 0
    // moves past two fragment scales to 3.0 and gives 15; without that shift it would read 1.0 and
    // return 5. The last row swaps those two scales to check the opposite case.
    const Case cases[] = {
        {ShaderStage::Compute, {9.0f, 1.0f, 2.0f}, 0, 7, 0, 7},  // exactly 1.0: unchanged
        {ShaderStage::Compute, {9.0f, 1.0f, 2.0f}, 0, 7, 1, 14},
        {ShaderStage::Compute, {9.0f, 1.0f, 1.5f}, 0, 7, 1, 10},  // 10.5 truncates
        {ShaderStage::Compute, {9.0f, 1.0f, 2.0f}, 0, static_cast<u32>(-3), 1, static_cast<u32>(-6)},
        // A vertex shader's scale index starts after the fragment scales.
        {ShaderStage::Vertex, {9.0f, 1.0f, 2.0f, 3.0f}, 2, 5, 0, 15},
        {ShaderStage::Vertex, {9.0f, 3.0f, 2.0f, 1.0f}, 2, 5, 0, 5},
    };
    for (const Case& c : cases) {
        // The stage is fixed when the manager is built, because it decides which body is
        // generated.
        Helpers h(c.Stage);
        WarpEvaluator run;
        run.ConstantBuffer = ScaleBuffer(c.Scales, c.FragmentCount);
        EXPECT_EQ(run.RunOne(h.Get(H::TexelFetchScale), {c.Coordinate, c.ScaleIndex}).ReturnValue, c.Expected)
            << EnumToString(c.Stage) << " " << c.Coordinate;
    }
}

TEST(TextureScaleHelpers, TexelFetchScaleInFragmentShadersKeepsThePixelInsideANegativeScale) {
    struct Case {
        float Scale;
        u32 Coordinate, Axis;
        float FragX, FragY;
        u32 Expected;
    };
    // A positive scale ignores the fragment position: 9 * 2.0 is 18 whatever the pixel. Only a
    // negative one adds the position modulo the magnitude, and the sum is then truncated. The two
    // -2.0 rows use the same coordinate with different x and y remainders, so mixing up the axes
    // changes the result.
    const Case cases[] = {
        {1.0f, 9, 0, 0.5f, 0.5f, 9},   {2.0f, 9, 1, 0.5f, 0.5f, 18},
        {-2.0f, 9, 0, 5.5f, 0.5f, 19},  // 18 + mod(5.5, 2) = 19.5
        {-2.0f, 9, 1, 5.5f, 2.5f, 18},  // 18 + mod(2.5, 2) = 18.5
        {-3.0f, 4, 7, 0.5f, 7.5f, 13},  // any non-zero axis is y: 12 + mod(7.5, 3)
    };
    for (const Case& c : cases) {
        Helpers h(ShaderStage::Fragment);
        WarpEvaluator run;
        run.ConstantBuffer = ScaleBuffer({9.0f, c.Scale});
        std::map<Key, u32> inputs;
        inputs[Key{static_cast<int>(IR::IoVariable::FragmentCoord), 0}] = F(c.FragX);
        inputs[Key{static_cast<int>(IR::IoVariable::FragmentCoord), 1}] = F(c.FragY);
        // Only the fragment form takes the axis as a third argument.
        EXPECT_EQ(run.RunOne(h.Get(H::TexelFetchScale), {c.Coordinate, 0, c.Axis}, inputs).ReturnValue, c.Expected)
            << c.Scale << " axis " << c.Axis;
    }
}

TEST(TextureScaleHelpers, TextureSizeUnscaleDividesByTheMagnitude) {
    struct Case {
        ShaderStage Stage;
        float Scale;
        u32 Size, Expected;
    };
    // The sign is dropped before dividing, so -2.0 halves 640 just as 2.0 does, and -1.0 leaves
    // 641 alone. The quotient is truncated: 100 / 3.0 gives 33.
    const Case cases[] = {
        {ShaderStage::Fragment, 1.0f, 640, 640},  {ShaderStage::Fragment, 2.0f, 640, 320},
        {ShaderStage::Fragment, -2.0f, 640, 320}, {ShaderStage::Fragment, -1.0f, 641, 641},
        {ShaderStage::Compute, 3.0f, 100, 33},
    };
    for (const Case& c : cases) {
        Helpers h(c.Stage);
        WarpEvaluator run;
        run.ConstantBuffer = ScaleBuffer({9.0f, c.Scale});
        EXPECT_EQ(run.RunOne(h.Get(H::TextureSizeUnscale), {c.Size, 0}).ReturnValue, c.Expected) << c.Scale;
    }
    // In a vertex shader the index is offset by the fragment scale count.
    Helpers h(ShaderStage::Vertex);
    WarpEvaluator run;
    // With one fragment scale, index 0 selects 4.0 and 64 becomes 16. Reading 1.0 instead would
    // return 64 unchanged.
    run.ConstantBuffer = ScaleBuffer({9.0f, 1.0f, 4.0f}, 1);
    EXPECT_EQ(run.RunOne(h.Get(H::TextureSizeUnscale), {64, 0}).ReturnValue, 16u);
}

}  // namespace
