#pragma once
// Unsigned number parsing with the messages of the job file and the command line.

#include <cstdint>
#include <string_view>

#include "lift_tool/result.h"

namespace job {

// Parses an unsigned 64-bit number in radix 10 or 16: one optional leading "+", then digits
// only. Errors: "cannot parse integer from empty string", "invalid digit found in string" (also
// a sign alone or a "-"), "number too large to fit in target type". Digits are checked left to
// right, so the first fault met decides the message.
Result<uint64_t> parse_u64(std::string_view text, unsigned radix);

// parse_u64 in radix 16 with the token as prefix of the message: "{token}: {message}".
Result<uint64_t> hexs(std::string_view token);

}  // namespace job
