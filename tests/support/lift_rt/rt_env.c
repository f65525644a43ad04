/* Run-time of lifted code for the tests: dispatch over the registered lifted functions, entry
   hooks, traps, system calls and the patch switches. */
#include <stdio.h>
#include <stdlib.h>

#include "cpu.h"
#include "platform/platform.h"
#include "rt_internal.h"

RT_LOCAL uint8_t rt_patch_on[256];

static const LiftedFn* lifted_fns;
static unsigned lifted_fn_count;

void rt_fail(const char* what, uint64_t value) {
  fflush(stdout);
  fprintf(stderr, "lifted run-time: %s (0x%llx)\n", what, (unsigned long long)value);
  abort();
}

void rt_set_functions(const LiftedFn* fns, unsigned count) {
  lifted_fns = fns;
  lifted_fn_count = count;
}

void rt_dispatch(RT_CPU c) {
  unsigned lo = 0, hi = lifted_fn_count;
  while (lo < hi) {
    unsigned mid = lo + (hi - lo) / 2;
    if (lifted_fns[mid].addr < c->pc)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == lifted_fn_count || lifted_fns[lo].addr != c->pc) rt_fail("no lifted function at", c->pc);
  lifted_fns[lo].fn(c);
}
void rt_dispatch_call(RT_CPU c) { rt_dispatch(c); }
void rt_fn_enter(RT_CPU c, uint64_t addr) { (void)c, (void)addr; }
void rt_spin_gate(RT_CPU c, uint64_t value) { (void)c, (void)value; }
/* Nothing of the tests jumps back through a buffer: arming only has to be callable. */
void rt_setjmp_arm(RT_CPU c, PlatJmp* j);
void rt_setjmp_arm(RT_CPU c, PlatJmp* j) { (void)c, (void)j; }

/* No system call is known: every number answers -ENOSYS, like an unknown number under
   qemu-aarch64. */
void rt_svc(RT_CPU c, uint32_t imm, uint64_t addr) {
  (void)imm, (void)addr;
  c->x[0] = (uint64_t)-38;
}
void rt_brk(RT_CPU c, uint32_t imm, uint64_t addr) {
  (void)c, (void)imm;
  rt_fail("brk at", addr);
}
void rt_udf(RT_CPU c, uint64_t addr) {
  (void)c;
  rt_fail("undefined instruction at", addr);
}
uint64_t rt_ticks(void) { return 0; }
/* Floating-point helpers read c->fpcr at every operation: nothing to copy. */
void rt_fpcr_sync(RT_CPU c) { (void)c; }
