/*
 * Unit tests for decoding a raw shader header and for the properties derived from graphics state.
 * A 20-word header is built word by word and given to ShaderHeader, either directly or as code
 * bytes behind an accessor. The ShaderDefinitions tests change a few entries of a default graphics
 * state and build through one shared helper. The AttributeUsage test keeps one object throughout,
 * so its later checks depend on masks left by earlier steps.
 */
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "shader/translator/AttributeUsage.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/ShaderHeader.h"
#include "shader/translator/TranslatorException.h"
#include "tests/support/TestGpuAccessor.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::Translation;
using Vesmorn::Graphics::Shader::Testing::TestGpuAccessor;

using HeaderWords = std::array<uint32_t, 20>;

// Unlisted words stay zero, so a test names only the words it needs. Indices must lie in 0..19,
// since the array's operator[] does not check them.
HeaderWords Words(std::initializer_list<std::pair<int, uint32_t>> set) {
    HeaderWords words{};
    for (auto [index, value] : set) {
        words[static_cast<size_t>(index)] = value;
    }
    return words;
}

TEST(ShaderHeader, FieldsComeFromTheirWordsAndBits) {
    // Several fields share a word. In word 0, 5 << 10 is the stage number for Fragment and 0xA <<
    // 28 is the stream-out mask; in word 1, 0x123456 fills the low bits and the count 7 starts at
    // bit 24.
    const HeaderWords words = Words({
        {0, 0x00000005u | (2u << 5) | (5u << 10) | (1u << 14) | (1u << 15) | (1u << 16) | (3u << 17) | (1u << 24) |
                (1u << 26) | (1u << 27) | (0xAu << 28)},
        {1, 0x00123456u | (7u << 24)},
        {2, 0x00000100u | (32u << 24)},
        {3, 0x00000040u | (7u << 24)},
        {4, 0x0000007Fu | (0x12u << 12) | (0x34u << 24)},
        // Attribute 0: X constant, Y perspective, Z screen-linear, W disabled; attribute 5: W constant.
        {6, 0x39u},
        {7, 0x40u << 8},
        {18, 0x000000F3u},
        {19, 0x3u},
    });
    TestGpuAccessor accessor;
    accessor.SetGraphicsCode(words, {0xE30000000007000FULL});

    const ShaderHeader header(accessor, 0);
    EXPECT_EQ(header.SphType, 5);
    EXPECT_EQ(header.Version, 2);
    EXPECT_EQ(header.Stage, ShaderStage::Fragment);
    EXPECT_TRUE(header.MrtEnable);
    EXPECT_TRUE(header.KillsPixels);
    EXPECT_TRUE(header.DoesGlobalStore);
    EXPECT_EQ(header.SassVersion, 3);
    EXPECT_TRUE(header.Passthrough);
    EXPECT_TRUE(header.DoesLoadOrStore);
    EXPECT_TRUE(header.DoesFp64);
    EXPECT_EQ(header.StreamOutMask, 0xA);
    EXPECT_EQ(header.ShaderLocalMemoryLowSize, 0x123456);
    EXPECT_EQ(header.PerPatchAttributeCount, 7);
    EXPECT_EQ(header.ShaderLocalMemoryHighSize, 0x100);
    EXPECT_EQ(header.ThreadsPerInputPrimitive, 32);
    EXPECT_EQ(header.ShaderLocalMemoryCrsSize, 0x40);
    EXPECT_EQ(header.OutputTopology, OutputTopology::TriangleStrip);
    EXPECT_EQ(header.MaxOutputVertexCount, 0x7F);
    EXPECT_EQ(header.StoreReqStart, 0x12);
    EXPECT_EQ(header.StoreReqEnd, 0x34);
    // An attribute takes one byte, two bits per component with X lowest. 0x39 is 00 11 10 01 in
    // binary, which gives X = 1, Y = 2, Z = 3 and W = 0.
    EXPECT_EQ(header.ImapTypes[0],
              ImapPixelType(PixelImap::Constant, PixelImap::Perspective, PixelImap::ScreenLinear, PixelImap::Disabled));
    // Four attributes fit in a word, so attribute 5 is byte 1 of word 7. Its 0x40 sets only W, and
    // GetFirstUsedType has to pass three disabled components to find it.
    EXPECT_EQ(header.ImapTypes[5].W, PixelImap::Constant);
    EXPECT_EQ(header.ImapTypes[5].GetFirstUsedType(), PixelImap::Constant);
    EXPECT_EQ(header.ImapTypes[1].GetFirstUsedType(), PixelImap::Disabled);
    EXPECT_EQ(header.OmapTargets, 0xF3);
    EXPECT_TRUE(header.OmapSampleMask);
    EXPECT_TRUE(header.OmapDepth);
}

TEST(ShaderHeader, StageFieldTable) {
    struct Case {
        uint32_t shaderType;
        ShaderStage stage;
    };
    const Case cases[] = {
        {0, ShaderStage::Vertex},  // not a graphics stage
        {1, ShaderStage::Vertex},
        {2, ShaderStage::TessellationControl},
        {3, ShaderStage::TessellationEvaluation},
        {4, ShaderStage::Geometry},
        {5, ShaderStage::Fragment},
    };
    for (const Case& c : cases) {
        // The bits outside 10..13 are all set, so a mask that is too wide or a wrong shift changes
        // the stage. For type 5 the word is 0xFFFFD7FF.
        const ShaderHeader header(Words({{0, c.shaderType << 10 | 0x3FFu | 0xFFFFC000u}}));
        EXPECT_EQ(header.Stage, c.stage) << "ShaderType " << c.shaderType;
    }
}

TEST(ShaderHeader, ReadsAtTheGivenAddressWhateverItsAlignment) {
    TestGpuAccessor accessor;
    // Three filler bytes put the header at an odd address. Reading from address 0 instead would
    // move the 0x0F into the top byte of word 18 and fail the check.
    accessor.Code.assign(3, 0xEE);
    for (int i = 0; i < 80; i++) {
        accessor.Code.push_back(0);
    }
    accessor.Code[3 + 72] = 0x0F;  // word 18, lowest byte
    const ShaderHeader header(accessor, 3);
    EXPECT_EQ(header.OmapTargets, 0x0F);
}

TEST(ShaderHeader, CodeShorterThanTheHeaderFails) {
    TestGpuAccessor accessor;
    // Nine 64-bit words are 72 bytes, 8 short of the 80 that the header needs.
    accessor.SetCodeWords(std::vector<uint64_t>(9, 0));
    try {
        ShaderHeader header(accessor, 0);
        FAIL() << "no failure";
    } catch (const TranslatorException& e) {
        EXPECT_EQ(e.Kind(), FailureKind::IndexOutOfRange);
    }
}

ShaderDefinitions Graphics(ShaderStage stage, bool passthrough, OutputTopology topology, int maxVertices,
                           const GpuGraphicsState& state) {
    return ShaderDefinitions(stage, passthrough, 1, topology, maxVertices, state, {}, 0, false, false, true);
}

TEST(ShaderDefinitions, PassthroughTakesTopologyAndCountFromTheGraphicsState) {
    GpuGraphicsState state = IGpuAccessor::DefaultGraphicsState();
    // The declared triangle strip and count of 9 must give way to the graphics state. Adjacency
    // vertices are not counted: the result is a line strip of 2, not 4.
    state.Topology = InputTopology::LinesAdjacency;

    const ShaderDefinitions geometry = Graphics(ShaderStage::Geometry, true, OutputTopology::TriangleStrip, 9, state);
    EXPECT_TRUE(geometry.Passthrough);
    EXPECT_EQ(geometry.OutputTopology, OutputTopology::LineStrip);
    EXPECT_EQ(geometry.MaxOutputVertices, 2);

    state.Topology = InputTopology::Points;
    EXPECT_EQ(Graphics(ShaderStage::Geometry, true, OutputTopology::TriangleStrip, 9, state).OutputTopology,
              OutputTopology::PointList);
    state.Topology = InputTopology::TrianglesAdjacency;
    const ShaderDefinitions triangles = Graphics(ShaderStage::Geometry, true, OutputTopology::PointList, 9, state);
    EXPECT_EQ(triangles.OutputTopology, OutputTopology::TriangleStrip);
    EXPECT_EQ(triangles.MaxOutputVertices, 3);

    // In the vertex stage the passthrough request is dropped, so the declared topology and count
    // of 9 survive.
    const ShaderDefinitions vertex = Graphics(ShaderStage::Vertex, true, OutputTopology::TriangleStrip, 9, state);
    EXPECT_FALSE(vertex.Passthrough);
    EXPECT_EQ(vertex.OutputTopology, OutputTopology::TriangleStrip);
    EXPECT_EQ(vertex.MaxOutputVertices, 9);
    EXPECT_TRUE(vertex.BeforeFragment);
    EXPECT_FALSE(vertex.HasTransformFeedbackOutputs());
}

TEST(ShaderDefinitions, UserDefinedAndColourTypes) {
    GpuGraphicsState state = IGpuAccessor::DefaultGraphicsState();
    state.AttributeTypes[3] = AttributeType::Uscaled;
    state.AttributeTypes[4] = AttributeType::Sint | AttributeType::Packed;
    state.FragmentOutputTypes[1] = AttributeType::Uint;

    ShaderDefinitions vertex = Graphics(ShaderStage::Vertex, false, OutputTopology::PointList, 0, state);
    // Uscaled data reaches the shader as floats, so only the Sint attribute has an integer type.
    // Packed does not alter that type, and the output side of attribute 4 stays FP32.
    EXPECT_EQ(vertex.GetUserDefinedType(3, false), AggregateType::FP32 | AggregateType::Vector4);
    EXPECT_EQ(vertex.GetUserDefinedType(4, false), AggregateType::S32 | AggregateType::Vector4);
    EXPECT_EQ(vertex.GetUserDefinedType(4, true), AggregateType::FP32 | AggregateType::Vector4);
    EXPECT_TRUE(vertex.IsAttributeSint(4));
    EXPECT_TRUE(vertex.IsAttributePacked(4));
    EXPECT_FALSE(vertex.IsAttributePackedRgb10A2Signed(4));
    EXPECT_THROW(vertex.GetUserDefinedType(32, false), TranslatorException);

    // Indexed inputs form one float array, so the Sint format no longer shows in the type and user
    // inputs stop being per-location. Outputs are not affected by this flag.
    vertex.InputsIndexed = true;
    EXPECT_EQ(vertex.GetUserDefinedType(4, false), AggregateType::FP32 | AggregateType::Vector4 | AggregateType::Array);
    EXPECT_FALSE(vertex.HasPerLocationInputOrOutput(IntermediateRepresentation::IoVariable::UserDefined, false));
    EXPECT_TRUE(vertex.HasPerLocationInputOrOutput(IntermediateRepresentation::IoVariable::UserDefined, true));

    const ShaderDefinitions fragment = Graphics(ShaderStage::Fragment, false, OutputTopology::PointList, 0, state);
    EXPECT_EQ(fragment.GetUserDefinedType(3, false), AggregateType::FP32 | AggregateType::Vector4);
    EXPECT_EQ(fragment.GetFragmentOutputColorType(1), AggregateType::U32 | AggregateType::Vector4);
    EXPECT_EQ(fragment.GetFragmentOutputColorType(0), AggregateType::FP32 | AggregateType::Vector4);
    EXPECT_THROW(fragment.GetFragmentOutputColorType(8), TranslatorException);
    EXPECT_FALSE(fragment.BeforeFragment);
}

TEST(ShaderDefinitions, GeometryIndexBufferStride) {
    const GpuGraphicsState state = IGpuAccessor::DefaultGraphicsState();
    struct Case {
        OutputTopology topology;
        bool guard;
        int expected;
    };
    const Case cases[] = {
        {OutputTopology::TriangleStrip, false, 9},
        {OutputTopology::LineStrip, false, 10},
        {OutputTopology::PointList, false, 14},
        {OutputTopology::TriangleStrip, true, 14},
    };
    for (const Case& c : cases) {
        // With 7 vertices and integer division, the strides are 7 + 7 / 3 = 9 for triangles, 7 + 7
        // / 2 = 10 for lines and 7 + 7 = 14 for points. The guard raises the triangle strip to 14
        // as well.
        const ShaderDefinitions d = Graphics(ShaderStage::Geometry, false, c.topology, 7, state);
        EXPECT_EQ(d.GetGeometryOutputIndexBufferStridePerInstance(c.guard), c.expected);
    }
}

TEST(AttributeUsage, MasksAndFreeAttributes) {
    TestGpuAccessor accessor;
    AttributeUsage usage(accessor);
    usage.SetInputUserAttribute(0, 0);
    usage.SetInputUserAttribute(2, 3);
    EXPECT_EQ(usage.InputMask, 0b101u);
    EXPECT_EQ(usage.SingleInputMask, 0b101u);
    // The bit number is attribute * 4 + component: 2 * 4 + 3 = 11 here, and 31 * 4 + 3 = 127
    // below.
    EXPECT_TRUE(usage.InputComponentMask.Test(11));
    // The second argument counts free attributes from 0. Inputs 0 and 2 are taken, leaving 1, 3, 4
    // and so on, so index 1 gives 3. No output is taken yet, so index 4 gives 4.
    EXPECT_EQ(usage.GetFreeUserAttribute(false, 1), 3);
    EXPECT_EQ(usage.GetFreeUserAttribute(true, 4), 4);

    usage.SetInputUserAttribute(31, 3);
    EXPECT_TRUE(usage.InputComponentMask.Test(127));

    // The search reads SingleInputMask, not InputMask. With only attribute 5 free, index 1 runs
    // past the last free one and still gets 5; a full mask gives -1.
    usage.SingleInputMask = ~(1u << 5);
    EXPECT_EQ(usage.GetFreeUserAttribute(false, 1), 5);
    usage.SingleInputMask = ~0u;
    EXPECT_EQ(usage.GetFreeUserAttribute(false, 0), -1);

    usage.SetAllInputUserAttributes();
    EXPECT_EQ(usage.InputMask & 0xFFFFu, 0xFFFFu);
    EXPECT_EQ(usage.InputComponentMask.Low, ~uint64_t{0});
    usage.SetOutputUserAttribute(33);  // taken modulo 32
    EXPECT_EQ(usage.OutputMask, 0b10u);
    EXPECT_EQ(usage.GetPerPatchAttributeLocation(6), 6);
}

}  // namespace
