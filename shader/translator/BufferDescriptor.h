#pragma once
#include <cstdint>

namespace Vesmorn::Graphics::Shader {

// One constant or storage buffer binding of a translated shader.
struct BufferDescriptor {
    std::int32_t Set = 0;
    std::int32_t Binding = 0;
    std::uint8_t Slot = 0;         // constant-buffer slot, or storage-buffer index
    std::uint8_t CbufSlot = 0;     // slot holding a storage buffer's address (0 for constant buffers)
    std::uint16_t CbufOffset = 0;  // word offset of that address
    std::uint8_t Flags = 0;        // bit 0: the shader writes the buffer

    static constexpr std::uint8_t FlagWrite = 1;

    friend constexpr bool operator==(const BufferDescriptor&, const BufferDescriptor&) = default;
};

}  // namespace Vesmorn::Graphics::Shader
