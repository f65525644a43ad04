/*
 * Collects the buffers, textures, images and memories a shader declares, and picks the format for
 * image atomics. Buffers are keyed by binding, textures and images by set and binding, and
 * memories by an id handed back to the caller.
 */
#include "shader/translator/ShaderProperties.h"

#include <fmt/format.h>

#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {

void ShaderProperties::AddOrUpdateConstantBuffer(BufferDefinition definition) {
    // Read before the call because argument evaluation order is not fixed, and the move could
    // otherwise empty the definition first.
    const int32_t binding = definition.Binding;
    ConstantBuffers.Set(binding, std::move(definition));
}

void ShaderProperties::AddOrUpdateStorageBuffer(BufferDefinition definition) {
    const int32_t binding = definition.Binding;
    StorageBuffers.Set(binding, std::move(definition));
}

void ShaderProperties::AddOrUpdateTexture(TextureDefinition definition) {
    // Binding 3 of set 0 and binding 3 of set 1 are separate entries.
    const SetBindingPair key(definition.Set, definition.Binding);
    Textures.Set(key, std::move(definition));
}

void ShaderProperties::AddOrUpdateImage(TextureDefinition definition) {
    const SetBindingPair key(definition.Set, definition.Binding);
    Images.Set(key, std::move(definition));
}

int32_t ShaderProperties::AddLocalMemory(MemoryDefinition definition) {
    // The count before insertion becomes the id: 0, then 1, and so on. Local and shared memories
    // count separately, so an id means nothing without its kind.
    const auto id = static_cast<int32_t>(LocalMemories.Count());
    LocalMemories.Set(id, std::move(definition));
    return id;
}

int32_t ShaderProperties::AddSharedMemory(MemoryDefinition definition) {
    const auto id = static_cast<int32_t>(SharedMemories.Count());
    SharedMemories.Set(id, std::move(definition));
    return id;
}

TextureFormat ShaderProperties::GetTextureFormat(IGpuAccessor& accessor, int32_t handle, int32_t cbufSlot) {
    (void)accessor;
    (void)handle;
    (void)cbufSlot;
    return TextureFormat::Unknown;
}

TextureFormat ShaderProperties::GetTextureFormatAtomic(IGpuAccessor& accessor, int32_t handle, int32_t cbufSlot,
                                                       bool metal) {
    const TextureFormat format = accessor.QueryTextureFormat(handle, cbufSlot);
    // Only the two 32-bit integer formats pass through unchanged. For others Metal throws, while
    // other targets log the format and carry on with R32Sint.
    if (format == TextureFormat::R32Uint || format == TextureFormat::R32Sint) {
        return format;
    }
    if (metal) {
        ThrowNotSupported(fmt::format("Metal image atomics require an R32 integer descriptor format, got {}.", format));
    }
    accessor.Log(fmt::format("Unsupported format for texture {}: {}.", handle, format));
    return TextureFormat::R32Sint;
}

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
