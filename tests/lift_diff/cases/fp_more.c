/* More scalar floating point: half precision, conversions with explicit rounding, selects and
   conditional compares. */
#include "cases.h"

/* Covers narrowing to half precision, rounding followed by integer conversion, and short-circuit
   conditions that pair two compares. Half has 11 significant bits, so 2049 comes back as 2048. The
   integer cases at the end convert their arguments to floating point first; d_nan_compare gives 5
   for 0 / 0, 6 for 1 / 0 and 7 for equal nonzero operands, whose quotient is exactly 1. */
DCASE(half_roundtrip, (double)(_Float16)a)
SCASE(half_from_float, (float)(_Float16)a + (float)(_Float16)b)
DCASE(lround, (double)__builtin_lround(a))
DCASE(llrint, (double)__builtin_llrint(a))
DCASE(ceil_int, (double)(s64)__builtin_ceil(a))
DCASE(floor_int, (double)(s32)__builtin_floor(a))
DCASE(to_u32_round, (double)(u32)__builtin_round(a))
DCASE(ccmp, (a < b && b < c) ? 1.0 : -1.0)
DCASE(ccmp_or, (a == b || c > a) ? a : c)
DCASE(select_const, a > 0 ? 2.5 : -0.125)
DCASE(fixed8_u, (double)(u64)(a * 256.0) / 256.0)
DCASE(sum_ints, (double)((s64)a + (s64)b))
DCASE(max_chain, __builtin_fmax(__builtin_fmax(a, b), c))
DCASE(min_nan_first, __builtin_fmin(c, a))
DCASE(mixed, (double)((float)a*(float)b) + c)
SCASE(ccmp, (a <= b || b != c) ? a : b)
SCASE(ceil, __builtin_ceilf(a))
SCASE(trunc, __builtin_truncf(a))
SCASE(rint, __builtin_rintf(a))
SCASE(to_u64, (float)(u64)a)
SCASE(nmul_sub, -(a* b) - c)
SCASE(copysign, __builtin_copysignf(a, b))
ICASE(d_to_s64, (u64)(s64)(double)(s64)a)
ICASE(d_to_u64, (u64)(double)a)
ICASE(f_bits, ({
          float f = (float)(s32)a;
          u32 u;
          __builtin_memcpy(&u, &f, 4);
          u;
      }))
ICASE(d_compare, (double)(s64)a < (double)(s64)b)
ICASE(d_nan_compare, ({
          double x = (double)(s64)a / (double)(s64)b;
          x != x ? 5 : x > 1.0 ? 6 : 7;
      }))
