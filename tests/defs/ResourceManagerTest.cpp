/*
 * Checks how a shader's buffers, textures, images and memories get their bindings and
 * declarations. Each request goes to a ResourceManager, which takes new binding numbers from the
 * accessor's counter, records a declaration in Properties() and reports descriptors on demand.
 * Repeating a request for the same key returns the same binding and merges into the existing
 * record, so several tests repeat or reorder their requests. The last test covers the bindings and
 * local memories reserved when vertex and geometry stages run as compute.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shader/translator/ResourceManager.h"
#include "shader/translator/TranslatorException.h"
#include "tests/support/TestGpuAccessor.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::Translation;
using Vesmorn::Graphics::Shader::IntermediateRepresentation::Instruction;
using Vesmorn::Graphics::Shader::IntermediateRepresentation::TextureFlags;
using Vesmorn::Graphics::Shader::StructuredIr::BufferLayout;
using Vesmorn::Graphics::Shader::StructuredIr::TextureDefinition;
using Vesmorn::Graphics::Shader::Testing::TestGpuAccessor;

// A resource manager over a fresh test accessor (binding counter at 1).
struct Fixture {
    explicit Fixture(ShaderStage stage = ShaderStage::Fragment)
        : manager(stage, accessor, ResourceReservations(accessor, false, true, std::nullopt, IoUsage())) {}

    // The accessor has to be declared before the manager: members are initialised in declaration
    // order, and the manager's initialiser uses it.
    TestGpuAccessor accessor;
    ResourceManager manager;

    // Passes no format and no separate sampler, so requests made through this helper share a key
    // when slot, handle and array length agree.
    SetBindingPair Texture(Instruction inst, SamplerType type, int cbufSlot, int handle, int arrayLength = 1,
                           TextureFlags flags = TextureFlags::None) {
        return manager.GetTextureOrImageBinding(inst, type, TextureFormat::Unknown, flags, cbufSlot, handle,
                                                arrayLength, false);
    }
    // Unlike Texture, this passes the format on, because images with different formats are
    // different resources.
    SetBindingPair Image(Instruction inst, SamplerType type, TextureFormat format, int cbufSlot, int handle) {
        return manager.GetTextureOrImageBinding(inst, type, format, TextureFlags::None, cbufSlot, handle, 1, false);
    }
    // Looks in set 0 only. ASSERT_NE works only in void functions, so a missing binding is
    // reported and then dereferenced; pass only a binding that a texture request returned.
    const TextureDefinition& TextureDefinitionAt(int binding) {
        const TextureDefinition* d = manager.Properties().Textures.Find(SetBindingPair(0, binding));
        EXPECT_NE(d, nullptr);
        return *d;
    }
    // Images are kept apart from textures, so the binding must come from an image request. The
    // same precondition holds as for TextureDefinitionAt.
    const TextureDefinition& ImageDefinitionAt(int binding) {
        const TextureDefinition* d = manager.Properties().Images.Find(SetBindingPair(0, binding));
        EXPECT_NE(d, nullptr);
        return *d;
    }
};

TEST(ResourceManager, ConstantBuffersTakeBindingsInOrderOfFirstUse) {
    Fixture f;
    // Bindings follow the order of requests, not the slot numbers: slot 3 asks first and gets 1,
    // slot 1 gets 2, and asking for slot 3 again takes no new number.
    EXPECT_EQ(f.manager.GetConstantBufferBinding(3), 1);
    EXPECT_EQ(f.manager.GetConstantBufferBinding(1), 2);
    EXPECT_EQ(f.manager.GetConstantBufferBinding(3), 1);

    const auto& buffers = f.manager.Properties().ConstantBuffers;
    // Two requests give three entries, because the support buffer is already declared at binding
    // 0.
    ASSERT_EQ(buffers.Count(), 3u);
    EXPECT_EQ(buffers.At(0).second.Name, "support_buffer");
    EXPECT_EQ(buffers.At(0).second.Binding, 0);
    EXPECT_EQ(buffers.At(1).second.Name, "fp_c3");
    EXPECT_EQ(buffers.At(2).second.Name, "fp_c1");
    const auto& c1 = buffers.At(2).second;
    EXPECT_EQ(c1.Binding, 2);
    EXPECT_EQ(c1.Layout, BufferLayout::Std140);
    ASSERT_EQ(c1.Type.Fields.size(), 1u);
    EXPECT_EQ(c1.Type.Fields[0].Name, "data");
    EXPECT_EQ(c1.Type.Fields[0].Type, AggregateType::FP32 | AggregateType::Vector4 | AggregateType::Array);
    // 4096 vectors of 16 bytes make 65536 bytes. The request carries only a slot number, so the
    // declared size does not depend on how much the shader reads.
    EXPECT_EQ(c1.Type.Fields[0].ArrayLength, 4096);

    int slot = -1;
    // This lookup goes back from binding to slot. Binding 0 is the support buffer, which has no
    // slot. A failed lookup writes 0, which is also a valid slot, so callers must test the
    // returned bool and not the value.
    EXPECT_TRUE(f.manager.TryGetConstantBufferSlot(2, slot));
    EXPECT_EQ(slot, 1);
    EXPECT_FALSE(f.manager.TryGetConstantBufferSlot(0, slot));
    EXPECT_FALSE(f.manager.TryGetConstantBufferSlot(-1, slot));
    EXPECT_EQ(slot, 0);

    // Valid slots are 0 to 31; 32 and -1 are the nearest values outside that range.
    EXPECT_THROW(f.manager.GetConstantBufferBinding(32), TranslatorException);
    EXPECT_THROW(f.manager.GetConstantBufferBinding(-1), TranslatorException);
}

TEST(ResourceManager, OnlyUsedConstantBuffersGetDescriptorsInSlotOrder) {
    Fixture f;
    const int b3 = f.manager.GetConstantBufferBinding(3);
    const int b1 = f.manager.GetConstantBufferBinding(1);
    // Slot 5 gets a binding but is not marked as used, so it must be absent from the descriptors.
    f.manager.GetConstantBufferBinding(5);
    // Asking for a binding does not mark the buffer as used; that takes a separate insert into
    // this set.
    f.manager.UsedConstantBufferBindings.insert(b3);
    f.manager.UsedConstantBufferBindings.insert(b1);
    f.manager.UsedConstantBufferBindings.insert(0);  // the support buffer is never reported

    const std::vector<BufferDescriptor> descriptors = f.manager.GetConstantBufferDescriptors();
    // ASSERT ends the test here on a mismatch, since the indexing below would run past a shorter
    // vector.
    ASSERT_EQ(descriptors.size(), 2u);
    // The order is by slot, not by binding: slot 1 with binding 2 comes before slot 3 with binding
    // 1.
    EXPECT_EQ(descriptors[0], (BufferDescriptor{0, b1, 1, 0, 0, 0}));
    EXPECT_EQ(descriptors[1], (BufferDescriptor{0, b3, 3, 0, 0, 0}));
}

TEST(ResourceManager, StorageBuffersAreKeyedByTheirAddressLocation) {
    Fixture f(ShaderStage::Compute);
    int binding = -1;
    // The first two arguments say where the buffer's address is stored: a constant buffer slot and
    // an offset in it. This pair is the key, so the third request returns binding 1 again although
    // its flag differs.
    ASSERT_TRUE(f.manager.TryGetStorageBufferBinding(0, 0x44, false, binding));
    EXPECT_EQ(binding, 1);
    ASSERT_TRUE(f.manager.TryGetStorageBufferBinding(2, 0x10, true, binding));
    EXPECT_EQ(binding, 2);
    ASSERT_TRUE(f.manager.TryGetStorageBufferBinding(0, 0x44, true, binding));
    EXPECT_EQ(binding, 1);
    // Offset and slot are masked into the key: slot 0x100 is slot 0.
    ASSERT_TRUE(f.manager.TryGetStorageBufferBinding(0x100, 0x10044, false, binding));
    // 0x10044 loses bit 16 and becomes 0x44, so both parts match the first key.
    EXPECT_EQ(binding, 1);

    const auto& buffers = f.manager.Properties().StorageBuffers;
    ASSERT_EQ(buffers.Count(), 2u);
    EXPECT_EQ(buffers.At(0).second.Name, "cp_s0");
    EXPECT_EQ(buffers.At(1).second.Name, "cp_s1");
    EXPECT_EQ(buffers.At(1).second.Layout, BufferLayout::Std430);
    EXPECT_EQ(buffers.At(1).second.Type.Fields[0].Type, AggregateType::U32 | AggregateType::Array);
    // A length of 0 declares an array without a fixed size.
    EXPECT_EQ(buffers.At(1).second.Type.Fields[0].ArrayLength, 0);

    const std::vector<BufferDescriptor> descriptors = f.manager.GetStorageBufferDescriptors();
    ASSERT_EQ(descriptors.size(), 2u);
    // After set and binding come the buffer's index, the slot and offset of its key, and the
    // flags. The last request for (0, 0x44) passed false, yet its flag is still 1: a request does
    // not clear what an earlier one recorded.
    EXPECT_EQ(descriptors[0], (BufferDescriptor{0, 1, 0, 0, 0x44, 1}));
    EXPECT_EQ(descriptors[1], (BufferDescriptor{0, 2, 1, 2, 0x10, 1}));
}

TEST(ResourceManager, The33rdStorageBufferLocationIsRefused) {
    Fixture f;
    int binding = -1;
    // The even offsets 0 to 62 make 32 different keys. The counter starts at 1, so key i gets
    // binding 1 + i.
    for (int i = 0; i < 32; i++) {
        ASSERT_TRUE(f.manager.TryGetStorageBufferBinding(1, i * 2, false, binding));
        EXPECT_EQ(binding, 1 + i);
    }
    // A refused request returns false, writes 0 as the binding and takes nothing from the counter,
    // which stays at 33.
    EXPECT_FALSE(f.manager.TryGetStorageBufferBinding(1, 100, true, binding));
    EXPECT_EQ(binding, 0);
    EXPECT_EQ(f.accessor.NextBinding, 33);
    // The limit applies to new locations only. Offset 62 was stored at i = 31 and still resolves
    // to binding 32.
    ASSERT_TRUE(f.manager.TryGetStorageBufferBinding(1, 62, false, binding));
    EXPECT_EQ(binding, 32);
    EXPECT_EQ(f.manager.GetStorageBufferDescriptors().size(), 32u);
}

TEST(ResourceManager, BindingRunsFollowTheAccessorCounter) {
    Fixture f;
    EXPECT_EQ(f.manager.GetConstantBufferBinding(0), 1);
    EXPECT_EQ(f.manager.GetConstantBufferBinding(3), 2);
    // An array takes one binding per element: length 4 starts at 3 and covers 3 to 6, so the next
    // constant buffer gets 7. Buffers and textures draw from the same counter in the test
    // accessor.
    EXPECT_EQ(f.Texture(Instruction::TextureSample, SamplerType::Texture2D, 1, 0x30, 4).Binding, 3);
    EXPECT_EQ(f.accessor.NextBinding, 7);
    EXPECT_EQ(f.manager.GetConstantBufferBinding(4), 7);
}

TEST(ResourceManager, TextureAndImageNames) {
    struct Case {
        ShaderStage stage;
        bool image;
        Instruction inst;
        SamplerType type;
        TextureFormat format;
        int cbufSlot;
        int handle;
        int arrayLength;
        const char* name;
    };
    // A name joins the stage prefix, the kind, the constant buffer slot and the handle. Type None
    // turns t into s, slot -1 prints as tcb, and the handle is upper-case hexadecimal, so -1
    // becomes FFFFFFFF. Images end in their format, which leaves a bare underscore for Unknown.
    // The row with array length 8 also carries its shape, 2das for a 2D array with shadow compare.
    const Case cases[] = {
        {ShaderStage::Fragment, false, Instruction::TextureSample, SamplerType::Texture2D, TextureFormat::Unknown, 1,
         0x2A, 1, "fp_t_cb1_2A"},
        {ShaderStage::Vertex, false, Instruction::TextureSample, SamplerType::Texture3D, TextureFormat::Unknown, -1,
         0x1F0, 1, "vp_t_tcb_1F0"},
        {ShaderStage::Compute, true, Instruction::ImageAtomic, SamplerType::Texture2D, TextureFormat::R32Uint, -1, 5, 1,
         "cp_i_tcb_5_r32ui"},
        {ShaderStage::Geometry, true, Instruction::ImageLoad, SamplerType::Texture2D, TextureFormat::Unknown, 3, 0x10,
         1, "gp_i_cb3_10_"},
        {ShaderStage::Compute, false, Instruction::TextureSample, SamplerType::None, TextureFormat::Unknown, 2, 0x10, 1,
         "cp_s_cb2_10"},
        {ShaderStage::TessellationControl, false, Instruction::TextureSample, SamplerType::None, TextureFormat::Unknown,
         -1, 0xAB, 1, "tcp_s_tcb_AB"},
        {ShaderStage::TessellationEvaluation, false, Instruction::TextureSample,
         SamplerType::Texture2D | SamplerType::Array | SamplerType::Shadow, TextureFormat::Unknown, 1, 0x20, 8,
         "tep_t2das_cb1_20"},
        {ShaderStage::Fragment, false, Instruction::TextureSample, SamplerType::Texture2D, TextureFormat::Unknown, 0,
         -1, 1, "fp_t_cb0_FFFFFFFF"},
    };
    for (const Case& c : cases) {
        // The stage is fixed when the manager is built, so each case needs a fixture of its own.
        Fixture f(c.stage);
        const SetBindingPair b = f.manager.GetTextureOrImageBinding(c.inst, c.type, c.format, TextureFlags::None,
                                                                    c.cbufSlot, c.handle, c.arrayLength, false);
        const TextureDefinition& d = c.image ? f.ImageDefinitionAt(b.Binding) : f.TextureDefinitionAt(b.Binding);
        EXPECT_EQ(d.Name, c.name);
        EXPECT_EQ(d.ArrayLength, c.arrayLength);
    }
}

TEST(ResourceManager, QueryThenSampleShareOneBindingAndTheSampleTypeWins) {
    Fixture f;
    // The type given by a size query is provisional. The sample that follows replaces it with the
    // array type, both in the descriptor and in the declaration, while the binding handed out for
    // the query stays valid.
    const SetBindingPair query = f.Texture(Instruction::TextureQuerySize, SamplerType::Texture2D, -1, 0x2A);
    const SetBindingPair sample =
        f.Texture(Instruction::TextureSample, SamplerType::Texture2D | SamplerType::Array, -1, 0x2A);
    EXPECT_EQ(query, sample);
    // A later query does not take the accurate type back.
    f.Texture(Instruction::TextureQuerySize, SamplerType::Texture2D, -1, 0x2A);

    const std::vector<TextureDescriptor> descriptors = f.manager.GetTextureDescriptors();
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_EQ(descriptors[0].Type, SamplerType::Texture2D | SamplerType::Array);
    EXPECT_EQ(descriptors[0].CbufSlot, -1);
    EXPECT_EQ(descriptors[0].Handle, 0x2A);
    EXPECT_EQ(f.TextureDefinitionAt(sample.Binding).Type, SamplerType::Texture2D | SamplerType::Array);
    // The second request updates the declaration in place; a second entry would declare the same
    // binding twice.
    EXPECT_EQ(f.manager.Properties().Textures.Count(), 1u);
}

// The declaration merges every request, not only the latest one.
TEST(ResourceManager, DefinitionKeepsTheMergedTypeAndUsage) {
    Fixture f;
    // Here the accurate type arrives first. The query after it must leave the type alone and still
    // add its own flags.
    const SetBindingPair t = f.Texture(Instruction::TextureSample, SamplerType::Texture2D | SamplerType::Array, 1, 8);
    f.Texture(Instruction::TextureQuerySize, SamplerType::Texture2D, 1, 8);
    const TextureDefinition& texture = f.TextureDefinitionAt(t.Binding);
    EXPECT_EQ(texture.Type, SamplerType::Texture2D | SamplerType::Array);
    // The size query's scale flags stay as well.
    EXPECT_TRUE(HasFlag(texture.Flags, TextureUsageFlags::NeedsScaleValue));

    // Both flags checked below come from the store. If the later load replaced the record instead
    // of merging into it, they would be lost.
    const SetBindingPair i = f.Image(Instruction::ImageStore, SamplerType::Texture2D, TextureFormat::Unknown, 1, 9);
    f.Image(Instruction::ImageLoad, SamplerType::Texture2D, TextureFormat::Unknown, 1, 9);
    const TextureDefinition& image = f.ImageDefinitionAt(i.Binding);
    EXPECT_TRUE(HasFlag(image.Flags, TextureUsageFlags::ImageStore));
    EXPECT_TRUE(HasFlag(image.Flags, TextureUsageFlags::ResScaleUnsupported));
    const std::vector<TextureDescriptor> images = f.manager.GetImageDescriptors();
    ASSERT_EQ(images.size(), 1u);
    // The flags can be read through the descriptor and through the declaration, and the two must
    // agree.
    EXPECT_EQ(images[0].Flags, image.Flags);
}

TEST(ResourceManager, UsageFlagsTable) {
    struct Case {
        ShaderStage stage;
        Instruction inst;
        SamplerType type;
        TextureFlags flags;
        int arrayLength;
        TextureUsageFlags expected;
    };
    constexpr auto None = TextureUsageFlags::None;
    constexpr auto Scale = TextureUsageFlags::NeedsScaleValue;
    constexpr auto Unsupported = TextureUsageFlags::ResScaleUnsupported;
    constexpr auto Store = TextureUsageFlags::ImageStore;
    constexpr auto Coherent = TextureUsageFlags::ImageCoherent;
    // Integer coordinates and size queries depend on the resolution scale, so they set
    // NeedsScaleValue. ResScaleUnsupported joins it for a 3D type, the geometry stage, an array
    // length of 2 or type None; these four rows each change one thing from the second row. An
    // image load needs the scale as well, and a store or atomic adds ImageStore and
    // ResScaleUnsupported.
    const Case cases[] = {
        {ShaderStage::Fragment, Instruction::TextureSample, SamplerType::Texture2D, TextureFlags::None, 1, None},
        {ShaderStage::Fragment, Instruction::TextureSample, SamplerType::Texture2D, TextureFlags::IntCoords, 1, Scale},
        {ShaderStage::Fragment, Instruction::TextureQuerySize, SamplerType::Texture2D, TextureFlags::None, 1, Scale},
        {ShaderStage::Fragment, Instruction::TextureSample, SamplerType::Texture3D, TextureFlags::IntCoords, 1,
         Scale | Unsupported},
        {ShaderStage::Geometry, Instruction::TextureSample, SamplerType::Texture2D, TextureFlags::IntCoords, 1,
         Scale | Unsupported},
        {ShaderStage::Fragment, Instruction::TextureSample, SamplerType::Texture2D, TextureFlags::IntCoords, 2,
         Scale | Unsupported},
        {ShaderStage::Fragment, Instruction::TextureSample, SamplerType::None, TextureFlags::IntCoords, 1,
         Scale | Unsupported},
        {ShaderStage::Compute, Instruction::ImageLoad, SamplerType::Texture2D, TextureFlags::None, 1, Scale},
        {ShaderStage::Compute, Instruction::ImageLoad, SamplerType::Texture2D, TextureFlags::Coherent, 1,
         Scale | Coherent},
        {ShaderStage::Compute, Instruction::ImageStore, SamplerType::Texture2D, TextureFlags::None, 1,
         Scale | Unsupported | Store},
        {ShaderStage::Compute, Instruction::ImageAtomic, SamplerType::TextureBuffer, TextureFlags::None, 1,
         Scale | Unsupported | Store},
    };
    for (const Case& c : cases) {
        Fixture f(c.stage);
        f.manager.GetTextureOrImageBinding(c.inst, c.type, TextureFormat::R32Uint, c.flags, 1, 0x40, c.arrayLength,
                                           false);
        // Images and textures are reported in separate lists, so the instruction decides which one
        // to read.
        const bool image = IntermediateRepresentation::InstructionExtensions::IsImage(c.inst);
        const std::vector<TextureDescriptor> d =
            image ? f.manager.GetImageDescriptors() : f.manager.GetTextureDescriptors();
        // The row with array length 2 relies on GetTextureDescriptors listing arrays when it is
        // called without an argument; otherwise the list would be empty.
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].Flags, c.expected)
            << "instruction " << static_cast<int>(c.inst) << " type " << static_cast<int>(c.type);
        // Textures declare no format; images keep theirs in the key.
        EXPECT_EQ(d[0].Format, image ? TextureFormat::R32Uint : TextureFormat::Unknown);
    }
}

TEST(ResourceManager, ArraysAreListedAfterSingleTextures) {
    Fixture f;
    // The array is requested first and takes bindings 1 to 32, which leaves 33 for the single
    // texture.
    const SetBindingPair a = f.Texture(Instruction::TextureSample, SamplerType::Texture2D, 1, 0x10, 32);
    const SetBindingPair s = f.Texture(Instruction::TextureSample, SamplerType::Texture2D, 1, 0x12);
    EXPECT_EQ(a.Binding, 1);
    EXPECT_EQ(s.Binding, 33);

    const std::vector<TextureDescriptor> all = f.manager.GetTextureDescriptors(true);
    ASSERT_EQ(all.size(), 2u);
    // The single texture comes first although it was requested later and has the higher binding,
    // so a position in this list says nothing about either order.
    EXPECT_EQ(all[0].Binding, 33);
    EXPECT_EQ(all[1].Binding, 1);
    EXPECT_EQ(all[1].ArrayLength, 32);
    // Passing false leaves the array out and keeps the single texture.
    EXPECT_EQ(f.manager.GetTextureDescriptors(false).size(), 1u);
    // The search returns a position in the list, not a binding. An array is found by its first
    // binding only: 2 lies inside the run 1 to 32 but matches no descriptor.
    EXPECT_EQ(ResourceManager::FindDescriptorIndex(all, 1), 1);
    EXPECT_EQ(ResourceManager::FindDescriptorIndex(all, 2), -1);

    // The second argument selects images. Binding 1 belongs to a texture array, so it is not found
    // among them.
    EXPECT_TRUE(f.manager.IsArrayOfTexturesOrImages(1, false));
    EXPECT_FALSE(f.manager.IsArrayOfTexturesOrImages(33, false));
    EXPECT_FALSE(f.manager.IsArrayOfTexturesOrImages(1, true));
    int slot = 0;
    int handle = 0;
    // This goes back from a binding to the slot and handle it was made for. As above, binding 2 is
    // inside the array's run but starts no entry, so the lookup fails.
    EXPECT_TRUE(f.manager.TryGetCbufSlotAndHandleForTexture(33, slot, handle));
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(handle, 0x12);
    EXPECT_FALSE(f.manager.TryGetCbufSlotAndHandleForTexture(2, slot, handle));
}

TEST(ResourceManager, DistinctKeysGetDistinctBindings) {
    Fixture f;
    const int sampled = f.Texture(Instruction::TextureSample, SamplerType::Texture2D, 1, 0x10).Binding;
    // Same handle, but a separate sampler, another slot, or an image: three more resources.
    const int separate = f.manager
                             .GetTextureOrImageBinding(Instruction::TextureSample, SamplerType::Texture2D,
                                                       TextureFormat::Unknown, TextureFlags::None, 1, 0x10, 1, true)
                             .Binding;
    const int otherSlot = f.Texture(Instruction::TextureSample, SamplerType::Texture2D, 2, 0x10).Binding;
    // These two image requests differ only in format, which is part of an image's key.
    const int image = f.Image(Instruction::ImageLoad, SamplerType::Texture2D, TextureFormat::R32Float, 1, 0x10).Binding;
    const int otherFormat =
        f.Image(Instruction::ImageLoad, SamplerType::Texture2D, TextureFormat::R32Uint, 1, 0x10).Binding;
    // Consecutive numbers show five separate resources; if two of them were merged, a number would
    // repeat.
    EXPECT_EQ((std::vector<int>{sampled, separate, otherSlot, image, otherFormat}), (std::vector<int>{1, 2, 3, 4, 5}));
    // A texture request's format is ignored: still the first texture.
    EXPECT_EQ(f.manager
                  .GetTextureOrImageBinding(Instruction::TextureSample, SamplerType::Texture2D, TextureFormat::R32Uint,
                                            TextureFlags::None, 1, 0x10, 1, false)
                  .Binding,
              sampled);
    // Entry 1 is the texture with the separate sampler, and handle 16 is 0x10. The key shows Type
    // = None although the request named Texture2D: the type of a single texture stays out of its
    // key, which lets a query and a sample with different types meet in one entry.
    EXPECT_EQ(
        f.manager.Textures().At(1).first.ToString(),
        "TextureInfo { CbufSlot = 1, Handle = 16, ArrayLength = 1, Separate = True, Type = None, Format = Unknown }");
}

TEST(ResourceManager, TextureQueryUsageFlags) {
    Fixture f;
    const int b = f.Texture(Instruction::TextureSample, SamplerType::Texture2D, 1, 0x10).Binding;
    // The sample sets no flags. The 2D query adds NeedsScaleValue, and the cube query then adds
    // ResScaleUnsupported without removing the first.
    f.manager.SetUsageFlagsForTextureQuery(b, SamplerType::Texture2D);
    EXPECT_EQ(f.manager.GetTextureDescriptors()[0].Flags, TextureUsageFlags::NeedsScaleValue);
    f.manager.SetUsageFlagsForTextureQuery(b, SamplerType::TextureCube);
    const TextureUsageFlags both = TextureUsageFlags::NeedsScaleValue | TextureUsageFlags::ResScaleUnsupported;
    EXPECT_EQ(f.manager.GetTextureDescriptors()[0].Flags, both);
    // The declaration has to follow the flags as well, not just the descriptor.
    EXPECT_EQ(f.TextureDefinitionAt(b).Flags, both);
    f.manager.SetUsageFlagsForTextureQuery(99, SamplerType::Texture2D);  // no entry: nothing
}

TEST(ResourceManager, Memories) {
    Fixture f(ShaderStage::Compute);
    // The size is in bytes and the array in 32-bit words, rounded up: 130 / 4 = 32.5 gives 33.
    f.manager.SetCurrentLocalMemory(130, true);
    // A size of 0 for a memory that is in use falls back to 1024 words.
    f.manager.SetCurrentSharedMemory(0, true);
    // Local and shared memories are numbered separately, so both ids start at 0.
    EXPECT_EQ(f.manager.LocalMemoryId(), 0);
    EXPECT_EQ(f.manager.SharedMemoryId(), 0);
    // This is a reference into the manager, so it also shows the scratch memory added further
    // down.
    const auto& props = f.manager.Properties();
    EXPECT_EQ(props.LocalMemories.At(0).second.Name, "local_memory");
    EXPECT_EQ(props.LocalMemories.At(0).second.ArrayLength, 33);
    EXPECT_EQ(props.LocalMemories.At(0).second.Type, AggregateType::U32 | AggregateType::Array);
    EXPECT_EQ(props.SharedMemories.At(0).second.Name, "shared_memory");
    EXPECT_EQ(props.SharedMemories.At(0).second.ArrayLength, 1024);

    // The first request sizes the scratch memory at 4 * 384 = 1536. It is declared once: the
    // second, smaller request returns the same id and leaves the length alone.
    EXPECT_EQ(f.manager.GetHmmaScratchMemoryId(4, 384), 1);
    EXPECT_EQ(f.manager.GetHmmaScratchMemoryId(1, 256), 1);
    EXPECT_EQ(props.SharedMemories.At(1).second.Name, "hmma_scratch");
    EXPECT_EQ(props.SharedMemories.At(1).second.ArrayLength, 1536);
    EXPECT_TRUE(props.NoInlineHmmaHelper);

    Fixture unused(ShaderStage::Compute);
    // With false as the second argument nothing is declared and the id stays -1.
    unused.manager.SetCurrentLocalMemory(0, false);
    // 0x7FFFFFFF bytes round up to 0x20000000 words. Adding 3 before dividing would overflow a
    // 32-bit int, so the rounding has to avoid that.
    unused.manager.SetCurrentSharedMemory(0x7FFFFFFF, true);
    EXPECT_EQ(unused.manager.LocalMemoryId(), -1);
    EXPECT_EQ(unused.manager.Properties().SharedMemories.At(0).second.ArrayLength, 0x20000000);
    EXPECT_EQ(unused.manager.GetHmmaScratchMemoryId(2, 256), 1);
    // A request for 2 and 256 leaves the flag false, whereas it was true above after the requests
    // for 4, 384 and 1, 256.
    EXPECT_FALSE(unused.manager.Properties().NoInlineHmmaHelper);
}

TEST(ResourceManager, StageAsComputeLocalMemories) {
    TestGpuAccessor accessor;
    // 0b101 marks clip distances 0 and 2, and 0b10 marks user attribute 1.
    const IoUsage outputs(Translation::FeatureFlags::RtLayer, 0b101, 0b10);
    ResourceReservations reservations(accessor, false, true, IoUsage(), outputs);
    EXPECT_EQ(reservations.VertexInfoBinding, 1);
    EXPECT_EQ(reservations.VertexOutputBinding, 0);
    EXPECT_EQ(reservations.GeometryIndexOutputBinding, 2);
    EXPECT_EQ(reservations.VertexBufferTextureBase, 2);
    EXPECT_EQ(reservations.ReservedTextures, 34);
    // Position 0-3, point size 4, clip distances 0 and 2, layer, attribute 1.
    EXPECT_EQ(reservations.InputWordsPerVertex, 5);
    // The output has 4 words of position, 1 of point size, 2 clip distances, 1 layer and 4 for
    // attribute 1, which makes 12. The empty input usage keeps only position and point size, hence
    // 5.
    EXPECT_EQ(reservations.OutputWordsPerVertex, 12);
    int offset = -1;
    using IntermediateRepresentation::IoVariable;
    using IntermediateRepresentation::StorageKind;
    // Clip distances are packed: 0 takes word 5, and since 1 is not in use, 2 follows directly at
    // word 6.
    EXPECT_TRUE(reservations.TryGetOffset(StorageKind::Output, IoVariable::ClipDistance, 0, 2, offset));
    EXPECT_EQ(offset, 6);
    // The layer takes word 7 and attribute 1 starts at word 8, so its component 3 lands on 11, the
    // last of the 12 words.
    EXPECT_TRUE(reservations.TryGetOffset(StorageKind::Output, IoVariable::UserDefined, 1, 3, offset));
    EXPECT_EQ(offset, 11);
    // The layer is marked in the output usage only, so it has no offset among the input words.
    EXPECT_FALSE(reservations.TryGetOffset(StorageKind::Input, IoVariable::Layer, 0, 0, offset));

    // Setting the first flag moves both output bindings up by 4 from the values above: 0 becomes 4
    // and 2 becomes 6.
    ResourceReservations withTfe(accessor, true, true, std::nullopt, IoUsage());
    EXPECT_EQ(withTfe.VertexOutputBinding, 4);
    EXPECT_EQ(withTfe.GeometryIndexOutputBinding, 6);

    ResourceManager geometry(ShaderStage::Geometry, accessor, reservations);
    // The vertex data array holds the 12 output words of one vertex. A triangle with adjacency has
    // 6 vertices, which gives the remap array its length.
    geometry.SetVertexAsComputeLocalMemories(ShaderStage::Geometry, InputTopology::TrianglesAdjacency);
    const auto& locals = geometry.Properties().LocalMemories;
    ASSERT_EQ(locals.Count(), 4u);
    EXPECT_EQ(locals.At(0).second.Name, "local_vertex_data");
    EXPECT_EQ(locals.At(0).second.ArrayLength, 12);
    EXPECT_EQ(locals.At(1).second.Name, "local_topology_remap");
    EXPECT_EQ(locals.At(1).second.ArrayLength, 6);
    // Ids count from 0 in order of declaration, so 3 is the last of the four memories. An id of -1
    // means that no such memory was declared.
    EXPECT_EQ(geometry.LocalGeometryOutputIndexCountMemoryId(), 3);
    EXPECT_EQ(geometry.LocalGeometryPrimitiveOpenMemoryId(), -1);
}

}  // namespace
