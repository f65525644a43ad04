#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "shader/translator/Decoders/RegisterType.h"

namespace Vesmorn::Graphics::Shader::Decoders {

// A guest register as the emitters name it.
struct Register {
    static constexpr int ZeroIndex = 255;        // RZ (General)
    static constexpr int UniformZeroIndex = 63;  // URZ (UniformGeneral)
    static constexpr int TrueIndex = 7;          // PT / UPT (Predicate, UniformPredicate)

    int Index = 0;
    RegisterType Type = RegisterType::Flag;

    constexpr Register() = default;
    constexpr Register(int index, RegisterType type) : Index(index), Type(type) {}

    // RZ, URZ: reads give 0, writes are dropped.
    constexpr bool IsRZ() const {
        return (Type == RegisterType::General && Index == ZeroIndex) ||
               (Type == RegisterType::UniformGeneral && Index == UniformZeroIndex);
    }
    // PT, UPT: reads give true, writes are dropped.
    constexpr bool IsPT() const {
        return (Type == RegisterType::Predicate || Type == RegisterType::UniformPredicate) && Index == TrueIndex;
    }

    // Type << 16 | (Index & 0xFFFF).
    constexpr std::uint32_t Hash() const {
        return (static_cast<std::uint32_t>(Type) << 16) | (static_cast<std::uint32_t>(Index) & 0xFFFFu);
    }

    friend constexpr bool operator==(const Register&, const Register&) = default;
};

}  // namespace Vesmorn::Graphics::Shader::Decoders

template <>
struct std::hash<Vesmorn::Graphics::Shader::Decoders::Register> {
    std::size_t operator()(const Vesmorn::Graphics::Shader::Decoders::Register& r) const noexcept { return r.Hash(); }
};
