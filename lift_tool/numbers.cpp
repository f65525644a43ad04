/*
 * Parses unsigned 64-bit numbers digit by digit, with each failure mapped to a fixed message.
 */
#include "lift_tool/numbers.h"

#include <fmt/format.h>

namespace job {

namespace {

int digit_value(char ch, unsigned radix) {
    int v = -1;
    if (ch >= '0' && ch <= '9')
        v = ch - '0';
    else if (ch >= 'a' && ch <= 'z')
        v = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'Z')
        v = ch - 'A' + 10;
    // Letters beyond the radix are refused here: 'g' is 16, too large for radix 16.
    return v >= 0 && static_cast<unsigned>(v) < radix ? v : -1;
}

}  // namespace

Result<uint64_t> parse_u64(std::string_view text, unsigned radix) {
    if (text.empty()) return fail("cannot parse integer from empty string");
    std::string_view digits = text;
    // A lone "+" is kept and then fails as an invalid digit, not as an empty string.
    if (digits.size() > 1 && digits.front() == '+') digits.remove_prefix(1);
    uint64_t value = 0;
    for (char ch : digits) {
        const int d = digit_value(ch, radix);
        if (d < 0) return fail("invalid digit found in string");
        uint64_t next = 0;
        // Sixteen "f" digits just fit; a seventeenth digit overflows the multiplication. Leading
        // zeros never do.
        if (__builtin_mul_overflow(value, static_cast<uint64_t>(radix), &next) ||
            __builtin_add_overflow(next, static_cast<uint64_t>(d), &next))
            return fail("number too large to fit in target type");
        value = next;
    }
    return value;
}

Result<uint64_t> hexs(std::string_view token) {
    auto r = parse_u64(token, 16);
    if (!r) return fail(fmt::format("{}: {}", token, r.error()));
    return r;
}

}  // namespace job
