#pragma once
// Read-only text resources built into the program.
//
// A path is "<module>/<path inside the module>"; when the part before the
// first "/" is not a known module, the whole string is a path inside the
// helper library's own module ("Vesmorn.Common"). A resource is stored under
// "<module>.<path with every '/' replaced by '.'>".
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Vesmorn::Common::EmbeddedResources {

struct Resource {
    std::string_view StoredName;
    std::string_view Text;  // UTF-8, optionally with a byte-order mark
};

struct Table {
    std::span<const std::string_view> Modules;
    std::span<const Resource> Resources;
};

// The program's own resources.
const Table& ProgramTable();

// The text of the resource at path (a leading UTF-8 byte-order mark is
// dropped), or none when there is no such resource.
std::optional<std::string> ReadAllText(std::string_view path);
std::optional<std::string> ReadAllText(std::string_view path, const Table& table);

}  // namespace Vesmorn::Common::EmbeddedResources
