// Loads and stores of SIMD and floating-point registers (V = 1).
#include "lifter/classes.h"
#include "lifter/ldst_common.h"

namespace lifter::detail {

namespace {

std::string v(unsigned r) { return cat("c->v[", dec(r), "]"); }

// Low 8 << scale bits of register r as stored by a narrow store.
std::string low_view(unsigned scale, unsigned r) {
  // Scale 4 is the whole register. Narrower stores name a view by width: scale 2 of register 3
  // gives VS32(3).
  if (scale >= 4) return v(r);
  return cat("VS", dec(8u << scale), "(", dec(r), ")");
}

Lifted literal(uint32_t word, uint64_t addr) {
  unsigned opc = bits(word, 31, 30);
  if (opc == 3) return err("ldr literal opc");
  static constexpr const char* loads[3] = {"LD32", "LD64", "LD128"};
  // The offset counts words whatever the load width, so only the macro depends on opc.
  std::string l = lit(addr + ((uint64_t)sext(bits(word, 23, 5), 19) << 2));
  return op_insn(cat(v(bits(word, 4, 0)), " = ", loads[opc], "(", l, ");"));
}

Lifted single(uint32_t word) {
  unsigned size = bits(word, 31, 30), rt = bits(word, 4, 0), rn = bits(word, 9, 5);
  unsigned scale = size;
  // A 128-bit access is encoded as size 0 with bit 23 set. Scale 4 then also scales the offset, so
  // an immediate of 1 means 16 bytes.
  if (bit(word, 23)) {
    if (size != 0) return err("ldst simd size");
    scale = 4;
  }
  Address a;
  if (bits(word, 25, 24) == 1) {
    a.ea = cat(base_text(rn), " + ", lit((uint64_t)bits(word, 21, 10) << scale));
  } else if (bit(word, 21)) {
    if (bits(word, 11, 10) != 2) return err("ldst simd reg kind");
    unsigned option = bits(word, 15, 13);
    if (option != 2 && option != 3 && option != 6 && option != 7) return err("ldst simd reg option");
    a.ea = cat(base_text(rn), " + ", extend_expr(bits(word, 20, 16), option, bit(word, 12) ? scale : 0));
  } else {
    if (bits(word, 11, 10) == 2) return err("ldst simd unprivileged");
    a = imm9_address(word, rn);
  }
  std::string width = dec(8u << scale);
  // A vector register is never the base, so a load can write rt directly before the write-back,
  // without the temporary that general registers need.
  std::string access = bit(word, 22) ? cat(v(rt), " = LD", width, "(ea);")
                                     : cat(store_prefix(rn), width, "(ea, ", low_view(scale, rt), ");");
  return op_insn(block(access_list(a, access)));
}

Lifted pair(uint32_t word) {
  unsigned opc = bits(word, 31, 30);
  if (opc == 3) return err("pair opc 3");
  unsigned rt = bits(word, 4, 0), rt2 = bits(word, 14, 10), rn = bits(word, 9, 5);
  // opc 0, 1 and 2 give 4, 8 and 16 bytes. low_view wants the base-2 logarithm of that, hence opc
  // + 2 below.
  unsigned elem = 4u << opc;
  std::string width = dec(elem * 8), esz = dec(elem);
  Address a = pair_address(word, rn, elem);
  std::vector<std::string> list;
  list.push_back(cat("uint64_t ea = ", a.ea, ";"));
  if (bit(word, 22)) {
    list.push_back(cat("u128 a = LD", width, "(ea), b = LD", width, "(ea + ", esz, ");"));
    list.push_back(cat(v(rt), " = a; ", v(rt2), " = b;"));
  } else {
    std::string v1 = low_view(opc + 2, rt), v2 = low_view(opc + 2, rt2);
    // Stores through the stack pointer use two unmarked STS macros; other bases use one STP for
    // the pair.
    if (rn == 31) {
      list.push_back(cat("STS", width, "(ea, ", v1, "); STS", width, "(ea + ", esz, ", ", v2, ");"));
    } else {
      list.push_back(cat("STP", width, "(ea, ", v1, ", ", v2, ");"));
    }
  }
  if (!a.writeback.empty()) list.push_back(a.writeback);
  return op_insn(block(list));
}

// The text reads a local ea that structure() declares ahead of it. The total matters only when the
// base advances by the immediate form.
struct StructOp {
  std::string text;  // the operation's statements
  unsigned total;    // bytes moved, for the immediate post-index
};

// The opcode sets exactly one of selem and regs. Interleaved forms (selem 2 to 4) go to a runtime
// helper, while LD1 and ST1 of 1 to 4 registers expand into plain accesses.
Result<StructOp> multiple(uint32_t word) {
  if (bit(word, 21)) return err("ldst multiple bit21");
  unsigned q = bit(word, 30), size = bits(word, 11, 10), rt = bits(word, 4, 0);
  bool load = bit(word, 22);
  unsigned selem = 0, regs = 0;
  switch (bits(word, 15, 12)) {
    case 0b0000: selem = 4; break;
    case 0b0100: selem = 3; break;
    case 0b1000: selem = 2; break;
    case 0b0010: regs = 4; break;
    case 0b0110: regs = 3; break;
    case 0b1010: regs = 2; break;
    case 0b0111: regs = 1; break;
    default: return err("ldst multiple opcode");
  }
  unsigned b = 8u << q;
  if (selem != 0) {
    // Only the interleaved forms refuse a single 64-bit lane; LD1 and ST1 accept it, so the test
    // stays inside this branch.
    if (size == 3 && q == 0) return err("ldst multiple 1d");
    std::string t =
        cat("sl_", load ? "ldm" : "stm", "(c, ", dec(q), ", ", dec(size), ", ", dec(selem), ", 1, ", dec(rt), ", ea);");
    return StructOp{t, selem * b};
  }
  std::string t;
  for (unsigned i = 0; i < regs; ++i) {
    // Register numbers wrap: two registers from 31 are v31 and v0.
    unsigned r = (rt + i) % 32;
    if (i != 0) t += ' ';
    std::string off = dec(i * b);
    if (load) {
      t += cat(v(r), " = ", q ? "LD128" : "LD64", "(ea + ", off, ");");
    } else {
      // One register uses the ordinary store macro. Several use the unmarked STS form, and a
      // single OVL_MARK over the whole range follows the loop.
      const char* name = regs == 1 ? (q ? "ST128" : "ST64") : (q ? "STS128" : "STS64");
      t += cat(name, "(ea + ", off, ", ", q ? v(r) : low_view(3, r), ");");
    }
  }
  if (!load && regs >= 2) t += cat(" OVL_MARK(ea, ", dec(regs * b), ");");
  return StructOp{t, regs * b};
}

Result<StructOp> single_struct(uint32_t word) {
  unsigned q = bit(word, 30), s = bit(word, 12), size = bits(word, 11, 10), rt = bits(word, 4, 0);
  bool load = bit(word, 22);
  // Bits 13 and 21 encode the register count minus one: bit 13 alone gives 3.
  unsigned selem = (bit(word, 13) ? 2u : 0u) + (bit(word, 21) ? 1u : 0u) + 1u;
  unsigned scale = 0, index = 0;
  switch (bits(word, 15, 14)) {
    case 0:
      scale = 0;
      // The lane number is spread over Q, S and size, and wider elements leave fewer bits for it.
      // Q = 1, S = 0, size = 3 is byte lane 11; for halfwords Q = 1, S = 1, size = 2 is lane 7.
      index = (q << 3) | (s << 2) | size;
      break;
    case 1:
      if (size & 1) return err("ld1 h size");
      scale = 1;
      index = (q << 2) | (s << 1) | (size >> 1);
      break;
    case 2:
      if (size & 2) return err("ld1 s size");
      // Words and doublewords share this opcode; the low size bit tells them apart, and a
      // doubleword lane needs Q alone.
      if ((size & 1) == 0) {
        scale = 2;
        index = (q << 1) | s;
      } else {
        if (s) return err("ld1 d S");
        scale = 3;
        index = q;
      }
      break;
    default: {
      // Load-and-replicate has no store form. Here size is the element scale, so two registers
      // with size 2 read 8 bytes.
      if (!load || s) return err("ldnr");
      std::string t = cat("sl_ldr(c, ", dec(q), ", ", dec(size), ", ", dec(selem), ", ", dec(rt), ", ea);");
      return StructOp{t, selem << size};
    }
  }
  std::string t =
      cat("sl_", load ? "lds" : "sts", "(c, ", dec(scale), ", ", dec(selem), ", ", dec(index), ", ", dec(rt), ", ea);");
  return StructOp{t, selem << scale};
}

Lifted structure(uint32_t word) {
  bool post = bit(word, 23);
  unsigned rm = bits(word, 20, 16), rn = bits(word, 9, 5);
  // Without post-index the rm field has no meaning and must be zero.
  if (!post && rm != 0) return err("ldst struct rm");
  auto op = bit(word, 24) ? single_struct(word) : multiple(word);
  if (!op) return err(op.error());
  std::string base = base_text(rn);
  std::vector<std::string> list = {cat("uint64_t ea = ", base, ";"), op->text};
  // Register number 31 stands for the immediate form, which advances by the bytes moved: four
  // 16-byte registers add 64. Other numbers add that register.
  if (post) list.push_back(cat(base, " = ea + ", rm == 31 ? dec(op->total) : x(rm), ";"));
  return op_insn(block(list));
}

}  // namespace

Lifted ldst_simd(uint32_t word, uint64_t addr) {
  unsigned cls = bits(word, 29, 27);
  if (cls == 3 && bits(word, 25, 24) == 0) return literal(word, addr);
  // Bit 31 must be clear for structure accesses; a word with it set falls through to the error.
  if (!bit(word, 31) && bits(word, 29, 25) == 0b00110) return structure(word);
  if (cls == 7) return single(word);
  if (cls == 5) return pair(word);
  return err_word("ldst simd", word);
}

}  // namespace lifter::detail
