// Loads and stores of general registers (bit 27 = 1, bit 25 = 0, V = 0).
#include "lifter/classes.h"
#include "lifter/ldst_common.h"

namespace lifter::detail {

namespace {

// The accepted codes are the ones with bit 1 set: UXTW, LSL, SXTW and SXTX. An address index is a
// W or X register, so the byte and halfword extensions are refused.
bool is_option_ok(unsigned option) { return option == 2 || option == 3 || option == 6 || option == 7; }

// Reached from single() for register forms with bits 11..10 = 0. The emitted block copies the base
// into ma first, so a destination equal to the base register cannot disturb the address.
Lifted atomic(uint32_t word) {
  unsigned size = bits(word, 31, 30), rt = bits(word, 4, 0), rs = bits(word, 20, 16);
  bool is64 = size == 3;
  std::string nbits = dec(8u << size);
  std::string type = cat("uint", nbits, "_t");
  std::string ptr = cat("(", type, " *)(uintptr_t)ma");
  std::string val = cat("(", type, ")", x(rs));
  // Bit 23 is acquire and bit 22 is release, so the two-bit field indexes the table directly: 1 is
  // release, 2 is acquire, 3 is both.
  static constexpr const char* orders[4] = {"__ATOMIC_RELAXED", "__ATOMIC_RELEASE", "__ATOMIC_ACQUIRE",
                                            "__ATOMIC_ACQ_REL"};
  std::string order = orders[bits(word, 23, 22)];
  std::string head = cat("{ uint64_t ma = ", base_text(bits(word, 9, 5)), "; ");
  unsigned op = bits(word, 14, 12);
  std::string expr;
  if (bit(word, 15)) {
    // This LDAPR pattern is a pure load, so it returns before the OVL_MARK that the
    // read-modify-write forms get.
    if (rs == 31 && op == 4) {
      std::string load = cat("__atomic_load_n(", ptr, ", __ATOMIC_ACQUIRE)");
      return op_insn(cat(head, set_reg(is64, rt, load, false), " }"));
    }
    if (op != 0) return err("ldapr");
    expr = cat("__atomic_exchange_n(", ptr, ", ", val, ", ", order, ")");
  } else if (op < 4) {
    static constexpr const char* names[4] = {"add", "and", "xor", "or"};
    // LDCLR clears the bits that are set in rs, hence an AND with the complement. The cast comes
    // after the ~ and trims it to the access width: a byte operand 0x0F becomes 0xF0.
    std::string operand = op == 1 ? cat("(", type, ")~", x(rs)) : val;
    expr = cat("__atomic_fetch_", names[op], "(", ptr, ", ", operand, ", ", order, ")");
  } else {
    static constexpr const char* names[4] = {"smax", "smin", "umax", "umin"};
    // op 4..7 maps to names[0..3]; op 6 with size 2 gives atomic_umax32(ma, ...).
    std::string call = cat("atomic_", names[op - 4], nbits, "(ma, ", val, ")");
    return op_insn(cat(head, set_reg(is64, rt, call, false), " }"));
  }
  // The old value waits in a local until the mark is made, and the register is written last.
  // OVL_MARK takes bytes while the type name takes bits: size 2 gives 4 and uint32_t.
  return op_insn(cat(head, type, " old = ", expr, "; OVL_MARK(ma, ", dec(1u << size), "); ",
                     set_reg(is64, rt, "old", false), " }"));
}

// Bits 25..24 = 1 must be tested first, because in that form bit 21 belongs to the 12-bit offset.
// Only then does bit 21 separate the signed 9-bit forms from the register and atomic ones.
Lifted single(uint32_t word) {
  unsigned size = bits(word, 31, 30), opc = bits(word, 23, 22);
  unsigned rt = bits(word, 4, 0), rn = bits(word, 9, 5);
  Address a;
  if (bits(word, 25, 24) == 1) {
    // The offset counts elements, so size 3 with a field of 2 gives 16 bytes.
    a.ea = cat(base_text(rn), " + ", lit((uint64_t)bits(word, 21, 10) << size));
  } else if (!bit(word, 21)) {
    a = imm9_address(word, rn);
  } else {
    unsigned kind = bits(word, 11, 10);
    if (kind == 0) return atomic(word);
    if (kind != 2) return err("ldst reg pac");
    unsigned option = bits(word, 15, 13);
    if (!is_option_ok(option)) return err("ldst reg option");
    a.ea = cat(base_text(rn), " + ", extend_expr(bits(word, 20, 16), option, bit(word, 12) ? size : 0));
  }
  // Prefetches must leave before the load path, which would otherwise write rt. They come after
  // the address decoding, so a bad index option is still an error.
  if (size == 3 && opc >= 2) return op_insn("/* prfm */");
  if (size == 2 && opc == 3) return err("ldst size2 opc3");
  std::string nbits = dec(8u << size);
  if (opc == 0) {
    std::string val = size < 3 ? w32(rt) : x(rt);
    return op_insn(block(access_list(a, cat(store_prefix(rn), nbits, "(ea, ", val, ");"))));
  }
  // opc 1 zero-extends; opc 2 and 3 sign-extend, and opc 3 then writes only a W register. A byte
  // 0x80 gives 0xFFFFFFFFFFFFFF80 for opc 2 and 0xFFFFFF80 for opc 3.
  std::string load = opc == 1 ? cat("uint64_t v = LD", nbits, "(ea);")
                              : cat("uint64_t v = (uint64_t)(int64_t)(int", nbits, "_t)LD", nbits, "(ea);");
  auto list = access_list(a, load);
  // The loaded value stays in v until the write-back is done. Post-index text reads the base
  // register again, so writing rt earlier would spoil it when rt equals rn; in this order the
  // loaded value wins.
  list.push_back(set_reg(opc != 3, rt, "v", false));
  return op_insn(block(list));
}

Lifted pair(uint32_t word) {
  unsigned opc = bits(word, 31, 30);
  if (opc == 3) return err("pair opc 3");
  unsigned rt = bits(word, 4, 0), rt2 = bits(word, 14, 10), rn = bits(word, 9, 5);
  bool load = bit(word, 22);
  // STGP (opc 01, store) moves two X registers at a 16-byte scaled offset;
  // the allocation tag is not modelled.
  bool stgp = opc == 1 && !load;
  bool wide = opc == 2 || stgp;
  // The scale is not always the register width: opc 1 is LDPSW as a load and STGP as a store. An
  // imm7 of 3 means 12 bytes for LDPSW, 24 for an X pair and 48 for STGP.
  Address a = pair_address(word, rn, stgp ? 16 : opc == 2 ? 8 : 4);
  if (load) {
    // Both words are read into locals before a register changes, so a destination may also be the
    // base.
    static constexpr const char* loads[3] = {
        "uint64_t a = LD32(ea), b = LD32(ea + 4);",
        "uint64_t a = (int64_t)(int32_t)LD32(ea), b = (int64_t)(int32_t)LD32(ea + 4);",
        "uint64_t a = LD64(ea), b = LD64(ea + 8);"};
    auto list = access_list(a, loads[opc]);
    list.push_back(set_reg(true, rt, "a", false));
    list.push_back(set_reg(true, rt2, "b", false));
    return op_insn(block(list));
  }
  std::string v1 = wide ? x(rt) : w32(rt), v2 = wide ? x(rt2) : w32(rt2);
  const char* w = wide ? "64" : "32";
  // STS stores leave no write mark and are emitted one per register, the second at ea + 4 or ea +
  // 8. Other bases use one STP macro for both.
  std::string access = rn == 31 ? cat("STS", w, "(ea, ", v1, "); STS", w, "(ea + ", wide ? "8" : "4", ", ", v2, ");")
                                : cat("STP", w, "(ea, ", v1, ", ", v2, ");");
  return op_insn(block(access_list(a, access)));
}

Lifted literal(uint32_t word, uint64_t addr) {
  // The offset counts words from the instruction itself. The cast to unsigned before the shift
  // makes backward offsets wrap: 0x7FFFF is -1, giving addr - 4.
  std::string l = lit(addr + ((uint64_t)sext(bits(word, 23, 5), 19) << 2));
  unsigned rt = bits(word, 4, 0);
  switch (bits(word, 31, 30)) {
    case 0: return op_insn(set_reg(false, rt, cat("LD32(", l, ")"), false));
    case 1: return op_insn(set_reg(true, rt, cat("LD64(", l, ")"), false));
    case 2: return op_insn(set_reg(true, rt, cat("(int64_t)(int32_t)LD32(", l, ")"), false));
    default: return op_insn("/* prfm */");
  }
}

// The text reads a local named st, which the caller must declare in the same braces.
std::string status(unsigned rs) { return set_reg(false, rs, "st", false); }

// e starts as the expected value. A failed exchange stores the memory content in e, and after a
// successful one e already equals it, so rs receives the old content either way. The sequentially
// consistent order covers the acquire and release variants.
Lifted compare_swap(uint32_t word, unsigned size) {
  unsigned rs = bits(word, 20, 16), rt = bits(word, 4, 0);
  std::string base = base_text(bits(word, 9, 5));
  std::string type = cat("uint", dec(8u << size), "_t");
  return op_insn(cat("{ uint64_t ma = ", base, "; ", type, " e = (", type, ")", x(rs),
                     "; __atomic_compare_exchange_n((", type, " *)(uintptr_t)ma, &e, (", type, ")", x(rt),
                     ", 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST); OVL_MARK(ma, ", dec(1u << size), "); ",
                     set_reg(size == 3, rs, "e", false), " }"));
}

Lifted compare_swap_pair(uint32_t word) {
  unsigned rs = bits(word, 20, 16), rt = bits(word, 4, 0);
  // Each operand is an even register and its successor, so rs + 1 and rt + 1 never exceed 31.
  if ((rs & 1) || (rt & 1)) return err("casp odd register");
  std::string base = base_text(bits(word, 9, 5));
  bool wide = bit(word, 30);
  std::string type, expected, desired, bytes, lo, hi;
  if (wide) {
    type = "__uint128_t";
    // The even register is the low half, matching little-endian memory; lo and hi below split e
    // the same way.
    expected = cat("((", type, ")", x(rs + 1), " << 64) | ", x(rs));
    desired = cat("((", type, ")", x(rt + 1), " << 64) | ", x(rt));
    bytes = "16";
    lo = "(uint64_t)e";
    hi = "(uint64_t)(e >> 64)";
  } else {
    type = "uint64_t";
    expected = cat("(uint64_t)", w32(rs), " | ((uint64_t)", w32(rs + 1), " << 32)");
    desired = cat("(uint64_t)", w32(rt), " | ((uint64_t)", w32(rt + 1), " << 32)");
    bytes = "8";
    lo = "e";
    hi = "e >> 32";
  }
  return op_insn(cat("{ uint64_t ma = ", base, "; ", type, " e = ", expected, "; __atomic_compare_exchange_n((", type,
                     " *)(uintptr_t)ma, &e, ", desired, ", 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST); OVL_MARK(ma, ",
                     bytes, "); ", set_reg(wide, rs, lo, false), " ", set_reg(wide, rs + 1, hi, false), " }"));
}

// Both registers travel as one value of 8 or 16 bytes, rt in the low half, so the pair is a single
// exclusive access. A load keeps it in p, so writing rt cannot change the base before the read.
Lifted exclusive_pair(uint32_t word, unsigned size) {
  unsigned rt = bits(word, 4, 0), rt2 = bits(word, 14, 10), rs = bits(word, 20, 16);
  std::string base = base_text(bits(word, 9, 5));
  bool wide = size == 3;
  if (bit(word, 22)) {
    if (wide) {
      return op_insn(cat("{ __uint128_t p = ldxp128(c, ", base, "); ", set_reg(true, rt, "(uint64_t)p", false), " ",
                         set_reg(true, rt2, "(uint64_t)(p >> 64)", false), " }"));
    }
    return op_insn(cat("{ uint64_t p = ldx64(c, ", base, "); ", set_reg(false, rt, "p", false), " ",
                       set_reg(false, rt2, "p >> 32", false), " }"));
  }
  std::string call = wide ? cat("stxp128(c, ", base, ", ", x(rt), ", ", x(rt2), ")")
                          : cat("stx64(c, ", base, ", (uint64_t)", w32(rt), " | ((uint64_t)", w32(rt2), " << 32))");
  return op_insn(cat("{ uint32_t st = ", call, "; ", status(rs), " }"));
}

// Bit 21 selects the pair and compare-and-swap forms; otherwise bit 23 separates exclusives from
// plain load-acquire and store-release. Bit 15 is not read, so LDXR and LDAXR give the same text.
Lifted exclusive(uint32_t word) {
  unsigned size = bits(word, 31, 30), rt = bits(word, 4, 0), rs = bits(word, 20, 16);
  bool o1 = bit(word, 21), o2 = bit(word, 23), load = bit(word, 22);
  std::string base = base_text(bits(word, 9, 5));
  std::string nbits = dec(8u << size);
  if (o1) {
    if (o2) return compare_swap(word, size);
    // With size below 2, bit 30 is no longer part of an access size but the register width of
    // CASP.
    return size >= 2 ? exclusive_pair(word, size) : compare_swap_pair(word);
  }
  if (!o2) {
    if (load) return op_insn(set_reg(true, rt, cat("ldx", nbits, "(c, ", base, ")"), false));
    return op_insn(cat("{ uint32_t st = stx", nbits, "(c, ", base, ", ", x(rt), "); ", status(rs), " }"));
  }
  if (load) return op_insn(set_reg(true, rt, cat("lda", nbits, "(", base, ")"), false));
  return op_insn(cat("stl", nbits, "(", base, ", ", x(rt), ");"));
}

// No memory access is emitted, so pre-index and post-index come down to the same base update. The
// offset counts 16-byte granules: 0x1FF is -1 and subtracts 16 through unsigned wrap. Mode 0 is
// kept out by the caller.
Lifted tag_store(uint32_t word) {
  unsigned mode = bits(word, 11, 10);
  if (mode == 2) return op_insn("/* stg */");
  std::string base = base_text(bits(word, 9, 5));
  uint64_t off = (uint64_t)sext(bits(word, 20, 12), 9) * 16;
  return op_insn(cat(base, " = ", base, " + ", lit(off), "; /* stg */"));
}

}  // namespace

Lifted ldst_gpr(uint32_t word, uint64_t addr) {
  unsigned cls = bits(word, 29, 27), low = bits(word, 25, 24);
  if (cls == 1 && low == 0) return exclusive(word);
  if (cls == 5) return pair(word);
  if (cls == 7) return single(word);
  if (cls == 3 && low == 0) return literal(word, addr);
  // Tag stores share class 3 with literal loads but have bits 25..24 = 1, so the two tests cannot
  // both match.
  if (bits(word, 31, 24) == 0b11011001 && bits(word, 23, 21) == 1 && bits(word, 11, 10) != 0) return tag_store(word);
  return err_word("ldst", word);
}

}  // namespace lifter::detail
