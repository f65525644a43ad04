// Exception generation and system instructions.
#include <array>

#include "lifter/classes.h"
#include "lifter/lifter.h"
#include "lifter/text.h"

namespace lifter {

namespace {

struct SysReg {
  // No op0 or op1 is stored because Lifter::system searches this table only after finding both
  // equal to 3.
  unsigned crn, crm, op2;
  const char* text;  // value read, or the statement template of a write
};

// Readable registers (op0 = 3, op1 = 3) and the value text a read gives.
constexpr std::array<SysReg, 10> kReadable = {{
    {0, 0, 1, "0x8444c004ull"},  // CTR_EL0
    {0, 0, 7, "4ull"},           // DCZID_EL0: 64-byte zeroing blocks
    {4, 2, 0, "c->nzcv"},
    {4, 4, 0, "c->fpcr"},
    {4, 4, 1, "c->fpsr"},
    {13, 0, 2, "c->tpidr"},
    {13, 0, 3, "c->tpidrro"},
    {14, 0, 0, "19200000ull"},  // CNTFRQ_EL0
    {14, 0, 1, "rt_ticks()"},   // CNTPCT_EL0
    {14, 0, 2, "rt_ticks()"},   // CNTVCT_EL0
}};

// Writable registers; the statement is prefix + source + suffix.
struct SysWrite {
  unsigned crn, crm, op2;
  const char* prefix;
  const char* suffix;
};

// The masks limit which bits of the source reach the field: for c->nzcv, 0xf0000000 keeps bits 31
// to 28. The c->fpcr entry calls rt_fpcr_sync after the store, so the call sees the new value.
constexpr std::array<SysWrite, 4> kWritable = {{
    {4, 2, 0, "c->nzcv = ", " & 0xf0000000ull;"},
    {4, 4, 0, "c->fpcr = ", " & 0x7c00000ull; rt_fpcr_sync(c);"},
    {4, 4, 1, "c->fpsr = ", " & 0xf800009full;"},
    {13, 0, 2, "c->tpidr = ", ";"},
}};

Err sys_err(const char* what, unsigned op0, unsigned op1, unsigned crn, unsigned crm, unsigned op2) {
  return err(cat(what, " (", dec(op0), ", ", dec(op1), ", ", dec(crn), ", ", dec(crm), ", ", dec(op2), ")"));
}

// With op2 = 4 or 5 the low two bits of crm choose the fence: crm = 9 gives 1 and a signal fence,
// crm = 11 gives 3 and a thread fence. An op2 without its own case gets the stronger thread fence.
Lifted barrier(unsigned crm, unsigned op2) {
  constexpr const char* signal = "__atomic_signal_fence(__ATOMIC_SEQ_CST);";
  constexpr const char* thread = "__atomic_thread_fence(__ATOMIC_SEQ_CST);";
  switch (op2) {
    case 2: return op_insn("c->excl_addr = ~0ull;");
    case 4:
    case 5: {
      unsigned types = crm & 3;
      return op_insn(types == 1 || types == 2 ? signal : thread);
    }
    case 6: return op_insn(signal);
    default: return op_insn(thread);
  }
}

}  // namespace

namespace detail {

Lifted exception(uint32_t word, uint64_t addr) {
  // For 0xd4200020, opc is 1, ll is 0 and the immediate is 1, so the word becomes a trap that
  // calls rt_brk.
  unsigned opc = bits(word, 23, 21), ll = bits(word, 4, 0);
  std::string imm = dec(bits(word, 20, 5));
  if (opc == 0 && ll == 1) return op_insn(cat("rt_svc(c, ", imm, ", ", lit(addr), ");"));
  if (opc == 1 && ll == 0) {
    Insn trap;
    trap.kind = InsnKind::trap;
    trap.code = cat("rt_brk(c, ", imm, ", ", lit(addr), ");");
    return trap;
  }
  return err("exception");
}

}  // namespace detail

// The tests run from narrow to broad. A word with op0 = 0 and bit 21 set passes the first block
// and ends in the mrs error, since the read table needs op0 = 3.
Lifted Lifter::system(uint32_t word) {
  bool l = bit(word, 21);
  unsigned op0 = bits(word, 20, 19), op1 = bits(word, 18, 16), crn = bits(word, 15, 12);
  unsigned crm = bits(word, 11, 8), op2 = bits(word, 7, 5), rt = bits(word, 4, 0);
  if (op0 == 0 && !l) {
    if (rt == 31 && op1 == 3 && crn == 2) return op_insn("/* hint */");
    if (rt == 31 && op1 == 3 && crn == 3) return barrier(crm, op2);
    return err_word("pstate/system", word);
  }
  if (op0 == 1) {
    if (!l && op1 == 3 && crn == 7 && crm == 4 && op2 == 1) {
      // The address is rounded down to its 64-byte block, so 0x1047 clears from 0x1040. Holding it
      // in ma makes memset and OVL_MARK use the same value.
      return op_insn(
          cat("{ uint64_t ma = ", x(rt), " & ~63ull; memset((void*)(uintptr_t)ma, 0, 64); OVL_MARK(ma, 64); }"));
    }
    return op_insn("/* cache maintenance */");
  }
  if (l) {
    if (op0 == 3 && op1 == 3) {
      for (const SysReg& r : kReadable) {
        // For rt = 31 set_reg gives a (void) statement, so the value text is still evaluated but
        // no register changes.
        if (r.crn == crn && r.crm == crm && r.op2 == op2) return op_insn(set_reg(true, rt, r.text, false));
      }
    }
    return sys_err("mrs", op0, op1, crn, crm, op2);
  }
  if (op0 == 3 && op1 == 3) {
    for (const SysWrite& r : kWritable) {
      if (r.crn == crn && r.crm == crm && r.op2 == op2) return op_insn(cat(r.prefix, x(rt), r.suffix));
    }
  }
  return sys_err("msr", op0, op1, crn, crm, op2);
}

}  // namespace lifter
