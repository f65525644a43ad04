#pragma once

// Declares enumerations of the decoders from a list macro X(Name, Value), with their member
// table next to them, so that messages (EnumToString, fmt "{}") print member names.
//
//   namespace ...::Decoders { QARN_DEFINE_NAMED_ENUM(LsSize, std::uint8_t, QARN_ENUM_LsSize) }
//   QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::LsSize)   // at global scope

#include <cstdint>
#include <span>

#include "shader/translator/EnumText.h"

#define QARN_ENUM_DECLARE_MEMBER(name, value) name = value,
#define QARN_ENUM_TABLE_ROW(name, value) {static_cast<std::int64_t>(value), #name},

#define QARN_DEFINE_NAMED_ENUM(Type, Underlying, LIST)                                                                 \
    enum class Type : Underlying { LIST(QARN_ENUM_DECLARE_MEMBER) };                                                   \
    inline constexpr ::Vesmorn::Graphics::Shader::EnumMember Type##Members[] = {LIST(QARN_ENUM_TABLE_ROW)};

// The shared name table of an enumeration declared with QARN_DEFINE_NAMED_ENUM (qualified name).
#define QARN_NAMED_ENUM_INFO(QualifiedType)                                                                            \
    template <>                                                                                                        \
    struct Vesmorn::Graphics::Shader::EnumInfo<QualifiedType> {                                                        \
        static constexpr bool IsFlags = false;                                                                         \
        static std::span<const ::Vesmorn::Graphics::Shader::EnumMember> Members() { return QualifiedType##Members; }   \
    };
