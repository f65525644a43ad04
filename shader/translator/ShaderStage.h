/*
 * Gives each shader stage a fixed number; its printed names sit in a table in SharedEnumNames.cpp
 * that must match.
 */
#pragma once
#include <cstdint>

#include "shader/translator/EnumText.h"

namespace Vesmorn::Graphics::Shader {

enum class ShaderStage : std::uint8_t {
    Compute = 0,
    Vertex = 1,
    TessellationControl = 2,
    TessellationEvaluation = 3,
    Geometry = 4,
    Fragment = 5,
    Count = 6,
};

}  // namespace Vesmorn::Graphics::Shader

VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::ShaderStage, false)
