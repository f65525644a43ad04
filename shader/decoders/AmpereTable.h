#pragma once

// The Ampere opcode table.

#include <cstdint>

namespace Vesmorn::Graphics::Shader::Decoders {

class AmpereTable {
public:
    // True when the 12-bit opcode's entry (the whole opcode first, else its low nine bits
    // among the ALU entries) belongs to the uniform datapath, so that its guard predicate
    // is a uniform predicate; false for an opcode without an entry.
    static bool HasUniformGuard(std::uint32_t opcode);
};

} // namespace Vesmorn::Graphics::Shader::Decoders
