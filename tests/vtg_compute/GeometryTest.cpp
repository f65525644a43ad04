// Geometry shaders run as compute over a filled vertex buffer: the output vertex and index
// buffers match a CPU model of their layout, restart padding included, and emissions past the
// declared maximum are dropped instead of landing in a neighbour's stretch.

#include <gtest/gtest.h>

#include <bit>
#include <ostream>
#include <string>
#include <vector>

#include "Harness.h"
#include "shader/translator/Topology.h"
#include "support/SpirvTools.h"
#include "support/VulkanRunner.h"

namespace VtgComputeTest {
namespace {

using QarnTest::MaxwellProgram;
using QarnTest::MaxwellWord;
using Shader::InputTopology;
using Shader::OutputTopology;
using VulkanTest::BufferBinding;
using VulkanTest::BufferKind;
using VulkanTest::TexelFormat;

// Prefilled into both output buffers and the model, so a word that the shader should leave alone
// shows up as a difference if it is written.
constexpr std::uint32_t Sentinel = 0xDEADBEEFu;
constexpr std::uint32_t Restart = 0xFFFFFFFFu;
// The bits of 1.0f, expected in the fourth component of attribute 1, which the program does not
// store.
constexpr std::uint32_t One = 0x3F800000u;
// The vertex stage's words per vertex: position, point size and all 32 attributes.
constexpr std::uint32_t InputWords = 5 + 32 * 4;
// Position, point size, attributes 0 and 1.
constexpr std::uint32_t OutputWords = 13;
constexpr std::uint32_t VerticesPerInstance = 12;
constexpr std::uint32_t Instances = 2;
constexpr std::uint32_t Primitives = 5;

std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Emit(i) emits a vertex made from input vertex i; -1 ends the primitive.
constexpr int End = -1;

// One shader and its setup. MaxVertices is the declared limit for each invocation, and Steps may
// go past it on purpose.
struct GeometryCase {
    std::string Name;
    InputTopology Input;
    OutputTopology Output;
    int Invocations;
    int MaxVertices;
    std::vector<int> Steps;
};

// Test names and parameter texts show the case by its name.
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.Name; }

// Each emitted vertex: position and attribute 0 of its input vertex, point size = position w,
// attribute 1 = (invocation, primitive id, input vertex number, 1.0).
MaxwellProgram GeometryProgram(const std::vector<int>& steps) {
    MaxwellProgram program;
    for (int step : steps) {
        if (step == End) {
            // Ending a primitive uses the same instruction pattern as the emit below, with bit 40
            // set in place of bit 39.
            program.Add(MaxwellWord("1111101111100x").Pred(7).Dest(RZ).SrcA(RZ).SrcB(RZ).Bit(40));
            continue;
        }
        // r20 holds the input vertex number that the two loads below use to select their vertex.
        program.Add(MaxwellWord::Mov32I(20, static_cast<std::uint32_t>(step)));
        program.Add(MaxwellWord::Ald(0, RZ, 0x70, 3).SrcC(20));
        program.Add(MaxwellWord::Ald(4, RZ, 0x80, 3).SrcC(20));
        program.Add(MaxwellWord("1111000011001x").Pred(7).Dest(8).Set(20, 8, 17));  // S2R SR_INVOCATION_ID
        program.Add(MaxwellWord::Ald(9, RZ, 0x60, 0).SrcC(RZ));
        program.Add(MaxwellWord::Mov32I(10, static_cast<std::uint32_t>(step)));
        program.Add(MaxwellWord::Ast(0, RZ, 0x70, 3));
        // r3 is the w component of the position loaded above, stored here as the point size.
        program.Add(MaxwellWord::Ast(3, RZ, 0x6C, 0));
        program.Add(MaxwellWord::Ast(4, RZ, 0x80, 3));
        // Stores three registers, r8 to r10: invocation, primitive id and vertex number. The
        // fourth component stays unwritten.
        program.Add(MaxwellWord::Ast(8, RZ, 0x90, 2));
        program.Add(MaxwellWord("1111101111100x").Pred(7).Dest(RZ).SrcA(RZ).SrcB(RZ).Bit(39));
    }
    program.Add(MaxwellWord::Exit());
    return program;
}

// A distinct value for every vertex and word: the factor 200 exceeds the 133 words of a vertex, so
// ranges cannot overlap. Word 5 of vertex 4 is 805.0. The numbers stay small enough for a float to
// hold them exactly.
std::uint32_t InputWord(std::uint32_t gridVertex, std::uint32_t word) {
    return Bits(static_cast<float>(gridVertex * 200u + word));
}

std::uint32_t Corners(InputTopology topology) {
    return static_cast<std::uint32_t>(Shader::InputTopologyExtensions::InputVertexCount(topology));
}

// Scrambles the vertex order so that a shader ignoring the remap buffer reads wrong vertices. As 5
// and 12 share no factor, twelve consecutive entries reach each vertex once: entry 0 gives 1,
// entry 3 gives 4, and entry 12 gives 1 again.
std::uint32_t Remap(std::uint32_t entry) { return (entry * 5u + 1u) % VerticesPerInstance; }

// Index words per invocation: one per vertex plus room for restarts. A line strip needs at least
// two vertices, so 4 vertices give 4 + 2 = 6 words; a triangle strip needs three, so 6 give 8;
// points get two words per vertex.
int IndexStride(const GeometryCase& c) {
    const int m = c.MaxVertices;
    if (c.Output == OutputTopology::LineStrip) return m + m / 2;
    return c.Output == OutputTopology::TriangleStrip ? m + m / 3 : 2 * m;
}

struct Outputs {
    std::vector<std::uint32_t> Vertices;
    std::vector<std::uint32_t> Indexes;
};

// Both buffers hold every invocation's stretch and 64 sentinel words behind.
Outputs Model(const GeometryCase& c) {
    const std::uint32_t n = static_cast<std::uint32_t>(c.Invocations);
    const std::uint32_t m = static_cast<std::uint32_t>(c.MaxVertices);
    const std::uint32_t s = static_cast<std::uint32_t>(IndexStride(c));
    // Space is laid out for 12 primitives per instance although 5 are run, so the stretches of the
    // others must keep the sentinel.
    const std::uint32_t rows = Instances * VerticesPerInstance;
    Outputs out{std::vector<std::uint32_t>(rows * n * m * OutputWords + 64, Sentinel),
                std::vector<std::uint32_t>(rows * n * s + 64, Sentinel)};
    const std::uint32_t corners = Corners(c.Input);
    for (std::uint32_t y = 0; y < Instances; y++) {
        for (std::uint32_t x = 0; x < Primitives; x++) {
            for (std::uint32_t z = 0; z < n; z++) {
                const std::uint32_t primitive = y * VerticesPerInstance + x;
                // For the two-invocation line case (n = 2, m = 4, s = 6), instance 1, primitive 0,
                // invocation 1 has primitive = 12, so its vertices start at 12 * 8 + 4 = 100 and
                // its indexes at 12 * 12 + 6 = 150.
                const std::uint32_t vertexBase = primitive * m * n + z * m;
                const std::uint32_t indexBase = primitive * s * n + z * s;
                std::uint32_t vertices = 0;
                std::uint32_t indexes = 0;
                for (int step : c.Steps) {
                    if (step == End) {
                        if (indexes < s) out.Indexes[indexBase + indexes++] = Restart;
                        continue;
                    }
                    // A vertex needs room in both stretches. When it is dropped neither counter
                    // moves, so the vertex and index outputs stay in step.
                    if (vertices >= m || indexes >= s) continue;
                    const std::uint32_t slot = vertexBase + vertices++;
                    // The index is the vertex's position in the whole output buffer, not within
                    // the invocation's stretch.
                    out.Indexes[indexBase + indexes++] = slot;
                    const std::uint32_t corner = static_cast<std::uint32_t>(step);
                    // The remap entry is the same for every instance, and the instance offset is
                    // added afterwards. For triangles, primitive 1, corner 2 is entry 5, which
                    // remaps to 2; in instance 1 that is input vertex 14.
                    const std::uint32_t input = y * VerticesPerInstance + Remap(x * corners + corner);
                    std::uint32_t* words = &out.Vertices[slot * OutputWords];
                    for (std::uint32_t w = 0; w < 4; w++) words[w] = InputWord(input, w);
                    words[4] = InputWord(input, 3);
                    for (std::uint32_t w = 0; w < 4; w++) words[5 + w] = InputWord(input, 5 + w);
                    // These three are stored as raw integers, unlike the float bits around them.
                    words[9] = z;
                    words[10] = primitive;
                    words[11] = static_cast<std::uint32_t>(step);
                    words[12] = One;
                }
                while (indexes < s) out.Indexes[indexBase + indexes++] = Restart;
            }
        }
    }
    return out;
}

class GeometryAsCompute : public testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryAsCompute, OutputsMatchTheModel) {
    const GeometryCase& c = GetParam();
    Shader::Testing::TestGpuAccessor accessor;
    accessor.GraphicsState.Topology = c.Input;
    const Translation translated =
        Translate(accessor, Header(Shader::ShaderStage::Geometry, c.Invocations, c.Output, c.MaxVertices),
                  GeometryProgram(c.Steps));
    ASSERT_EQ(translated.Failure, "");
    ASSERT_EQ(SpirvTest::Validate(translated.Module), "");

    VulkanTest::VulkanRunner& runner = VulkanTest::VulkanRunner::Get();
    // Without a Vulkan device the test is skipped here, after translation and validation have
    // already been checked.
    if (!runner.Available()) {
        GTEST_SKIP() << runner.Error();
    }
    const Outputs expected = Model(c);
    std::vector<std::uint32_t> info(1056 / 4, 0);
    info[0] = VerticesPerInstance;
    info[1] = Instances;
    info[4] = Primitives;
    std::vector<std::uint32_t> vertices(Instances * VerticesPerInstance * InputWords);
    for (std::uint32_t i = 0; i < vertices.size(); i++) {
        vertices[i] = InputWord(i / InputWords, i % InputWords);
    }
    const std::uint32_t corners = Corners(c.Input);
    std::vector<std::uint32_t> remap(Primitives * corners);
    for (std::uint32_t i = 0; i < remap.size(); i++) {
        remap[i] = Remap(i);
    }
    std::vector<BufferBinding> buffers;
    buffers.push_back({0, 0, BufferKind::Uniform, std::vector<std::uint32_t>(1440 / 4, 0)});
    buffers.push_back({0, 1, BufferKind::Uniform, info});
    buffers.push_back({1, 0, BufferKind::Storage, vertices});
    // Sized from the model, so the sentinel words behind the last stretch are compared as well.
    buffers.push_back({1, 1, BufferKind::Storage, std::vector<std::uint32_t>(expected.Vertices.size(), Sentinel)});
    buffers.push_back({1, 2, BufferKind::Storage, std::vector<std::uint32_t>(expected.Indexes.size(), Sentinel)});
    buffers.push_back({2, 1, BufferKind::UniformTexel, remap, TexelFormat::R32Uint});
    const std::string error =
        runner.Run(SpirvTest::Words(translated.Module), buffers, 1, 1, static_cast<std::uint32_t>(c.Invocations));
    ASSERT_EQ(error, "");
    // Run leaves the results in the same bindings. The subscripts are positions in the vector, so
    // inserting a buffer above would shift them.
    EXPECT_EQ(buffers[4].Data, expected.Indexes);
    EXPECT_EQ(buffers[3].Data, expected.Vertices);
}

// Worked through the model, the over-emitted lines (m = 2, s = 3) keep two vertices and one
// restart. The over-emitted triangles (m = 3, s = 4) fill their indexes with the first strip and
// its restart, so all later steps are dropped.
const GeometryCase GeometryCases[] = {
    {"Points", InputTopology::Points, OutputTopology::PointList, 1, 1, {0}},
    {"LinesTwoInvocationsTwoStrips", InputTopology::Lines, OutputTopology::LineStrip, 2, 4, {0, 1, End, 1, 0}},
    {"TrianglesTwoInvocations", InputTopology::Triangles, OutputTopology::TriangleStrip, 2, 3, {0, 1, 2, End}},
    {"TrianglesLessThanTheMaximum", InputTopology::Triangles, OutputTopology::TriangleStrip, 1, 6, {2, 1, 0, End}},
    // Past the maximum: the extra vertices (and the restarts without room) are dropped.
    {"OverEmittedVertices", InputTopology::Lines, OutputTopology::LineStrip, 2, 2, {0, 1, 0, 1, 0}},
    {"OverEmittedPrimitives",
     InputTopology::Triangles,
     OutputTopology::TriangleStrip,
     1,
     3,
     {0, 1, 2, End, 0, 1, 2, End, End}},
};

INSTANTIATE_TEST_SUITE_P(Shaders, GeometryAsCompute, testing::ValuesIn(GeometryCases),
                         [](const testing::TestParamInfo<GeometryCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace VtgComputeTest
