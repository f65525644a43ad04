// Test helpers: instruction words assembled from text at build time, and a
// one-line rendering of lift results for table comparisons.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "lifter/insn.h"

namespace lifter_test {

// An assembled instruction word with its assembly text.
struct Word {
  uint32_t w = 0;
  std::string_view text;
  operator uint32_t() const { return w; }
};

// The word the assembler produced for this text. The text must appear
// literally as AS("...") in a test source so that the build assembles it.
Word AS(std::string_view text);

// Every assembled word of the test tables, in source order.
const std::vector<uint32_t>& all_words();

// Address at which the table tests lift their words.
constexpr uint64_t kAddr = 0x80000;

// Rendering: "! message" for an error; the code alone for kind op without
// target or condition; otherwise "kind|code|target|cond" with the target as
// lowercase hex (direct) or the expression (register).
std::string show(const lifter::Lifted& r);

struct Case {
  Word as;
  const char* expect;
};

// Checks every case: show(Lifter::lift(word, kAddr)) equals the expectation.
void check_cases(std::initializer_list<Case> cases);

}  // namespace lifter_test
