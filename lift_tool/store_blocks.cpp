#include "lift_tool/store_blocks.h"

#include <array>
#include <utility>

namespace emit {

namespace {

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
    if (s.size() > 5 && s.substr(0, 2) == "0x" && s.substr(s.size() - 3) == "ull") {
        const std::string_view digits = s.substr(2, s.size() - 5);
        for (char ch : digits) {
            if (!is_lower_hex(ch)) return std::nullopt;
            const uint64_t d = is_digit(ch) ? uint64_t(ch - '0') : uint64_t(ch - 'a' + 10);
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

std::optional<StoreParts> store_parts(std::string_view text) {
    constexpr std::string_view kHead = "{ uint64_t ea = c->x[";
    constexpr std::string_view kTail = "); }";
    if (text.size() <= 24 || text.substr(0, kHead.size()) != kHead || text.substr(text.size() - kTail.size()) != kTail)
        return std::nullopt;
    std::string_view rest = text.substr(kHead.size(), text.size() - kHead.size() - kTail.size());

    StoreParts parts;
    const size_t close = rest.find("] ");
    if (close == std::string_view::npos || close == 0) return std::nullopt;
    uint64_t base = 0;
    for (char ch : rest.substr(0, close)) {
        if (!is_digit(ch)) return std::nullopt;
        base = base * 10 + uint64_t(ch - '0');
        if (base > UINT32_MAX) return std::nullopt;
    }
    parts.base = static_cast<uint32_t>(base);
    rest.remove_prefix(close + 2);

    if (rest.size() < 2 || (rest.substr(0, 2) != "+ " && rest.substr(0, 2) != "- ")) return std::nullopt;
    const bool negative = rest[0] == '-';
    rest.remove_prefix(2);
    const size_t semi = rest.find("; ");
    if (semi == std::string_view::npos || semi == 0) return std::nullopt;
    const auto offset = parse_offset(rest.substr(0, semi));
    if (!offset) return std::nullopt;
    parts.offset = negative ? -*offset : *offset;
    rest.remove_prefix(semi + 2);

    const size_t open = rest.find("(ea, ");
    if (open == std::string_view::npos) return std::nullopt;
    parts.kind = std::string(rest.substr(0, open));
    if (!store_bytes(parts.kind)) return std::nullopt;
    const std::string_view value = rest.substr(open + 5);
    if (value.find(';') != std::string_view::npos || value.find("(ea") != std::string_view::npos ||
        value.find("ea ") != std::string_view::npos)
        return std::nullopt;
    if (parts.kind.rfind("STP", 0) == 0) {
        const size_t comma = value.find(", ");
        if (comma == std::string_view::npos || value.find(", ", comma + 2) != std::string_view::npos)
            return std::nullopt;
    }
    parts.value = std::string(value);
    return parts;
}

}  // namespace emit
