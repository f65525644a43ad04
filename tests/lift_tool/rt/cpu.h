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
  uint64_t a, b; /* operands (or result) of the last flag-setting operation of a lazy form */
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

/* Local flag forms: condition codes, tests and packing per form, flag-recording helpers. */
enum { CC_EQ, CC_NE, CC_CS, CC_CC, CC_MI, CC_PL, CC_VS, CC_VC, CC_HI, CC_LS, CC_GE, CC_LT, CC_GT, CC_LE };
#define RT_FLAG_FORM(form)                 \
  int fc_##form(const Flags *f, int cc);   \
  uint64_t fnz_##form(const Flags *f);
RT_FLAG_FORM(nz)
RT_FLAG_FORM(sub32)
RT_FLAG_FORM(sub64)
RT_FLAG_FORM(add32)
RT_FLAG_FORM(add64)
RT_FLAG_FORM(logic32)
RT_FLAG_FORM(logic64)
uint32_t fsub32(Flags *f, uint32_t a, uint32_t b);
uint64_t fsub64(Flags *f, uint64_t a, uint64_t b);
uint32_t fadd32(Flags *f, uint32_t a, uint32_t b);
uint64_t fadd64(Flags *f, uint64_t a, uint64_t b);
uint32_t flogic32(Flags *f, uint32_t v);
uint64_t flogic64(Flags *f, uint64_t v);
uint64_t nz_sub32(uint32_t a, uint32_t b);
uint64_t nz_sub64(uint64_t a, uint64_t b);
uint64_t nz_add32(uint32_t a, uint32_t b);
uint64_t nz_add64(uint64_t a, uint64_t b);
uint32_t adcs32f(Flags *f, int carry, uint32_t a, uint32_t b);
uint64_t adcs64f(Flags *f, int carry, uint64_t a, uint64_t b);
uint32_t sbcs32f(Flags *f, int carry, uint32_t a, uint32_t b);
uint64_t sbcs64f(Flags *f, int carry, uint64_t a, uint64_t b);
uint32_t adc32f(int carry, uint32_t a, uint32_t b);
uint64_t adc64f(int carry, uint64_t a, uint64_t b);
uint32_t sbc32f(int carry, uint32_t a, uint32_t b);
uint64_t sbc64f(int carry, uint64_t a, uint64_t b);

#endif
