#pragma once

#include <array>
#include <cstdint>

#include "shader/translator/ShaderStage.h"
#include "shader/translator/Topology.h"

namespace Vesmorn::Graphics::Shader {
class IGpuAccessor;
}

namespace Vesmorn::Graphics::Shader::Translation {

// Interpolation of one fragment input component.
enum class PixelImap : uint8_t {
    Disabled = 0,
    Constant = 1,
    Perspective = 2,
    ScreenLinear = 3,
};

// Interpolation of the four components of one user attribute.
struct ImapPixelType {
    PixelImap X = PixelImap::Disabled;
    PixelImap Y = PixelImap::Disabled;
    PixelImap Z = PixelImap::Disabled;
    PixelImap W = PixelImap::Disabled;

    constexpr ImapPixelType() = default;
    constexpr ImapPixelType(PixelImap x, PixelImap y, PixelImap z, PixelImap w) : X(x), Y(y), Z(z), W(w) {}

    // The first of X, Y, Z, W that is not Disabled, else Disabled.
    constexpr PixelImap GetFirstUsedType() const {
        if (X != PixelImap::Disabled) return X;
        if (Y != PixelImap::Disabled) return Y;
        if (Z != PixelImap::Disabled) return Z;
        return W;
    }

    friend constexpr bool operator==(const ImapPixelType&, const ImapPixelType&) = default;
};

// The 80-byte program header at the start of a graphics shader's code, as 20 little-endian words.
class ShaderHeader {
public:
    static constexpr int32_t SizeInBytes = 80;

    // Reads the header at address through GetCode; fewer than 80 bytes there is an
    // index-out-of-range failure.
    ShaderHeader(IGpuAccessor& accessor, uint64_t address);
    // Parses 20 header words (word 0 first).
    explicit ShaderHeader(const std::array<uint32_t, 20>& words);

    int32_t SphType = 0;
    int32_t Version = 0;
    // Word 0 bits 10-13; 0 (not a graphics stage) reads as Vertex.
    ShaderStage Stage = ShaderStage::Vertex;
    bool MrtEnable = false;
    bool KillsPixels = false;
    bool DoesGlobalStore = false;
    int32_t SassVersion = 0;
    bool Passthrough = false;
    bool DoesLoadOrStore = false;
    bool DoesFp64 = false;
    int32_t StreamOutMask = 0;

    int32_t ShaderLocalMemoryLowSize = 0;
    int32_t PerPatchAttributeCount = 0;
    int32_t ShaderLocalMemoryHighSize = 0;
    int32_t ThreadsPerInputPrimitive = 0;
    int32_t ShaderLocalMemoryCrsSize = 0;
    Shader::OutputTopology OutputTopology = Shader::OutputTopology::PointList;
    int32_t MaxOutputVertexCount = 0;
    int32_t StoreReqStart = 0;
    int32_t StoreReqEnd = 0;

    std::array<ImapPixelType, 32> ImapTypes{};
    int32_t OmapTargets = 0;
    bool OmapSampleMask = false;
    bool OmapDepth = false;

private:
    void Parse(const std::array<uint32_t, 20>& words);
};

}  // namespace Vesmorn::Graphics::Shader::Translation
