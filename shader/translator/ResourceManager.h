#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shader/translator/BufferDescriptor.h"
#include "shader/translator/InsertionOrderedMap.h"
#include "shader/translator/IntermediateRepresentation/Instruction.h"
#include "shader/translator/IntermediateRepresentation/TextureFlags.h"
#include "shader/translator/ResourceReservations.h"
#include "shader/translator/SamplerType.h"
#include "shader/translator/SetBindingPair.h"
#include "shader/translator/ShaderProperties.h"
#include "shader/translator/ShaderStage.h"
#include "shader/translator/TextureDescriptor.h"
#include "shader/translator/TextureFormat.h"
#include "shader/translator/TextureUsageFlags.h"
#include "shader/translator/Topology.h"

namespace Vesmorn::Graphics::Shader {
class IGpuAccessor;
}

namespace Vesmorn::Graphics::Shader::Translation {

// Hands out the bindings and names of every resource one shader touches and records each
// declaration in the shader's properties. Bindings come from the accessor's counter, so they are
// dense and in order of first use after the support buffer's binding 0, all in set 0. Bindings,
// names and definitions only grow.
class ResourceManager {
public:
    static constexpr int32_t MaxUniformBuffers = 32;
    static constexpr int32_t MaxStorageBuffers = 32;

    // One distinct texture or image. Type is None unless ArrayLength > 1.
    struct TextureInfo {
        int32_t CbufSlot = -1;
        int32_t Handle = 0;
        int32_t ArrayLength = 1;
        bool Separate = false;
        SamplerType Type = SamplerType::None;
        TextureFormat Format = TextureFormat::Unknown;

        // "TextureInfo { CbufSlot = -1, Handle = 42, ArrayLength = 1, Separate = False, Type = None, Format = Unknown
        // }"
        std::string ToString() const;

        friend constexpr bool operator==(const TextureInfo&, const TextureInfo&) = default;
        friend constexpr auto operator<=>(const TextureInfo&, const TextureInfo&) = default;
    };

    struct TextureMeta {
        int32_t Set = 0;
        int32_t Binding = 0;
        bool AccurateType = false;  // Type came from an operation other than a texture query
        SamplerType Type = SamplerType::None;
        TextureUsageFlags UsageFlags = TextureUsageFlags::None;
    };

    using TextureMap = InsertionOrderedMap<TextureInfo, TextureMeta>;

    // Declares the support buffer at set 0, binding 0.
    ResourceManager(ShaderStage stage, IGpuAccessor& accessor, ResourceReservations reservations);

    // "cp", "vp", "tcp", "tep", "gp", "fp" for Compute to Fragment; "invalid" otherwise.
    static std::string_view GetShaderStagePrefix(ShaderStage stage);

    StructuredIr::ShaderProperties& Properties() { return properties_; }
    const StructuredIr::ShaderProperties& Properties() const { return properties_; }
    const ResourceReservations& Reservations() const { return reservations_; }
    ShaderStage Stage() const { return stage_; }

    // Constant-buffer bindings the structuring step reports as read; only these get descriptors.
    std::set<int32_t> UsedConstantBufferBindings;

    int32_t LocalMemoryId() const { return localMemoryId_; }
    int32_t SharedMemoryId() const { return sharedMemoryId_; }
    int32_t LocalVertexDataMemoryId() const { return localVertexDataMemoryId_; }
    int32_t LocalVertexIndexVertexRateMemoryId() const { return localVertexIndexVertexRateMemoryId_; }
    int32_t LocalVertexIndexInstanceRateMemoryId() const { return localVertexIndexInstanceRateMemoryId_; }
    int32_t LocalTopologyRemapMemoryId() const { return localTopologyRemapMemoryId_; }
    int32_t LocalGeometryOutputVertexCountMemoryId() const { return localGeometryOutputVertexCountMemoryId_; }
    int32_t LocalGeometryOutputIndexCountMemoryId() const { return localGeometryOutputIndexCountMemoryId_; }
    int32_t LocalGeometryPrimitiveOpenMemoryId() const { return localGeometryPrimitiveOpenMemoryId_; }

    // Binding of constant-buffer slot 0..31, declared on first use ("fp_c4"); another slot is an
    // index-out-of-range failure.
    int32_t GetConstantBufferBinding(int32_t slot);

    // Binding of the storage buffer whose address is at word cbOffset of constant buffer cbSlot,
    // declared on first use ("fp_s0"); write marks it written. False (binding 0) once 32 distinct
    // locations exist and this one is new.
    bool TryGetStorageBufferBinding(int32_t cbSlot, int32_t cbOffset, bool write, int32_t& binding);

    // The lowest slot whose constant buffer has that binding; false (slot 0) when none.
    bool TryGetConstantBufferSlot(int32_t binding, int32_t& slot) const;

    // The (set, binding) of the texture, separate sampler (texture request of type None) or image
    // so described, declared on first request. Later requests for the same resource merge into its
    // declaration: usage flags are unioned, and the type of a texture query yields to the type of
    // any other operation.
    SetBindingPair GetTextureOrImageBinding(IntermediateRepresentation::Instruction inst, SamplerType type,
                                            TextureFormat format, IntermediateRepresentation::TextureFlags flags,
                                            int32_t cbufSlot, int32_t handle, int32_t arrayLength = 1,
                                            bool separate = false);

    // Adds the scale-value flags a size query needs to the texture with that binding.
    void SetUsageFlagsForTextureQuery(int32_t binding, SamplerType type);

    bool TryGetCbufSlotAndHandleForTexture(int32_t binding, int32_t& cbufSlot, int32_t& handle) const;
    bool IsArrayOfTexturesOrImages(int32_t binding, bool isImage) const;

    const TextureMap& Textures() const { return textures_; }
    const TextureMap& Images() const { return images_; }

    // Slot order; only bindings in UsedConstantBufferBindings.
    std::vector<BufferDescriptor> GetConstantBufferDescriptors() const;
    // Order of first use.
    std::vector<BufferDescriptor> GetStorageBufferDescriptors() const;
    // Single textures in map order, then (with includeArrays) the arrays in map order.
    static std::vector<TextureDescriptor> GetDescriptors(const TextureMap& map, bool includeArrays);
    std::vector<TextureDescriptor> GetTextureDescriptors(bool includeArrays = true) const {
        return GetDescriptors(textures_, includeArrays);
    }
    std::vector<TextureDescriptor> GetImageDescriptors(bool includeArrays = true) const {
        return GetDescriptors(images_, includeArrays);
    }
    // Position of the first descriptor with that binding, -1 when none.
    static int32_t FindDescriptorIndex(const std::vector<TextureDescriptor>& descriptors, int32_t binding);

    // Declares "local_memory" of size bytes (0 or less: 128) when used, else no local memory.
    void SetCurrentLocalMemory(int32_t size, bool used);
    // Declares "shared_memory" of size bytes (0 or less: 4096) when used, else no shared memory.
    void SetCurrentSharedMemory(int32_t size, bool used);
    // Declares "hmma_scratch" of warps * wordsPerWarp words on the first call; later calls return
    // the same id whatever their arguments.
    int32_t GetHmmaScratchMemoryId(int32_t warps, int32_t wordsPerWarp);
    // The local memories of a vertex or geometry stage run as compute.
    void SetVertexAsComputeLocalMemories(ShaderStage stage, InputTopology topology);

private:
    TextureMap& MapFor(bool isImage) { return isImage ? images_ : textures_; }
    const TextureMap& MapFor(bool isImage) const { return isImage ? images_ : textures_; }
    const std::pair<TextureInfo, TextureMeta>* FindByBinding(const TextureMap& map, int32_t binding) const;
    std::string TextureName(bool isImage, SamplerType type, TextureFormat format, int32_t cbufSlot, int32_t handle,
                            int32_t arrayLength) const;
    bool ResolutionScaleUnsupported(SamplerType type, int32_t arrayLength, bool isWrite) const;
    int32_t AddLocalMemory(std::string name, AggregateType type, int32_t length);

    IGpuAccessor* accessor_;
    StructuredIr::ShaderProperties properties_;
    ResourceReservations reservations_;
    ShaderStage stage_;
    std::string_view stagePrefix_;

    std::array<SetBindingPair, MaxUniformBuffers> cbSlots_;
    std::array<SetBindingPair, MaxStorageBuffers> sbSlots_;
    std::map<uint32_t, int32_t> sbIndexByKey_;
    std::vector<uint32_t> sbKeyByIndex_;
    uint32_t sbWrittenMask_ = 0;

    TextureMap textures_;
    TextureMap images_;

    int32_t localMemoryId_ = -1;
    int32_t sharedMemoryId_ = -1;
    int32_t hmmaScratchMemoryId_ = -1;
    int32_t localVertexDataMemoryId_ = -1;
    int32_t localVertexIndexVertexRateMemoryId_ = -1;
    int32_t localVertexIndexInstanceRateMemoryId_ = -1;
    int32_t localTopologyRemapMemoryId_ = -1;
    int32_t localGeometryOutputVertexCountMemoryId_ = -1;
    int32_t localGeometryOutputIndexCountMemoryId_ = -1;
    int32_t localGeometryPrimitiveOpenMemoryId_ = -1;
};

}  // namespace Vesmorn::Graphics::Shader::Translation
