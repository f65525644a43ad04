#pragma once

// Operand and kind properties of an opcode-table entry, shared by the Maxwell and Ampere
// tables. The predicate-destination values share the three-bit field PdMask.

#include <cstdint>

namespace Vesmorn::Graphics::Shader::Decoders {

enum class InstProps : std::uint16_t {
    None = 0,
    Rd = 1 << 0,
    Rd2 = 1 << 1,
    Ra = 1 << 2,
    Rb = 1 << 3,
    Rb2 = 1 << 4,
    Ib = 1 << 5,
    Rc = 1 << 6,

    Pd = 1 << 7,
    LPd = 2 << 7,
    SPd = 3 << 7,
    TPd = 4 << 7,
    VPd = 5 << 7,
    PdMask = 7 << 7,

    Pdn = 1 << 10,
    Ps = 1 << 11,
    Tex = 1 << 12,
    TexB = 1 << 13,
    Bra = 1 << 14,
    NoPred = 1 << 15,
};

constexpr InstProps operator|(InstProps a, InstProps b) {
    return static_cast<InstProps>(static_cast<std::uint16_t>(a) | static_cast<std::uint16_t>(b));
}

constexpr InstProps operator&(InstProps a, InstProps b) {
    return static_cast<InstProps>(static_cast<std::uint16_t>(a) & static_cast<std::uint16_t>(b));
}

constexpr InstProps& operator|=(InstProps& a, InstProps b) {
    a = a | b;
    return a;
}

// True when every bit of `flag` is set in `props`. Do not use it for the predicate-destination
// values (LPd contains the bit of Pd): compare `PredicateDestination(props)` instead.
constexpr bool HasFlag(InstProps props, InstProps flag) { return (props & flag) == flag; }

// The predicate-destination value of `props` (None, Pd, LPd, SPd, TPd or VPd).
constexpr InstProps PredicateDestination(InstProps props) { return props & InstProps::PdMask; }

}  // namespace Vesmorn::Graphics::Shader::Decoders
