// Test helpers: instruction words from assembly text (the AArch64 cross
// assembler), lifting through the lifter entry, and table checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simd_test {

// Assembles one instruction per line (".inst 0x..." for raw words) and
// returns the words in order. Fails the current test on assembler errors.
std::vector<uint32_t> assemble(const std::vector<std::string>& lines);

// The lifted C text of word, or "error: " and the message. Also checks that
// a successful lift is a plain operation (kind op, no target, no condition).
std::string lifted(uint32_t word);

// One row: assembly (or ".inst 0x...") and the expected text of `lifted`.
struct Case {
  std::string src;
  std::string want;
};

// Assembles all rows at once and compares each lift with its expectation.
void check(const std::vector<Case>& table);

// A scratch directory unique to this process and call.
std::string scratch_dir(const std::string& tag);

}  // namespace simd_test
