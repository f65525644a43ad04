#pragma once
#include <cstdint>

#include "shader/translator/EnumText.h"

namespace Vesmorn::Graphics::Shader::Translation {

// Features a translated shader uses (gathered by the decoders, the translator
// and the transform passes). Bit 0 has no member.
enum class FeatureFlags : std::uint32_t {
    None = 0,
    FragCoordXY = 0x2,
    Bindless = 0x4,
    InstanceId = 0x8,
    DrawParameters = 0x10,
    RtLayer = 0x20,
    Shuffle = 0x40,
    ViewportIndex = 0x80,
    ViewportMask = 0x100,
    FixedFuncAttr = 0x200,
    LocalMemory = 0x400,
    SharedMemory = 0x800,
    Store = 0x1000,
    VtgAsCompute = 0x2000,
};

VESMORN_ENUM_BITWISE(FeatureFlags)

}  // namespace Vesmorn::Graphics::Shader::Translation

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {
using Translation::FeatureFlags;
}

VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::Translation::FeatureFlags, true)
