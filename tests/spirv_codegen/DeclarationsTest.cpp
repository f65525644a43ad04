// Buffer layouts, shared declaration types, locals, descriptor sets and the image capabilities.

#include <gtest/gtest.h>

#include "CodeGenFixture.h"
#include "shader/translator/SupportBuffer.h"
#include "support/SpirvTools.h"

namespace CodeGenTest {
namespace {

using Sh::SamplerType;
using Sh::TextureFormat;
using Sh::TextureUsageFlags;
using Sh::StructuredIr::BufferDefinition;
using Sh::StructuredIr::BufferLayout;
using Sh::StructuredIr::StructureField;
using Sh::StructuredIr::StructureType;
using Sh::StructuredIr::TextureDefinition;
constexpr AggregateType U32Array = AggregateType::U32 | AggregateType::Array;
constexpr AggregateType Vec4 = AggregateType::FP32 | AggregateType::Vector4;

// Turns the builder's declarations into checked disassembly text. A program without functions gets
// an empty one first, so a test about declarations needs no code. A failed validation is reported
// but does not stop the test, because gtest's fatal assertions cannot be used in a function that
// returns a value.
std::string Generated(ProgramBuilder& b) {
    if (b.Program->Functions.empty()) {
        b.AddFunction();
    }
    std::vector<uint8_t> module = b.Generate();
    EXPECT_EQ(SpirvTest::Validate(module), "");
    return SpirvTest::Disassemble(module);
}

// The layouts the resource manager makes: the support buffer and vec4 arrays in std140, one word
// array in std430. Under the member-size rounding they are exactly std140 and std430.
TEST(Declarations, ReachableBufferLayoutsGetTheirStandardOffsets) {
    ProgramBuilder b;
    b.Properties.AddOrUpdateConstantBuffer(
        BufferDefinition("support_buffer", 0, 0, BufferLayout::Std140, Sh::SupportBuffer::GetStructureType()));
    b.Properties.AddOrUpdateConstantBuffer(
        BufferDefinition("cp_c1", 0, 1, BufferLayout::Std140,
                         StructureType({StructureField(Vec4 | AggregateType::Array, "data", 4096)})));
    // A length of 0 declares a runtime-sized array, here of 32-bit words, which gives the single
    // stride of 4 below.
    b.Properties.AddOrUpdateStorageBuffer(
        BufferDefinition("cp_s0", 0, 2, BufferLayout::Std430, StructureType({StructureField(U32Array, "data", 0)})));
    const std::string dis = Generated(b);
    // alpha_test, is_bgra[8] (stride 16), viewport_inverse, viewport_size, frag_scale_count,
    // render_scale[73] (stride 16), tfe_offset, tfe_vertex_count, point_size, pcss, shadow_spread.
    const std::vector<int> expected = {0, 16, 144, 160, 176, 192, 1360, 1376, 1392, 1408, 1424};
    const auto& fields = Sh::SupportBuffer::GetStructureType().Fields;
    ASSERT_EQ(fields.size(), expected.size());
    // Recomputes the offsets from the field list: a plain field takes 16 bytes, an array 16 per
    // element. So is_bgra starts at 16 and takes 8 * 16, which puts the next field at 144;
    // render_scale starts at 192 and takes 73 * 16, which puts the next at 1360.
    int offset = 0;
    for (size_t i = 0; i < fields.size(); i++) {
        EXPECT_EQ(offset, expected[i]) << fields[i].Name;
        offset += 16 * (HasFlag(fields[i].Type, AggregateType::Array) ? fields[i].ArrayLength : 1);
    }
    for (size_t i = 0; i < expected.size(); i++) {
        // The member index and the closing newline pin both numbers, so that offset 16 does not
        // match 160.
        EXPECT_NE(dis.find(" " + std::to_string(i) + " Offset " + std::to_string(expected[i]) + "\n"),
                  std::string::npos)
            << i;
    }
    EXPECT_EQ(Count(dis, "ArrayStride 16"), 3);  // is_bgra, render_scale and the vec4 array
    EXPECT_EQ(Count(dis, "ArrayStride 4"), 1);
    // Only the storage buffer is decorated BufferBlock; the two constant buffers are not.
    EXPECT_EQ(Count(dis, " BufferBlock"), 1);
}

TEST(Declarations, IdenticalBuffersShareOneDecoratedStruct) {
    ProgramBuilder b;
    for (int binding : {1, 2}) {
        b.Properties.AddOrUpdateConstantBuffer(
            BufferDefinition("cp_c" + std::to_string(binding), 3, binding, BufferLayout::Std140,
                             StructureType({StructureField(AggregateType::FP32, "a"), StructureField(Vec4, "b")})));
    }
    const std::string dis = Generated(b);
    // Equal layouts give one struct type, so its decorations may be written only once; a second
    // set would repeat them on the same id. The vec4 after the float is moved from 4 up to 16. Set
    // and variable remain per buffer, hence 2 of each.
    EXPECT_EQ(Count(dis, "OpTypeStruct"), 1);
    EXPECT_EQ(Count(dis, " Block\n"), 1);
    EXPECT_EQ(Count(dis, "Offset 16"), 1);
    EXPECT_EQ(Count(dis, "DescriptorSet 3"), 2);
    EXPECT_EQ(Count(dis, "OpVariable"), 2);
}

TEST(Declarations, OtherTargetApisUseDescriptorSetZero) {
    ProgramBuilder b;
    b.Properties.AddOrUpdateConstantBuffer(BufferDefinition(
        "cp_c1", 3, 1, BufferLayout::Std140, StructureType({StructureField(Vec4 | AggregateType::Array, "data", 16)})));
    b.Properties.AddOrUpdateTexture(TextureDefinition(2, 0, 1, false, "tex", SamplerType::Texture2D,
                                                      TextureFormat::Unknown, TextureUsageFlags::None));
    b.AddFunction();
    // Generate targets Vulkan, so the generator is called directly for another API. Sets 3 and 2
    // are requested, and both variables have to end up in set 0.
    const Sh::Translation::CodeGenParameters parameters = b.Parameters(Sh::Translation::TargetApi::OpenGL);
    std::vector<uint8_t> module = Sh::CodeGen::Spirv::SpirvGenerator::Generate(*b.Program, parameters);
    const std::string dis = SpirvTest::Disassemble(module);
    EXPECT_EQ(Count(dis, "DescriptorSet 0"), 2);
}

TEST(Declarations, ZeroLocalsSwitchInitialisesEveryLocal) {
    for (bool zero : {false, true}) {
        ProgramBuilder b;
        b.Host.ZeroLocals = zero;
        StructuredFunction& main = b.AddFunction();
        b.Local(main, AggregateType::S32);
        b.Local(main, AggregateType::FP32);
        const std::string dis = Generated(b);
        // A null constant belongs to one type, so the S32 and the FP32 local need one each.
        EXPECT_EQ(Count(dis, "OpConstantNull"), zero ? 2 : 0);
        // An initializer follows the storage class as an id, so "Function %" appears in a
        // variable's line only when it has one.
        EXPECT_EQ(LinesWith(dis, {"OpVariable", "Function %"}).empty(), !zero);
    }
}

TEST(Declarations, DescriptorArraysAndSeparateSamplers) {
    ProgramBuilder b;
    int binding = 0;
    // Length 0 gives a runtime array, 1 a single descriptor without an array type, and 8 an array
    // of fixed size.
    for (int length : {0, 1, 8}) {
        b.Properties.AddOrUpdateTexture(TextureDefinition(0, binding++, length, false, "tex", SamplerType::Texture2D,
                                                          TextureFormat::Unknown, TextureUsageFlags::None));
    }
    b.Properties.AddOrUpdateTexture(TextureDefinition(0, binding++, 1, true, "separate", SamplerType::Texture3D,
                                                      TextureFormat::Unknown, TextureUsageFlags::None));
    b.Properties.AddOrUpdateTexture(TextureDefinition(0, binding++, 1, true, "sampler", SamplerType::None,
                                                      TextureFormat::Unknown, TextureUsageFlags::None));
    const std::string dis = Generated(b);
    EXPECT_EQ(Count(dis, "OpTypeRuntimeArray"), 1);
    EXPECT_NE(dis.find("OpCapability RuntimeDescriptorArray"), std::string::npos);
    EXPECT_NE(dis.find("OpExtension \"SPV_EXT_descriptor_indexing\""), std::string::npos);
    // The separate 3D texture's variable points at the bare image type.
    EXPECT_EQ(Count(dis, "OpTypeImage"), 2);
    // One pointer type for each variable: the runtime array, the single texture, the array of 8,
    // the bare 3D image and the sampler. The three 2D textures share one image type, which is why
    // only two images are counted above.
    EXPECT_EQ(Count(dis, "OpTypePointer UniformConstant"), 5) << dis;
    EXPECT_EQ(Count(dis, "OpTypeSampler"), 1);
}

TEST(Declarations, ImageCapabilitiesFollowFormatsAndDimensions) {
    struct Case {
        SamplerType type;
        TextureFormat format;
        TextureUsageFlags flags;
        bool ampere;
        // Both lists hold plain substrings looked for in the whole disassembly, so a word may be a
        // capability, an image format or a decoration.
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // R32 formats need no extended-formats capability, while Rg8 does. An Unknown format asks for
    // the write capability when the image is stored to and, in the case with ampere set, for the
    // read capability. A one-dimensional storage image needs Image1D, not the Sampled1D of sampled
    // textures.
    const Case cases[] = {
        {SamplerType::Texture2D,
         TextureFormat::R32Uint,
         TextureUsageFlags::None,
         false,
         {"R32ui"},
         {"StorageImageExtendedFormats", "WithoutFormat"}},
        {SamplerType::Texture2D,
         TextureFormat::R8G8Unorm,
         TextureUsageFlags::None,
         false,
         {"StorageImageExtendedFormats", "Rg8"},
         {}},
        {SamplerType::Texture1D, TextureFormat::R32Float, TextureUsageFlags::None, false, {"Image1D"}, {"Sampled1D"}},
        {SamplerType::Texture2D,
         TextureFormat::Unknown,
         TextureUsageFlags::ImageStore,
         false,
         {"StorageImageWriteWithoutFormat"},
         {"StorageImageReadWithoutFormat"}},
        {SamplerType::Texture2D,
         TextureFormat::Unknown,
         TextureUsageFlags::None,
         true,
         {"StorageImageReadWithoutFormat"},
         {"StorageImageWriteWithoutFormat"}},
        {SamplerType::TextureCube | SamplerType::Array,
         TextureFormat::R32Float,
         TextureUsageFlags::None,
         false,
         {"ImageCubeArray"},
         {}},
        {SamplerType::Texture2D | SamplerType::Multisample | SamplerType::Array,
         TextureFormat::R32Float,
         TextureUsageFlags::ImageCoherent,
         false,
         {"StorageImageMultisample", "ImageMSArray", "Coherent"},
         {}},
    };
    for (const Case& c : cases) {
        // Each case gets a new builder, so that no capability of an earlier case can satisfy or
        // spoil the next.
        ProgramBuilder b;
        b.Host.Ampere = c.ampere;
        b.Properties.AddOrUpdateImage(TextureDefinition(0, 0, 1, false, "img", c.type, c.format, c.flags));
        const std::string dis = Generated(b);
        for (const std::string& word : c.present) {
            EXPECT_NE(dis.find(word), std::string::npos) << word;
        }
        for (const std::string& word : c.absent) {
            EXPECT_EQ(dis.find(word), std::string::npos) << word;
        }
    }
}

}  // namespace
}  // namespace CodeGenTest
