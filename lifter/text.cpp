/*
 * Builds the C text fragments for registers, numbers, conditions and operands that the lifter puts
 * into its statements, and expands logical immediates into masks. The number formatters share
 * to_text, while register reads and writes share gpr, which keeps one spelling for a register.
 * Callers handle register 31 before reaching gpr, because its meaning depends on the operand.
 */
#include "lifter/text.h"

#include <array>
#include <charconv>

namespace lifter {

namespace {

std::string to_text(uint64_t v, int base) {
  // The longest decimal value has 20 digits and the longest hexadecimal one 16, so 24 characters
  // suffice for both bases used here. to_chars writes no terminator, hence the length comes from
  // r.ptr.
  std::array<char, 24> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, base);
  return std::string(buf.data(), r.ptr);
}

// "c->x[N]" for any N but 31 (the register numbers 0..30 come from a table).
std::string gpr(unsigned r) {
  static const std::array<std::string, 31> names = [] {
    std::array<std::string, 31> out;
    for (unsigned k = 0; k < 31; ++k) out[k] = "c->x[" + to_text(k, 10) + "]";
    return out;
  }();
  return r < 31 ? names[r] : "c->x[" + to_text(r, 10) + "]";
}

constexpr std::array<std::string_view, 14> kCondNames = {"EQ", "NE", "CS", "CC", "MI", "PL", "VS",
                                                         "VC", "HI", "LS", "GE", "LT", "GT", "LE"};

}  // namespace

std::string_view kind_name(InsnKind kind) {
  static constexpr std::array<std::string_view, 8> names = {"op", "b", "bcond", "bl", "blr", "br", "ret", "trap"};
  auto i = static_cast<size_t>(kind);
  return i < names.size() ? names[i] : std::string_view("?");
}

std::string dec(uint64_t v) { return to_text(v, 10); }

std::string sdec(int64_t v) {
  // Negating in unsigned arithmetic avoids overflow for the smallest value, which prints as
  // -9223372036854775808.
  if (v < 0) return cat("-", to_text(0 - (uint64_t)v, 10));
  return to_text((uint64_t)v, 10);
}

std::string hex(uint64_t v) { return to_text(v, 16); }

std::string lit(uint64_t v) { return cat("0x", hex(v), "ull"); }

std::string word_hex(uint32_t word) {
  std::string h = hex(word);
  // A 32-bit word has at most eight hex digits, so the subtraction cannot wrap.
  return std::string(8 - h.size(), '0') + h;
}

Err err_word(std::string_view what, uint32_t word) { return err(cat(what, " ", word_hex(word))); }

std::string x(unsigned r) { return r == 31 ? "0ull" : gpr(r); }

std::string xs(unsigned r) { return r == 31 ? "c->sp" : gpr(r); }

std::string w32(unsigned r) { return r == 31 ? "0u" : cat("(uint32_t)", gpr(r)); }

std::string reg(bool is64, unsigned r, bool sp_ok) {
  if (r == 31 && !sp_ok) return is64 ? "0ull" : "0u";
  std::string base = r == 31 ? "c->sp" : gpr(r);
  return is64 ? base : cat("(uint32_t)", base);
}

std::string set_reg(bool is64, unsigned r, std::string_view expr, bool sp_ok) {
  if (r == 31 && !sp_ok) return cat("(void)(", expr, ");");
  const std::string dst = r == 31 ? "c->sp" : gpr(r);
  return cat(dst, is64 ? " = (uint64_t)(" : " = (uint32_t)(", expr, ");");
}

std::string_view cond_name(unsigned cc) { return cc < kCondNames.size() ? kCondNames[cc] : ""; }

std::string cond_expr(unsigned cc) {
  if (cc >= 14) return "1";
  return cat("COND_", kCondNames[cc], "(c)");
}

std::string shift_expr(bool is64, std::string_view src, unsigned type, unsigned amount) {
  std::string n = dec(amount);
  switch (type & 3) {
    case 0: return amount == 0 ? std::string(src) : cat("(", src, " << ", n, ")");
    case 1: return amount == 0 ? std::string(src) : cat("(", src, " >> ", n, ")");
    case 2:
      if (amount == 0) return std::string(src);
      return is64 ? cat("(uint64_t)((int64_t)", src, " >> ", n, ")") : cat("(uint32_t)((int32_t)", src, " >> ", n, ")");
    // A rotate by zero still prints the macro call, unlike the three shifts, which return src
    // unchanged.
    default: return cat("ROR", is64 ? "64" : "32", "(", src, ", ", n, ")");
  }
}

std::string extend_expr(unsigned r, unsigned option, unsigned amount) {
  static constexpr std::array<std::string_view, 8> casts = {
      "(uint64_t)(uint8_t)",         "(uint64_t)(uint16_t)",         "(uint64_t)(uint32_t)",         "",
      "(uint64_t)(int64_t)(int8_t)", "(uint64_t)(int64_t)(int16_t)", "(uint64_t)(int64_t)(int32_t)", ""};
  // Options 3 and 7 add no cast. Option 2 with r = 5 and amount = 3 gives
  // "((uint64_t)(uint32_t)c->x[5] << 3)".
  std::string e = cat(casts[option & 7], x(r));
  if (amount != 0) e = cat("(", e, " << ", dec(amount), ")");
  return e;
}

Result<BitMasks> decode_bit_masks(unsigned n, unsigned imms, unsigned immr, unsigned m, bool immediate) {
  // The highest set bit of v gives the element size. With n = 0 and imms = 0x3c, v is 3, len is 1
  // and esize is 2; s is then 0, and with immr = 0 and m = 64 wmask becomes 0x5555555555555555.
  unsigned v = ((n & 1) << 6) | (~imms & 0x3f);
  // __builtin_clz is undefined for zero, so this test must come first.
  if (v == 0) return err("reserved bitmask");
  unsigned len = 31 - (unsigned)__builtin_clz(v);
  if (len == 0) return err("reserved bitmask");
  unsigned esize = 1u << len;
  unsigned levels = esize - 1;
  unsigned s = imms & levels;
  unsigned r = immr & levels;
  if (immediate && s == levels) return err("reserved bitmask");
  // Unsigned wraparound followed by the mask gives the difference modulo esize: s = 1, r = 3 and
  // esize = 8 give d = 6.
  unsigned d = (s - r) & levels;
  auto ones = [](unsigned count) { return count >= 64 ? ~0ull : (1ull << count) - 1; };
  uint64_t emask = ones(esize);
  uint64_t welem = ones(s + 1);
  uint64_t telem = ones(d + 1);
  // With r = 0 and esize = 64 the left shift would be by 64, which is undefined, so an unrotated
  // element skips this step.
  if (r != 0) welem = ((welem >> r) | (welem << (esize - r))) & emask;
  BitMasks out;
  for (unsigned pos = 0; pos < m && pos < 64; pos += esize) {
    out.wmask |= welem << pos;
    out.tmask |= telem << pos;
  }
  return out;
}

}  // namespace lifter
