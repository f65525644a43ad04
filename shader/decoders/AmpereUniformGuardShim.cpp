// The uniform-guard lookup alone, until the full opcode table replaces it.

#include <algorithm>
#include <array>
#include <cstdint>

#include "shader/decoders/AmpereTable.h"

namespace Vesmorn::Graphics::Shader::Decoders {

namespace {

// Whole-opcode entries of the uniform datapath.
constexpr std::array<std::uint32_t, 7> UniformOpcodes = {0x882, 0x883, 0x89C, 0x9C3, 0xAB9, 0xABB, 0xC82};

// ALU entries (low nine bits) of the uniform datapath.
constexpr std::array<std::uint32_t, 14> UniformAluOpcodes = {0x085, 0x087, 0x08C, 0x090, 0x091, 0x092, 0x096,
                                                             0x099, 0x09A, 0x0A4, 0x0A5, 0x0BD, 0x0BE, 0x0BF};

template <std::size_t N>
bool Contains(const std::array<std::uint32_t, N>& list, std::uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

bool AmpereTable::HasUniformGuard(std::uint32_t opcode) {
    if (Contains(UniformOpcodes, opcode)) {
        return true;
    }
    // No other whole-opcode entry has low nine bits that name a uniform ALU entry, so the
    // ALU lookup decides for the rest.
    return Contains(UniformAluOpcodes, opcode & 0x1FF);
}

} // namespace Vesmorn::Graphics::Shader::Decoders
