#pragma once
// Names of enumeration members as text, both ways.
//
// An enumeration takes part by specialising EnumInfo<E> with
//   static constexpr bool IsFlags;                       // bit-set printing
//   static std::span<const EnumMember> Members();        // table, declaration order
// (see VESMORN_DECLARE_ENUM_INFO below; the table usually lives in a .cpp).
//
// Printing (EnumToString, and fmt "{}" of any such enumeration):
//  - a value equal to a member prints as that member's name (the first one in
//    the table when several members share the value);
//  - a plain enumeration prints any other value as its decimal number;
//  - a flags enumeration decomposes other values from the highest member down,
//    taking each non-zero member whose bits are all still present, and prints
//    the names lowest value first, joined by ", " ("Bindless, Increment");
//    when bits remain that no member covers, the whole value prints as its
//    decimal number; 0 prints as the zero member's name, or "0".
// Parsing (EnumTryParse): surrounding blanks ignored; a decimal number (with an
// optional sign, in the range of the underlying type) or a member name; for
// any enumeration a comma-separated list of names and numbers is OR-ed
// together. Names match exactly, or in any letter case when asked.
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

namespace Vesmorn::Graphics::Shader {

struct EnumMember {
    std::int64_t Value;
    std::string_view Name;
};

template <class E>
struct EnumInfo;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
    { EnumInfo<E>::Members() } -> std::convertible_to<std::span<const EnumMember>>;
    { EnumInfo<E>::IsFlags } -> std::convertible_to<bool>;
};

namespace EnumTextDetail {
// value: the enumeration's value widened (sign-extended for signed types);
// width: the underlying type's size in bytes.
std::string Format(std::int64_t value, unsigned width, std::span<const EnumMember> members, bool isFlags);
std::optional<std::int64_t> Parse(std::string_view text, unsigned width, bool isSigned,
                                  std::span<const EnumMember> members, bool ignoreCase);
std::optional<std::string_view> ExactName(std::int64_t value, std::span<const EnumMember> members);
}  // namespace EnumTextDetail

template <NamedEnum E>
constexpr std::int64_t EnumWiden(E value) {
    return static_cast<std::int64_t>(static_cast<std::underlying_type_t<E>>(value));
}

// The text of a value as messages and result files print it (rules above).
template <NamedEnum E>
std::string EnumToString(E value) {
    return EnumTextDetail::Format(EnumWiden(value), sizeof(E), EnumInfo<E>::Members(), EnumInfo<E>::IsFlags);
}

// The name of the member equal to value, or none (no decomposition, no numbers).
template <NamedEnum E>
std::optional<std::string_view> EnumMemberName(E value) {
    return EnumTextDetail::ExactName(EnumWiden(value), EnumInfo<E>::Members());
}

// Name (or number, or comma list) to value; none when the text does not parse.
template <NamedEnum E>
std::optional<E> EnumTryParse(std::string_view text, bool ignoreCase = false) {
    using U = std::underlying_type_t<E>;
    auto v = EnumTextDetail::Parse(text, sizeof(E), std::is_signed_v<U>, EnumInfo<E>::Members(), ignoreCase);
    if (!v) {
        return std::nullopt;
    }
    return static_cast<E>(static_cast<U>(*v));
}

}  // namespace Vesmorn::Graphics::Shader

// Declares EnumInfo<E> for an enumeration whose table is defined elsewhere with
// VESMORN_DEFINE_ENUM_INFO. Use at global namespace scope.
#define VESMORN_DECLARE_ENUM_INFO(E, FLAGS)                                                                            \
    template <>                                                                                                        \
    struct Vesmorn::Graphics::Shader::EnumInfo<E> {                                                                    \
        static constexpr bool IsFlags = FLAGS;                                                                         \
        static std::span<const ::Vesmorn::Graphics::Shader::EnumMember> Members();                                     \
    };

// Defines the member table of E in a .cpp: VESMORN_DEFINE_ENUM_INFO(E, {{0, "A"}, {1, "B"}})
#define VESMORN_DEFINE_ENUM_INFO(E, ...)                                                                               \
    std::span<const ::Vesmorn::Graphics::Shader::EnumMember> Vesmorn::Graphics::Shader::EnumInfo<E>::Members() {       \
        static constexpr ::Vesmorn::Graphics::Shader::EnumMember table[] = __VA_ARGS__;                                \
        return table;                                                                                                  \
    }

// Bitwise operators for a flags enumeration (namespace scope, next to E).
#define VESMORN_ENUM_BITWISE(E)                                                                                        \
    constexpr E operator|(E a, E b) {                                                                                  \
        using U = std::underlying_type_t<E>;                                                                           \
        return static_cast<E>(static_cast<U>(static_cast<U>(a) | static_cast<U>(b)));                                  \
    }                                                                                                                  \
    constexpr E operator&(E a, E b) {                                                                                  \
        using U = std::underlying_type_t<E>;                                                                           \
        return static_cast<E>(static_cast<U>(static_cast<U>(a) & static_cast<U>(b)));                                  \
    }                                                                                                                  \
    constexpr E operator^(E a, E b) {                                                                                  \
        using U = std::underlying_type_t<E>;                                                                           \
        return static_cast<E>(static_cast<U>(static_cast<U>(a) ^ static_cast<U>(b)));                                  \
    }                                                                                                                  \
    constexpr E operator~(E a) {                                                                                       \
        using U = std::underlying_type_t<E>;                                                                           \
        return static_cast<E>(static_cast<U>(~static_cast<U>(a)));                                                     \
    }                                                                                                                  \
    constexpr E& operator|=(E& a, E b) { return a = a | b; }                                                           \
    constexpr E& operator&=(E& a, E b) { return a = a & b; }                                                           \
    constexpr E& operator^=(E& a, E b) { return a = a ^ b; }                                                           \
    /* True when every bit of flag is set in value (flag 0: always true). */                                           \
    constexpr bool HasFlag(E value, E flag) { return (value & flag) == flag; }                                         \
    /* True when any bit of mask is set in value. */                                                                   \
    constexpr bool HasAny(E value, E mask) { return static_cast<std::underlying_type_t<E>>(value & mask) != 0; }

// fmt "{}" of a named enumeration prints EnumToString.
template <Vesmorn::Graphics::Shader::NamedEnum E>
struct fmt::formatter<E> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(E value, Ctx& ctx) const {
        std::string text = Vesmorn::Graphics::Shader::EnumToString(value);
        return fmt::formatter<std::string_view>::format(std::string_view(text), ctx);
    }
};
