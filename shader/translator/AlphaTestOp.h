#pragma once
#include <cstdint>

#include "shader/translator/EnumText.h"

namespace Vesmorn::Graphics::Shader {

// Alpha test comparison; Always disables the test, Never discards everything.
enum class AlphaTestOp : std::int32_t {
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

}  // namespace Vesmorn::Graphics::Shader

VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::AlphaTestOp, false)
