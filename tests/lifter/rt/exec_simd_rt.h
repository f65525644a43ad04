/* Test implementation of the structure load and store helpers of simd.h,
   following the architecture's element order. Include after exec_rt.h. */
#ifndef LIFTER_TEST_RT_EXEC_SIMD_H
#define LIFTER_TEST_RT_EXEC_SIMD_H

#include "simd.h"

/* Writes one lane and leaves the rest of the register alone. The register number wraps, so a list
   that starts at v31 continues with v0. Copying the low esize bytes of value relies on a
   little-endian host. */
static void lane_set(RT_CPU c, unsigned r, unsigned esize, unsigned lane, uint64_t value) {
  unsigned char *p = (unsigned char *)&c->v[r % 32];
  memcpy(p + lane * esize, &value, esize);
}
static uint64_t lane_get(RT_CPU c, unsigned r, unsigned esize, unsigned lane) {
  /* Starting from zero makes a narrow lane come back zero-extended. */
  uint64_t value = 0;
  memcpy(&value, (unsigned char *)&c->v[r % 32] + lane * esize, esize);
  return value;
}
static uint64_t mem_get(uint64_t a, unsigned esize) {
  uint64_t value = 0;
  memcpy(&value, (void *)(uintptr_t)a, esize);
  return value;
}
static void mem_set(uint64_t a, unsigned esize, uint64_t value) { memcpy((void *)(uintptr_t)a, &value, esize); }
/* The cast drops the upper 64 bits, and widening back fills them with zero. */
static void clear_high(RT_CPU c, unsigned r) { c->v[r % 32] = (uint64_t)c->v[r % 32]; }

void sl_ldm(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned interleave, unsigned t, uint64_t ea) {
  /* q picks 8 or 16 bytes per register. With q = 0, size = 1 and selem = 2 there are 4 lanes of 2
     bytes, and lane 1 of the second register comes from ea + 6. */
  unsigned esize = 1u << size, lanes = (8u << q) / esize;
  (void)interleave;
  for (unsigned s = 0; s < selem; ++s)
    if (!q) clear_high(c, t + s);
  for (unsigned e = 0; e < lanes; ++e)
    for (unsigned s = 0; s < selem; ++s) lane_set(c, t + s, esize, e, mem_get(ea + (e * selem + s) * esize, esize));
}
void sl_stm(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned interleave, unsigned t, uint64_t ea) {
  unsigned esize = 1u << size, lanes = (8u << q) / esize;
  (void)interleave;
  for (unsigned e = 0; e < lanes; ++e)
    for (unsigned s = 0; s < selem; ++s) mem_set(ea + (e * selem + s) * esize, esize, lane_get(c, t + s, esize, e));
}
/* Loads a single lane per register; the other lanes keep their values. */
void sl_lds(RT_CPU c, unsigned scale, unsigned selem, unsigned index, unsigned t, uint64_t ea) {
  unsigned esize = 1u << scale;
  for (unsigned s = 0; s < selem; ++s) lane_set(c, t + s, esize, index, mem_get(ea + s * esize, esize));
}
void sl_sts(RT_CPU c, unsigned scale, unsigned selem, unsigned index, unsigned t, uint64_t ea) {
  unsigned esize = 1u << scale;
  for (unsigned s = 0; s < selem; ++s) mem_set(ea + s * esize, esize, lane_get(c, t + s, esize, index));
}
void sl_ldr(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned t, uint64_t ea) {
  unsigned esize = 1u << size;
  for (unsigned s = 0; s < selem; ++s) {
    uint64_t value = mem_get(ea + s * esize, esize);
    for (unsigned e = 0; e < 16 / esize; ++e) lane_set(c, t + s, esize, e, value);
    /* Clearing comes after the fill, because the loop above writes all 16 bytes whatever q is. */
    if (!q) clear_high(c, t + s);
  }
}

#endif
