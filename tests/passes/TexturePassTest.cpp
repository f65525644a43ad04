/*
 * Tests how the transform pass rewrites texture and image operations: rescaling integer
 * coordinates and size results, biasing gathers and turning offsets into coordinate arithmetic. A
 * test builds a one-block program in an arena, gives its textures bindings through the resource
 * manager, then runs the pass through a shared helper that rewrites the block in place. The
 * outcome is judged from the textual dump or by walking the operations. Two offset tests also
 * evaluate the program before and after the pass against a fake texture, so they compare results
 * instead of exact instructions. Resources must be declared before the operation that uses them,
 * because the operation carries the binding number.
 */
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

#include <gtest/gtest.h>

#include "shader/translation/Optimizations/BindlessElimination.h"
#include "shader/translation/Transforms/TransformPasses.h"
#include "support/PassBuild.h"
#include "tests/support/IrEvaluator.h"

namespace PassBuild {
namespace {

namespace TransformPasses = Translation::Transforms::TransformPasses;
using Vesmorn::Graphics::Shader::SamplerType;
using Vesmorn::Graphics::Shader::TextureFormat;
using TF = IR::TextureFlags;

// Runs the pass on the builder's blocks, then checks that the operand use lists still agree with
// the operations, so each test covers that invariant as well as its own expectations. The stage
// must be the one the resources were built for, as callers here ensure by passing the same value
// twice.
void Transform(Build& b, Resources& r, ShaderStage stage) {
    Translation::TransformContext context = r.Context(b.Arena(), b.Blocks(), stage);
    TransformPasses::RunPass(context);
    ExpectConsistentUses(b.Blocks());
}

// Returns the binding number to pass on to the texture operation. Numbers follow declaration
// order: the expected dumps show 1 for the first texture and 2 for the second.
int DeclareTexture(Resources& r, int handle, SamplerType type = SamplerType::Texture2D) {
    return r.Manager.GetTextureOrImageBinding(I::TextureSample, type, TextureFormat::Unknown, TF::None, 2, handle)
        .Binding;
}

// The scale call takes the coordinate and the texture's index in declaration order. In the
// fragment stage it also takes the axis, 0 for x and 1 for y, which the vertex form lacks. 3D
// textures and the geometry stage keep their raw coordinates.
TEST(TexturePass, IntegerFetchesOf2DTexturesGoThroughTheScaleHelper) {
    struct FetchCase {
        const char* Name;
        ShaderStage Stage;
        SamplerType Type;
        const char* Expected;
    };
    const FetchCase cases[] = {
        {"fragment", ShaderStage::Fragment, SamplerType::Texture2D,
         "b0:\n"
         "  %0 = Call 0x1, arg0, 0x1, 0x0\n"
         "  %1 = Call 0x1, arg1, 0x1, 0x1\n"
         "  %2 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel binding=0:2} idx=1 %0, %1, 0x0\n"},
        {"vertex", ShaderStage::Vertex, SamplerType::Texture2D,
         "b0:\n"
         "  %0 = Call 0x1, arg0, 0x1\n"
         "  %1 = Call 0x1, arg1, 0x1\n"
         "  %2 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel binding=0:2} idx=1 %0, %1, 0x0\n"},
        {"2D array", ShaderStage::Vertex, SamplerType::Texture2D | SamplerType::Array,
         "b0:\n"
         "  %0 = Call 0x1, arg0, 0x1\n"
         "  %1 = Call 0x1, arg1, 0x1\n"
         "  %2 = TextureSample {Texture2D|Array fmt=Unknown flags=IntCoords|LodLevel binding=0:2} idx=1 %0, %1, "
         "0x0\n"},
        {"3D", ShaderStage::Fragment, SamplerType::Texture3D,
         "b0:\n"
         "  %0 = TextureSample {Texture3D fmt=Unknown flags=IntCoords|LodLevel binding=0:2} idx=1 arg0, arg1, 0x0\n"},
        {"geometry stage", ShaderStage::Geometry, SamplerType::Texture2D,
         "b0:\n"
         "  %0 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel binding=0:2} idx=1 arg0, arg1, 0x0\n"},
    };
    for (const FetchCase& c : cases) {
        SCOPED_TRACE(c.Name);
        IR::IrArena arena;
        Build b(arena, 1);
        Resources r(c.Stage);
        // A first texture that no operation uses pushes the tested one to index 1 and binding 2. A
        // pass that hard-coded index 0, or passed the binding number instead of the index, would
        // then fail.
        DeclareTexture(r, 0x10);
        const int binding = DeclareTexture(r, 0x20, c.Type);
        // A 3D fetch has three coordinates; the third source then stands for the z coordinate.
        b.Tex(0, I::TextureSample, c.Type, TF::IntCoords | TF::LodLevel, {b.Local()}, {b.Arg(0), b.Arg(1), b.C(0)}, 1,
              binding);
        Transform(b, r, c.Stage);
        EXPECT_EQ(b.Dump(), c.Expected);
    }
}

// Images share one index range with the textures and come after them. With three textures and the
// second image, the index is 3 + 1 = 4, while the binding is 5 because bindings here start at 1.
TEST(TexturePass, ImageLoadsCountTheTexturesBeforeTheImages) {
    IR::IrArena arena;
    Build b(arena, 1);
    Resources r(ShaderStage::Compute);
    for (int handle : {0x10, 0x20, 0x30}) {
        DeclareTexture(r, handle);
    }
    for (int handle : {0x40, 0x50}) {
        r.Manager.GetTextureOrImageBinding(I::ImageLoad, SamplerType::Texture2D, TextureFormat::R32Uint, TF::None, 2,
                                           handle);
    }
    // Taking the second image rather than the first shows that the image's own position is added
    // to the texture count.
    const int second = r.Manager.Images().At(1).second.Binding;
    b.Tex(0, I::ImageLoad, SamplerType::Texture2D, TF::None, {b.Local()}, {b.Arg(0), b.Arg(1)}, 1, second,
          TextureFormat::R32Uint);
    Transform(b, r, ShaderStage::Compute);
    EXPECT_EQ(b.Dump(), "b0:\n"
                        "  %0 = Call 0x1, arg0, 0x4\n"
                        "  %1 = Call 0x1, arg1, 0x4\n"
                        "  %2 = ImageLoad {Texture2D fmt=R32Uint flags=None binding=0:5} idx=1 %0, %1\n");
}

// The query keeps writing its raw results, and a call after it produces the unscaled value that
// later readers take instead. The calls themselves must go on reading the raw results, or they
// would depend on their own output.
TEST(TexturePass, SizeQueryResultsAreUnscaledForTheirReaders) {
    IR::IrArena arena;
    Build b(arena, 1);
    Resources r(ShaderStage::Fragment);
    const int binding = DeclareTexture(r, 0x10);
    IR::Operand* width = b.Local();
    IR::Operand* height = b.Local();
    b.Tex(0, I::TextureQuerySize, SamplerType::Texture2D, TF::None, {width, height}, {b.C(0)}, 0, binding);
    // Two readers of different kinds, with width read by both, show that every use is redirected
    // and not just the first one.
    b.Copy(0, b.Arg(0), width);
    b.Op(0, I::Add, {height, width});
    Transform(b, r, ShaderStage::Fragment);
    EXPECT_EQ(b.Dump(), "b0:\n"
                        "  %0, %1 = TextureQuerySize {Texture2D fmt=Unknown flags=None binding=0:1} 0x0\n"
                        "  %2 = Call 0x1, %0, 0x0\n"
                        "  %3 = Call 0x1, %1, 0x0\n"
                        "  arg0 = Copy %2\n"
                        "  %4 = Add %3, %2\n");
}

// Gather bias precision 8: every coordinate gains 1 / (size * 512).
TEST(TexturePass, GatherBiasMovesEachCoordinateByAFractionOfATexel) {
    // The cube case has a third coordinate, which the bias must leave alone: only x and y are
    // moved for either type.
    for (SamplerType type : {SamplerType::Texture2D, SamplerType::TextureCube}) {
        IR::IrArena arena;
        Build b(arena, 1);
        Resources r(ShaderStage::Fragment);
        r.Accessor.GatherBiasPrecision = 8;
        const int binding = DeclareTexture(r, 0x10, type);
        std::vector<IR::Operand*> sources{b.Arg(0), b.Arg(1)};
        if (type == SamplerType::TextureCube) {
            sources.push_back(b.Arg(2));
        }
        sources.push_back(b.C(1));
        b.Tex(0, I::TextureSample, type, TF::Gather, {b.Local()}, sources, 1, binding);
        Transform(b, r, ShaderStage::Fragment);
        // The size query made for the bias inherits the Gather flag of the sample it serves, so
        // the flag is part of the expected text.
        const std::string axes = "  %0 = TextureQuerySize {" +
                                 std::string(type == SamplerType::TextureCube ? "TextureCube" : "Texture2D") +
                                 " fmt=Unknown flags=Gather binding=0:1} 0x0\n";
        // For the x axis the bias is 1 / (size * 2^(precision + 1)). Precision 8 gives 2^9 = 512,
        // which is 0x44000000 as a float, and 0x3F800000 is the 1.0 being divided.
        const std::string expectedHead = "b0:\n" + axes +
                                         "  %1 = ConvertS32ToFP32 %0\n"
                                         "  %2 = Multiply|FP32 %1, 0x44000000\n"
                                         "  %3 = Divide|FP32 0x3F800000, %2\n"
                                         "  %4 = Add|FP32 arg0, %3\n";
        const std::string dump = b.Dump();
        EXPECT_EQ(dump.substr(0, expectedHead.size()), expectedHead);
        EXPECT_NE(dump.find("Add|FP32 arg1, %"), std::string::npos) << dump;
        EXPECT_EQ(dump.find("Add|FP32 arg2"), std::string::npos) << dump;
        // One line for the block label, five for each of the two axes (query, convert, multiply,
        // divide, add) and one for the sample make 12. A third biased axis would raise the count.
        EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 1 + 2 * 5 + 1) << dump;
    }
}

// Any precision the job gives is taken modulo the shift width: 30 scales by 2^31, the largest
// integer by 2^0.
TEST(TexturePass, GatherBiasPrecisionWrapsWithoutOverflow) {
    // The shift is (precision + 1) modulo 32. For 30 that is 31, and 2^31 as a float is
    // 0x4F000000; a signed shift result would come out negative instead. For INT_MAX the sum is
    // 2^31, whose low five bits are 0, so the scale is 1.0.
    for (auto [precision, scaleBits] : {std::pair{30, "0x4F000000"}, std::pair{INT_MAX, "0x3F800000"}}) {
        IR::IrArena arena;
        Build b(arena, 1);
        Resources r(ShaderStage::Fragment);
        r.Accessor.GatherBiasPrecision = precision;
        const int binding = DeclareTexture(r, 0x10);
        b.Tex(0, I::TextureSample, SamplerType::Texture2D, TF::Gather, {b.Local()}, {b.Arg(0), b.Arg(1), b.C(0)}, 1,
              binding);
        Transform(b, r, ShaderStage::Fragment);
        EXPECT_NE(b.Dump().find(std::string("Multiply|FP32 %1, ") + scaleBits), std::string::npos) << b.Dump();
    }
}

// A fake 64x32 texture with four levels: size queries answer the level's size, Lod answers
// level 1.0, and samples answer a mix of their coordinate bits (after the pass) or of the
// coordinates the original offsets give (before it).
struct FakeTexture {
    // With four levels the sizes are 64x32, 32x16, 16x8 and 8x4, so a wrong level choice changes
    // the divisor on both axes.
    static constexpr int Levels = 4;
    // Axis 3 answers the number of levels instead of a size. The clamp keeps the shift defined for
    // any level, and the lower bound of 1 stops a large shift from giving a zero divisor.
    static std::uint32_t Size(int axis, int level) {
        if (axis == 3) {
            return Levels;
        }
        const std::uint32_t base = axis == 0 ? 64u : 32u;
        return std::max<std::uint32_t>(1u, base >> std::clamp(level, 0, 31));
    }
    // Works on the raw bits, so even a last-place rounding difference in a coordinate shows up.
    // Multiplying only u makes the mix asymmetric, which lets swapped coordinates be noticed.
    static std::uint32_t Mix(float u, float v) {
        return std::bit_cast<std::uint32_t>(u) * 31u ^ std::bit_cast<std::uint32_t>(v);
    }

    // Decides the level for offset samples without an explicit one: 1 in the fragment stage,
    // matching the Lod answer below, and 0 elsewhere.
    ShaderStage Stage;
    std::vector<std::uint32_t> operator()(const IR::Operation& op, std::span<const std::uint32_t> s) const {
        const auto& texOp = static_cast<const IR::TextureOperation&>(op);
        if (op.Instruction == I::TextureQuerySize) {
            // The level is the last source of a size query, and the operation's index selects the
            // axis.
            return {Size(op.Index, static_cast<int>(s.back()))};
        }
        if (op.Instruction == I::Lod) {
            return {std::bit_cast<std::uint32_t>(1.0f)};
        }
        float u = std::bit_cast<float>(s[0]);
        float v = std::bit_cast<float>(s[1]);
        // These two flag branches model the meaning of the operation before the pass. Once the
        // pass has removed the flags, a sample falls through to the plain mix of coordinates that
        // already contain the offset, so equal results mean equal coordinates.
        if (HasFlag(texOp.Flags, TF::Offsets)) {
            // One result per gathered component c, each the w texel at offset pair c.
            std::vector<std::uint32_t> results;
            for (int c = 0; c < 4; ++c) {
                // Bits of the index are the gathered components, and results are packed without
                // gaps. Mask 0b1011 returns three values, taken from offset pairs 0, 1 and 3.
                if ((op.Index & (1 << c)) != 0) {
                    const auto ox = static_cast<std::int32_t>(s[2 + 2 * static_cast<std::size_t>(c)]);
                    const auto oy = static_cast<std::int32_t>(s[3 + 2 * static_cast<std::size_t>(c)]);
                    results.push_back(Mix(u + static_cast<float>(ox) / static_cast<float>(Size(0, 0)),
                                          v + static_cast<float>(oy) / static_cast<float>(Size(1, 0))));
                }
            }
            return results;
        }
        if (HasFlag(texOp.Flags, TF::Offset)) {
            const bool hasLevel = HasFlag(texOp.Flags, TF::LodLevel);
            int level = Stage == ShaderStage::Fragment ? 1 : 0;
            if (hasLevel) {
                // An explicit level is truncated and then clamped to the existing levels: 2.7
                // gives 2, 9.0 gives 3 and -3.0 gives 0.
                level = std::clamp(static_cast<int>(std::bit_cast<float>(s[2])), 0, Levels - 1);
            }
            // The offset pair follows the level when there is one, so it starts at source 3 rather
            // than 2.
            const std::size_t o = hasLevel ? 3 : 2;
            u = u + static_cast<float>(static_cast<std::int32_t>(s[o])) / static_cast<float>(Size(0, level));
            v = v + static_cast<float>(static_cast<std::int32_t>(s[o + 1])) / static_cast<float>(Size(1, level));
        }
        return {Mix(u, v)};
    }
};

// Non-constant offsets are divided by the size of the level sampled and added to the coordinates.
TEST(TexturePass, NonConstantOffsetsMoveTheCoordinatesByTheSampledLevelsTexels) {
    struct OffsetCase {
        const char* Name;
        ShaderStage Stage;
        std::optional<float> Level;
    };
    const OffsetCase cases[] = {
        {"vertex, implicit level 0", ShaderStage::Vertex, std::nullopt},
        {"fragment, hardware level", ShaderStage::Fragment, std::nullopt},
        {"explicit level 2.7", ShaderStage::Vertex, 2.7f},
        {"explicit level past the last", ShaderStage::Fragment, 9.0f},
        {"explicit negative level", ShaderStage::Compute, -3.0f},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.Name);
        IR::IrArena arena;
        Build b(arena, 1);
        Resources r(c.Stage);
        const int binding = DeclareTexture(r, 0x10);
        std::vector<IR::Operand*> sources{b.Arg(0), b.Arg(1)};
        TF flags = TF::Offset;
        if (c.Level) {
            flags |= TF::LodLevel;
            sources.push_back(b.Arg(2));
        }
        // The x offset comes from an argument and the y offset is a negative constant, so the test
        // covers signed conversion and a pair that is only partly constant.
        sources.push_back(b.Arg(3));
        sources.push_back(b.C(-2));
        IR::Operand* texel = b.Local();
        b.Tex(0, I::TextureSample, SamplerType::Texture2D, flags, {texel}, sources, 1, binding);
        b.Copy(0, b.Arg(4), texel);
        b.Return(0);
        r.Functions[0] = b.Function(4, 1);
        // The last value, 3, is the x offset. At level 2.7 the size used is 16x8, so the sample
        // should land at 0.25 + 3/16 = 0.4375 and 0.5 - 2/8 = 0.25.
        const std::uint32_t args[] = {std::bit_cast<std::uint32_t>(0.25f), std::bit_cast<std::uint32_t>(0.5f),
                                      std::bit_cast<std::uint32_t>(c.Level.value_or(0.0f)), 3u};
        TestSupport::EvalOptions options;
        options.Texture = FakeTexture{c.Stage};
        // This run has to come before the pass, which changes the same blocks in place.
        const auto before = TestSupport::IrEvaluator(r.Functions, options).Run(0, args, {});

        Transform(b, r, c.Stage);
        const std::string dump = b.Dump();
        const std::size_t sample = dump.find("= TextureSample");
        ASSERT_NE(sample, std::string::npos) << dump;
        // Only the sample's own line is searched, because the size queries made for it keep the
        // Offset flag in the dump.
        EXPECT_EQ(dump.substr(sample, dump.find('\n', sample) - sample).find("Offset"), std::string::npos) << dump;
        // The level has to be asked for only when the hardware picks it, which is a fragment
        // sample without an explicit level. The spaces around the name keep LodLevel from
        // matching.
        EXPECT_EQ(dump.find(" Lod ") != std::string::npos, c.Stage == ShaderStage::Fragment && !c.Level) << dump;
        const auto after = TestSupport::IrEvaluator(r.Functions, options).Run(0, args, {});
        EXPECT_EQ(after.OutArguments, before.OutArguments) << dump;
    }
}

// Outside the fragment stage the implicit level is the float constant 0, converted to an integer
// once per axis. One non-constant offset is enough to lower the pair: the constant 1 is divided
// and added as well, and the sample ends without the Offset flag.
TEST(TexturePass, VertexOffsetSampleQueriesTheSizeAtLevelZero) {
    IR::IrArena arena;
    Build b(arena, 1);
    Resources r(ShaderStage::Vertex);
    const int binding = DeclareTexture(r, 0x10);
    b.Tex(0, I::TextureSample, SamplerType::Texture2D, TF::Offset, {b.Local()}, {b.Arg(0), b.Arg(1), b.Arg(2), b.C(1)},
          1, binding);
    Transform(b, r, ShaderStage::Vertex);
    EXPECT_EQ(b.Dump(), "b0:\n"
                        "  %0 = ConvertFP32ToS32 0x0\n"
                        "  %1 = TextureQuerySize {Texture2D fmt=Unknown flags=Offset binding=0:1} %0\n"
                        "  %2 = ConvertFP32ToS32 0x0\n"
                        "  %3 = TextureQuerySize {Texture2D fmt=Unknown flags=Offset binding=0:1} idx=1 %2\n"
                        "  %4 = ConvertS32ToFP32 arg2\n"
                        "  %5 = ConvertS32ToFP32 %1\n"
                        "  %6 = Divide|FP32 %4, %5\n"
                        "  %7 = Add|FP32 arg0, %6\n"
                        "  %8 = ConvertS32ToFP32 0x1\n"
                        "  %9 = ConvertS32ToFP32 %3\n"
                        "  %10 = Divide|FP32 %8, %9\n"
                        "  %11 = Add|FP32 arg1, %10\n"
                        "  %12 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:1} idx=1 %7, %11\n");
}

// When both offsets are constant the float sample is left as it is. An integer fetch already
// counts in texels, so its offsets are added straight to the coordinates with no size query or
// division. The geometry stage has no scale calls for fetches, which keeps the dump down to those
// additions.
TEST(TexturePass, ConstantOffsetsStayAndIntegerOffsetsAreAdded) {
    IR::IrArena arena;
    Build b(arena, 1);
    Resources r(ShaderStage::Geometry);
    const int binding = DeclareTexture(r, 0x10);
    b.Tex(0, I::TextureSample, SamplerType::Texture2D, TF::Offset, {b.Local()}, {b.Arg(0), b.Arg(1), b.C(1), b.C(-1)},
          1, binding);
    b.Tex(0, I::TextureSample, SamplerType::Texture2D, TF::IntCoords | TF::LodLevel | TF::Offset, {b.Local()},
          {b.Arg(0), b.Arg(1), b.C(0), b.Arg(2), b.C(3)}, 1, binding);
    Transform(b, r, ShaderStage::Geometry);
    EXPECT_EQ(b.Dump(),
              "b0:\n"
              "  %0 = TextureSample {Texture2D fmt=Unknown flags=Offset binding=0:1} idx=1 arg0, arg1, 0x1, "
              "0xFFFFFFFF\n"
              "  %1 = Add arg0, arg2\n"
              "  %2 = Add arg1, 0x3\n"
              "  %3 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel binding=0:1} idx=1 %1, %2, 0x0\n");
}

// Four offsets, components x, y and w gathered: one gather per component, each reading w at its
// own offset, highest component first, each after its arithmetic. The gather bias is applied
// once to every one of them.
TEST(TexturePass, FourOffsetGatherSplitsIntoOneGatherPerComponentBiasedOnce) {
    for (int precision : {0, 8}) {
        SCOPED_TRACE(precision);
        IR::IrArena arena;
        Build b(arena, 1);
        Resources r(ShaderStage::Fragment);
        r.Accessor.GatherBiasPrecision = precision;
        const int binding = DeclareTexture(r, 0x10);
        std::vector<IR::Operand*> sources{b.Arg(0), b.Arg(1)};
        for (int i = 0; i < 8; ++i) {
            // A single non-constant value is enough to force the split. It is the y offset of pair
            // 2, the component that the mask leaves out, so the pairs that reach the results are
            // (0, 1), (2, 3) and (6, 7).
            sources.push_back(i == 5 ? b.Arg(2) : b.C(i));
        }
        sources.push_back(b.C(2));  // gathered component
        IR::Operand* x = b.Local();
        IR::Operand* y = b.Local();
        IR::Operand* w = b.Local();
        // The destinations line up with the set bits of the mask from the lowest up: x for bit 0,
        // y for bit 1 and w for bit 3.
        b.Tex(0, I::TextureSample, SamplerType::Texture2D, TF::Gather | TF::Offsets, {x, y, w}, sources, 0b1011,
              binding);
        b.Copy(0, b.Arg(3), x);
        b.Copy(0, b.Arg(4), y);
        b.Copy(0, b.Arg(5), w);
        b.Return(0);
        r.Functions[0] = b.Function(3, 3);
        const std::uint32_t args[] = {std::bit_cast<std::uint32_t>(0.25f), std::bit_cast<std::uint32_t>(0.5f), 7u};
        TestSupport::EvalOptions options;
        options.Texture = FakeTexture{ShaderStage::Fragment};
        const auto before = TestSupport::IrEvaluator(r.Functions, options).Run(0, args, {});
        Transform(b, r, ShaderStage::Fragment);
        // The fake texture does not model the bias in its offset branch, so results before and
        // after can only be compared when the bias is off. With precision 8 the structural checks
        // below stand alone.
        if (precision == 0) {
            const auto after = TestSupport::IrEvaluator(r.Functions, options).Run(0, args, {});
            EXPECT_EQ(after.OutArguments, before.OutArguments) << b.Dump();
        }
        std::vector<IR::TextureOperation*> samples;
        int multiplies = 0;
        int queries = 0;
        for (IR::INode* node : b.Block(0)->Operations) {
            IR::TextureOperation* t = IR::As<IR::TextureOperation>(node);
            if (t != nullptr && t->Instruction == I::TextureSample) {
                samples.push_back(t);
            }
            queries += t != nullptr && t->Instruction == I::TextureQuerySize;
            // This cast is unchecked and relies on each node of the block being an operation,
            // which holds for the straight-line code built here.
            multiplies += static_cast<const IR::Operation*>(node)->Instruction == FP32(I::Multiply);
        }
        const std::string dump = b.Dump();
        ASSERT_EQ(samples.size(), 3u) << dump;
        EXPECT_EQ(samples[0]->Dest(), w);
        EXPECT_EQ(samples[1]->Dest(), y);
        EXPECT_EQ(samples[2]->Dest(), x);
        for (IR::TextureOperation* s : samples) {
            // Index 8 is the bit for w alone. Each gather is left with three sources: the two
            // moved coordinates and the gathered component, still 2.
            EXPECT_EQ(s->Index, 8);
            EXPECT_EQ(s->DestsCount(), 1);
            EXPECT_EQ(s->Flags, TF::Gather);
            EXPECT_EQ(s->SourcesCount(), 3);
            EXPECT_EQ(s->GetSource(2)->Value, 2);
        }
        // The samples stand after all the arithmetic.
        EXPECT_EQ(samples[2]->ListNext()->ListNext()->ListNext()->ListNext(), b.Block(0)->Operations.Last());
        // The four steps in the check above cross the three copies and the return. With these two
        // checks, the samples are shown to be adjacent and in the order w, y, x.
        EXPECT_EQ(samples[0]->ListNext(), samples[1]);
        EXPECT_EQ(samples[1]->ListNext(), samples[2]);
        // One multiply per axis shows that the three gathers share a single bias. Repeating it for
        // each gather would give six.
        EXPECT_EQ(multiplies, precision != 0 ? 2 : 0) << dump;
        // The offsets need one size query per axis whatever the number of gathers, and the bias
        // adds two more.
        EXPECT_EQ(queries, precision != 0 ? 4 : 2) << dump;
    }
}

// A sample through the direct texture and sampler arrays has two index sources in front of its
// coordinates; the bias and the offsets move the coordinates, and every operation made for it
// keeps both indexes and the sampler.
TEST(TexturePass, DirectArraySamplesKeepTheirSamplerIndex) {
    IR::IrArena arena;
    Build b(arena, 1);
    Resources r(ShaderStage::Vertex);
    r.Accessor.GatherBiasPrecision = 8;
    // The handle is loaded from a storage buffer at a position that depends on an argument, so the
    // texture is not known in advance and has to be reached through an index.
    IR::Operand* handle = b.Load(0, SK::StorageBuffer, {b.C(3), b.C(0), b.Arg(0)});
    b.Tex(0, I::TextureSample, SamplerType::Texture2D, TF::Bindless | TF::Gather | TF::Offset, {b.Local()},
          {handle, b.Arg(1), b.Arg(2), b.Arg(3), b.C(0), b.C(1)}, 1);
    // Must run before the transform: it replaces the bindless handle with the array bindings and
    // index sources that this test wants the transform to preserve.
    Translation::Optimizations::BindlessElimination::RunPass(arena, b.Block(0), r.Manager, r.Accessor);
    Transform(b, r, ShaderStage::Vertex);
    const std::string dump = b.Dump();
    EXPECT_NE(
        dump.find("TextureQuerySize {Texture2D fmt=Unknown flags=Gather|Offset binding=0:1 sampler=0:33} %3, %4, 0x0"),
        std::string::npos)
        << dump;
    EXPECT_NE(dump.find("Add|FP32 arg1, "), std::string::npos) << dump;
    EXPECT_NE(dump.find("Add|FP32 arg2, "), std::string::npos) << dump;
    // %4 is the sampler index. An addition to it would mean that the pass counted coordinates from
    // source 1 instead of skipping both indexes.
    EXPECT_EQ(dump.find("Add|FP32 %4"), std::string::npos) << dump;
    // No return or copy follows in this block, so the rewritten sample has to be its last
    // operation.
    const IR::TextureOperation* sample = IR::As<IR::TextureOperation>(b.Block(0)->Operations.Last());
    ASSERT_NE(sample, nullptr) << dump;
    EXPECT_EQ(sample->Flags, TF::Gather);
    EXPECT_EQ(sample->SamplerBinding, 33);
    // Two indexes, two coordinates and the gathered component remain once the offset pair has been
    // folded into the coordinates.
    ASSERT_EQ(sample->SourcesCount(), 5);
    // The sampler index must still be the result of an unsigned minimum, which bounds it from
    // above, and not a value put in its place by the rewrite.
    EXPECT_EQ(sample->GetSource(1)->Assigner->Kind(), IR::NodeKind::Operation);
    EXPECT_EQ(static_cast<const IR::Operation*>(sample->GetSource(1)->Assigner)->Instruction, I::MinimumU32);
}

}  // namespace
}  // namespace PassBuild
