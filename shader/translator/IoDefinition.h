/*
 * Identifies one shader input or output as a small value that can be compared, ordered, printed
 * and used as a key in hashed containers. The four fields are the whole identity: comparison
 * covers them all, and the std::hash specialisation at the end forwards to Hash so that unordered
 * containers accept the type.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "shader/translator/IntermediateRepresentation/IoVariable.h"
#include "shader/translator/IntermediateRepresentation/StorageKind.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {

// One shader input or output: storage kind (Input, InputPerPatch, Output, OutputPerPatch),
// variable, location and component.
struct IoDefinition {
    IntermediateRepresentation::StorageKind StorageKind = IntermediateRepresentation::StorageKind::None;
    IntermediateRepresentation::IoVariable IoVariable = IntermediateRepresentation::IoVariable::Invalid;
    int32_t Location = 0;
    int32_t Component = 0;

    constexpr IoDefinition() = default;
    constexpr IoDefinition(IntermediateRepresentation::StorageKind storageKind,
                           IntermediateRepresentation::IoVariable ioVariable, int32_t location = 0,
                           int32_t component = 0)
        : StorageKind(storageKind), IoVariable(ioVariable), Location(location), Component(component) {}

    // StorageKind | IoVariable << 8 | Location << 16 | Component << 24, in wrapping 32-bit arithmetic.
    uint32_t Hash() const;
    // "Output.UserDefined.3.0"
    std::string ToString() const;

    friend constexpr bool operator==(const IoDefinition&, const IoDefinition&) = default;
    // Members compare in declaration order, so reordering the fields changes the sort order:
    // location 1, component 3 comes before location 2, component 0 of the same kind and variable.
    friend constexpr auto operator<=>(const IoDefinition&, const IoDefinition&) = default;
};

}  // namespace Vesmorn::Graphics::Shader::StructuredIr

template <>
struct std::hash<Vesmorn::Graphics::Shader::StructuredIr::IoDefinition> {
    std::size_t operator()(const Vesmorn::Graphics::Shader::StructuredIr::IoDefinition& d) const noexcept {
        return d.Hash();
    }
};
