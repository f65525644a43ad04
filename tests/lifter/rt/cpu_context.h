/* The CPU context that lifted code works on, and the architecture's condition codes over an
   NZCV value; shared by the declaration-only and the executable test run-times. */
#ifndef LIFTER_TEST_RT_CPU_CONTEXT_H
#define LIFTER_TEST_RT_CPU_CONTEXT_H

#include <stdint.h>
#include <string.h>

typedef unsigned __int128 u128;

typedef struct Cpu {
  uint64_t x[31];
  uint64_t sp;
  uint64_t pc;
  u128 v[32];
  uint64_t nzcv;
  uint64_t fpcr;
  uint64_t fpsr;
  uint64_t tpidr;
  uint64_t tpidrro;
  uint64_t excl_addr;
} Cpu;

typedef Cpu *RT_CPU;

static inline int rt_cond_nz(uint64_t nzcv, int code) {
  unsigned n = (nzcv >> 31) & 1, z = (nzcv >> 30) & 1, cf = (nzcv >> 29) & 1, v = (nzcv >> 28) & 1;
  int r;
  switch (code >> 1) {
    case 0: r = z; break;
    case 1: r = cf; break;
    case 2: r = n; break;
    case 3: r = v; break;
    case 4: r = cf && !z; break;
    case 5: r = n == v; break;
    case 6: r = n == v && !z; break;
    default: r = 1; break;
  }
  return (code & 1) && code != 15 ? !r : r;
}

#endif
