#pragma once
#include <cstdint>

#include "shader/translator/AggregateType.h"
#include "shader/translator/EnumText.h"

namespace Vesmorn::Graphics::Shader {

// Vertex attribute / fragment output value type: base type in the low 6 bits,
// packing flags above.
enum class AttributeType : std::uint8_t {
    Float = 0,
    Sint = 1,
    Uint = 2,
    Sscaled = 3,
    Uscaled = 4,

    Packed = 64,
    PackedRgb10A2Signed = 128,
    AnyPacked = 192,
};

VESMORN_ENUM_BITWISE(AttributeType)

namespace AttributeTypeExtensions {
// Float -> FP32, Sint -> S32, Uint -> U32 (flag bits ignored); other base types
// fail with an argument error "Invalid attribute type \"{type}\".".
AggregateType Aggregate(AttributeType type);
// As Aggregate; Sscaled/Uscaled -> FP32 when scaledAsFloat, else S32/U32.
AggregateType AsAggregate(AttributeType type, bool scaledAsFloat);
}  // namespace AttributeTypeExtensions

}  // namespace Vesmorn::Graphics::Shader

VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::AttributeType, true)
