/* Test stand-in with working definitions of the register views and writes,
   for running lifted statements that need no other SIMD helper. */
#ifndef LIFTER_TEST_RT_SIMD_EXEC_H
#define LIFTER_TEST_RT_SIMD_EXEC_H

#include <string.h>

#include "simd.h"
#include "simd_types.h"

#define VREG(T, r) (*(T *)&c->v[r])
#define SHUF(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#define VHI64(r) (((uint64_t *)&c->v[r])[1])

/* The value is computed before the register is written; a 64-bit result
   clears bits 127..64. */
#define VW(T, Q, d, e)                                  \
  do {                                                  \
    T vw_value_ = (e);                                  \
    u128 vw_bits_;                                      \
    memcpy(&vw_bits_, &vw_value_, sizeof vw_bits_);     \
    if (!(Q)) vw_bits_ = (uint64_t)vw_bits_;            \
    c->v[d] = vw_bits_;                                 \
  } while (0)

#endif
