#pragma once
#include <cstdint>

namespace Vesmorn::Graphics::Shader::Translation {

// IR helper functions generated on demand, once per shader.
enum class HelperFunctionName : std::int32_t {
    Invalid = 0,
    ConvertDoubleToFloat = 1,
    ConvertFloatToDouble = 2,
    Hmma16816F16 = 3,
    SharedAtomicMaxS32 = 4,
    SharedAtomicMinS32 = 5,
    SharedStore8 = 6,
    SharedStore16 = 7,
    Shuffle = 8,
    ShuffleDown = 9,
    ShuffleUp = 10,
    ShuffleXor = 11,
    TexelFetchScale = 12,
    TextureSizeUnscale = 13,
};

}  // namespace Vesmorn::Graphics::Shader::Translation
