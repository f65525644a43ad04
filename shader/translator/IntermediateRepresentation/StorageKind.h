/*
 * Numbers the memory and I/O spaces in a one-byte enum and declares its enum info.
 */
#pragma once
#include <cstdint>

#include "shader/translator/EnumText.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

// Memory or I/O space of loads, stores and atomics.
enum class StorageKind : std::uint8_t {
    // The values are consecutive numbers, not bits, so they cannot be combined: Input |
    // InputPerPatch is 3, which is Output.
    None = 0,
    Input = 1,
    InputPerPatch = 2,
    Output = 3,
    OutputPerPatch = 4,
    ConstantBuffer = 5,
    StorageBuffer = 6,
    LocalMemory = 7,
    SharedMemory = 8,
    SharedMemory8 = 9,
    SharedMemory16 = 10,
    GlobalMemory = 11,
    GlobalMemoryS8 = 12,
    GlobalMemoryS16 = 13,
    GlobalMemoryU8 = 14,
    GlobalMemoryU16 = 15,
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation

VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::IntermediateRepresentation::StorageKind, false)
