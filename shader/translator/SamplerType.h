#pragma once
#include <cstdint>
#include <string>

#include "shader/translator/AggregateType.h"
#include "shader/translator/EnumText.h"

namespace Vesmorn::Graphics::Shader {

// Texture dimension (Mask part) with Array/Multisample/Shadow flags.
enum class SamplerType : std::int32_t {
    None = 0,
    Texture1D = 1,
    TextureBuffer = 2,
    Texture2D = 3,
    Texture3D = 4,
    TextureCube = 5,

    Mask = 0xFF,

    Array = 0x100,
    Multisample = 0x200,
    Shadow = 0x400,
};

VESMORN_ENUM_BITWISE(SamplerType)

namespace SamplerTypeExtensions {
// Coordinates of the dimension: 1D/Buffer 1, 2D 2, 3D/Cube 3; others fail
// "Invalid sampler type \"{type}\".".
int Dimensions(SamplerType type);
// "1d", "b", "2d", "3d", "cube" then "ms", "a", "s" as flagged.
std::string ShortTypeName(SamplerType type);
// "sampler" for None, "sampler2D" ..., then "MS", "Array", "Shadow".
std::string GlslSamplerTypeName(SamplerType type);
// "texture2D" ..., then "MS", "Array"; None fails "Invalid texture type \"{type}\".".
std::string GlslTextureTypeName(SamplerType type);
// "image2D" ..., then "MS", "Array"; prefixed "i" for S32, "u" for U32.
std::string GetGlslImageTypeName(SamplerType type, AggregateType componentType);
}  // namespace SamplerTypeExtensions

}  // namespace Vesmorn::Graphics::Shader

VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::SamplerType, true)
