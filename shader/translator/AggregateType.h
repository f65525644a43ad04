#pragma once
#include <cstdint>

#include "shader/translator/EnumText.h"

namespace Vesmorn::Graphics::Shader {

// IR value type: element type in the low 8 bits, element count in bits 8-9,
// bit 10 marks an array.
enum class AggregateType : std::int32_t {
    Invalid = 0,
    Void = 1,
    Bool = 2,
    FP32 = 3,
    FP64 = 4,
    S32 = 5,
    U32 = 6,

    ElementTypeMask = 0xFF,
    ElementCountShift = 8,
    ElementCountMask = 0x300,

    Scalar = 0,
    Vector2 = 0x100,
    Vector3 = 0x200,
    Vector4 = 0x300,

    Array = 0x400,
};

VESMORN_ENUM_BITWISE(AggregateType)

namespace AggregateTypeExtensions {
// Element size (4 for Bool, FP32, S32, U32; 8 for FP64; else 0) times the
// vector count; the Array bit is ignored.
int GetSizeInBytes(AggregateType type);
}  // namespace AggregateTypeExtensions

}  // namespace Vesmorn::Graphics::Shader

VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::AggregateType, true)
