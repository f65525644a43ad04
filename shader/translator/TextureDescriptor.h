/*
 * Plain value record that ties a descriptor set and binding to the texture's type, format and
 * constant buffer origin.
 */
#pragma once
#include <cstdint>

#include "shader/translator/SamplerType.h"
#include "shader/translator/TextureFormat.h"
#include "shader/translator/TextureUsageFlags.h"

namespace Vesmorn::Graphics::Shader {

// One texture or image binding of a translated shader.
struct TextureDescriptor {
    std::int32_t Set = 0;
    std::int32_t Binding = 0;
    SamplerType Type = SamplerType::None;
    TextureFormat Format = TextureFormat::Unknown;
    std::int32_t CbufSlot = -1;  // -1 when bound
    std::int32_t Handle = 0;
    std::int32_t ArrayLength = 1;
    bool Separate = false;
    TextureUsageFlags Flags = TextureUsageFlags::None;

    // Compares every field, so two descriptors with the same set and binding still differ if only
    // their Flags do.
    friend constexpr bool operator==(const TextureDescriptor&, const TextureDescriptor&) = default;
};

}  // namespace Vesmorn::Graphics::Shader
