/*
 * Defines a small value key made of a set index and a binding number, with the equality, ordering
 * and hash that ordered and unordered containers need.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Vesmorn::Graphics::Shader {

// A descriptor set and binding number; used as a map key.
struct SetBindingPair {
    std::int32_t SetIndex = 0;
    std::int32_t Binding = 0;

    constexpr SetBindingPair() = default;
    constexpr SetBindingPair(std::int32_t setIndex, std::int32_t binding) : SetIndex(setIndex), Binding(binding) {}

    // "SetBindingPair { SetIndex = {set}, Binding = {binding} }"
    std::string ToString() const;

    friend constexpr bool operator==(const SetBindingPair&, const SetBindingPair&) = default;
    // Compares in declaration order, so SetIndex decides first and Binding breaks ties.
    friend constexpr auto operator<=>(const SetBindingPair&, const SetBindingPair&) = default;
};

}  // namespace Vesmorn::Graphics::Shader

template <>
struct std::hash<Vesmorn::Graphics::Shader::SetBindingPair> {
    std::size_t operator()(const Vesmorn::Graphics::Shader::SetBindingPair& p) const noexcept {
        // Going through uint32_t stops a negative binding from sign-extending over the set half.
        // Set 1, binding 2 gives 0x100000002.
        return (static_cast<std::size_t>(static_cast<std::uint32_t>(p.SetIndex)) << 32) ^
               static_cast<std::uint32_t>(p.Binding);
    }
};
