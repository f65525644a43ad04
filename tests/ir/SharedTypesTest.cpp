// Helpers of the shader-wide types, the typed failure and embedded texts.
#include <gtest/gtest.h>

#include "shader/common/BitUtils.h"
#include "shader/common/EmbeddedResources.h"
#include "shader/translator/AttributeType.h"
#include "shader/translator/IoUsage.h"
#include "shader/translator/SamplerType.h"
#include "shader/translator/SetBindingPair.h"
#include "shader/translator/ShaderProgramInfo.h"
#include "shader/translator/TextureFormat.h"
#include "shader/translator/Topology.h"
#include "shader/translator/TranslatorException.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using Vesmorn::Graphics::Shader::Translation::FeatureFlags;

// Turns the outcome of a call into text, so that a throw can be compared with EXPECT_EQ. A call
// that doesn't throw yields "no failure", which then shows up as a mismatch. An exception of
// another type passes through and fails the test itself.
template <class F>
std::string FailureOf(F&& f) {
    try {
        f();
    } catch (const TranslatorException& e) {
        return DescribeFailure(e);
    }
    return "no failure";
}

TEST(SamplerTypeTest, Names) {
    using S = SamplerType;
    using namespace SamplerTypeExtensions;
    // The suffix order is fixed as dimension, "ms", "a", "s", whatever the order of the flags in
    // the expression: Array is combined before Multisample here, yet "ms" comes first.
    EXPECT_EQ(ShortTypeName(S::Texture2D | S::Array | S::Multisample | S::Shadow), "2dmsas");
    EXPECT_EQ(ShortTypeName(S::TextureBuffer), "b");
    EXPECT_EQ(ShortTypeName(S::TextureCube | S::Array), "cubea");
    EXPECT_EQ(GlslSamplerTypeName(S::TextureCube | S::Array | S::Shadow), "samplerCubeArrayShadow");
    // None gives the bare word "sampler", whereas Dimensions and GetGlslImageTypeName fail on it
    // below.
    EXPECT_EQ(GlslSamplerTypeName(S::None), "sampler");
    EXPECT_EQ(GlslSamplerTypeName(S::Texture2D | S::Multisample | S::Array), "sampler2DMSArray");
    // A texture type carries no comparison state, so Shadow is dropped here, while the sampler
    // name above keeps it.
    EXPECT_EQ(GlslTextureTypeName(S::Texture2D | S::Array | S::Shadow), "texture2DArray");
    // The component type picks the prefix: "u" for U32, "i" for S32 and nothing for FP32.
    EXPECT_EQ(GetGlslImageTypeName(S::Texture2D | S::Array, AggregateType::U32), "uimage2DArray");
    EXPECT_EQ(GetGlslImageTypeName(S::TextureBuffer, AggregateType::S32), "iimageBuffer");
    EXPECT_EQ(GetGlslImageTypeName(S::Texture3D, AggregateType::FP32), "image3D");
    EXPECT_EQ(Dimensions(S::Texture1D), 1);
    EXPECT_EQ(Dimensions(S::TextureBuffer), 1);
    // Array adds no coordinate to the count: a 2D array still has 2 dimensions.
    EXPECT_EQ(Dimensions(S::Texture2D | S::Array), 2);
    EXPECT_EQ(Dimensions(S::TextureCube), 3);

    EXPECT_EQ(FailureOf([] { Dimensions(SamplerType::None); }), "ArgumentException: Invalid sampler type \"None\".");
    // 0x800 matches no named flag, so the message falls back to the decimal number, 2048.
    EXPECT_EQ(FailureOf([] { ShortTypeName(static_cast<SamplerType>(0x800)); }),
              "ArgumentException: Invalid sampler type \"2048\".");
    // None adds no bits to the combination, so the message names Array alone; a modifier without a
    // dimension is not a valid texture type.
    EXPECT_EQ(FailureOf([] { GlslTextureTypeName(SamplerType::None | SamplerType::Array); }),
              "ArgumentException: Invalid texture type \"Array\".");
    EXPECT_EQ(FailureOf([] { GetGlslImageTypeName(SamplerType::None, AggregateType::U32); }),
              "ArgumentException: Invalid sampler type \"None\".");
}

TEST(AggregateTypeTest, SizesAndAttributeMapping) {
    using A = AggregateType;
    using namespace AggregateTypeExtensions;
    using namespace AttributeTypeExtensions;
    // Three components of 8 bytes give 24.
    EXPECT_EQ(GetSizeInBytes(A::FP64 | A::Vector3), 24);
    // Array doesn't multiply the size: the result is that of one 32-bit element.
    EXPECT_EQ(GetSizeInBytes(A::U32 | A::Array), 4);
    // A Bool component takes 4 bytes like a 32-bit integer, so four of them give 16.
    EXPECT_EQ(GetSizeInBytes(A::Bool | A::Vector4), 16);
    EXPECT_EQ(GetSizeInBytes(A::Void), 0);
    // Invalid has size 0 per component, and the vector width can't change that.
    EXPECT_EQ(GetSizeInBytes(A::Invalid | A::Vector2), 0);

    using T = AttributeType;
    // With false as the second argument a scaled type maps to the integer type of its signedness,
    // with true to FP32. The Packed flag plays no part in the mapping.
    EXPECT_EQ(AsAggregate(T::Uscaled | T::Packed, false), A::U32);
    EXPECT_EQ(AsAggregate(T::Uscaled, true), A::FP32);
    EXPECT_EQ(AsAggregate(T::Sscaled, false), A::S32);
    EXPECT_EQ(Aggregate(T::Sint | T::PackedRgb10A2Signed), A::S32);
    EXPECT_EQ(Aggregate(T::Float), A::FP32);
    // Unlike AsAggregate, Aggregate has no mapping for the scaled types and rejects them.
    EXPECT_EQ(FailureOf([] { Aggregate(AttributeType::Sscaled); }),
              "ArgumentException: Invalid attribute type \"Sscaled\".");
    // 5 is 4 + 1, two types at once, so the message lists both names. True as the second argument
    // doesn't rescue such a mixture.
    EXPECT_EQ(FailureOf([] { AsAggregate(static_cast<AttributeType>(5), true); }),
              "ArgumentException: Invalid attribute type \"Sint, Uscaled\".");
}

TEST(TextureFormatTest, GlslWordsAndComponentTypes) {
    using F = TextureFormat;
    using namespace TextureFormatExtensions;
    EXPECT_EQ(ToGlslFormat(F::Unknown), "");
    EXPECT_EQ(ToGlslFormat(F::R8Snorm), "r8_snorm");
    EXPECT_EQ(ToGlslFormat(F::R8G8B8A8Unorm), "rgba8");
    EXPECT_EQ(ToGlslFormat(F::R11G11B10Float), "r11f_g11f_b10f");
    // Values without a format word give the same empty string as Unknown, negative ones included,
    // so a lookup must check its range at both ends.
    EXPECT_EQ(ToGlslFormat(static_cast<F>(40)), "");
    EXPECT_EQ(ToGlslFormat(static_cast<F>(-1)), "");
    EXPECT_EQ(GetComponentType(F::R10G10B10A2Uint), AggregateType::U32);
    EXPECT_EQ(GetComponentType(F::R16G16B16A16Sint), AggregateType::S32);
    EXPECT_EQ(GetComponentType(F::R32Float), AggregateType::FP32);
    // A value that names no format is treated as FP32 instead of failing.
    EXPECT_EQ(GetComponentType(static_cast<F>(1000)), AggregateType::FP32);
}

TEST(TopologyTest, WordsAndCounts) {
    using namespace InputTopologyExtensions;
    // The first count includes the neighbour vertices, the second leaves them out: 4 against 2 for
    // lines, 6 against 3 for triangles.
    EXPECT_EQ(InputVertexCount(InputTopology::LinesAdjacency), 4);
    EXPECT_EQ(InputVertexCountNoAdjacency(InputTopology::LinesAdjacency), 2);
    EXPECT_EQ(InputVertexCount(InputTopology::TrianglesAdjacency), 6);
    EXPECT_EQ(InputVertexCountNoAdjacency(InputTopology::TrianglesAdjacency), 3);
    EXPECT_EQ(GlslString(InputTopology::TrianglesAdjacency), "triangles_adjacency");
    // An unknown topology falls back to points, and the vertex count below must agree with that
    // word by giving 1.
    EXPECT_EQ(GlslString(static_cast<InputTopology>(9)), "points");
    EXPECT_EQ(InputVertexCount(static_cast<InputTopology>(9)), 1);
    EXPECT_EQ(OutputTopologyExtensions::GlslString(OutputTopology::LineStrip), "line_strip");
    EXPECT_EQ(OutputTopologyExtensions::GlslString(static_cast<OutputTopology>(0)), "points");
    EXPECT_EQ(TessPatchTypeExtensions::Glsl(TessPatchType::Quads), "quads");
    // The tessellation words have defaults of their own for unknown values: "triangles" here and
    // "equal_spacing" for the spacing.
    EXPECT_EQ(TessPatchTypeExtensions::Glsl(static_cast<TessPatchType>(7)), "triangles");
    EXPECT_EQ(TessSpacingExtensions::Glsl(TessSpacing::FractionalOddSpacing), "fractional_odd_spacing");
    EXPECT_EQ(TessSpacingExtensions::Glsl(static_cast<TessSpacing>(-4)), "equal_spacing");
}

TEST(RecordsTest, SetBindingPairIoUsageAndProgramInfo) {
    EXPECT_EQ(SetBindingPair(2, -1).ToString(), "SetBindingPair { SetIndex = 2, Binding = -1 }");
    EXPECT_NE(SetBindingPair(0, 1), SetBindingPair(1, 0));
    // Equal hashes would be legal for unequal pairs, but this asks for a hash that depends on the
    // order of the two fields; a plain sum or XOR would fail.
    EXPECT_NE(std::hash<SetBindingPair>()(SetBindingPair(0, 1)), std::hash<SetBindingPair>()(SetBindingPair(1, 0)));

    IoUsage a(FeatureFlags::RtLayer, 0x01, 0x10);
    IoUsage b(FeatureFlags::ViewportMask, 0x80, 0x01);
    // Combine merges each field bit by bit: 0x01 with 0x80 gives 0x81, and 0x10 with 0x01 gives
    // 0x11.
    IoUsage both = a.Combine(b);
    EXPECT_EQ(both, IoUsage(FeatureFlags::RtLayer | FeatureFlags::ViewportMask, 0x81, 0x11));
    EXPECT_TRUE(both.UsesRtLayer() && both.UsesViewportMask());
    EXPECT_FALSE(both.UsesViewportIndex());

    // Only the topology varies between the calls, so a difference in the result can come from
    // nothing else. Strips count the vertices of one primitive, not of the whole strip.
    auto verticesFor = [](OutputTopology topology) {
        ShaderProgramInfo info({}, {}, {}, {}, ShaderStage::Geometry, topology, 4, 1, false, false, false, false, 0, 0);
        return info.GeometryVerticesPerPrimitive();
    };
    EXPECT_EQ(verticesFor(OutputTopology::LineStrip), 2);
    EXPECT_EQ(verticesFor(OutputTopology::TriangleStrip), 3);
    EXPECT_EQ(verticesFor(OutputTopology::PointList), 1);
}

TEST(BitUtilsTest, DivRoundUp) {
    using Vesmorn::Common::BitUtils::DivRoundUp;
    // Adding the divisor minus one before dividing rounds up: (129 + 3) / 4 is 33, while the exact
    // multiple gives (128 + 3) / 4 = 32.
    EXPECT_EQ(DivRoundUp(129, 4), 33);
    EXPECT_EQ(DivRoundUp(128, 4), 32);
    EXPECT_EQ(DivRoundUp(0, 4), 0);
    EXPECT_EQ(DivRoundUp(1, 1), 1);
    // Truncating division, wrap-around sum, no undefined behaviour.
    EXPECT_EQ(DivRoundUp(-5, 4), -0);
    // INT32_MAX + 2 - 1 wraps to INT32_MIN before the division by 2.
    EXPECT_EQ(DivRoundUp(INT32_MAX, 2), INT32_MIN / 2);
    // A zero divisor gives 0 instead of trapping.
    EXPECT_EQ(DivRoundUp(5, 0), 0);
    // INT32_MIN - 1 - 1 wraps to 0x7FFFFFFE, which the divisor -1 then negates.
    EXPECT_EQ(DivRoundUp(INT32_MIN, -1), -0x7FFFFFFE);
    EXPECT_EQ(DivRoundUp(INT32_MIN + 2, -1), INT32_MIN) << "INT_MIN / -1 wraps instead of trapping";
}

TEST(TranslatorExceptionTest, DescribesKindAndFirstLine) {
    struct Case {
        FailureKind kind;
        const char* name;
    } cases[] = {
        {FailureKind::Argument, "ArgumentException"},
        {FailureKind::NotSupported, "NotSupportedException"},
        {FailureKind::InvalidOperation, "InvalidOperationException"},
        {FailureKind::NotImplemented, "NotImplementedException"},
        {FailureKind::IndexOutOfRange, "IndexOutOfRangeException"},
        {FailureKind::ArgumentOutOfRange, "ArgumentOutOfRangeException"},
    };
    for (const Case& c : cases) {
        // The description has to stop before the carriage return as well as the line feed, while
        // Message keeps the whole text.
        TranslatorException e(c.kind, "first line\r\nsecond line");
        EXPECT_EQ(DescribeFailure(e), std::string(c.name) + ": first line");
        EXPECT_EQ(e.Message(), "first line\r\nsecond line");
    }
    EXPECT_EQ(FailureOf([] { ThrowNotImplemented("Arb"); }), "NotImplementedException: Arb");
    // An exception that is not a TranslatorException has no kind and gets the plain "Exception"
    // prefix; a lone line feed also ends its first line.
    EXPECT_EQ(DescribeFailure(std::runtime_error("disk\nfull")), "Exception: disk");
    // Binding to a const reference keeps the temporary alive. The static type is now
    // std::exception, so the kind must be found from the dynamic type.
    const std::exception& typed = TranslatorException(FailureKind::NotSupported, "x");
    EXPECT_EQ(DescribeFailure(typed), "NotSupportedException: x");
}

TEST(EmbeddedResourcesTest, ModuleAndPathAddressing) {
    namespace ER = Vesmorn::Common::EmbeddedResources;
    auto text = ER::ReadAllText("Vesmorn.Graphics.Shader/CodeGen/Glsl/HelperFunctions/MultiplyHighU32.glsl");
    // ASSERT leaves the test here if the text is absent, so the dereferences below are valid.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->substr(0, 43), "uint Helper_MultiplyHighU32(uint x, uint y)");
    EXPECT_EQ(text->back(), '}') << "no line feed after the last line";
    EXPECT_TRUE(ER::ReadAllText("Vesmorn.Graphics.Shader/CodeGen/Glsl/HelperFunctions/SwizzleAdd.glsl").has_value());
    EXPECT_FALSE(ER::ReadAllText("Vesmorn.Graphics.Shader/CodeGen/Glsl/HelperFunctions/Missing.glsl").has_value());

    static constexpr std::string_view modules[] = {"Vesmorn.Common", "Game.Data"};
    // Resource names use dots throughout: module, folders and file name. The first text starts
    // with the three bytes of a UTF-8 byte order mark, which reading must strip.
    static constexpr ER::Resource resources[] = {
        {"Game.Data.a.b.txt", "\xEF\xBB\xBFwith bom"},
        {"Vesmorn.Common.Unknown.x.txt", "own module"},
    };
    ER::Table table{modules, resources};
    EXPECT_EQ(ER::ReadAllText("Game.Data/a/b.txt", table), "with bom");
    // "Unknown" is not in the module list, so the whole path is looked up below Vesmorn.Common, as
    // "Vesmorn.Common.Unknown.x.txt".
    EXPECT_EQ(ER::ReadAllText("Unknown/x.txt", table), "own module") << "unknown module: own module's path";
    // The stored name itself is not a valid path: the module has to be set off by a slash.
    EXPECT_EQ(ER::ReadAllText("Game.Data.a.b.txt", table), std::nullopt);
}

}  // namespace
