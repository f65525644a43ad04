// Vertex shaders run as compute: on lavapipe each invocation's outputs land in its slot of the
// vertex output buffer as a CPU model of the attribute fetch says.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "Harness.h"
#include "support/SpirvTools.h"
#include "support/VulkanRunner.h"

namespace VtgComputeTest {
namespace {

using QarnTest::MaxwellProgram;
using QarnTest::MaxwellWord;
using Shader::AttributeType;
using VulkanTest::BufferBinding;
using VulkanTest::BufferKind;
using VulkanTest::TexelFormat;

// Fills the output buffer before the run, so that a word the shader never wrote can be told from
// one it wrote as zero.
constexpr std::uint32_t Sentinel = 0xDEADBEEFu;
constexpr std::uint32_t One = 0x3F800000u;  // 1.0f
constexpr int Attributes = 3;
// Position, point size, then the three written attributes.
constexpr int OutputWords = 5 + 4 * 3;

std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Describes how one attribute is fetched: its element is Start + index * Stride, counted in texels
// of its own buffer, where the index follows the vertex or, with InstanceRate, the instance.
struct Attribute {
    AttributeType Type = AttributeType::Float;
    int Components = 4;  // the strides' y, z, w say which exist
    std::uint32_t Start = 0;
    std::uint32_t Stride = 4;  // in texels
    bool InstanceRate = false;
};

struct DrawCase {
    std::string Name;
    std::array<Attribute, Attributes> Attrs;
    std::uint32_t BaseVertex = 0;
    std::uint32_t BaseInstance = 0;
};

// Test names and parameter texts show the case by its name.
void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.Name; }

// Both tests rely on Float being the zero value of the enum: the masked type then differs from it
// exactly when a bit of the flag is set.
bool Packed(AttributeType type) { return (type & AttributeType::Packed) != AttributeType::Float; }
bool SignedPacked(AttributeType type) { return (type & AttributeType::PackedRgb10A2Signed) != AttributeType::Float; }

// Texel t of attribute l's buffer: floats, or packed 10-10-10-2 words with every field used.
std::uint32_t Texel(const Attribute& attr, int l, std::uint32_t t) {
    // Each field moves by a different factor, so a swapped channel or a wrong texel shows up. For
    // l = 0 and t = 1 the fields are 37, 1012, 613 and 1; for l = 1 the first becomes 42.
    if (Packed(attr.Type)) {
        const std::uint32_t x = (t * 37u + 5u * l) & 0x3FFu;
        const std::uint32_t y = (0x3FFu - t * 11u) & 0x3FFu;
        const std::uint32_t z = (t * 101u + 512u) & 0x3FFu;
        return x | y << 10 | z << 20 | (t & 3u) << 30;
    }
    // Multiples of one half are exact in a float, so the result can be compared bit for bit: t = 3
    // of attribute 1 is 101.5.
    return Bits(static_cast<float>(t) * 0.5f + static_cast<float>(l) * 100.0f);
}

constexpr std::uint32_t VertexCount = 37;  // two workgroups wide, the second partly past it
constexpr std::uint32_t InstanceCount = 3;
constexpr std::uint32_t IndexBase = 2;
// Must exceed the furthest texel the model reads. With the present cases that is 182: base vertex
// 5 plus index 39, times stride 4, plus start 3 and component 3.
constexpr std::uint32_t TexelsPerAttribute = 512;
constexpr float PointSize = 3.5f;

// 7 and 40 share no factor, so the 37 vertices get 37 different indices, starting 3, 10, 17 and
// wrapping to 5 at x = 6. No index equals its own x, so a fetch that skips the index buffer cannot
// match by luck.
std::uint32_t IndexAt(std::uint32_t x) { return (x * 7u + 3u) % 40u; }

// What the model expects of output word w of vertex x of instance y; NaN-free floats compare
// exactly, the normalised packed fields within a rounding step.
struct Expected {
    std::uint32_t Word;
    bool Unorm;
};

// Models one component c of attribute l: it picks the element, then reads a float texel or cuts a
// field out of a packed word.
Expected Fetch(const DrawCase& draw, int l, int c, std::uint32_t x, std::uint32_t y) {
    const Attribute& attr = draw.Attrs[static_cast<size_t>(l)];
    // The two bases are kept apart: with base instance 3, instance 2 of an instance-rate attribute
    // uses index 5, whatever the base vertex is.
    const std::uint32_t index = attr.InstanceRate ? draw.BaseInstance + y : draw.BaseVertex + IndexAt(x);
    const std::uint32_t element = attr.Start + index * attr.Stride;
    if (!Packed(attr.Type)) {
        // Absent y and z read as 0 and an absent w as 1.0. Component x is fetched in any case.
        if (c > 0 && c >= attr.Components) {
            return {c == 3 ? One : 0u, false};
        }
        // A float texel holds one component, so component c lies c texels further on; a packed
        // texel holds all four.
        return {Texel(attr, l, element + static_cast<std::uint32_t>(c)), false};
    }
    const std::uint32_t word = Texel(attr, l, element);
    // The fields start at bits 0, 10, 20 and 30, and the last has only two bits.
    const int bits = c == 3 ? 2 : 10;
    const std::uint32_t field = (word >> (10 * c)) & ((1u << bits) - 1u);
    if (!SignedPacked(attr.Type)) {
        return {Bits(static_cast<float>(field) / static_cast<float>((1u << bits) - 1u)), true};
    }
    // Moves the field's top bit to bit 31, then shifts back arithmetically to copy the sign down:
    // a ten-bit 0x3FF becomes -1 and a two-bit 2 becomes -2.
    const std::int32_t extended = static_cast<std::int32_t>(field << (32 - bits)) >> (32 - bits);
    if ((attr.Type & AttributeType::Sint) == AttributeType::Sint) {
        return {static_cast<std::uint32_t>(extended), false};
    }
    // The divisor is 512, or 2 for w, so 0x200 gives exactly -1.0 and nothing needs clamping.
    // Dividing by a power of two is exact, hence the bitwise comparison.
    return {Bits(static_cast<float>(extended) / static_cast<float>(1 << (bits - 1))), false};
}

// Position = attribute 0, outputs 0 and 1 = attributes 1 and 2, output 2 = (vertex id,
// instance id, 0, 1.0).
MaxwellProgram VertexProgram() {
    MaxwellProgram program;
    program.Add(MaxwellWord::Ald(0, RZ, 0x80, 3));
    program.Add(MaxwellWord::Ald(4, RZ, 0x90, 3));
    program.Add(MaxwellWord::Ald(8, RZ, 0xA0, 3));
    program.Add(MaxwellWord::Ald(12, RZ, 0x2FC, 0));
    program.Add(MaxwellWord::Ald(13, RZ, 0x2F8, 0));
    program.Add(MaxwellWord::Ast(0, RZ, 0x70, 3));
    program.Add(MaxwellWord::Ast(4, RZ, 0x80, 3));
    program.Add(MaxwellWord::Ast(8, RZ, 0x90, 3));
    // Stores only two words of output 2. The 0 and 1.0 expected in the other two are not written
    // by this program.
    program.Add(MaxwellWord::Ast(12, RZ, 0xA0, 1));
    program.Add(MaxwellWord::Exit());
    return program;
}

std::vector<std::uint32_t> VertexInfo(const DrawCase& draw) {
    std::vector<std::uint32_t> info(1056 / 4, 0);
    info[0] = VertexCount;
    info[1] = InstanceCount;
    info[2] = draw.BaseVertex;
    info[3] = draw.BaseInstance;
    info[7] = IndexBase;
    for (int l = 0; l < Attributes; l++) {
        const Attribute& attr = draw.Attrs[static_cast<size_t>(l)];
        // Strides start at word 8 and offsets at word 136, four words per attribute: attribute 2
        // uses words 16 to 19 and 144 to 147.
        std::uint32_t* stride = &info[8 + 4 * l];
        stride[0] = attr.Stride;
        for (int c = 1; c < 4; c++) {
            // With Stride 2 and two components the four words are 2, 1, 0, 0.
            stride[c] = c < attr.Components ? 1 : 0;
        }
        std::uint32_t* offset = &info[136 + 4 * l];
        offset[0] = attr.Start;
        offset[1] = attr.InstanceRate ? 1 : 0;
    }
    return info;
}

class VertexAsCompute : public testing::TestWithParam<DrawCase> {};

TEST_P(VertexAsCompute, OutputsMatchTheModel) {
    const DrawCase& draw = GetParam();
    Shader::Testing::TestGpuAccessor accessor;
    // The types must be in the accessor before Translate runs, since the generated fetch code
    // depends on them.
    for (int l = 0; l < Attributes; l++) {
        accessor.GraphicsState.AttributeTypes[static_cast<size_t>(l)] = draw.Attrs[static_cast<size_t>(l)].Type;
    }
    const Translation translated = Translate(accessor, Header(Shader::ShaderStage::Vertex), VertexProgram());
    ASSERT_EQ(translated.Failure, "");
    ASSERT_EQ(SpirvTest::Validate(translated.Module), "");

    VulkanTest::VulkanRunner& runner = VulkanTest::VulkanRunner::Get();
    // Placed after the translation and validation checks, so those still count on a machine
    // without a usable Vulkan device.
    if (!runner.Available()) {
        GTEST_SKIP() << runner.Error();
    }
    std::vector<std::uint32_t> support(1440 / 4, 0);
    // The program stores no point size, so output word 4 has to come from this field of the
    // support buffer.
    support[1392 / 4] = Bits(PointSize);
    // The entries below IndexBase stay zero, so a shader that ignores the base reads shifted
    // indices and fails.
    std::vector<std::uint32_t> indexes(IndexBase + VertexCount);
    for (std::uint32_t x = 0; x < VertexCount; x++) {
        indexes[IndexBase + x] = IndexAt(x);
    }
    std::vector<BufferBinding> buffers;
    buffers.push_back({0, 0, BufferKind::Uniform, support});
    buffers.push_back({0, 1, BufferKind::Uniform, VertexInfo(draw)});
    // Room for every invocation of the two by one workgroups, filled with sentinels.
    buffers.push_back({1, 0, BufferKind::Storage, std::vector<std::uint32_t>(64 * 32 * OutputWords, Sentinel)});
    buffers.push_back({2, 0, BufferKind::UniformTexel, indexes, TexelFormat::R32Uint});
    for (int l = 0; l < Attributes; l++) {
        const Attribute& attr = draw.Attrs[static_cast<size_t>(l)];
        std::vector<std::uint32_t> texels(TexelsPerAttribute);
        for (std::uint32_t t = 0; t < TexelsPerAttribute; t++) {
            texels[t] = Texel(attr, l, t);
        }
        // Signed packed words are bound as plain unsigned integers, which leaves sign extension
        // and scaling to the shader. For the unsigned ones the texel format itself does the
        // normalising.
        const TexelFormat format = !Packed(attr.Type)        ? TexelFormat::R32Float
                                   : SignedPacked(attr.Type) ? TexelFormat::Rgb10A2Uint
                                                             : TexelFormat::Rgb10A2Unorm;
        buffers.push_back({2, static_cast<std::uint32_t>(2 + l), BufferKind::UniformTexel, texels, format});
    }
    const std::string error = runner.Run(SpirvTest::Words(translated.Module), buffers, 2, 1);
    ASSERT_EQ(error, "");

    // The 2 is the position in the push order above, not a set or binding; adding a buffer before
    // the storage buffer would shift it.
    const std::vector<std::uint32_t>& out = buffers[2].Data;
    int mismatches = 0;
    // Instances follow one another, 37 slots each, so slot 80 is instance 2, vertex 6. Slots from
    // 111 on belong to no drawn instance and must still hold the sentinel.
    for (std::uint32_t slot = 0; slot < out.size() / OutputWords; slot++) {
        const std::uint32_t y = slot / VertexCount;
        const std::uint32_t x = slot % VertexCount;
        for (int w = 0; w < OutputWords; w++) {
            Expected expected{Sentinel, false};
            if (y < InstanceCount) {
                if (w < 4) {
                    expected = Fetch(draw, 0, w, x, y);
                } else if (w == 4) {
                    expected = {Bits(PointSize), false};
                } else if (w < 13) {
                    // Words 5 to 12 are two outputs of four words: word 10 is component 1 of
                    // attribute 2.
                    expected = Fetch(draw, 1 + (w - 5) / 4, (w - 5) % 4, x, y);
                } else {
                    const std::uint32_t ids[] = {draw.BaseVertex + IndexAt(x), y, 0, One};
                    expected = {ids[w - 13], false};
                }
            }
            const std::uint32_t actual = out[slot * OutputWords + static_cast<std::uint32_t>(w)];
            const float difference = std::bit_cast<float>(actual) - std::bit_cast<float>(expected.Word);
            // A NaN difference compares false and so counts as a mismatch.
            const bool same = expected.Unorm ? std::fabs(difference) < 1e-6f : actual == expected.Word;
            // The counter rises only for wrong words. The first eight are printed and the rest
            // just counted, which keeps a broken shader from flooding the log.
            if (!same && mismatches++ < 8) {
                ADD_FAILURE() << "instance " << y << " vertex " << x << " word " << w << ": " << std::hex << actual
                              << " instead of " << expected.Word;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Attribute 0 (the position) is always four floats at the vertex rate.
constexpr Attribute Position{AttributeType::Float, 4, 3, 4, false};

// Cases that leave out the two base fields run with both at zero.
const DrawCase DrawCases[] = {
    {"FloatAttributes",
     {Position, Attribute{AttributeType::Float, 2, 0, 2, false}, Attribute{AttributeType::Float, 3, 1, 3, true}}},
    {"OneComponentReadsZeroZeroOne",
     {Position, Attribute{AttributeType::Float, 1, 0, 1, false}, Attribute{AttributeType::Float, 1, 7, 1, true}}},
    {"Rgb10A2UnormAndSnorm",
     {Position, Attribute{AttributeType::Packed, 4, 1, 1, false},
      Attribute{AttributeType::Packed | AttributeType::PackedRgb10A2Signed, 4, 2, 1, false}}},
    {"Rgb10A2SignedIntegersPerInstance",
     {Position, Attribute{AttributeType::Packed, 4, 0, 2, true},
      Attribute{AttributeType::Sint | AttributeType::Packed | AttributeType::PackedRgb10A2Signed, 4, 0, 1, true}}},
    {"BaseVertexAndBaseInstance",
     {Position, Attribute{AttributeType::Float, 4, 0, 4, false}, Attribute{AttributeType::Float, 2, 0, 2, true}},
     5,
     3},
};

INSTANTIATE_TEST_SUITE_P(Draws, VertexAsCompute, testing::ValuesIn(DrawCases),
                         [](const testing::TestParamInfo<DrawCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace VtgComputeTest
