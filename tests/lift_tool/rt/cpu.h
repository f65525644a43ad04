/* Test stand-in for the run-time header that chunk files include: declarations only, so that a
   C compiler can check generated chunks. The statement vocabulary of single instructions comes
   from the lifter's test header; this one adds what the job runner's C relies on. */
#ifndef LIFT_TOOL_TEST_RT_CPU_H
#define LIFT_TOOL_TEST_RT_CPU_H

#include "../../lifter/rt/cpu.h"

/* Storage of the per-thread patch switches. */
#define RT_LOCAL _Thread_local

/* Condition flags kept in a function local. */
typedef struct Flags {
  uint64_t nz;
} Flags;

/* Dispatch of guest code at c->pc: call, register-indirect call, register-indirect jump. */
void rt_dispatch(RT_CPU c);
void rt_dispatch_call(RT_CPU c);
#define RT_DISPATCH_JUMP(c) __attribute__((musttail)) return rt_dispatch(c)

/* Entry hook of a lifted function. */
void rt_fn_enter(RT_CPU c, uint64_t addr);
#define FN_ENTER(addr) rt_fn_enter(c, (addr))

/* Spin gate before a waiting loop's branch. */
void rt_spin_gate(RT_CPU c, uint64_t value);

/* Re-reads the CPU context after a setjmp-guarded call. */
void rt_cpu_fence(RT_CPU c);
#define RT_CPU_FENCE(c) rt_cpu_fence(c)

#endif
