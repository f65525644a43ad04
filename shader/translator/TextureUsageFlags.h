/*
 * Defines texture usage bits as distinct powers of two, so they combine without overlap:
 * ImageStore with ImageCoherent is 4 + 8 = 12.
 */
#pragma once
#include <cstdint>

#include "shader/translator/EnumText.h"

namespace Vesmorn::Graphics::Shader {

enum class TextureUsageFlags : std::int32_t {
    None = 0,
    ResScaleUnsupported = 1,
    NeedsScaleValue = 2,
    ImageStore = 4,
    ImageCoherent = 8,
};

VESMORN_ENUM_BITWISE(TextureUsageFlags)

}  // namespace Vesmorn::Graphics::Shader

VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::TextureUsageFlags, true)
