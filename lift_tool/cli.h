#pragma once
// Command dispatch of oskavel-lift.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Runs the command in args (the arguments without the program name). Any failure is written to
// standard error as "oskavel-lift: {message}\n" and gives 1; success gives 0.
int run(const std::vector<std::string>& args);

// The thread operand of emit: an unsigned decimal number, 1 when it does not parse.
uint64_t thread_count(std::string_view text);

}  // namespace cli
