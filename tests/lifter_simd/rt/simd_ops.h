/* Test stand-in for the SIMD and floating-point names of the run-time:
   vector types, register views, lane-operation and helper declarations.
   Declarations only: enough for a C compiler to check the types of lifted
   SIMD statements. Every view and helper takes or returns exactly one vector
   type, so a statement that mixes lane types fails to compile when vector
   conversions are strict (-flax-vector-conversions=none). */
#ifndef LIFTER_TEST_RT_SIMD_OPS_H
#define LIFTER_TEST_RT_SIMD_OPS_H

#include "simd.h"
#include "simd_types.h"

/* Register views. */
#define VREG(T, r) (*(T *)&c->v[r])
#define VQ(T, h, r) rt_vq_##T(c, (h), (r))
#define VW(T, Q, d, e) rt_vw_##T(c, (Q), (d), (e))
#define SHUF(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#define VHI64(r) (((uint64_t *)&c->v[r])[1])
#define VSF32(r) rt_vsf32(c->v[r])
#define VSF64(r) rt_vsf64(c->v[r])
#define FP_SETS(d, e) rt_fp_sets(c, (d), (e))
#define FP_SETD(d, e) rt_fp_setd(c, (d), (e))

#define RT_VIEW(T)                                  \
  T rt_vq_##T(RT_CPU c, unsigned half, unsigned r); \
  void rt_vw_##T(RT_CPU c, unsigned q, unsigned d, T e);
RT_VIEW(vu8)
RT_VIEW(vu16)
RT_VIEW(vu32)
RT_VIEW(vu64)
RT_VIEW(vs8)
RT_VIEW(vs16)
RT_VIEW(vs32)
RT_VIEW(vs64)
RT_VIEW(vf32)
RT_VIEW(vf64)

float rt_vsf32(u128 v);
double rt_vsf64(u128 v);
void rt_fp_sets(RT_CPU c, unsigned d, float v);
void rt_fp_setd(RT_CPU c, unsigned d, double v);

#include "simd_calls.h"

#endif
