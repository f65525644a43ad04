// Shared text vocabulary of the lifter: number formatters, register texts,
// register writes, condition, shift and extend operands, logical immediates.
// Every general register is spelled "c->x[N]", the stack pointer "c->sp";
// downstream passes find register uses by scanning for these shapes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "lifter/insn.h"

namespace lifter {

// Decimal text of v.
std::string dec(uint64_t v);
// Decimal text of a signed value ("-1").
std::string sdec(int64_t v);
// Lowercase hexadecimal without prefix or leading zeros ("0" for zero).
std::string hex(uint64_t v);
// Hexadecimal literal form: "0x" + hex(v) + "ull".
std::string lit(uint64_t v);
// Eight lowercase hexadecimal digits, zero-padded.
std::string word_hex(uint32_t word);
// Error "what" + " " + word_hex(word).
Err err_word(std::string_view what, uint32_t word);

// Register reads. r = 31 means: x, w32 the zero register; xs the stack pointer.
std::string x(unsigned r);
std::string xs(unsigned r);
std::string w32(unsigned r);
// 64- or 32-bit read of r; register 31 is the stack pointer when sp_ok.
std::string reg(bool is64, unsigned r, bool sp_ok);

// One statement writing expr to r: "(void)(expr);" for the zero register,
// else "dst = (uint64_t)(expr);" or "dst = (uint32_t)(expr);" by is64.
std::string set_reg(bool is64, unsigned r, std::string_view expr, bool sp_ok);

// "COND_XX(c)" for condition codes 0..13, "1" for 14 and 15.
std::string cond_expr(unsigned cc);
// Two-letter capital name of a condition code 0..13 ("EQ" .. "LE").
std::string_view cond_name(unsigned cc);

// Shifted register operand: type 0 LSL, 1 LSR, 2 ASR, 3 ROR.
std::string shift_expr(bool is64, std::string_view src, unsigned type, unsigned amount);
// Extended register operand of register r (31 reads zero), always 64-bit.
std::string extend_expr(unsigned r, unsigned option, unsigned amount);

// DecodeBitMasks: (wmask, tmask) or "reserved bitmask".
struct BitMasks {
  uint64_t wmask = 0;
  uint64_t tmask = 0;
  bool operator==(const BitMasks&) const = default;
};
Result<BitMasks> decode_bit_masks(unsigned n, unsigned imms, unsigned immr, unsigned m, bool immediate);

// Bits hi..lo of w (hi >= lo).
constexpr uint32_t bits(uint32_t w, unsigned hi, unsigned lo) {
  return (w >> lo) & (uint32_t)((2ull << (hi - lo)) - 1);
}
constexpr bool bit(uint32_t w, unsigned b) { return ((w >> b) & 1u) != 0; }
// Sign-extends the low n bits of v.
constexpr int64_t sext(uint64_t v, unsigned n) {
  uint64_t m = 1ull << (n - 1);
  v &= (m << 1) - 1;
  return (int64_t)((v ^ m) - m);
}

// Concatenates texts (any mix of string views, strings and literals).
template <class... Pieces>
std::string cat(const Pieces&... pieces) {
  std::string s;
  s.reserve((std::string_view(pieces).size() + ... + 0));
  (s.append(std::string_view(pieces)), ...);
  return s;
}

}  // namespace lifter
