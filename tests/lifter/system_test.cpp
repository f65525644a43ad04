// Exception generation and system instructions.
#include <gtest/gtest.h>

#include "words.h"

namespace lifter_test {
namespace {

TEST(LifterSystem, ExceptionGeneration) {
  check_cases({
      {AS("svc #0x26"), "rt_svc(c, 38, 0x80000ull);"},
      {AS("svc #0xffff"), "rt_svc(c, 65535, 0x80000ull);"},
      {AS("brk #0x3e8"), "trap|rt_brk(c, 1000, 0x80000ull);||"},
      {AS("hvc #0"), "! exception"},
      {AS("smc #1"), "! exception"},
      {AS("hlt #0"), "! exception"},
      {AS("dcps1"), "! exception"},
  });
}

TEST(LifterSystem, HintsBarriersAndCaches) {
  const char* signal = "__atomic_signal_fence(__ATOMIC_SEQ_CST);";
  const char* thread = "__atomic_thread_fence(__ATOMIC_SEQ_CST);";
  check_cases({
      {AS("nop"), "/* hint */"},
      {AS("yield"), "/* hint */"},
      {AS("wfe"), "/* hint */"},
      {AS("bti c"), "/* hint */"},
      {AS("paciasp"), "/* hint */"},
      {AS("clrex"), "c->excl_addr = ~0ull;"},
      {AS("dmb ishld"), signal},
      {AS("dmb ishst"), signal},
      {AS("dsb oshst"), signal},
      {AS("dmb ish"), thread},
      {AS("dsb sy"), thread},
      {AS("isb"), signal},
      {AS("sb"), thread},
      {AS("dc zva, x3"), "{ uint64_t ma = c->x[3] & ~63ull; memset((void*)(uintptr_t)ma, 0, 64); OVL_MARK(ma, 64); }"},
      {AS("dc zva, xzr"), "{ uint64_t ma = 0ull & ~63ull; memset((void*)(uintptr_t)ma, 0, 64); OVL_MARK(ma, 64); }"},
      {AS("dc civac, x0"), "/* cache maintenance */"},
      {AS("ic ivau, x1"), "/* cache maintenance */"},
      {AS("tlbi vmalle1"), "/* cache maintenance */"},
      {AS("sysl x0, #3, c7, c4, #1"), "/* cache maintenance */"},
      {AS("msr daifset, #2"), "! pstate/system d50342df"},
      {AS(".inst 0xd5033040"), "! pstate/system d5033040"},  // barrier group with Rt = 0
  });
}

TEST(LifterSystem, SystemRegisterMoves) {
  check_cases({
      {AS("mrs x0, nzcv"), "c->x[0] = (uint64_t)(c->nzcv);"},
      {AS("mrs xzr, nzcv"), "(void)(c->nzcv);"},
      {AS("mrs x1, cntvct_el0"), "c->x[1] = (uint64_t)(rt_ticks());"},
      {AS("mrs x2, cntpct_el0"), "c->x[2] = (uint64_t)(rt_ticks());"},
      {AS("mrs x3, cntfrq_el0"), "c->x[3] = (uint64_t)(19200000ull);"},
      {AS("mrs x4, ctr_el0"), "c->x[4] = (uint64_t)(0x8444c004ull);"},
      {AS("mrs x5, dczid_el0"), "c->x[5] = (uint64_t)(4ull);"},
      {AS("mrs x6, fpcr"), "c->x[6] = (uint64_t)(c->fpcr);"},
      {AS("mrs x7, fpsr"), "c->x[7] = (uint64_t)(c->fpsr);"},
      {AS("mrs x8, tpidr_el0"), "c->x[8] = (uint64_t)(c->tpidr);"},
      {AS("mrs x9, tpidrro_el0"), "c->x[9] = (uint64_t)(c->tpidrro);"},
      {AS("mrs x0, s3_3_c13_c0_5"), "! mrs (3, 3, 13, 0, 5)"},
      {AS("mrs x0, midr_el1"), "! mrs (3, 0, 0, 0, 0)"},
      {AS(".inst 0xd5200000"), "! mrs (0, 0, 0, 0, 0)"},  // op0 = 0 with L = 1
      {AS("msr nzcv, xzr"), "c->nzcv = 0ull & 0xf0000000ull;"},
      {AS("msr nzcv, x1"), "c->nzcv = c->x[1] & 0xf0000000ull;"},
      {AS("msr fpcr, x2"), "c->fpcr = c->x[2] & 0x7c00000ull; rt_fpcr_sync(c);"},
      {AS("msr fpsr, x3"), "c->fpsr = c->x[3] & 0xf800009full;"},
      {AS("msr tpidr_el0, x4"), "c->tpidr = c->x[4];"},
      {AS("msr tpidrro_el0, x0"), "! msr (3, 3, 13, 0, 3)"},
      {AS("msr cntvct_el0, x0"), "! msr (3, 3, 14, 0, 2)"},
      {AS("msr s2_0_c0_c0_0, x0"), "! msr (2, 0, 0, 0, 0)"},
  });
}

}  // namespace
}  // namespace lifter_test
