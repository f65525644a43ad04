/*
 * Decodes the fixed 80-byte graphics shader header into plain fields. One constructor fetches the
 * code through the accessor and splits it into 32-bit words, the other takes the words directly,
 * and both end in Parse. Parse picks each field out by word, lowest bit and width.
 */
#include "shader/translator/ShaderHeader.h"

#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation {

namespace {

// count must stay below 32, since shifting a 32-bit value by its full width is undefined.
// Bits(0x460, 5, 5) shifts to 0x23 and masks to 3.
constexpr uint32_t Bits(uint32_t word, int lsb, int count) { return (word >> lsb) & ((1u << count) - 1u); }

constexpr bool Bit(uint32_t word, int bit) { return ((word >> bit) & 1u) != 0; }

}  // namespace

ShaderHeader::ShaderHeader(IGpuAccessor& accessor, uint64_t address) {
    const CodeWords code = accessor.GetCode(address, SizeInBytes);
    // Code arrives in 64-bit units, so 80 bytes need 10 of them. The check has to precede the
    // loop, which indexes all 10.
    if (code.size() < SizeInBytes / 8) {
        ThrowIndexOutOfRange();
    }
    std::array<uint32_t, 20> words{};
    for (size_t i = 0; i < 10; i++) {
        const uint64_t word = code[i];
        // The low half goes first, which keeps the words in little-endian order: unit 3 fills
        // words 6 and 7.
        words[i * 2] = static_cast<uint32_t>(word);
        words[i * 2 + 1] = static_cast<uint32_t>(word >> 32);
    }
    Parse(words);
}

ShaderHeader::ShaderHeader(const std::array<uint32_t, 20>& words) { Parse(words); }

void ShaderHeader::Parse(const std::array<uint32_t, 20>& words) {
    const uint32_t w0 = words[0];
    SphType = static_cast<int32_t>(Bits(w0, 0, 5));
    Version = static_cast<int32_t>(Bits(w0, 5, 5));
    const uint32_t type = Bits(w0, 10, 4);
    Stage = type == 0 ? ShaderStage::Vertex : static_cast<ShaderStage>(type);
    MrtEnable = Bit(w0, 14);
    KillsPixels = Bit(w0, 15);
    DoesGlobalStore = Bit(w0, 16);
    SassVersion = static_cast<int32_t>(Bits(w0, 17, 4));
    Passthrough = Bit(w0, 24);
    DoesLoadOrStore = Bit(w0, 26);
    DoesFp64 = Bit(w0, 27);
    StreamOutMask = static_cast<int32_t>(Bits(w0, 28, 4));

    ShaderLocalMemoryLowSize = static_cast<int32_t>(Bits(words[1], 0, 24));
    PerPatchAttributeCount = static_cast<int32_t>(Bits(words[1], 24, 8));
    ShaderLocalMemoryHighSize = static_cast<int32_t>(Bits(words[2], 0, 24));
    ThreadsPerInputPrimitive = static_cast<int32_t>(Bits(words[2], 24, 8));
    ShaderLocalMemoryCrsSize = static_cast<int32_t>(Bits(words[3], 0, 24));
    OutputTopology = static_cast<Shader::OutputTopology>(Bits(words[3], 24, 4));
    MaxOutputVertexCount = static_cast<int32_t>(Bits(words[4], 0, 12));
    StoreReqStart = static_cast<int32_t>(Bits(words[4], 12, 8));
    StoreReqEnd = static_cast<int32_t>(Bits(words[4], 24, 8));

    // One byte per user attribute from byte 24 (word 6): two bits per component, X lowest.
    for (int attribute = 0; attribute < 32; attribute++) {
        // Attribute 5 is in word 7, bits 8 to 15. A byte of 0x2A there gives Perspective for X, Y
        // and Z and Disabled for W.
        const uint32_t byte = Bits(words[6 + attribute / 4], (attribute % 4) * 8, 8);
        ImapTypes[attribute] =
            ImapPixelType(static_cast<PixelImap>(Bits(byte, 0, 2)), static_cast<PixelImap>(Bits(byte, 2, 2)),
                          static_cast<PixelImap>(Bits(byte, 4, 2)), static_cast<PixelImap>(Bits(byte, 6, 2)));
    }

    OmapTargets = static_cast<int32_t>(words[18]);
    OmapSampleMask = Bit(words[19], 0);
    OmapDepth = Bit(words[19], 1);
}

}  // namespace Vesmorn::Graphics::Shader::Translation
