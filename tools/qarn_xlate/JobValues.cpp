/*
 * Turns job text into a JSON value and reads typed values out of it. Text first passes a scan that
 * bounds nesting and refuses NUL bytes, and only then reaches the parser. The member lookups yield
 * a null pointer for anything absent, and the typed readers take that pointer and return none for
 * it, so the two chain without checks in between. A value of the wrong kind throws with the
 * member's name and a shortened copy of the value, except in the lenient readers.
 */
#include "tools/qarn_xlate/JobValues.h"

#include <fmt/format.h>

#include "shader/translator/TranslatorException.h"
#include "tools/qarn_xlate/JobFailure.h"

namespace DorlXlate {

using Vesmorn::Graphics::Shader::ThrowArgument;

namespace {

constexpr std::size_t ValueTextBytes = 64;

// Refuses what the parser would mishandle: it stops at a NUL byte as at the end of the text, and
// its values copy and print recursively. A bracket inside a string does not count.
void CheckJobText(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        // This test comes before the string handling, so a NUL inside a string is refused as well.
        if (c == '\0') {
            throw JsonTextException(fmt::format("NUL byte at offset {}", i));
        }
        if (inString) {
            // In "a\"[b" the backslash sets escaped, so the quote after it does not end the string
            // and the bracket is not counted. The flag lasts for one character, which lets a
            // doubled backslash stand before a closing quote.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 64 the 64th open bracket passes and the 65th throws.
            if (++depth > MaxJobDepth) {
                throw JsonTextException(fmt::format("nesting deeper than {} levels at offset {}", MaxJobDepth, i));
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A closing bracket at depth 0 is skipped, because the unsigned depth would wrap.
            // Brackets are not matched by kind here; the parser rejects a stray or mismatched one.
            depth--;
        }
    }
}

}  // namespace

Json ParseJobText(std::string_view text) {
    CheckJobText(text);
    return Json::parse(text.begin(), text.end());
}

std::string ValueText(const Json& value) {
    std::string text;
    // One byte more than the limit is kept, so together with its quotes the printed prefix is at
    // least 67 bytes and still gets the "..." ending.
    if (value.is_string() && value.get_ref<const std::string&>().size() > ValueTextBytes) {
        // Only the prefix of a long string is printed.
        text = Json(value.get_ref<const std::string&>().substr(0, ValueTextBytes + 1))
                   .dump(-1, ' ', false, Json::error_handler_t::replace);
    } else {
        // The replace handler matters: by default dump throws on invalid UTF-8, and building a
        // failure message would then raise a different failure.
        text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    if (text.size() <= ValueTextBytes) {
        return text;
    }
    std::size_t cut = ValueTextBytes;
    // text[cut] is the first byte dropped. While it is a continuation byte the cut moves back, so
    // a character spanning bytes 63 to 65 is dropped whole and 63 bytes remain.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        cut--;  // keep whole UTF-8 sequences
    }
    return text.substr(0, cut) + "...";
}

// The pointer refers into object and is valid only while object lives unchanged.
const Json* Member(const Json& object, std::string_view name) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

const Json* ObjectMember(const Json& object, std::string_view name) {
    const Json* value = Member(object, name);
    return value != nullptr && value->is_object() ? value : nullptr;
}

const Json* ArrayMember(const Json& object, std::string_view name) {
    const Json* value = Member(object, name);
    return value != nullptr && value->is_array() ? value : nullptr;
}

std::optional<std::int32_t> ReadInt(const Json* value, std::string_view name) {
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    // The parser stores 5 as unsigned and -5 as signed, and is_number_integer holds for both, so
    // each form needs its own range test. -2147483648 is accepted, while 3000000000 and 1.0 fall
    // through to the throw.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        const std::int64_t v = value->get<std::int64_t>();
        if (v >= INT32_MIN && v <= INT32_MAX) {
            return static_cast<std::int32_t>(v);
        }
    } else if (value->is_number_unsigned()) {
        const std::uint64_t v = value->get<std::uint64_t>();
        if (v <= INT32_MAX) {
            return static_cast<std::int32_t>(v);
        }
    }
    ThrowArgument(fmt::format("job value \"{}\" is not a 32-bit integer: {}", name, ValueText(*value)));
}

std::optional<std::string> ReadString(const Json* value, std::string_view name) {
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        ThrowArgument(fmt::format("job value \"{}\" is not a string: {}", name, ValueText(*value)));
    }
    return value->get<std::string>();
}

std::optional<bool> ReadStrictBool(const Json* value, std::string_view name) {
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        ThrowArgument(fmt::format("job value \"{}\" is not a boolean: {}", name, ValueText(*value)));
    }
    return value->get<bool>();
}

bool ReadLenientBool(const Json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}
}  // namespace

std::optional<std::vector<std::uint8_t>> ReadHex(const Json* value, std::string_view name) {
    std::optional<std::string> text = ReadString(value, name);
    if (!text) {
        return std::nullopt;
    }
    // An empty string passes and yields an empty vector, which callers can tell from the none of
    // an absent member.
    if (text->size() % 2 != 0) {
        ThrowArgument(fmt::format("job value \"{}\": hex text of odd length {}", name, text->size()));
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text->size() / 2);
    for (std::size_t i = 0; i < text->size(); i += 2) {
        const int hi = HexDigit((*text)[i]);
        const int lo = HexDigit((*text)[i + 1]);
        if (hi < 0 || lo < 0) {
            ThrowArgument(fmt::format("job value \"{}\": no hex digit pair at {}", name, i));
        }
        // "a5" gives hi 10 and lo 5, hence 0xA5.
        bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return bytes;
}

std::int32_t IntOr(const Json& object, std::string_view name, std::int32_t fallback) {
    // The fallback covers an absent or null member only; a string or an oversized number still
    // throws.
    return ReadInt(Member(object, name), name).value_or(fallback);
}

std::optional<std::string> StringOf(const Json& object, std::string_view name) {
    return ReadString(Member(object, name), name);
}

}  // namespace DorlXlate
