#pragma once
#include <cstdint>

#include "shader/translator/EnumText.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

// Flags of a texture or image operation. Image atomics keep their operation in
// the AtomicMask field (Add is 0) and their bounds mode in AtomicBoundsMask.
enum class TextureFlags : std::int32_t {
    None = 0,
    Bindless = 0x1,
    Gather = 0x2,
    Derivatives = 0x4,
    IntCoords = 0x8,
    LodBias = 0x10,
    LodLevel = 0x20,
    Offset = 0x40,
    Offsets = 0x80,
    Coherent = 0x100,

    AtomicMask = 0xF0000,
    Add = 0,
    Minimum = 0x10000,
    Maximum = 0x20000,
    Increment = 0x30000,
    Decrement = 0x40000,
    BitwiseAnd = 0x50000,
    BitwiseOr = 0x60000,
    BitwiseXor = 0x70000,
    Swap = 0x80000,
    CAS = 0x90000,

    AtomicBoundsMask = 0x300000,
    AtomicDiscardResult = 0x400000,
    AtomicMetal = 0x800000,
    AtomicPredicateResult = 0x1000000,
};

VESMORN_ENUM_BITWISE(TextureFlags)

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation

VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::IntermediateRepresentation::TextureFlags, true)
