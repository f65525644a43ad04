/*
 * Assigns bindings to the buffers, textures and images of one shader, and declares them and its
 * memories in properties_. A request first looks in the slot arrays or maps; only a new resource
 * draws a binding from the accessor, so repeating a request returns the same one. Texture requests
 * also merge usage and type into the stored entry and write the declaration again. The descriptor
 * getters turn this recorded state into lists, so they belong after the requests, and for constant
 * buffers after UsedConstantBufferBindings is filled.
 */
#include "shader/translator/ResourceManager.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/SupportBuffer.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::TextureFlags;
using StructuredIr::BufferDefinition;
using StructuredIr::BufferLayout;
using StructuredIr::MemoryDefinition;
using StructuredIr::StructureField;
using StructuredIr::StructureType;
using StructuredIr::TextureDefinition;

namespace {

constexpr SetBindingPair Unassigned{-1, -1};

// Element count of a memory of size bytes, with defaultSize for 0 or less.
int32_t WordsOf(int32_t size, int32_t defaultSize) {
    // Widened to 64 bits so that adding 3 cannot overflow for a size near the int32_t maximum. The
    // division rounds up to whole words: 5 bytes give 2, and size 0 with default 128 gives 32.
    const int64_t bytes = size <= 0 ? defaultSize : size;
    return static_cast<int32_t>((bytes + 3) / 4);
}

// Coordinates of the type's dimension, 0 for None or a value without a dimension.
int32_t DimensionsOrZero(SamplerType type) {
    const auto base = type & SamplerType::Mask;
    if (base < SamplerType::Texture1D || base > SamplerType::TextureCube) {
        return 0;
    }
    return SamplerTypeExtensions::Dimensions(type);
}

}  // namespace

std::string ResourceManager::TextureInfo::ToString() const {
    return fmt::format("TextureInfo {{ CbufSlot = {}, Handle = {}, ArrayLength = {}, Separate = {}, Type = {}, "
                       "Format = {} }}",
                       CbufSlot, Handle, ArrayLength, Separate ? "True" : "False", Type, Format);
}

ResourceManager::ResourceManager(ShaderStage stage, IGpuAccessor& accessor, ResourceReservations reservations)
    : accessor_(&accessor), reservations_(std::move(reservations)), stage_(stage),
      stagePrefix_(GetShaderStagePrefix(stage)) {
    // A negative binding marks a slot as not declared yet. The getters test for it, so both arrays
    // must be filled before the first request.
    cbSlots_.fill(Unassigned);
    sbSlots_.fill(Unassigned);
    properties_.AddOrUpdateConstantBuffer(
        BufferDefinition("support_buffer", 0, 0, BufferLayout::Std140, SupportBuffer::GetStructureType()));
}

std::string_view ResourceManager::GetShaderStagePrefix(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Compute: return "cp";
    case ShaderStage::Vertex: return "vp";
    case ShaderStage::TessellationControl: return "tcp";
    case ShaderStage::TessellationEvaluation: return "tep";
    case ShaderStage::Geometry: return "gp";
    case ShaderStage::Fragment: return "fp";
    default: return "invalid";
    }
}

int32_t ResourceManager::GetConstantBufferBinding(int32_t slot) {
    if (slot < 0 || slot >= MaxUniformBuffers) {
        ThrowIndexOutOfRange();
    }
    SetBindingPair& entry = cbSlots_[static_cast<size_t>(slot)];
    if (entry.Binding < 0) {
        const int32_t binding = accessor_->CreateBinding(1);
        entry = SetBindingPair(0, binding);
        // 4096 vectors of four 32-bit floats make 65536 bytes.
        StructureType type(
            {StructureField(AggregateType::FP32 | AggregateType::Vector4 | AggregateType::Array, "data", 4096)});
        properties_.AddOrUpdateConstantBuffer(BufferDefinition(fmt::format("{}_c{}", stagePrefix_, slot), 0, binding,
                                                               BufferLayout::Std140, std::move(type)));
    }
    return entry.Binding;
}

bool ResourceManager::TryGetStorageBufferBinding(int32_t cbSlot, int32_t cbOffset, bool write, int32_t& binding) {
    // Packs both numbers into one key, the offset in bits 0 to 15 and the slot in bits 16 to 23:
    // slot 2 with offset 0x10 gives 0x20010. GetStorageBufferDescriptors unpacks it, so the two
    // must change together. Higher bits of either argument are dropped.
    const uint32_t key = (static_cast<uint32_t>(cbOffset) & 0xFFFFu) | (static_cast<uint32_t>(cbSlot) & 0xFFu) << 16;
    int32_t index;
    auto it = sbIndexByKey_.find(key);
    if (it != sbIndexByKey_.end()) {
        index = it->second;
    } else {
        // Tested only for a new key, so known buffers still resolve when the table is full. The
        // limit keeps index within 0 to 31, which sbSlots_ and the 32 bits of sbWrittenMask_ both
        // need.
        if (sbKeyByIndex_.size() >= MaxStorageBuffers) {
            binding = 0;
            return false;
        }
        index = static_cast<int32_t>(sbKeyByIndex_.size());
        sbIndexByKey_.emplace(key, index);
        sbKeyByIndex_.push_back(key);
    }

    SetBindingPair& entry = sbSlots_[static_cast<size_t>(index)];
    if (entry.Binding < 0) {
        const int32_t newBinding = accessor_->CreateBinding(1);
        entry = SetBindingPair(0, newBinding);
        StructureType type({StructureField(AggregateType::U32 | AggregateType::Array, "data", 0)});
        properties_.AddOrUpdateStorageBuffer(BufferDefinition(fmt::format("{}_s{}", stagePrefix_, index), 0, newBinding,
                                                              BufferLayout::Std430, std::move(type)));
    }
    if (write) {
        sbWrittenMask_ |= 1u << static_cast<uint32_t>(index);
    }
    binding = entry.Binding;
    return true;
}

bool ResourceManager::TryGetConstantBufferSlot(int32_t binding, int32_t& slot) const {
    for (int32_t i = 0; i < MaxUniformBuffers; i++) {
        const SetBindingPair& entry = cbSlots_[static_cast<size_t>(i)];
        // The sign test keeps undeclared slots, which hold -1, from matching a lookup of binding
        // -1.
        if (entry.Binding >= 0 && entry.Binding == binding) {
            slot = i;
            return true;
        }
    }
    slot = 0;
    return false;
}

bool ResourceManager::ResolutionScaleUnsupported(SamplerType type, int32_t arrayLength, bool isWrite) const {
    const bool stageUnscaled = stage_ == ShaderStage::TessellationControl ||
                               stage_ == ShaderStage::TessellationEvaluation || stage_ == ShaderStage::Geometry;
    // Scaling counts as supported only for a single resource with two coordinates that is not
    // written, outside the tessellation and geometry stages. An array length of 0 is unsupported
    // too, as the test is for exactly 1.
    return stageUnscaled || arrayLength != 1 || isWrite || DimensionsOrZero(type) != 2;
}

// Builds names such as fp_t_tcb_2A for a fragment texture with handle 42 and no constant-buffer
// slot, or fp_t_cb3_2A with slot 3. The handle is cast to unsigned so that a negative one prints
// without a minus sign.
std::string ResourceManager::TextureName(bool isImage, SamplerType type, TextureFormat format, int32_t cbufSlot,
                                         int32_t handle, int32_t arrayLength) const {
    const auto hexHandle = static_cast<uint32_t>(handle);
    std::string name;
    if (!isImage && type == SamplerType::None) {
        name = cbufSlot >= 0 ? fmt::format("s_cb{}_{:X}", cbufSlot, hexHandle) : fmt::format("s_tcb_{:X}", hexHandle);
    } else {
        std::string base = isImage ? "i" : "t";
        // Arrays of different types are separate entries in the map, so the type goes into the
        // name to keep them apart.
        if (arrayLength != 1 && type != SamplerType::None) {
            base += SamplerTypeExtensions::ShortTypeName(type);
        }
        name = cbufSlot >= 0 ? fmt::format("{}_cb{}_{:X}", base, cbufSlot, hexHandle)
                             : fmt::format("{}_tcb_{:X}", base, hexHandle);
        // The format is part of an image's key, so two formats of one handle get separate
        // declarations and need separate names.
        if (isImage) {
            name += "_";
            name += TextureFormatExtensions::ToGlslFormat(format);
        }
    }
    return fmt::format("{}_{}", stagePrefix_, name);
}

SetBindingPair ResourceManager::GetTextureOrImageBinding(Instruction inst, SamplerType type, TextureFormat format,
                                                         TextureFlags flags, int32_t cbufSlot, int32_t handle,
                                                         int32_t arrayLength, bool separate) {
    const bool isImage = IntermediateRepresentation::InstructionExtensions::IsImage(inst);
    const bool isWrite = IntermediateRepresentation::InstructionExtensions::IsImageStore(inst);
    const bool accurate = !IntermediateRepresentation::InstructionExtensions::IsTextureQuery(inst);
    const bool intCoords = isImage || HasFlag(flags, TextureFlags::IntCoords) ||
                           IntermediateRepresentation::BaseInstruction(inst) == Instruction::TextureQuerySize;
    const bool coherent = HasFlag(flags, TextureFlags::Coherent);
    // Format is part of the key. Clearing it for textures lets requests that differ only in format
    // share one entry and binding.
    if (!isImage) {
        format = TextureFormat::Unknown;
    }

    TextureUsageFlags usage = TextureUsageFlags::None;
    if (intCoords) {
        usage |= TextureUsageFlags::NeedsScaleValue;
        if (ResolutionScaleUnsupported(type, arrayLength, isWrite)) {
            usage |= TextureUsageFlags::ResScaleUnsupported;
        }
    }
    if (isWrite) {
        usage |= TextureUsageFlags::ImageStore;
    }
    if (coherent) {
        usage |= TextureUsageFlags::ImageCoherent;
    }

    // For a single resource the key leaves out the type, so a size query and a sample of one
    // handle meet in one entry even when their types differ. For arrays the type counts, so
    // another type gets its own entry and bindings.
    const TextureInfo key{cbufSlot, handle, arrayLength, separate, arrayLength > 1 ? type : SamplerType::None, format};
    TextureMap& map = MapFor(isImage);
    TextureMeta* meta = map.Find(key);
    if (meta != nullptr) {
        meta->UsageFlags |= usage;
        // The first accurate type wins. If a query recorded one type and a sample then asks with
        // another, the sample's type replaces it and AccurateType becomes true, after which
        // requests leave the type alone. Until then a further query overwrites the last one.
        if (!meta->AccurateType) {
            meta->Type = type;
            meta->AccurateType = accurate;
        }
    } else {
        // An array of n takes n consecutive bindings; every resource takes at least one.
        const int32_t binding = accessor_->CreateBinding(std::max(arrayLength, 1));
        map.Set(key, TextureMeta{0, binding, accurate, type, usage});
        meta = map.Find(key);
    }

    // The declaration carries everything the resource's requests asked for so far, not only this
    // request: a size query after a sample of an array texture still declares the array, and a load
    // after a store still declares the store.
    TextureDefinition definition(meta->Set, meta->Binding, arrayLength, separate,
                                 TextureName(isImage, type, format, cbufSlot, handle, arrayLength), meta->Type, format,
                                 meta->UsageFlags);
    if (isImage) {
        properties_.AddOrUpdateImage(std::move(definition));
    } else {
        properties_.AddOrUpdateTexture(std::move(definition));
    }
    return SetBindingPair(meta->Set, meta->Binding);
}

// Linear scan that compares the first binding of an entry only. An array of 4 at binding 5
// occupies 5 to 8, yet only 5 finds it. The result points to the map's own entry.
const std::pair<ResourceManager::TextureInfo, ResourceManager::TextureMeta>*
ResourceManager::FindByBinding(const TextureMap& map, int32_t binding) const {
    for (const auto& entry : map) {
        if (entry.second.Binding == binding) {
            return &entry;
        }
    }
    return nullptr;
}

// Only textures_ is searched, and an unknown binding changes nothing. The scaling test uses the
// type passed in, not the recorded one, and treats the access as a read.
void ResourceManager::SetUsageFlagsForTextureQuery(int32_t binding, SamplerType type) {
    for (auto& [info, meta] : textures_) {
        if (meta.Binding != binding) {
            continue;
        }
        TextureUsageFlags usage = TextureUsageFlags::NeedsScaleValue;
        if (ResolutionScaleUnsupported(type, info.ArrayLength, false)) {
            usage |= TextureUsageFlags::ResScaleUnsupported;
        }
        meta.UsageFlags |= usage;
        // Keep the declaration in step with the descriptor.
        if (TextureDefinition* definition = properties_.Textures.Find(SetBindingPair(meta.Set, meta.Binding))) {
            definition->Flags |= usage;
        }
        return;
    }
}

// On failure the outputs are set to 0, which can also be a real slot or handle, so callers must
// check the result.
bool ResourceManager::TryGetCbufSlotAndHandleForTexture(int32_t binding, int32_t& cbufSlot, int32_t& handle) const {
    if (const auto* entry = FindByBinding(textures_, binding)) {
        cbufSlot = entry->first.CbufSlot;
        handle = entry->first.Handle;
        return true;
    }
    cbufSlot = 0;
    handle = 0;
    return false;
}

bool ResourceManager::IsArrayOfTexturesOrImages(int32_t binding, bool isImage) const {
    const auto* entry = FindByBinding(MapFor(isImage), binding);
    return entry != nullptr && entry->first.ArrayLength != 1;
}

std::vector<BufferDescriptor> ResourceManager::GetConstantBufferDescriptors() const {
    std::vector<BufferDescriptor> descriptors;
    for (int32_t slot = 0; slot < MaxUniformBuffers; slot++) {
        const SetBindingPair& entry = cbSlots_[static_cast<size_t>(slot)];
        // The usage set holds bindings, not slot numbers. A buffer that was declared but not
        // reported there is left out, so an empty set gives an empty list.
        if (entry.Binding < 0 || UsedConstantBufferBindings.count(entry.Binding) == 0) {
            continue;
        }
        BufferDescriptor descriptor;
        descriptor.Set = entry.SetIndex;
        descriptor.Binding = entry.Binding;
        descriptor.Slot = static_cast<uint8_t>(slot);
        descriptors.push_back(descriptor);
    }
    return descriptors;
}

std::vector<BufferDescriptor> ResourceManager::GetStorageBufferDescriptors() const {
    std::vector<BufferDescriptor> descriptors;
    // sbKeyByIndex_ and sbSlots_ share the same index, and it becomes the Slot that matches the
    // number in the buffer's name, such as 2 for fp_s2.
    for (size_t index = 0; index < sbKeyByIndex_.size(); index++) {
        const SetBindingPair& entry = sbSlots_[index];
        if (entry.Binding < 0) {
            continue;
        }
        const uint32_t key = sbKeyByIndex_[index];
        BufferDescriptor descriptor;
        descriptor.Set = entry.SetIndex;
        descriptor.Binding = entry.Binding;
        descriptor.Slot = static_cast<uint8_t>(index);
        // The key's slot part is at most 0xFF, so the narrowing loses nothing: 0x20010 gives slot
        // 2 and offset 0x10.
        descriptor.CbufSlot = static_cast<uint8_t>(key >> 16);
        descriptor.CbufOffset = static_cast<uint16_t>(key & 0xFFFFu);
        // The mask has one bit per buffer index: 0x5 marks buffers 0 and 2 as written.
        descriptor.Flags = ((sbWrittenMask_ >> index) & 1u) != 0 ? BufferDescriptor::FlagWrite : 0;
        descriptors.push_back(descriptor);
    }
    return descriptors;
}

std::vector<TextureDescriptor> ResourceManager::GetDescriptors(const TextureMap& map, bool includeArrays) {
    std::vector<TextureDescriptor> descriptors;
    auto add = [&descriptors](const TextureInfo& info, const TextureMeta& meta) {
        TextureDescriptor d;
        d.Set = meta.Set;
        d.Binding = meta.Binding;
        // Taken from meta because info.Type is None for single resources.
        d.Type = meta.Type;
        d.Format = info.Format;
        d.CbufSlot = info.CbufSlot;
        d.Handle = info.Handle;
        d.ArrayLength = info.ArrayLength;
        d.Separate = info.Separate;
        d.Flags = meta.UsageFlags;
        descriptors.push_back(d);
    };
    // Single resources go first so that their positions are the same whether or not arrays are
    // included; an index found in the short list also holds in the full one.
    for (const auto& [info, meta] : map) {
        if (info.ArrayLength <= 1) {
            add(info, meta);
        }
    }
    if (includeArrays) {
        for (const auto& [info, meta] : map) {
            if (info.ArrayLength > 1) {
                add(info, meta);
            }
        }
    }
    return descriptors;
}

int32_t ResourceManager::FindDescriptorIndex(const std::vector<TextureDescriptor>& descriptors, int32_t binding) {
    for (size_t i = 0; i < descriptors.size(); i++) {
        if (descriptors[i].Binding == binding) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void ResourceManager::SetCurrentLocalMemory(int32_t size, bool used) {
    if (!used) {
        localMemoryId_ = -1;
        return;
    }
    localMemoryId_ = AddLocalMemory("local_memory", AggregateType::U32 | AggregateType::Array, WordsOf(size, 128));
}

void ResourceManager::SetCurrentSharedMemory(int32_t size, bool used) {
    if (!used) {
        sharedMemoryId_ = -1;
        return;
    }
    sharedMemoryId_ = properties_.AddSharedMemory(
        MemoryDefinition("shared_memory", AggregateType::U32 | AggregateType::Array, WordsOf(size, 4096)));
}

int32_t ResourceManager::GetHmmaScratchMemoryId(int32_t warps, int32_t wordsPerWarp) {
    // Relies on AddSharedMemory returning an id of 0 or more, as -1 stands for not declared.
    // Because of this early return, the arguments of the first call fix both the size and the flag
    // below.
    if (hmmaScratchMemoryId_ >= 0) {
        return hmmaScratchMemoryId_;
    }
    // Multiplied in 64 bits and clamped, so a large product is limited instead of overflowing: 4
    // warps of 384 words give 1536, and a negative product gives 0.
    const int64_t words = std::clamp<int64_t>(int64_t{warps} * wordsPerWarp, 0, std::numeric_limits<int32_t>::max());
    hmmaScratchMemoryId_ = properties_.AddSharedMemory(
        MemoryDefinition("hmma_scratch", AggregateType::U32 | AggregateType::Array, static_cast<int32_t>(words)));
    if (wordsPerWarp == 384) {
        properties_.NoInlineHmmaHelper = true;
    }
    return hmmaScratchMemoryId_;
}

int32_t ResourceManager::AddLocalMemory(std::string name, AggregateType type, int32_t length) {
    return properties_.AddLocalMemory(MemoryDefinition(std::move(name), type, length));
}

void ResourceManager::SetVertexAsComputeLocalMemories(ShaderStage stage, InputTopology topology) {
    // Declared whatever the stage, with its length taken from the reservations. The branches below
    // add memories for one stage only and leave the other stage's ids as they were, -1 at first.
    localVertexDataMemoryId_ = AddLocalMemory("local_vertex_data", AggregateType::FP32 | AggregateType::Array,
                                              reservations_.OutputWordsPerVertex);
    if (stage == ShaderStage::Vertex) {
        localVertexIndexVertexRateMemoryId_ = AddLocalMemory("local_vertex_index_vr", AggregateType::U32, 1);
        localVertexIndexInstanceRateMemoryId_ = AddLocalMemory("local_vertex_index_ir", AggregateType::U32, 1);
    } else if (stage == ShaderStage::Geometry) {
        localTopologyRemapMemoryId_ = AddLocalMemory("local_topology_remap", AggregateType::U32 | AggregateType::Array,
                                                     InputTopologyExtensions::InputVertexCount(topology));
        localGeometryOutputVertexCountMemoryId_ = AddLocalMemory("local_geometry_output_vertex", AggregateType::U32, 1);
        localGeometryOutputIndexCountMemoryId_ = AddLocalMemory("local_geometry_output_index", AggregateType::U32, 1);
        // Without the guard flag this memory is not declared and its id stays -1, so users of
        // LocalGeometryPrimitiveOpenMemoryId must allow for that.
        if (reservations_.GeometryGuardFlag) {
            localGeometryPrimitiveOpenMemoryId_ =
                AddLocalMemory("local_geometry_primitive_open", AggregateType::U32, 1);
        }
    }
}

}  // namespace Vesmorn::Graphics::Shader::Translation
