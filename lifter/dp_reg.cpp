// Data processing on registers (bits 27..25 = 101).
#include "lifter/classes.h"
#include "lifter/simd.h"
#include "lifter/text.h"

namespace lifter::detail {

namespace {

struct Fields {
  bool sf;
  unsigned width;
  std::string w;  // width in decimal
  unsigned rd, rn, rm;
};

// The register fields are extracted for every form, even where an encoding uses those bits
// otherwise; cond_compare, for one, may read rm as an immediate.
Fields fields(uint32_t word) {
  bool sf = bit(word, 31);
  unsigned width = sf ? 64 : 32;
  return {sf, width, dec(width), bits(word, 4, 0), bits(word, 9, 5), bits(word, 20, 16)};
}

// Writes e to rd at the operand width. sp_ok stays false except for the adds and subtracts whose
// register 31 can be the stack pointer.
Lifted write(const Fields& f, std::string_view e, bool sp_ok = false) { return op_insn(set_reg(f.sf, f.rd, e, sp_ok)); }

Lifted logical_shifted(uint32_t word) {
  Fields f = fields(word);
  // Bit 15 is the top bit of the shift amount, so this refuses amounts of 32 or more on 32-bit
  // registers.
  if (!f.sf && bit(word, 15)) return err("logical shift amount");
  std::string op2 = shift_expr(f.sf, reg(f.sf, f.rm, false), bits(word, 23, 22), bits(word, 15, 10));
  if (bit(word, 21)) op2 = cat("(uint", f.w, "_t)~", op2);
  std::string rn = reg(f.sf, f.rn, false);
  switch (bits(word, 30, 29)) {
    case 0: return write(f, cat(rn, " & ", op2));
    case 1: return write(f, cat(rn, " | ", op2));
    case 2: return write(f, cat(rn, " ^ ", op2));
    // The flag-setting AND goes through the helper, which is passed the context; the other three
    // are plain C expressions.
    default: return write(f, cat("logic", f.w, "(c, (uint", f.w, "_t)(", rn, " & ", op2, "))"));
  }
}

// Shared tail of the add and subtract register forms.
Lifted add_sub(uint32_t word, const Fields& f, std::string_view rn, std::string_view op2, bool sp_ok) {
  // Callers have already built both operands. They pass sp_ok for the destination of the plain
  // form only; the flag-setting form ignores it, since register 31 is the zero register there.
  bool sub = bit(word, 30);
  if (!bit(word, 29)) return write(f, cat(rn, sub ? " - " : " + ", op2), sp_ok);
  return write(f, cat(sub ? "subs" : "adds", f.w, "(c, ", rn, ", (uint", f.w, "_t)(", op2, "))"));
}

Lifted add_shifted(uint32_t word) {
  Fields f = fields(word);
  unsigned shift = bits(word, 23, 22), amount = bits(word, 15, 10);
  // Rotation is a valid shift type for the logical forms but not for add and subtract.
  if (shift == 3) return err("add shift ror");
  // Amounts of 32 or more are unallocated in the 32-bit form; lifting them
  // would shift a 32-bit value by its width or more.
  if (amount >= f.width) return err("add shift amount");
  std::string op2 = shift_expr(f.sf, reg(f.sf, f.rm, false), shift, amount);
  return add_sub(word, f, reg(f.sf, f.rn, false), op2, false);
}

Lifted add_extended(uint32_t word) {
  Fields f = fields(word);
  if (bits(word, 23, 22) != 0) return err("add ext opt");
  std::string op2 = extend_expr(f.rm, bits(word, 15, 13), bits(word, 12, 10));
  // The extended operand may be wider than 32 bits, so the 32-bit form cuts it down before the
  // addition.
  if (!f.sf) op2 = cat("(uint32_t)(", op2, ")");
  return add_sub(word, f, reg(f.sf, f.rn, true), op2, true);
}

Lifted carry(uint32_t word) {
  Fields f = fields(word);
  // Bits 30 and 29 pick the operation and whether flags are set, so both set on 32-bit registers
  // give "sbcs32".
  std::string name = cat(bit(word, 30) ? "sbc" : "adc", bit(word, 29) ? "s" : "", f.w);
  return write(f, cat(name, "(c, ", reg(f.sf, f.rn, false), ", ", reg(f.sf, f.rm, false), ")"));
}

Lifted cond_compare(uint32_t word) {
  Fields f = fields(word);
  // With bit 11 set, the five bits of the rm field are themselves the operand, an unsigned value
  // from 0 to 31.
  std::string op2 = bit(word, 11) ? lit(f.rm) : reg(f.sf, f.rm, false);
  std::string name = cat(bit(word, 30) ? "subs" : "adds", f.w);
  // The flags to use when the condition fails are moved to bits 31..28, where c->nzcv keeps them:
  // 0b0100 becomes 0x40000000.
  uint64_t nzcv = (uint64_t)bits(word, 3, 0) << 28;
  // If the condition holds, the compare runs just for its flags and its result is dropped;
  // otherwise the flags are set to the constant. No general register is written.
  return op_insn(cat("if (", cond_expr(bits(word, 15, 12)), ") (void)", name, "(c, ", reg(f.sf, f.rn, false), ", ", op2,
                     "); else c->nzcv = ", lit(nzcv), ";"));
}

Lifted cond_select(uint32_t word) {
  Fields f = fields(word);
  unsigned o2 = bits(word, 11, 10);
  if (o2 >= 2) return err("csel variant");
  std::string rm = reg(f.sf, f.rm, false);
  std::string other;
  // Bit 30 and the low bit of o2 choose what the second operand becomes when the condition fails:
  // unchanged, plus one, inverted or negated.
  if (!bit(word, 30)) {
    other = o2 == 0 ? rm : cat(rm, " + 1");
  } else {
    other = o2 == 0 ? cat("~", rm) : cat("-", rm);
  }
  // The cast brings the altered operand back to the register width, so adding one to 0xffffffff in
  // a 32-bit register wraps to 0.
  return write(
      f, cat("(", cond_expr(bits(word, 15, 12)), ") ? ", reg(f.sf, f.rn, false), " : (uint", f.w, "_t)(", other, ")"));
}

// Generic authentication code: a fixed 64-bit mix of Xn and the modifier,
// with the low 32 bits clear.
Lifted pacga(const Fields& f) {
  constexpr const char* k1 = "0x9E3779B97F4A7C15ull";
  constexpr const char* k2 = "0xBF58476D1CE4E5B9ull";
  constexpr const char* mask = "0xFFFFFFFF00000000ull";
  std::string t = cat("((", x(f.rn), " ^ (", xs(f.rm), " * ", k1, ")) * ", k2, ")");
  // t is pasted in twice, so the emitted expression computes the product twice; it has to stay
  // free of side effects.
  return op_insn(set_reg(true, f.rd, cat("((", t, " ^ (", t, " >> 31)) & ", mask, ")"), false));
}

Lifted two_source(uint32_t word) {
  Fields f = fields(word);
  unsigned opcode = bits(word, 15, 10);
  // The checksum forms are handed over whole before any operand text is built, and an error from
  // there is passed on unchanged.
  if (opcode >= 16 && opcode <= 23) {
    Text t = Simd::crc(word);
    if (!t) return err(t.error());
    return op_insn(std::move(t).value());
  }
  if (opcode == 12 && f.sf) return pacga(f);
  std::string rn = reg(f.sf, f.rn, false), rm = reg(f.sf, f.rm, false);
  // Shift amounts are taken modulo the register width, so 33 shifts a 32-bit value by 1. The mask
  // also keeps the emitted C clear of shifts by the width or more, which are undefined.
  std::string mask = dec(f.width - 1);
  switch (opcode) {
    case 2: return write(f, cat("udiv", f.w, "(", rn, ", ", rm, ")"));
    case 3: return write(f, cat("sdiv", f.w, "(", rn, ", ", rm, ")"));
    case 8: return write(f, cat(rn, " << (", rm, " & ", mask, ")"));
    case 9: return write(f, cat(rn, " >> (", rm, " & ", mask, ")"));
    // The signed cast makes the right shift copy the sign bit; the outer cast returns the result
    // to unsigned.
    case 10: return write(f, cat("(uint", f.w, "_t)((int", f.w, "_t)", rn, " >> (", rm, " & ", mask, "))"));
    case 11: return write(f, cat("ROR", f.w, "(", rn, ", ", rm, " & ", mask, ")"));
    default: return err("dp2");
  }
}

Lifted one_source(uint32_t word) {
  Fields f = fields(word);
  unsigned opcode2 = bits(word, 20, 16), opcode = bits(word, 15, 10);
  // The 64-bit pointer authentication forms emit just a C comment, so rd keeps its value and no
  // signature is added or checked.
  if (opcode2 == 1 && f.sf && opcode <= 17) return op_insn("/* pac */");
  if (opcode2 != 0) return err("dp1 opcode2");
  std::string rn = reg(f.sf, f.rn, false);
  switch (opcode) {
    case 0: return write(f, cat("rbit", f.w, "(", rn, ")"));
    case 1: return write(f, cat("rev16_", f.w, "(", rn, ")"));
    // Opcode 2 reverses the bytes within each 32-bit word, which for a 32-bit register is the
    // whole value.
    case 2: return write(f, f.sf ? cat("rev32_64(", rn, ")") : cat("__builtin_bswap32(", rn, ")"));
    case 3:
      // Reversing all eight bytes exists only for 64-bit registers.
      if (!f.sf) return err("dp1");
      return write(f, cat("__builtin_bswap64(", rn, ")"));
    case 4: return write(f, cat("clz", f.w, "(", rn, ")"));
    case 5: return write(f, cat("cls", f.w, "(", rn, ")"));
    default: return err("dp1");
  }
}

Lifted three_source(uint32_t word) {
  Fields f = fields(word);
  if (bits(word, 30, 29) != 0) return err("dp3 op54");
  unsigned ra = bits(word, 14, 10);
  const char* op = bit(word, 15) ? " - " : " + ";
  // The remaining forms produce 64-bit results, so they bypass the width that write would take
  // from sf.
  auto wide = [&](std::string_view e) { return op_insn(set_reg(true, f.rd, e, false)); };
  switch (bits(word, 23, 21)) {
    case 0: return write(f, cat(reg(f.sf, ra, false), op, reg(f.sf, f.rn, false), " * ", reg(f.sf, f.rm, false)));
    case 1:
      // The factors are sign-extended before multiplying so that the full 64-bit product is kept,
      // and the product is made unsigned so that the accumulation wraps.
      return wide(cat(x(ra), op, "(uint64_t)((int64_t)(int32_t)", w32(f.rn), " * (int64_t)(int32_t)", w32(f.rm), ")"));
    // Keeps the upper 64 bits of the 128-bit product, so 2^40 times 2^40 gives 2^16. Neither ra
    // nor bit 15 plays a part in the two high-half forms.
    case 2: return wide(cat("(uint64_t)(((__int128)(int64_t)", x(f.rn), " * (__int128)(int64_t)", x(f.rm), ") >> 64)"));
    case 5: return wide(cat(x(ra), op, "(uint64_t)", w32(f.rn), " * (uint64_t)", w32(f.rm)));
    case 6: return wide(cat("(uint64_t)(((unsigned __int128)", x(f.rn), " * ", x(f.rm), ") >> 64)"));
    default: return err("dp3");
  }
}

}  // namespace

Lifted dp_reg(uint32_t word) {
  // Bit 28 separates the shifted and extended operand forms from the rest; among the adds, bit 21
  // then tells extended from shifted.
  if (!bit(word, 28)) {
    if (bits(word, 27, 24) == 0b1010) return logical_shifted(word);
    return bit(word, 21) ? add_extended(word) : add_shifted(word);
  }
  // Three-operand multiplies use bits 23..21 as their own opcode, so they are taken out before the
  // switch, which reads those bits as the instruction group.
  if (bits(word, 27, 24) == 0b1011) return three_source(word);
  switch (bits(word, 24, 21)) {
    case 0: return carry(word);
    case 2: return cond_compare(word);
    case 4: return cond_select(word);
    // One-source and two-source forms share a group, and bit 30 alone tells them apart.
    case 6: return bit(word, 30) ? one_source(word) : two_source(word);
    default: return err_word("dp_reg", word);
  }
}

}  // namespace lifter::detail
