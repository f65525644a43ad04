// Lifter entry: the top-level class split and the branch group.
#include "lifter/lifter.h"

#include "lifter/classes.h"
#include "lifter/simd_dispatch.h"
#include "lifter/text.h"

namespace lifter {

namespace {

Insn branch(InsnKind kind, InsnTarget target, std::optional<std::string> cond = std::nullopt) {
  Insn i;
  i.kind = kind;
  i.target = std::move(target);
  i.cond = std::move(cond);
  return i;
}

// Offsets count words from the branch itself and wrap in unsigned arithmetic: a 26-bit field of
// 0x3FFFFFF is -1 and gives addr - 4.
uint64_t rel(uint64_t addr, uint32_t imm, unsigned width) { return addr + ((uint64_t)sext(imm, width) << 2); }

// BR, BLR, RET and their pointer-authenticated forms.
Lifted branch_reg(uint32_t w) {
  unsigned rn = bits(w, 9, 5), opc = bits(w, 24, 21), op2 = bits(w, 20, 16);
  unsigned op3 = bits(w, 15, 10), op4 = bits(w, 4, 0);
  if (op2 != 31) return err("branch reg variant");
  auto to_reg = [&](InsnKind k) { return branch(k, InsnTarget::reg_expr(x(rn))); };
  // These are the pointer-authenticated forms. Bit 10 selects the key and is ignored, and no
  // authentication is emitted: the target is the plain register value. opc 0 to 2 use a zero
  // modifier and need op4 = 31, while for opc 8 and 9 op4 names the modifier register and may be
  // anything.
  if (bits(w, 15, 11) == 1) {
    if (op4 == 31 && opc < 3) {
      if (opc == 0) return to_reg(InsnKind::br);
      if (opc == 1) return to_reg(InsnKind::blr);
      return branch(InsnKind::ret, InsnTarget::none());
    }
    if (opc == 8) return to_reg(InsnKind::br);
    if (opc == 9) return to_reg(InsnKind::blr);
  }
  if (op3 == 0 && op4 == 0) {
    if (opc == 0) return to_reg(InsnKind::br);
    if (opc == 1) return to_reg(InsnKind::blr);
    if (opc == 2) return branch(InsnKind::ret, InsnTarget::none());
    return err("branch reg opc");
  }
  return err("branch reg variant");
}

}  // namespace

namespace detail {

Lifted branch_sys(uint32_t w, uint64_t addr) {
  if (bits(w, 30, 26) == 0b00101) {
    // BL differs from B in kind alone; no link register statement is emitted here.
    auto kind = bit(w, 31) ? InsnKind::bl : InsnKind::b;
    return branch(kind, InsnTarget::direct(rel(addr, bits(w, 25, 0), 26)));
  }
  // B.cond; bit 24 set is unallocated and bit 4 set is BC.cond, both refused.
  if (bits(w, 31, 24) == 0b01010100 && !bit(w, 4)) {
    unsigned cc = bits(w, 3, 0);
    auto target = InsnTarget::direct(rel(addr, bits(w, 23, 5), 19));
    // Condition codes 14 and 15 both mean always, so they become a plain branch without a
    // condition.
    if (cc >= 14) return branch(InsnKind::b, target);
    return branch(InsnKind::bcond, target, cond_expr(cc));
  }
  if (bits(w, 30, 25) == 0b011010) {
    // CBZ and CBNZ: bit 31 picks the register width to compare, bit 24 the sense of the test.
    std::string r = reg(bit(w, 31), bits(w, 4, 0), false);
    std::string cond = cat(r, bit(w, 24) ? " != 0" : " == 0");
    return branch(InsnKind::bcond, InsnTarget::direct(rel(addr, bits(w, 23, 5), 19)), cond);
  }
  if (bits(w, 30, 25) == 0b011011) {
    // Bit 31 is the top bit of the tested position: set, with a field of 3, it means bit 35.
    unsigned bitno = (bit(w, 31) ? 32u : 0u) + bits(w, 23, 19);
    std::string cond = cat("((", x(bits(w, 4, 0)), " >> ", dec(bitno), ") & 1) ", bit(w, 24) ? "!=" : "==", " 0");
    return branch(InsnKind::bcond, InsnTarget::direct(rel(addr, bits(w, 18, 5), 14)), cond);
  }
  if (bits(w, 31, 25) == 0b1101011) return branch_reg(w);
  if (bits(w, 31, 24) == 0b11010100) return exception(w, addr);
  if (bits(w, 31, 22) == 0b1101010100) return Lifter::system(w);
  return err_word("branch_sys", w);
}

}  // namespace detail

Lifted Lifter::lift(uint32_t w, uint64_t addr) {
  if (bits(w, 28, 26) == 0b101) return detail::branch_sys(w, addr);
  if (bits(w, 28, 26) == 0b100) return detail::dp_imm(w, addr);
  if (bit(w, 27) && !bit(w, 25)) return ldst(w, addr);
  if (bits(w, 27, 25) == 0b101) return detail::dp_reg(w);
  if (bits(w, 27, 25) == 0b111) {
    // A failed result has no text to move out, so the error is passed on before value() is called.
    Text t = simd_dispatch(w);
    if (!t) return err(t.error());
    return op_insn(std::move(t).value());
  }
  // The tests above cover every word with bit 28 or bit 27 set, so only words with both clear
  // arrive here. They lift successfully, as a trap that reports its own address.
  Insn trap;
  trap.kind = InsnKind::trap;
  trap.code = cat("rt_udf(c, ", lit(addr), ");");
  return trap;
}

Lifted Lifter::ldst(uint32_t w, uint64_t addr) {
  // Bit 26 separates the SIMD and floating-point registers from the general ones.
  if (bit(w, 26)) return detail::ldst_simd(w, addr);
  return detail::ldst_gpr(w, addr);
}

}  // namespace lifter
