/*
 * Turns enumeration values into text and back by working on the member table that the templates in
 * EnumText.h pass in. Values travel as 64-bit integers together with the byte width of the
 * underlying type, and Bits cuts them to that width so that negative values compare and combine as
 * plain bit patterns. Format tries ExactName first and only then decomposes flags. Parse splits at
 * commas, lets ParseOne resolve each part, and ORs the results before Widen restores the sign. No
 * state is kept between calls.
 */
#include "shader/translator/EnumText.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace Vesmorn::Graphics::Shader::EnumTextDetail {

namespace {

// Width 8 is handled apart because shifting a 64-bit value by 64 is undefined; width 1 gives 0xFF.
std::uint64_t WidthMask(unsigned width) { return width >= 8 ? ~0ull : (1ull << (width * 8)) - 1; }

std::uint64_t Bits(std::int64_t value, unsigned width) { return static_cast<std::uint64_t>(value) & WidthMask(width); }

// Folds ASCII letters only, so the result does not depend on the locale.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// One name or decimal number, as the enumeration's bits.
std::optional<std::uint64_t> ParseOne(std::string_view text, unsigned width, bool isSigned,
                                      std::span<const EnumMember> members, bool ignoreCase) {
    text = Trim(text);
    if (text.empty()) return std::nullopt;
    char first = text.front();
    // A leading digit or sign commits the part to being a number; if that fails, names are not
    // tried.
    if ((first >= '0' && first <= '9') || first == '-' || first == '+') {
        // std::from_chars does not accept a leading plus sign, so it is dropped here.
        if (first == '+') text.remove_prefix(1);
        if (text.empty()) return std::nullopt;
        if (isSigned) {
            std::int64_t v = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            // The end check rejects trailing characters such as "12x", and ec reports values too
            // large for 64 bits.
            if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
            // Range of the underlying type: width 1 gives -128 to 127.
            std::int64_t lo = width >= 8 ? INT64_MIN : -(std::int64_t(1) << (width * 8 - 1));
            std::int64_t hi = width >= 8 ? INT64_MAX : (std::int64_t(1) << (width * 8 - 1)) - 1;
            if (v < lo || v > hi) return std::nullopt;
            return Bits(v, width);
        }
        if (text.front() == '-') return std::nullopt;
        std::uint64_t v = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
        if (v > WidthMask(width)) return std::nullopt;
        return v;
    }
    // The exact pass runs over the whole table first, so a member differing only in case cannot
    // win over an exact match.
    for (const EnumMember& m : members) {
        if (m.Name == text) return Bits(m.Value, width);
    }
    if (ignoreCase) {
        for (const EnumMember& m : members) {
            if (EqualsIgnoreCase(m.Name, text)) return Bits(m.Value, width);
        }
    }
    return std::nullopt;
}

// Sign-extends by flipping the sign bit and subtracting it: for width 1, 0xFF becomes 0x7F, then
// -1, while 0x05 becomes 0x85, then 5.
std::int64_t Widen(std::uint64_t bits, unsigned width, bool isSigned) {
    if (!isSigned || width >= 8) return static_cast<std::int64_t>(bits);
    std::uint64_t sign = 1ull << (width * 8 - 1);
    return static_cast<std::int64_t>((bits ^ sign) - sign);
}

}  // namespace

std::optional<std::string_view> ExactName(std::int64_t value, std::span<const EnumMember> members) {
    for (const EnumMember& m : members) {
        if (m.Value == value) return m.Name;
    }
    return std::nullopt;
}

std::string Format(std::int64_t value, unsigned width, std::span<const EnumMember> members, bool isFlags) {
    if (auto name = ExactName(value, members)) {
        return std::string(*name);
    }
    if (!isFlags || value == 0) {
        return std::to_string(value);
    }
    // Members by descending bits; among equal values the first in the table.
    std::vector<const EnumMember*> order;
    for (const EnumMember& m : members) {
        // A zero member would pass the subset test below for any value, so it is left out.
        if (Bits(m.Value, width) != 0) order.push_back(&m);
    }
    std::stable_sort(order.begin(), order.end(), [width](const EnumMember* a, const EnumMember* b) {
        return Bits(a->Value, width) > Bits(b->Value, width);
    });
    std::uint64_t remaining = Bits(value, width);
    std::vector<const EnumMember*> taken;
    for (const EnumMember* m : order) {
        std::uint64_t bits = Bits(m->Value, width);
        // With FeatureFlags 0xC, InstanceId (0x8) is taken first and leaves 0x4, which Bindless
        // takes. Clearing the bits also keeps a second member of equal value from matching.
        if ((remaining & bits) == bits) {
            remaining &= ~bits;
            taken.push_back(m);
            if (remaining == 0) break;
        }
    }
    if (remaining != 0) {
        return std::to_string(value);
    }
    std::string text;
    // Members were taken highest first, so walking backwards prints "Bindless, InstanceId".
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        if (!text.empty()) text += ", ";
        text += (*it)->Name;
    }
    return text;
}

std::optional<std::int64_t> Parse(std::string_view text, unsigned width, bool isSigned,
                                  std::span<const EnumMember> members, bool ignoreCase) {
    std::uint64_t result = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string_view part =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        auto bits = ParseOne(part, width, isSigned, members, ignoreCase);
        // One bad part fails the whole text, including the empty part left by a trailing or
        // doubled comma.
        if (!bits) return std::nullopt;
        result |= *bits;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return Widen(result, width, isSigned);
}

}  // namespace Vesmorn::Graphics::Shader::EnumTextDetail
