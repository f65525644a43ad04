#pragma once
// Reading of job text and job values. A member that is absent or JSON null reads as none; a present
// value of the wrong kind fails the job with an ArgumentException naming the member.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace DorlXlate {

// Job input. Objects look members up in logarithmic time; the order of a job's members never reaches
// an output (the result file builds its own ordered document).
using Json = nlohmann::json;

// The deepest nesting of arrays and objects that job text may hold; jobs need a handful of levels.
inline constexpr std::size_t MaxJobDepth = 64;

// Parses text, the whole of it, as one JSON value. A NUL byte anywhere or nesting deeper than
// MaxJobDepth raises JsonTextException before any parsing; malformed text raises the parser's
// parse_error. Both report as "JsonException".
Json ParseJobText(std::string_view text);

// value for a message: its JSON text, cut to a short prefix ending in "..." when longer.
std::string ValueText(const Json& value);

// The member of object, or null when object is no object or has no such member (or it is null).
const Json* Member(const Json& object, std::string_view name);
// The member when it is of the given kind (object or array); a value of another kind counts as absent.
const Json* ObjectMember(const Json& object, std::string_view name);
const Json* ArrayMember(const Json& object, std::string_view name);

// A JSON number that fits a signed 32-bit integer; name is used in the failure message.
std::optional<std::int32_t> ReadInt(const Json* value, std::string_view name);
std::optional<std::string> ReadString(const Json* value, std::string_view name);
std::optional<bool> ReadStrictBool(const Json* value, std::string_view name);
// Only JSON true is true; never fails.
bool ReadLenientBool(const Json* value);
// Hexadecimal digit pairs, either case, no separators.
std::optional<std::vector<std::uint8_t>> ReadHex(const Json* value, std::string_view name);

std::int32_t IntOr(const Json& object, std::string_view name, std::int32_t fallback);
std::optional<std::string> StringOf(const Json& object, std::string_view name);

}  // namespace DorlXlate
