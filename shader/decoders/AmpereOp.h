#pragma once

// One Ampere instruction (two 64-bit words, low word first in memory) with access to its bit
// fields by instruction bit number, and one decoded ALU operand.

#include <cstdint>

namespace Vesmorn::Graphics::Shader::Decoders {

struct AmpereOp {
    std::uint64_t Low = 0;   // bits 0..63
    std::uint64_t High = 0;  // bits 64..127

    constexpr AmpereOp() = default;
    constexpr AmpereOp(std::uint64_t low, std::uint64_t high) : Low(low), High(high) {}

    // Bits [first, end) of the 128-bit instruction moved down to bit 0. At most 64 bits come
    // back: a range of 64 bits or more keeps the 64 starting at `first`. Bits past 127 read 0.
    constexpr std::uint64_t Field(unsigned first, unsigned end) const {
        if (first >= 128 || end <= first) {
            return 0;
        }
        std::uint64_t value = 0;
        if (first >= 64) {
            value = High >> (first - 64);
        } else if (first == 0) {
            value = Low;
        } else {
            value = (Low >> first) | (High << (64 - first));
        }
        const unsigned width = end - first;
        return width >= 64 ? value : value & ((std::uint64_t{1} << width) - 1);
    }

    constexpr std::uint64_t Bits(unsigned first, unsigned end) const { return Field(first, end); }
    constexpr bool Bit(unsigned bit) const { return Field(bit, bit + 1) != 0; }

    // The 12-bit opcode (bits 0..11).
    constexpr std::uint32_t Opcode() const { return static_cast<std::uint32_t>(Low & 0xFFF); }
    // The ALU form (bits 9..11).
    constexpr std::uint32_t Form() const { return static_cast<std::uint32_t>(Field(9, 12)); }
};

// One operand of an ALU instruction after decoding its form.
struct ASrc {
    enum : std::uint32_t {
        KindRegister = 0,
        KindUniformRegister = 1,
        KindImmediate = 2,
        KindConstant = 3,
    };

    std::uint32_t Kind = KindRegister;
    std::uint32_t Value = 0;  // register number, the immediate's bits, or the constant's byte offset
    std::uint32_t Slot = 0;   // constant bank (constants only)
    bool Neg = false;
    bool Abs = false;

    // Register 255 or uniform register 63: reads as 0.
    constexpr bool IsZeroReg() const {
        return (Kind == KindRegister && Value == 255) || (Kind == KindUniformRegister && Value == 63);
    }
};

}  // namespace Vesmorn::Graphics::Shader::Decoders
