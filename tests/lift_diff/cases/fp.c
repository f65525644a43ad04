/* Scalar float and double math. */
#include "cases.h"

/* Evaluates one scalar expression per case, first in double and then in float. Similar cases
   differ in edge behaviour: fmin returns the number when one operand is NaN, whereas a < b ? a : b
   then returns b, and round takes 2.5 to 3 while rint gives 2 in the default rounding mode. The
   explicit fma cases round once. fixed16 truncates after scaling, so 1.5 gives 98304.25.
   newton_sqrt starts from at least 1, which keeps its divisor nonzero, and bits_roundtrip flips
   the sign bit through an integer copy, yielding b - a. */
DCASE(add, a + b)
DCASE(sub, a - b)
DCASE(mul, a* b)
DCASE(div, a / b)
DCASE(fma, __builtin_fma(a, b, c))
DCASE(fms, __builtin_fma(-a, b, c))
DCASE(nfma, -__builtin_fma(a, b, c))
DCASE(mul_add, a* b + c)
DCASE(nmul, -(a* b))
DCASE(sqrt, __builtin_sqrt(a))
DCASE(abs, __builtin_fabs(a))
DCASE(neg, -a)
DCASE(fmin, __builtin_fmin(a, b))
DCASE(fmax, __builtin_fmax(a, b))
DCASE(min_cmp, a < b ? a : b)
DCASE(floor, __builtin_floor(a))
DCASE(ceil, __builtin_ceil(a))
DCASE(trunc, __builtin_trunc(a))
DCASE(round, __builtin_round(a))
DCASE(rint, __builtin_rint(a))
DCASE(nearbyint, __builtin_nearbyint(a))
DCASE(copysign, __builtin_copysign(a, b))
DCASE(lt, a < b ? 1.0 : 0.0)
DCASE(unordered, __builtin_isunordered(a, b) ? c : a)
DCASE(ge_select, a >= b ? b : c)
DCASE(eq_select, a == b ? c : -c)
DCASE(to_s64, (double)(s64)a)
DCASE(to_u64, (double)(u64)a)
DCASE(to_s32, (double)(s32)a)
DCASE(to_u32, (double)(u32)a)
DCASE(fixed16, (double)(s32)(a * 65536.0) + 0.25)
DCASE(via_float, (double)(float)a)
DCASE(const_mix, a * 0.5 + 3.0 - b * 1.25)
DCASE(poly, ((a * 0.125 + b) * a + c) * a + 1.0)
DCASE(newton_sqrt, ({
          double x = __builtin_fabs(a) + 1.0, g = x;
          for (int i = 0; i < 8; ++i) g = 0.5 * (g + x / g);
          g;
      }))
DCASE(sum_loop, ({
          double s = 0;
          for (int i = 1; i <= 16; ++i) s += a / i + b * i;
          s;
      }))
DCASE(bits_roundtrip, ({
          u64 u;
          __builtin_memcpy(&u, &a, 8);
          u ^= 0x8000000000000000ull;
          double r;
          __builtin_memcpy(&r, &u, 8);
          r + b;
      }))
DCASE(int_mix, (double)((s64)b * 3) + a)
DCASE(isinf_check, __builtin_isinf(a) ? 1.0 : __builtin_isnan(a) ? 2.0 : 3.0)

SCASE(add, a + b)
SCASE(sub, a - b)
SCASE(mul, a* b)
SCASE(div, a / b)
SCASE(fma, __builtin_fmaf(a, b, c))
SCASE(sqrt, __builtin_sqrtf(a))
SCASE(abs, __builtin_fabsf(a))
SCASE(fmin, __builtin_fminf(a, b))
SCASE(fmax, __builtin_fmaxf(a, b))
SCASE(floor, __builtin_floorf(a))
SCASE(round, __builtin_roundf(a))
SCASE(to_s32, (float)(s32)a)
SCASE(to_u32, (float)(u32)a)
SCASE(to_s64, (float)(s64)a)
SCASE(from_double, (float)((double)a*(double)b))
SCASE(gt_select, a > b ? a - b : c)
SCASE(poly, (a * a + b) * a - c * 0.75f)
SCASE(recip, 1.0f / (a * a + 1.0f))
