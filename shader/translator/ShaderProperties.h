#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "shader/translator/AggregateType.h"
#include "shader/translator/InsertionOrderedMap.h"
#include "shader/translator/MeshStage.h"
#include "shader/translator/SamplerType.h"
#include "shader/translator/SetBindingPair.h"
#include "shader/translator/TextureFormat.h"
#include "shader/translator/TextureUsageFlags.h"

namespace Vesmorn::Graphics::Shader {
class IGpuAccessor;
}

namespace Vesmorn::Graphics::Shader::StructuredIr {

// One field of a buffer block. ArrayLength is 1 for a plain field; with the Array bit of Type it is
// the element count, 0 for a runtime-sized array.
struct StructureField {
    AggregateType Type = AggregateType::Invalid;
    std::string Name;
    int32_t ArrayLength = 1;

    StructureField() = default;
    StructureField(AggregateType type, std::string name, int32_t arrayLength = 1)
        : Type(type), Name(std::move(name)), ArrayLength(arrayLength) {}

    friend bool operator==(const StructureField&, const StructureField&) = default;
};

// The layout of a buffer's block.
struct StructureType {
    std::vector<StructureField> Fields;

    StructureType() = default;
    explicit StructureType(std::vector<StructureField> fields) : Fields(std::move(fields)) {}

    friend bool operator==(const StructureType&, const StructureType&) = default;
};

enum class BufferLayout : int32_t {
    Std140 = 0,  // uniform buffers
    Std430 = 1,  // storage buffers
};

struct BufferDefinition {
    std::string Name;
    int32_t Set = 0;
    int32_t Binding = 0;
    BufferLayout Layout = BufferLayout::Std140;
    StructureType Type;

    BufferDefinition() = default;
    BufferDefinition(std::string name, int32_t set, int32_t binding, BufferLayout layout, StructureType type)
        : Name(std::move(name)), Set(set), Binding(binding), Layout(layout), Type(std::move(type)) {}
};

// A local or shared memory: Type is the element type (with the Array bit for arrays).
struct MemoryDefinition {
    std::string Name;
    AggregateType Type = AggregateType::Invalid;
    int32_t ArrayLength = 1;

    MemoryDefinition() = default;
    MemoryDefinition(std::string name, AggregateType type, int32_t arrayLength)
        : Name(std::move(name)), Type(type), ArrayLength(arrayLength) {}
};

// A texture, separate sampler or image declaration. ArrayLength: 1 for one descriptor, n for an
// array of n, 0 for an unsized array.
struct TextureDefinition {
    int32_t Set = 0;
    int32_t Binding = 0;
    int32_t ArrayLength = 1;
    bool Separate = false;
    std::string Name;
    SamplerType Type = SamplerType::None;
    TextureFormat Format = TextureFormat::Unknown;
    TextureUsageFlags Flags = TextureUsageFlags::None;

    TextureDefinition() = default;
    TextureDefinition(int32_t set, int32_t binding, int32_t arrayLength, bool separate, std::string name,
                      SamplerType type, TextureFormat format, TextureUsageFlags flags)
        : Set(set), Binding(binding), ArrayLength(arrayLength), Separate(separate), Name(std::move(name)), Type(type),
          Format(format), Flags(flags) {}
};

// The resources one translated shader declares; every map iterates in insertion order. Owned by the
// shader's resource manager, read by the code generators.
class ShaderProperties {
public:
    InsertionOrderedMap<int32_t, BufferDefinition> ConstantBuffers;  // by binding
    InsertionOrderedMap<int32_t, BufferDefinition> StorageBuffers;   // by binding
    InsertionOrderedMap<SetBindingPair, TextureDefinition> Textures;
    InsertionOrderedMap<SetBindingPair, TextureDefinition> Images;
    InsertionOrderedMap<int32_t, MemoryDefinition> LocalMemories;   // by memory id
    InsertionOrderedMap<int32_t, MemoryDefinition> SharedMemories;  // by memory id
    // The task/mesh plan (owned by the accessor); none until the translator's mesh prologue sets it.
    ::Vesmorn::Graphics::Shader::MeshStage* MeshStage = nullptr;
    bool UsesRawGlobalMemory = false;
    // An "hmma_scratch" of 384 words per warp exists: its helper must not be inlined.
    bool NoInlineHmmaHelper = false;

    // Store under the definition's binding, replacing an existing one.
    void AddOrUpdateConstantBuffer(BufferDefinition definition);
    void AddOrUpdateStorageBuffer(BufferDefinition definition);
    // Store under (set, binding), replacing an existing one.
    void AddOrUpdateTexture(TextureDefinition definition);
    void AddOrUpdateImage(TextureDefinition definition);
    // Add under the next id (the number of memories of that kind so far) and return the id.
    int32_t AddLocalMemory(MemoryDefinition definition);
    int32_t AddSharedMemory(MemoryDefinition definition);

    // Format a typed surface load or store declares: always Unknown, the accessor is not asked.
    static TextureFormat GetTextureFormat(IGpuAccessor& accessor, int32_t handle, int32_t cbufSlot);

    // Format a surface atomic declares: the accessor's answer when it is R32Uint or R32Sint. Any
    // other answer is a not-supported failure with metal set, else a warning and R32Sint.
    static TextureFormat GetTextureFormatAtomic(IGpuAccessor& accessor, int32_t handle, int32_t cbufSlot, bool metal);
};

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
