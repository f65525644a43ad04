/*
 * Checks the declarations a translated shader collects: textures, memories, buffers and
 * input/output definitions. A fake accessor supplies the texture formats and records calls and log
 * lines, which lets the tests prove that some answers are reached without asking the host. The
 * buffer layout tests recompute byte offsets from the declared field types and compare them with
 * the sizes the host relies on.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shader/translator/IoDefinition.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/ShaderProperties.h"
#include "shader/translator/SupportBuffer.h"
#include "shader/translator/TranslatorException.h"
#include "tests/support/TestGpuAccessor.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::StructuredIr;
using Vesmorn::Graphics::Shader::Testing::TestGpuAccessor;

TEST(ShaderProperties, AtomicImageFormat) {
    struct Case {
        TextureFormat answer;
        bool metal;
        TextureFormat expected;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {TextureFormat::R32Uint, false, TextureFormat::R32Uint, {}},
        {TextureFormat::R32Sint, true, TextureFormat::R32Sint, {}},
        {TextureFormat::R16G16Float, false, TextureFormat::R32Sint, {"Unsupported format for texture 5: R16G16Float."}},
    };
    for (const Case& c : cases) {
        // A fresh accessor per case keeps the log of one case out of the next comparison.
        TestGpuAccessor accessor;
        accessor.SetTextureFormat(5, c.answer);
        // The two R32 integer formats pass through unchanged. Without Metal, another format falls
        // back to R32Sint and leaves one log line; the same format with Metal throws, as checked
        // after the loop.
        EXPECT_EQ(ShaderProperties::GetTextureFormatAtomic(accessor, 5, 1, c.metal), c.expected);
        EXPECT_EQ(accessor.LogLines, c.log);
    }

    TestGpuAccessor accessor;
    accessor.SetTextureFormat(5, TextureFormat::R16G16Float);
    try {
        ShaderProperties::GetTextureFormatAtomic(accessor, 5, 1, true);
        FAIL() << "no failure";
    } catch (const TranslatorException& e) {
        EXPECT_EQ(e.Kind(), FailureKind::NotSupported);
        EXPECT_EQ(e.Message(), "Metal image atomics require an R32 integer descriptor format, got R16G16Float.");
    }

    // Typed loads and stores never ask.
    accessor.Calls.clear();
    EXPECT_EQ(ShaderProperties::GetTextureFormat(accessor, 5, 1), TextureFormat::Unknown);
    EXPECT_TRUE(accessor.Calls.empty());
}

TEST(ShaderProperties, DefinitionsReplaceInPlaceAndMemoriesTakeTheNextId) {
    ShaderProperties props;
    props.AddOrUpdateTexture(TextureDefinition(0, 4, 1, false, "a", SamplerType::Texture2D, TextureFormat::Unknown,
                                               TextureUsageFlags::None));
    props.AddOrUpdateTexture(TextureDefinition(0, 2, 1, false, "b", SamplerType::Texture2D, TextureFormat::Unknown,
                                               TextureUsageFlags::None));
    // Same set and binding as "a", so this takes over that entry. The order stays that of first
    // insertion, which is why binding 4 still comes before binding 2.
    props.AddOrUpdateTexture(TextureDefinition(0, 4, 1, false, "c", SamplerType::Texture3D, TextureFormat::Unknown,
                                               TextureUsageFlags::None));
    ASSERT_EQ(props.Textures.Count(), 2u);
    EXPECT_EQ(props.Textures.At(0).second.Name, "c");
    EXPECT_EQ(props.Textures.At(1).second.Name, "b");
    EXPECT_TRUE(props.Images.Empty());

    EXPECT_EQ(props.AddSharedMemory(MemoryDefinition("x", AggregateType::U32, 1)), 0);
    EXPECT_EQ(props.AddSharedMemory(MemoryDefinition("y", AggregateType::U32, 1)), 1);
    // Local memories count from 0 on their own, although two shared memories already exist.
    EXPECT_EQ(props.AddLocalMemory(MemoryDefinition("z", AggregateType::U32, 1)), 0);
}

TEST(ShaderProperties, NewResourceManagerDeclaresOnlyTheSupportBuffer) {
    TestGpuAccessor accessor;
    Translation::ResourceManager manager(ShaderStage::Vertex, accessor,
                                         Translation::ResourceReservations(accessor, false, true, std::nullopt, {}));
    const ShaderProperties& props = manager.Properties();
    ASSERT_EQ(props.ConstantBuffers.Count(), 1u);
    EXPECT_EQ(props.ConstantBuffers.At(0).first, 0);
    EXPECT_EQ(props.ConstantBuffers.At(0).second.Name, "support_buffer");
    EXPECT_EQ(props.ConstantBuffers.At(0).second.Type, SupportBuffer::GetStructureType());
    EXPECT_TRUE(props.StorageBuffers.Empty());
    EXPECT_EQ(props.MeshStage, nullptr);
    EXPECT_FALSE(props.UsesRawGlobalMemory);
    // The support buffer sits at the fixed key 0, so building the manager must not request a
    // binding from the host.
    EXPECT_EQ(accessor.CallCount("CreateBinding"), 0);
}

// Byte offsets under the uniform-block rule of the host contract: every field takes its size
// rounded up to 16, arrays 16 bytes per element.
std::vector<int> Offsets(const StructureType& type, int& total) {
    std::vector<int> offsets;
    int offset = 0;
    for (const StructureField& field : type.Fields) {
        offsets.push_back(offset);
        // Adding 15 and clearing the low four bits rounds up to a multiple of 16: 4 becomes 16, 16
        // stays 16. An array repeats this rounded size per element.
        const int element = (AggregateTypeExtensions::GetSizeInBytes(field.Type) + 15) & ~15;
        offset += HasFlag(field.Type, AggregateType::Array) ? element * field.ArrayLength : element;
    }
    total = offset;
    return offsets;
}

TEST(SupportBuffer, FieldOffsetsMatchTheHostContract) {
    int total = 0;
    const StructureType support = SupportBuffer::GetStructureType();
    // The step from 16 to 144 is 128 bytes, or 8 elements of 16; the step from 192 to 1360 is 1168
    // bytes, or 73 elements.
    EXPECT_EQ(Offsets(support, total), (std::vector<int>{0, 16, 144, 160, 176, 192, 1360, 1376, 1392, 1408, 1424}));
    EXPECT_EQ(total, SupportBuffer::RequiredSize);
    // The index constants must follow the order of the field list, so moving a field without its
    // constant fails here.
    EXPECT_EQ(support.Fields[SupportBuffer::PointSize].Name, "point_size");
    EXPECT_EQ(support.Fields[SupportBuffer::RenderScale].Name, "render_scale");
    EXPECT_EQ(support.Fields[SupportBuffer::ShadowSpread].Type, AggregateType::FP32 | AggregateType::Vector4);

    const StructureType info = VertexInfoBuffer::GetStructureType();
    EXPECT_EQ(Offsets(info, total), (std::vector<int>{0, 16, 32, 544}));
    EXPECT_EQ(total, VertexInfoBuffer::RequiredSize);
    EXPECT_EQ(info.Fields[VertexInfoBuffer::VertexOffsets].Name, "vertex_offsets");
}

TEST(IoDefinition, TextHashAndEquality) {
    using IntermediateRepresentation::IoVariable;
    using IntermediateRepresentation::StorageKind;
    const IoDefinition d(StorageKind::Output, IoVariable::UserDefined, 3, 0);
    EXPECT_EQ(d.ToString(), "Output.UserDefined.3.0");
    // The bytes from the low end are 3, 37 and 3, giving 0x32503. Component 0 adds no bits.
    EXPECT_EQ(d.Hash(), 3u | 37u << 8 | 3u << 16);
    EXPECT_EQ(d, IoDefinition(StorageKind::Output, IoVariable::UserDefined, 3, 0));
    EXPECT_NE(d, IoDefinition(StorageKind::Output, IoVariable::UserDefined, 3, 1));
    EXPECT_NE(d, IoDefinition(StorageKind::Input, IoVariable::UserDefined, 3, 0));
}

}  // namespace
