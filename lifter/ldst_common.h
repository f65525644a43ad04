// Addressing helpers shared by the general-register and the SIMD loads and
// stores; internal to the lifter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lifter/insn.h"
#include "lifter/text.h"

namespace lifter::detail {

// Base register text: "c->sp" for 31, else "c->x[n]".
inline std::string base_text(unsigned rn) { return xs(rn); }
// Store macro prefix: stores through the stack pointer carry no write mark.
inline const char* store_prefix(unsigned rn) { return rn == 31 ? "STS" : "ST"; }

// "{ s1 s2 ... }": statements joined by single blanks inside braces.
std::string block(const std::vector<std::string>& stmts);

// Effective address and optional base write-back of one addressed access.
struct Address {
  std::string ea;
  std::string writeback;  // empty when none
};

// Signed 9-bit offset forms (bits 11..10: 00 unscaled, 10 unprivileged,
// 01 post-index, 11 pre-index).
Address imm9_address(uint32_t word, unsigned rn);
// Pair forms: imm7 (bits 21..15) times elem bytes; bits 24..23 select
// post-index (01), pre-index (11) or plain offset (10, 00).
Address pair_address(uint32_t word, unsigned rn, unsigned elem);

// Statement list of an addressed access: ea, the access, the write-back,
// then the rest (the destination writes).
std::vector<std::string> access_list(const Address& a, std::string access);

}  // namespace lifter::detail
