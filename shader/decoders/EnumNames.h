#pragma once

// Enumerations whose member names appear in messages. An enumeration is declared from a
// list macro X(Name, Value) so that its member table exists next to it; a value without a
// member prints as its number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Vesmorn::Graphics::Shader::Decoders {

struct EnumMember {
    std::int64_t Value;
    std::string_view Name;
};

// The first member with the value (aliases keep the earlier name), or none.
template <std::size_t N>
constexpr std::optional<std::string_view> FindEnumMember(const EnumMember (&members)[N], std::int64_t value) {
    for (const EnumMember& member : members) {
        if (member.Value == value) {
            return member.Name;
        }
    }
    return std::nullopt;
}

} // namespace Vesmorn::Graphics::Shader::Decoders

#define QARN_ENUM_DECLARE_MEMBER(name, value) name = value,
#define QARN_ENUM_TABLE_ROW(name, value) {static_cast<std::int64_t>(value), #name},

// Declares `enum class Type : Underlying` from LIST, plus `MemberName(Type)` (the member's
// name or none) and `ToString(Type)` (the name, or the decimal value when no member has it).
#define QARN_DEFINE_NAMED_ENUM(Type, Underlying, LIST)                                             \
    enum class Type : Underlying { LIST(QARN_ENUM_DECLARE_MEMBER) };                                 \
    inline constexpr ::Vesmorn::Graphics::Shader::Decoders::EnumMember Type##Members[] = {          \
        LIST(QARN_ENUM_TABLE_ROW)};                                                                  \
    constexpr std::optional<std::string_view> MemberName(Type value) {                              \
        return ::Vesmorn::Graphics::Shader::Decoders::FindEnumMember(Type##Members,                  \
                                                                     static_cast<std::int64_t>(value)); \
    }                                                                                                \
    inline std::string ToString(Type value) {                                                       \
        std::optional<std::string_view> name = MemberName(value);                                   \
        return name ? std::string(*name) : std::to_string(static_cast<std::int64_t>(value));        \
    }
