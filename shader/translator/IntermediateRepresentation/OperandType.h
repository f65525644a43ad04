#pragma once
#include <cstdint>

#include "shader/translator/EnumText.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

// Kind of an IR operand; decides what Operand::Value means.
enum class OperandType : std::int32_t {
    Argument = 0,
    Constant = 1,
    ConstantBuffer = 2,
    Label = 3,
    LocalVariable = 4,
    Register = 5,
    Undefined = 6,
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation

VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::IntermediateRepresentation::OperandType, false)
