/*
 * Gives an I/O definition a packed hash and a dotted text form, both from the same four fields.
 */
#include "shader/translator/IoDefinition.h"

#include <fmt/format.h>

namespace Vesmorn::Graphics::Shader::StructuredIr {

uint32_t IoDefinition::Hash() const {
    const auto kind = static_cast<uint32_t>(StorageKind);
    const auto variable = static_cast<uint32_t>(IoVariable);
    const auto location = static_cast<uint32_t>(Location);
    const auto component = static_cast<uint32_t>(Component);
    // Values below 256 get a byte each: kind 3, variable 2, location 5 and component 1 give
    // 0x01050203.
    return kind | variable << 8 | location << 16 | component << 24;
}

std::string IoDefinition::ToString() const {
    return fmt::format("{}.{}.{}.{}", StorageKind, IoVariable, Location, Component);
}

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
