// Data processing with an immediate (bits 28..26 = 100).
#include "lifter/classes.h"
#include "lifter/text.h"

namespace lifter::detail {

namespace {

struct Fields {
  bool sf;
  unsigned width;
  std::string w;  // width in decimal
  unsigned rd, rn;
};

Fields fields(uint32_t word) {
  bool sf = bit(word, 31);
  unsigned width = sf ? 64 : 32;
  return {sf, width, dec(width), bits(word, 4, 0), bits(word, 9, 5)};
}

// 32-bit results are computed in uint64_t, so complements have to be cut to the register width
// before they are printed as literals.
uint64_t low_bits(unsigned width) { return width == 64 ? ~0ull : 0xffffffffull; }

// The instruction address is known when lifting, so the result is emitted as a constant. With bit
// 31 set the offset counts 4 KiB pages from the page of addr: addr 0x1234 and an immediate of 1
// give 0x1000 + 0x1000 = 0x2000. Negative offsets work through unsigned wraparound.
Lifted pc_rel(uint32_t word, uint64_t addr) {
  uint32_t imm21 = (bits(word, 23, 5) << 2) | bits(word, 30, 29);
  uint64_t off = (uint64_t)sext(imm21, 21);
  uint64_t value = bit(word, 31) ? (addr & ~0xfffull) + (off << 12) : addr + off;
  return op_insn(set_reg(true, bits(word, 4, 0), lit(value), false));
}

Lifted add_sub(uint32_t word) {
  Fields f = fields(word);
  uint64_t imm = bits(word, 21, 10);
  // Bit 22 scales the 12-bit immediate by 4096, so 1 becomes 0x1000.
  if (bit(word, 22)) imm <<= 12;
  std::string rn = reg(f.sf, f.rn, true);
  bool sub = bit(word, 30);
  // In this form register 31 can be the stack pointer as source and destination; the flag-setting
  // form below can only write the zero register there, hence its false.
  if (!bit(word, 29)) return op_insn(set_reg(f.sf, f.rd, cat(rn, sub ? " - " : " + ", lit(imm)), true));
  std::string e = cat(sub ? "subs" : "adds", f.w, "(c, ", rn, ", ", lit(imm), ")");
  return op_insn(set_reg(f.sf, f.rd, e, false));
}

Lifted logical(uint32_t word) {
  Fields f = fields(word);
  unsigned n = bit(word, 22);
  if (!f.sf && n) return err("logical imm N=1 32-bit");
  // The field order is N, imms, immr, and the final true asks for the rules of logical immediates,
  // which are stricter than those of bitfield moves.
  auto masks = decode_bit_masks(n, bits(word, 15, 10), bits(word, 21, 16), f.width, true);
  if (!masks) return err(masks.error());
  std::string rn = reg(f.sf, f.rn, false);
  std::string imm = lit(masks->wmask);
  switch (bits(word, 30, 29)) {
    case 0: return op_insn(set_reg(f.sf, f.rd, cat(rn, " & ", imm), true));
    case 1: return op_insn(set_reg(f.sf, f.rd, cat(rn, " | ", imm), true));
    case 2: return op_insn(set_reg(f.sf, f.rd, cat(rn, " ^ ", imm), true));
    default: return op_insn(set_reg(f.sf, f.rd, cat("logic", f.w, "(c, ", rn, " & ", imm, ")"), false));
  }
}

Lifted move_wide(uint32_t word) {
  Fields f = fields(word);
  unsigned hw = bits(word, 22, 21);
  unsigned opc = bits(word, 30, 29);
  if (!f.sf && hw >= 2) return err("movw hw");
  if (opc == 1) return err("movw opc");
  // The 16-bit immediate goes into halfword hw: 0xffff with hw = 1 gives 0xffff0000.
  uint64_t v = (uint64_t)bits(word, 20, 5) << (hw * 16);
  std::string e;
  if (opc == 0) {
    e = lit(~v & low_bits(f.width));
  } else if (opc == 2) {
    e = lit(v);
  } else {
    // Replaces one halfword and keeps the rest of the destination; with hw = 1 the mask is
    // 0xffffffff0000ffff.
    e = cat("(", x(f.rd), " & ", lit(~(0xffffull << (hw * 16))), ") | ", lit(v));
  }
  return op_insn(set_reg(f.sf, f.rd, e, false));
}

Lifted bitfield(uint32_t word) {
  Fields f = fields(word);
  unsigned n = bit(word, 22);
  unsigned immr = bits(word, 21, 16), imms = bits(word, 15, 10);
  if (n != (unsigned)f.sf) return err("bitfield N");
  // Bit 5 of immr or imms is unallocated in the 32-bit form; lifting it would
  // shift a 32-bit value by 32 or more.
  if (!f.sf && ((immr | imms) & 32)) return err("bitfield imm 32-bit");
  auto masks = decode_bit_masks(n, imms, immr, f.width, false);
  if (!masks) return err(masks.error());
  unsigned opc = bits(word, 30, 29);
  if (opc == 3) return err("bitfield opc");
  uint64_t all = low_bits(f.width);
  // wmask selects the bits taken from the rotated source, tmask the bits that lie within the
  // result field. For immr 8 and imms 15 their intersection is 0xff, so the unsigned form extracts
  // bits 15..8 of the source.
  uint64_t wmask = masks->wmask, tmask = masks->tmask;
  std::string rn = reg(f.sf, f.rn, false);
  std::string rot = immr != 0 ? cat("ROR", f.w, "(", rn, ", ", dec(immr), ")") : rn;
  std::string e;
  if (opc == 1) {
    std::string dst = reg(f.sf, f.rd, false);
    // The insert form reads the old destination twice: bits outside wmask fill gaps inside the
    // field, and bits outside tmask are kept around it.
    std::string bot = cat("((", dst, " & ", lit(~wmask & all), ") | (", rot, " & ", lit(wmask), "))");
    e = cat("(", dst, " & ", lit(~tmask & all), ") | (", bot, " & ", lit(tmask), ")");
  } else if (opc == 2) {
    e = cat(rot, " & ", lit(wmask & tmask));
  } else {
    // imms is the position of the sign bit. Negating that single bit gives all ones or zero, which
    // fills everything above the field: with immr 0, imms 7 and a source of 0x80, the 32-bit
    // result is 0xffffff80.
    std::string top = cat("(uint", f.w, "_t)(-(int", f.w, "_t)((", rn, " >> ", dec(imms), ") & 1))");
    e = cat("(", top, " & ", lit(~tmask & all), ") | (", rot, " & ", lit(wmask & tmask), ")");
  }
  return op_insn(set_reg(f.sf, f.rd, e, false));
}

Lifted extract(uint32_t word) {
  Fields f = fields(word);
  unsigned lsb = bits(word, 15, 10);
  // An lsb of 32 or more is unallocated in the 32-bit form; lifting it would
  // shift by a negative or too large amount.
  if (lsb >= f.width) return err("extract lsb");
  std::string rm = reg(f.sf, bits(word, 20, 16), false);
  // Without this case the expression below would shift left by the full width, which is undefined
  // in C.
  if (lsb == 0) return op_insn(set_reg(f.sf, f.rd, rm, false));
  std::string rn = reg(f.sf, f.rn, false);
  // Takes a register-wide window of rn:rm starting at bit lsb; a 32-bit lsb of 8 gives rm >> 8
  // joined with rn << 24.
  std::string e = cat("(", rm, " >> ", dec(lsb), ") | ((uint", f.w, "_t)", rn, " << ", dec(f.width - lsb), ")");
  return op_insn(set_reg(f.sf, f.rd, e, false));
}

}  // namespace

Lifted dp_imm(uint32_t word, uint64_t addr) {
  // Bit 23 belongs to the immediate of the PC-relative form, so both 0 and 1 lead there.
  switch (bits(word, 25, 23)) {
    case 0:
    case 1: return pc_rel(word, addr);
    case 2: return add_sub(word);
    case 4: return logical(word);
    case 5: return move_wide(word);
    case 6: return bitfield(word);
    case 7: return extract(word);
    default: return err_word("dp_imm", word);
  }
}

}  // namespace lifter::detail
