/* Executable test run-time: vector types, register views and the SIMD and floating-point
   helpers of lifted code. */
#ifndef LIFT_DIFF_RT_SIMD_H
#define LIFT_DIFF_RT_SIMD_H

#include "cpu.h"

#include "../../lifter_simd/rt/simd_types.h"

/* Register views. */
#define VREG(T, r) (*(T *)&c->v[r])
/* The chosen half lands in the low lane of the result with zeros above it, whichever half was
   read. */
#define VQ(T, h, r) ((T)rt_half(c->v[r], (h)))
#define SHUF(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
/* Element 1 is bits 127..64 only on a little-endian host. This is an lvalue, so writing through it
   keeps the low half, unlike FP_SETS and FP_SETD. */
#define VHI64(r) (((uint64_t *)&c->v[r])[1])
#define VS8(r) ((uint8_t)c->v[r])
#define VS16(r) ((uint16_t)c->v[r])
#define VS32(r) ((uint32_t)c->v[r])
#define VS64(r) ((uint64_t)c->v[r])
#define VSF32(r) rt_f32((uint32_t)c->v[r])
#define VSF64(r) rt_f64((uint64_t)c->v[r])
/* The 32-bit pattern is widened to the whole register, so a scalar write also clears bits 127..32. */
#define FP_SETS(d, e) (c->v[d] = rt_bits32(e))
#define FP_SETD(d, e) (c->v[d] = rt_bits64(e))
/* The value is computed before the register is written; a 64-bit result clears bits 127..64. */
#define VW(T, Q, d, e)                              \
  do {                                              \
    T vw_value_ = (e);                              \
    u128 vw_bits_;                                  \
    memcpy(&vw_bits_, &vw_value_, sizeof vw_bits_); \
    if (!(Q)) vw_bits_ = (uint64_t)vw_bits_;        \
    c->v[d] = vw_bits_;                             \
  } while (0)

/* Masking h to its lowest bit limits the shift to 0 or 64; a shift by 128 would be undefined. */
static inline vu64 rt_half(u128 v, unsigned h) {
  uint64_t part = (uint64_t)(v >> (64 * (h & 1)));
  return (vu64){part, 0};
}
/* Copies the bit pattern, where a cast would convert the number: 0x3f800000 becomes 1.0f. memcpy
   also avoids the aliasing trouble of a pointer cast. */
static inline float rt_f32(uint32_t b) {
  float f;
  memcpy(&f, &b, 4);
  return f;
}
static inline double rt_f64(uint64_t b) {
  double d;
  memcpy(&d, &b, 8);
  return d;
}
static inline uint32_t rt_bits32(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}
/* Inverse of rt_f64; the bits pass through without any numeric conversion. */
static inline uint64_t rt_bits64(double d) {
  uint64_t b;
  memcpy(&b, &d, 8);
  return b;
}

#include "../../lifter_simd/rt/simd_calls.h"

/* Structure loads and stores. */
void sl_ldm(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned interleave, unsigned t, uint64_t ea);
void sl_stm(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned interleave, unsigned t, uint64_t ea);
void sl_lds(RT_CPU c, unsigned scale, unsigned selem, unsigned index, unsigned t, uint64_t ea);
void sl_sts(RT_CPU c, unsigned scale, unsigned selem, unsigned index, unsigned t, uint64_t ea);
void sl_ldr(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned t, uint64_t ea);

#endif
