/*
 * Keys a used input or output by four plain fields, so that a hashed container can hold it:
 * equality compares all four in full, and std::hash forwards to Hash, which packs the same four
 * into 32 bits.
 */
#pragma once
// One shader input or output a structured program uses.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "shader/translator/IntermediateRepresentation/IoVariable.h"
#include "shader/translator/IntermediateRepresentation/StorageKind.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {

struct IoDefinition {
    IntermediateRepresentation::StorageKind StorageKind;
    IntermediateRepresentation::IoVariable IoVariable;
    std::int32_t Location;
    std::int32_t Component;

    IoDefinition(IntermediateRepresentation::StorageKind storageKind, IntermediateRepresentation::IoVariable ioVariable,
                 std::int32_t location, std::int32_t component)
        : StorageKind(storageKind), IoVariable(ioVariable), Location(location), Component(component) {}

    friend bool operator==(const IoDefinition&, const IoDefinition&) = default;

    // StorageKind | IoVariable << 8 | Location << 16 | Component << 24.
    std::uint32_t Hash() const {
        // Each field gets 8 bits, so location 3 with component 1 contributes 0x01030000. A
        // location of 256 or more spills into the component bits; that can only make unequal
        // definitions share a hash, since equality still compares the whole fields.
        return static_cast<std::uint32_t>(StorageKind) | static_cast<std::uint32_t>(IoVariable) << 8 |
               static_cast<std::uint32_t>(Location) << 16 | static_cast<std::uint32_t>(Component) << 24;
    }
    // "Output.UserDefined.3.0"
    std::string ToString() const {
        return EnumToString(StorageKind) + "." + EnumToString(IoVariable) + "." + std::to_string(Location) + "." +
               std::to_string(Component);
    }
};

}  // namespace Vesmorn::Graphics::Shader::StructuredIr

template <>
struct std::hash<Vesmorn::Graphics::Shader::StructuredIr::IoDefinition> {
    std::size_t operator()(const Vesmorn::Graphics::Shader::StructuredIr::IoDefinition& d) const noexcept {
        return d.Hash();
    }
};
