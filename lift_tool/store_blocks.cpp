/*
 * Recognises a statement text that is exactly one store block and takes it apart into macro, base
 * register, offset and value. store_view parses in one pass from left to right, handing the offset
 * to parse_offset and checking the macro name through store_bytes; the first mismatch ends it with
 * nullopt. store_parts wraps it and copies the views into strings. No state is kept between calls.
 */
#include "lift_tool/store_blocks.h"

#include <array>
#include <utility>

namespace emit {

namespace {

// Bytes written in total, so a pair macro counts both halves: STP64 writes 2 * 8 = 16.
constexpr std::array<std::pair<std::string_view, uint64_t>, 8> kStoreSizes{{
    {"ST8", 1},
    {"ST16", 2},
    {"ST32", 4},
    {"ST64", 8},
    {"ST128", 16},
    {"STP32", 8},
    {"STP64", 16},
    {"STP128", 32},
}};

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_lower_hex(char ch) { return is_digit(ch) || (ch >= 'a' && ch <= 'f'); }

// Decimal digits only, or "0x" lowercase hex digits "ull"; the value must fit in int64_t.
std::optional<int64_t> parse_offset(std::string_view s) {
    uint64_t value = 0;
    constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
    // More than 5 characters means at least one digit between prefix and suffix: "0x10ull" yields
    // 16, while "0xull" falls through to the decimal loop and fails at its x.
    if (s.size() > 5 && s.substr(0, 2) == "0x" && s.substr(s.size() - 3) == "ull") {
        const std::string_view digits = s.substr(2, s.size() - 5);
        for (char ch : digits) {
            if (!is_lower_hex(ch)) return std::nullopt;
            const uint64_t d = is_digit(ch) ? uint64_t(ch - '0') : uint64_t(ch - 'a' + 10);
            // Tested before the multiply, so value * 16 + d cannot pass INT64_MAX.
            if (value > (kMax - d) / 16) return std::nullopt;
            value = value * 16 + d;
        }
        return static_cast<int64_t>(value);
    }
    if (s.empty()) return std::nullopt;
    for (char ch : s) {
        if (!is_digit(ch)) return std::nullopt;
        const uint64_t d = uint64_t(ch - '0');
        if (value > (kMax - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return static_cast<int64_t>(value);
}

}  // namespace

std::optional<uint64_t> store_bytes(std::string_view kind) {
    for (const auto& [name, bytes] : kStoreSizes)
        if (name == kind) return bytes;
    return std::nullopt;
}

std::optional<StoreView> store_view(std::string_view text) {
    constexpr std::string_view kHead = "{ uint64_t ea = c->x[";
    constexpr std::string_view kTail = "); }";
    const size_t n = text.size();
    // The head has 21 characters and the tail 4, so 25 is the least length at which they do not
    // overlap.
    if (n <= 24 || !text.starts_with(kHead) || !text.ends_with(kTail)) return std::nullopt;
    const char* s = text.data();
    const size_t end = n - kTail.size();  // the parts lie in s[kHead.size(), end)
    StoreView parts;

    // The base: digits up to the first "] ".
    size_t p = kHead.size();
    uint64_t base = 0;
    for (; p < end && is_digit(s[p]); ++p) {
        base = base * 10 + uint64_t(s[p] - '0');
        if (base > UINT32_MAX) return std::nullopt;
    }
    if (p == kHead.size() || p + 2 > end || s[p] != ']' || s[p + 1] != ' ') return std::nullopt;
    parts.base = static_cast<uint32_t>(base);
    p += 2;

    if (p + 2 > end || (s[p] != '+' && s[p] != '-') || s[p + 1] != ' ') return std::nullopt;
    const bool negative = s[p] == '-';
    p += 2;
    // The offset: up to the first "; ".
    size_t semi = p;
    while (semi + 1 < end && !(s[semi] == ';' && s[semi + 1] == ' ')) ++semi;
    if (semi + 1 >= end || semi == p) return std::nullopt;
    const auto offset = parse_offset(std::string_view(s + p, semi - p));
    if (!offset) return std::nullopt;
    // The magnitude is at most INT64_MAX, so the negation cannot overflow.
    parts.offset = negative ? -*offset : *offset;
    p = semi + 2;

    // The macro: every store macro starts with "ST" (a load block has its "uint64_t v = ..."
    // here) and holds no "(", so it ends at the first "(", which starts "(ea, ".
    if (p + 2 > end || s[p] != 'S' || s[p + 1] != 'T') return std::nullopt;
    size_t open = p;
    while (open < end && s[open] != '(') ++open;
    if (open + 5 > end || std::string_view(s + open, 5) != "(ea, ") return std::nullopt;
    parts.kind = std::string_view(s + p, open - p);
    if (!store_bytes(parts.kind)) return std::nullopt;
    // The value: no ";", "(ea" nor "ea ".
    const std::string_view value(s + open + 5, end - (open + 5));
    // A ";" would mean a further statement, and "(ea" or "ea " a possible use of the address
    // variable. The match is purely textual, so a name ending in "ea" before a space, such as
    // "area ", is refused too.
    for (size_t k = 0; k < value.size(); ++k) {
        const char ch = value[k];
        if (ch == ';') return std::nullopt;
        if (k + 3 <= value.size() && ((ch == '(' && value[k + 1] == 'e' && value[k + 2] == 'a') ||
                                      (ch == 'e' && value[k + 1] == 'a' && value[k + 2] == ' ')))
            return std::nullopt;
    }
    // A pair macro takes two values, so exactly one ", " may occur; a value with such a comma of
    // its own makes the whole block unrecognised.
    if (parts.kind.starts_with("STP")) {
        const size_t comma = value.find(", ");
        if (comma == std::string_view::npos || value.find(", ", comma + 2) != std::string_view::npos)
            return std::nullopt;
    }
    parts.value = value;
    return parts;
}

// The strings are copies, so the result may outlive text, which a StoreView must not.
std::optional<StoreParts> store_parts(std::string_view text) {
    const auto view = store_view(text);
    if (!view) return std::nullopt;
    return StoreParts{std::string(view->kind), view->base, view->offset, std::string(view->value)};
}

}  // namespace emit
