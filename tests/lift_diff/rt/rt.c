/* Executable test run-time of lifted code: what cpu.h and simd.h declare, the dispatcher over
   the generated table of lifted functions, and the native side's calls into the cases.
   Floating point follows the architecture with FPCR at its reset value (round to nearest, no
   flush to zero, NaNs propagated): NaN operands are chosen as the architecture chooses them
   (signalling before quiet, first operand before second) and an invalid operation gives the
   default NaN, where the host would give its own. */
#include <fenv.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>

#include "cpu.h"
#include "platform/platform.h"
#include "simd.h"

/* Entries must stand in ascending order of addr, because rt_dispatch finds its function by binary
   search; an entry out of order could be missed although it is in the table. The count is the
   number of entries, and 0 is handled. */
extern const LiftedFn lifted_fns[];
extern const unsigned lifted_fn_count;

/* One flag per patch set, indexed by the set's number. All stay 0 unless PATCH_SETS_ON is defined,
   in which case lifted_setup raises the listed ones. */
uint8_t rt_patch_on[256];

/* Ends the process and never returns, so callers need no recovery path after it. Flushing stdout
   first puts the test output so far ahead of the message. The second argument is not always an
   address: the floating-point and lane helpers pass the operation code they could not handle. */
static void rt_fail(const char *what, uint64_t addr) {
  fflush(stdout);
  fprintf(stderr, "lifted run-time: %s at 0x%llx\n", what, (unsigned long long)addr);
  abort();
}

/* Runs the lifted function whose address equals c->pc. The search narrows [lo, hi) to the first
   entry with addr >= pc: with addresses 0x10, 0x20, 0x30 and pc 0x20 it probes index 1, then index
   0, and ends at lo = 1. */
void rt_dispatch(RT_CPU c) {
  unsigned lo = 0, hi = lifted_fn_count;
  while (lo < hi) {
    unsigned mid = (lo + hi) / 2;
    if (lifted_fns[mid].addr < c->pc) lo = mid + 1;
    else hi = mid;
  }
  /* The bounds test has to come first: when pc lies above the last entry, or the table is empty,
     lo equals the count and there is no entry to read. A pc inside a function but not at its start
     also ends here, since only exact matches run. */
  if (lo == lifted_fn_count || lifted_fns[lo].addr != c->pc) rt_fail("no lifted function", c->pc);
  lifted_fns[lo].fn(c);
}
/* A guest call is a nested host call: control comes back here when the lifted function returns, so
   guest call depth uses up host stack. */
void rt_dispatch_call(RT_CPU c) { rt_dispatch(c); }
void rt_spin_gate(RT_CPU c, uint64_t value) { (void)c, (void)value; }
/* A setjmp-like call: nothing of the cases jumps back, so arming only has to be callable. */
void rt_setjmp_arm(RT_CPU c, PlatJmp *j) { (void)c, (void)j; }

/* A system call of the cases: none is known, so every number answers -ENOSYS like an
   unknown number under qemu-aarch64. */
void rt_svc(RT_CPU c, uint32_t imm, uint64_t addr) {
  (void)imm, (void)addr;
  /* Linux reports a failed system call as a negative errno in x0; as an unsigned 64-bit value -38
     is 0xffffffffffffffda. The other registers are left alone. */
  c->x[0] = (uint64_t)-38;
}
/* A breakpoint reached by a case stops the whole run. The report carries the guest address but not
   the immediate. */
void rt_brk(RT_CPU c, uint32_t imm, uint64_t addr) {
  (void)c, (void)imm;
  rt_fail("brk", addr);
}
void rt_udf(RT_CPU c, uint64_t addr) {
  (void)c;
  rt_fail("undefined instruction", addr);
}
/* Time stands still: two reads always differ by 0, so results do not depend on the clock, but a
   lifted loop waiting for the count to advance would never end. */
uint64_t rt_ticks(void) { return 0; }
/* FPCR's rounding mode (bits 23..22) becomes the host's, for the arithmetic and conversions
   that use the current mode. */
void rt_fpcr_sync(RT_CPU c) {
  /* The index is the FPCR field itself: 0 nearest, 1 towards plus infinity, 2 towards minus
     infinity, 3 towards zero. The cases 0 to 3 in round_ and toint_ use the same numbering, so the
     two must stay in step. */
  static const int modes[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  /* The host mode stays set after this returns and affects later host arithmetic on this thread,
     until the next sync or fesetround. */
  fesetround(modes[(c->fpcr >> 22) & 3]);
}

/* ---- Scalar floating point ---- */

/* Round to nearest with ties to even, whatever the host's current rounding mode. */
static long double round_even(long double x) {
  /* diff is the distance above the floor, from 0 to 1, also for negative x. On a tie the floor is
     kept if even, else the next integer is taken: 2.5 gives 2, 3.5 gives 4, and -2.5 has floor -3
     and so gives -2. For an infinity diff is a NaN, both tests fail and the infinity comes back. */
  long double f = floorl(x), diff = x - f;
  return diff > 0.5L || (diff == 0.5L && fmodl(f, 2.0L) != 0) ? f + 1 : f;
}

/* One set of helpers per precision: p the suffix, S the type, B its bits type, QB the quiet
   bit, DN the default NaN, W the width. */
#define RT_FP_CORE(p, S, B, QB, DN, W)                                                                  \
  static inline B bits_##p(S x) {                                                                        \
    B b;                                                                                                 \
    memcpy(&b, &x, sizeof b);                                                                            \
    return b;                                                                                            \
  }                                                                                                      \
  static inline S val_##p(B b) {                                                                         \
    S x;                                                                                                 \
    memcpy(&x, &b, sizeof x);                                                                            \
    return x;                                                                                            \
  }                                                                                                      \
  static inline int isnan_##p(S x) { return x != x; }                                                    \
  static inline int issnan_##p(S x) { return isnan_##p(x) && !(bits_##p(x) & (QB)); }                   \
  static inline S quiet_##p(S x) { return val_##p(bits_##p(x) | (QB)); }                                 \
  static inline S dnan_##p(void) { return val_##p(DN); }                                                 \
  /* The NaN result of two operands, or 0 when neither is a NaN. */                                      \
  static int nans2_##p(S a, S b, S *r) {                                                                 \
    if (issnan_##p(a)) return *r = quiet_##p(a), 1;                                                      \
    if (issnan_##p(b)) return *r = quiet_##p(b), 1;                                                      \
    if (isnan_##p(a)) return *r = a, 1;                                                                  \
    if (isnan_##p(b)) return *r = b, 1;                                                                  \
    return 0;                                                                                            \
  }                                                                                                      \
  static int nans3_##p(S a, S b, S e, S *r) {                                                            \
    if (issnan_##p(a)) return *r = quiet_##p(a), 1;                                                      \
    if (issnan_##p(b)) return *r = quiet_##p(b), 1;                                                      \
    if (issnan_##p(e)) return *r = quiet_##p(e), 1;                                                      \
    if (isnan_##p(a)) return *r = a, 1;                                                                  \
    if (isnan_##p(b)) return *r = b, 1;                                                                  \
    if (isnan_##p(e)) return *r = e, 1;                                                                  \
    return 0;                                                                                            \
  }                                                                                                      \
  static S fixnan_##p(S r) { return isnan_##p(r) ? dnan_##p() : r; }                                     \
  static S maxmin_##p(S a, S b, int max) {                                                               \
    if (a == 0 && b == 0) {                                                                              \
      B sa = bits_##p(a), sb = bits_##p(b);                                                              \
      return val_##p(max ? (sa & sb) : (sa | sb));                                                       \
    }                                                                                                    \
    return max ? (a > b ? a : b) : (a < b ? a : b);                                                      \
  }                                                                                                      \
  /* addend + n * m, fused, NaNs taken in the order addend, n, m. */                                     \
  static S fma3_##p(S addend, S n, S m) {                                                                \
    S r;                                                                                                 \
    int inf_zero = (isinf(n) && m == 0) || (n == 0 && isinf(m));                                         \
    if (isnan_##p(addend) && !issnan_##p(addend) && inf_zero && !isnan_##p(n) && !isnan_##p(m))        \
      return dnan_##p();                                                                                 \
    if (nans3_##p(addend, n, m, &r)) return r;                                                           \
    return fixnan_##p(W == 32 ? (S)fmaf((float)n, (float)m, (float)addend) : (S)fma(n, m, addend));      \
  }                                                                                                      \
  static S arith_##p(int op, S a, S b) {                                                                 \
    S r;                                                                                                 \
    if (op == FOP_SQRT) {                                                                                \
      if (isnan_##p(a)) return issnan_##p(a) ? quiet_##p(a) : a;                                         \
      return fixnan_##p(W == 32 ? (S)sqrtf((float)a) : (S)sqrt(a));                                      \
    }                                                                                                    \
    if (op == FOP_MAXNM || op == FOP_MINNM) {                                                            \
      if (isnan_##p(a) && !issnan_##p(a) && !isnan_##p(b)) a = op == FOP_MAXNM ? -INFINITY : INFINITY;  \
      else if (isnan_##p(b) && !issnan_##p(b) && !isnan_##p(a)) b = op == FOP_MAXNM ? -INFINITY : INFINITY; \
    }                                                                                                    \
    if (nans2_##p(a, b, &r)) {                                                                           \
      if (op == FOP_NMUL) r = -r;                                                                        \
      if (op == FOP_ABD) r = val_##p(bits_##p(r) & ~((B)1 << (W - 1)));                                  \
      return r;                                                                                          \
    }                                                                                                    \
    switch (op) {                                                                                        \
      case FOP_ADD: return fixnan_##p(a + b);                                                            \
      case FOP_SUB: return fixnan_##p(a - b);                                                            \
      case FOP_MUL: return fixnan_##p(a * b);                                                            \
      case FOP_NMUL: return -fixnan_##p(a * b);                                                          \
      case FOP_DIV: return fixnan_##p(a / b);                                                            \
      case FOP_MAX: case FOP_MAXNM: return maxmin_##p(a, b, 1);                                          \
      case FOP_MIN: case FOP_MINNM: return maxmin_##p(a, b, 0);                                          \
      case FOP_ABD: return fabs(fixnan_##p(a - b));                                                      \
      case FOP_MULX:                                                                                     \
        if ((isinf(a) && b == 0) || (a == 0 && isinf(b)))                                                \
          return val_##p(bits_##p((S)2.0) | ((bits_##p(a) ^ bits_##p(b)) & ((B)1 << (W - 1))));         \
        return a * b;                                                                                    \
      case FOP_RECPS: return fma3_##p((S)2.0, a, b);                                                     \
      case FOP_RSQRTS: return fma3_##p((S)3.0, a, b) / 2;                                                \
      default: rt_fail("floating-point operation", (uint64_t)op); return 0;                              \
    }                                                                                                    \
  }                                                                                                      \
  /* Round to an integral value in a rounding mode of the lifted text (5 and 6: FPCR's). */              \
  static S round_##p(RT_CPU c, S a, int mode) {                                                          \
    if (isnan_##p(a)) return issnan_##p(a) ? quiet_##p(a) : a;                                           \
    if (mode >= 5) mode = (int)((c->fpcr >> 22) & 3);              \
    S r;                                                                                                 \
    switch (mode) {                                                                                      \
      case 0: r = isinf(a) ? a : (S)round_even(a); if (r == 0) r = val_##p(bits_##p(a) & ((B)1 << (W - 1))); break;        \
      case 1: r = W == 32 ? (S)ceilf((float)a) : (S)ceil(a); break;                                      \
      case 2: r = W == 32 ? (S)floorf((float)a) : (S)floor(a); break;                                    \
      case 3: r = W == 32 ? (S)truncf((float)a) : (S)trunc(a); break;                                    \
      default: r = W == 32 ? (S)roundf((float)a) : (S)round(a); break;                                   \
    }                                                                                                    \
    return r;                                                                                            \
  }                                                                                                      \
  S op_##p(RT_CPU c, int op, S a, S b, S e) {                                                            \
    (void)c;                                                                                             \
    if (op == FOP_MADD) return fma3_##p(a, b, e);                                                        \
    return arith_##p(op, a, b);                                                                          \
  }                                                                                                      \
  S neg_##p(S a) { return val_##p(bits_##p(a) ^ ((B)1 << (W - 1))); }                                    \
  S pair_##p(RT_CPU c, int op, S a, S b) { return op_##p(c, op, a, b, 0); }                              \
  uint64_t cmp_##p(RT_CPU c, S a, S b) {                                                                 \
    (void)c;                                                                                             \
    if (isnan_##p(a) || isnan_##p(b)) return 0x30000000ull;                                              \
    if (a == b) return 0x60000000ull;                                                                    \
    return a < b ? 0x80000000ull : 0x20000000ull;                                                        \
  }                                                                                                      \
  S frint_##p(RT_CPU c, S a, int mode) { return round_##p(c, a, mode); }                                 \
  uint64_t toint_##p(RT_CPU c, S a, int mode, unsigned fbits, unsigned width, unsigned uns) {            \
    if (isnan_##p(a)) return 0;                                                                          \
    long double x = (long double)a * ldexpl(1.0L, (int)fbits);                                           \
    if (mode >= 5) mode = (int)((c->fpcr >> 22) & 3);                                                    \
    switch (mode) {                                                                                      \
      case 0: x = round_even(x); break; \
      case 1: x = ceill(x); break;                                                                       \
      case 2: x = floorl(x); break;                                                                      \
      case 3: x = truncl(x); break;                                                                      \
      default: x = roundl(x); break;                                                                     \
    }                                                                                                    \
    if (uns) {                                                                                           \
      long double top = width == 64 ? 18446744073709551615.0L : 4294967295.0L;                           \
      if (x <= 0) return 0;                                                                              \
      if (x >= top) return width == 64 ? ~0ull : 0xffffffffull;                                          \
      return (uint64_t)x;                                                                                \
    }                                                                                                    \
    long double lo = width == 64 ? -9223372036854775808.0L : -2147483648.0L;                             \
    long double hi = width == 64 ? 9223372036854775807.0L : 2147483647.0L;                               \
    if (x <= lo) return width == 64 ? 0x8000000000000000ull : 0xffffffff80000000ull;                     \
    if (x >= hi) return width == 64 ? 0x7fffffffffffffffull : 0x7fffffffull;                             \
    return (uint64_t)(int64_t)x;                                                                         \
  }                                                                                                      \
  S fromint_##p(RT_CPU c, uint64_t v, unsigned width, unsigned uns, unsigned fbits) {                    \
    (void)c;                                                                                             \
    S r;                                                                                                 \
    if (width == 32) r = uns ? (S)(uint32_t)v : (S)(int32_t)(uint32_t)v;                                 \
    else r = uns ? (S)v : (S)(int64_t)v;                                                                 \
    return fbits ? r / (S)ldexp(1.0, (int)fbits) : r;                                                    \
  }                                                                                                      \
  void fp_op_##p(RT_CPU c, int op, unsigned d, unsigned n, unsigned m) {                                 \
    S a = val_##p((B)c->v[n]), b = val_##p((B)c->v[m]);                                                  \
    c->v[d] = bits_##p(arith_##p(op, a, b));                                                             \
  }                                                                                                      \
  void fp_fma_##p(RT_CPU c, unsigned neg_addend, unsigned neg_product, unsigned d, unsigned n, unsigned m, \
                  unsigned a) {                                                                          \
    S x = val_##p((B)c->v[n]), y = val_##p((B)c->v[m]), z = val_##p((B)c->v[a]);                         \
    if (neg_addend) z = neg_##p(z);                                                                      \
    if (neg_product) x = neg_##p(x);                                                                     \
    c->v[d] = bits_##p(fma3_##p(z, x, y));                                                               \
  }
/* NaN operands are settled before the host computes, by nans2_ or nans3_. A NaN that appears after
   that can only come from an invalid operation such as 0/0, which is why fixnan_ may replace it
   with the default NaN. op_ sends FOP_MADD to fma3_ and the rest to arith_. cmp_ returns the flags
   in NZCV position, bits 31..28: equal 0x6, less 0x8, greater 0x2, unordered 0x3. fp_op_ and
   fp_fma_ assign a zero-extended scalar to v[d], which clears the rest of the register. */
RT_FP_CORE(s, float, uint32_t, 0x00400000u, 0x7fc00000u, 32)
RT_FP_CORE(d, double, uint64_t, 0x0008000000000000ull, 0x7ff8000000000000ull, 64)

float simd_d2s(RT_CPU c, double v) {
  (void)c;
  /* A host cast would decide the NaN's bits itself, so they are built by hand: sign, quiet bit,
     and the 22 payload bits below the double's quiet bit. 0x7ff4000000000000, a signalling NaN,
     becomes 0x7fe00000: bit 50 lands on bit 21 and the quiet bit is added. */
  if (isnan_d(v)) {
    uint64_t b = bits_d(v);
    return val_s((uint32_t)((b >> 63) << 31) | 0x7fc00000u | (uint32_t)((b >> 29) & 0x3fffff));
  }
  /* This cast rounds in the host's current mode, the one rt_fpcr_sync sets. */
  return (float)v;
}
double simd_s2d(RT_CPU c, float v) {
  (void)c;
  /* Mirror of simd_d2s: the 22 payload bits move up by 29 places and the quiet bit is set, so
     converting a quiet NaN to double and back returns the same bits. */
  if (isnan_s(v)) {
    uint32_t b = bits_s(v);
    return val_d(((uint64_t)(b >> 31) << 63) | 0x7ff8000000000000ull | ((uint64_t)(b & 0x3fffff) << 29));
  }
  /* Exact, since every single value fits in a double; the rounding mode plays no part here. */
  return (double)v;
}

/* Half precision (IEEE format): conversions round to nearest, ties to even; NaNs keep their
   sign and the top bits of their payload and become quiet. */
static uint16_t d2h(double v) {
  /* A half has 1 sign bit, 5 exponent bits with bias 15 and 10 fraction bits. The sign is taken
     from the bits and not by comparing with 0, so -0.0 keeps it. The rest works on the magnitude. */
  const uint64_t b = bits_d(v);
  const uint16_t sign = (uint16_t)((b >> 63) << 15);
  /* 0x7e00 is the all-ones exponent with the quiet bit; the 9 bits below it come from bits 50..42
     of the double. */
  if (isnan_d(v)) return sign | 0x7e00 | (uint16_t)((b >> 42) & 0x1ff);
  const double a = fabs(v);
  /* 65520 is the midpoint between 65504, the largest finite half, and 65536, the next step the
     format cannot hold. The tie goes to the even side, which is infinity; anything below stays
     finite under round to nearest. */
  if (a >= 65520.0) return sign | 0x7c00;
  /* Below 2^-14 the result is subnormal and counts units of 2^-24, so the scaled integer is the
     fraction field itself. If it rounds up to 1024 the bits read 0x0400, which is the smallest
     normal half, so the carry needs no extra code. */
  if (a < 0x1p-14) return sign | (uint16_t)rint(a * 0x1p24);
  int ex;
  const double m = frexp(a, &ex); /* a = m * 2^ex, m in [0.5, 1) */
  /* a lies in [2^(ex-1), 2^ex), so its exponent is ex - 1, plus the bias. For 1.0 frexp gives m =
     0.5 and ex = 1, hence biased 15, fraction 0 and the half 0x3c00. */
  int biased = ex - 1 + 15;
  double frac = rint((m * 2 - 1) * 1024);
  /* Rounding can fill the fraction completely: 1.9999 gives 1023.9, rounded to 1024, which does
     not fit in 10 bits. The value is then the next power of two, here 2.0 or 0x4000. */
  if (frac == 1024) frac = 0, ++biased;
  return sign | (uint16_t)(biased << 10) | (uint16_t)frac;
}
/* Every finite half is exactly a double, so nothing is rounded. The sign is a factor, which also
   yields -0.0 for 0x8000. */
static double h2d(uint16_t h) {
  const double sign = (h >> 15) ? -1.0 : 1.0;
  const unsigned e = (h >> 10) & 31, f = h & 1023;
  if (e == 31) {
    if (!f) return sign * INFINITY;
    /* Shifting by 42 puts the half's 10 fraction bits at the top of the double's 52, its quiet bit
       on the double's quiet bit; that bit is then set in either case. */
    return val_d(((uint64_t)(h >> 15) << 63) | 0x7ff8000000000000ull | ((uint64_t)f << 42));
  }
  /* Exponent 0 covers zero and the subnormals: no implicit leading bit, and units of 2^-24. */
  if (e == 0) return sign * ldexp(f, -24);
  /* 1024 restores the implicit leading bit, and 25 is the bias 15 plus the 10 fraction bits:
     0x3c00 has e = 15 and f = 0, giving 1024 * 2^-10 = 1. */
  return sign * ldexp(1024 + f, (int)e - 25);
}
/* Going through double is exact, so the value is rounded only once, in d2h. */
uint16_t simd_s2h(RT_CPU c, float v) { return d2h(simd_s2d(c, v)); }
/* Converts straight from the double. A detour through single would round twice and could turn a
   value just beside a midpoint into a tie. */
uint16_t simd_dd2h(RT_CPU c, double v) { (void)c; return d2h(v); }
/* Exact as well: every finite half fits in a single, so the narrowing in simd_d2s loses nothing. */
float simd_h2s(RT_CPU c, uint16_t h) { return simd_d2s(c, h2d(h)); }
double simd_h2d(RT_CPU c, uint16_t h) { (void)c; return h2d(h); }

/* Round to odd: truncate, then set the lowest bit when the result is inexact. */
static float d2s_odd(double v) {
  /* simd_d2s does not use its context, so passing 0 is enough to get the NaN conversion. */
  if (isnan_d(v)) return simd_d2s(0, v);
  /* The caller's mode is saved because the truncation below needs another one, and it must be back
     in place before returning. */
  const int mode = fegetround();
  fesetround(FE_TOWARDZERO);
  /* volatile forces the conversion to be carried out and stored between the two fesetround calls;
     otherwise the compiler could fold it or move it out of the truncating section. */
  volatile float f = (float)v;
  fesetround(mode);
  /* The lowest bit serves as a sticky mark that something was cut off, so a later narrowing can
     still tell a near tie from a real one. 1 + 2^-30 truncates to 0x3f800000 and becomes
     0x3f800001. Too large a finite value truncates to the largest finite single, whose lowest bit
     is already set. */
  if ((double)f != v && !isinf(f)) return val_s(bits_s(f) | 1);
  return f;
}
float simd_d2s_odd(RT_CPU c, double v) { (void)c; return d2s_odd(v); }

/* Narrowing to the lower half (q = 0, upper half cleared) or the upper half (q = 1, lower half
   kept); sz = 1: double to single, sz = 0: single to half. */
void sv_fcvtn(RT_CPU c, unsigned sz, unsigned q, unsigned odd, unsigned d, unsigned n) {
  /* Register d is written once, at the end, after both reads, so d may be the same register as n. */
  const u128 src = c->v[n];
  u128 out = q ? (u128)(uint64_t)c->v[d] : 0;
  uint64_t half = 0;
  if (sz) {
    for (unsigned i = 0; i < 2; ++i) {
      double x = val_d((uint64_t)(src >> (64 * i)));
      /* Rounding to odd is applied only here, from double to single; the branch for sz = 0 ignores
         odd. */
      uint32_t r = bits_s(odd ? d2s_odd(x) : simd_d2s(c, x));
      half |= (uint64_t)r << (32 * i);
    }
  } else {
    for (unsigned i = 0; i < 4; ++i) half |= (uint64_t)d2h(simd_s2d(c, val_s((uint32_t)(src >> (32 * i))))) << (16 * i);
  }
  /* The 64 result bits go above the kept lower half when q is 1; otherwise out was 0 and they
     become the lower half under a cleared upper one. */
  out |= (u128)half << (q ? 64 : 0);
  c->v[d] = out;
}
/* Widening from the lower (q = 0) or upper (q = 1) half: sz = 1 single to double, sz = 0 half
   to single. */
void sv_fcvtl(RT_CPU c, unsigned sz, unsigned q, unsigned d, unsigned n) {
  /* The source half is copied out first, so widening a register into itself works although the
     result fills all 128 bits. */
  const uint64_t half = (uint64_t)(c->v[n] >> (q ? 64 : 0));
  u128 out = 0;
  if (sz) {
    for (unsigned i = 0; i < 2; ++i) out |= (u128)bits_d(simd_s2d(c, val_s((uint32_t)(half >> (32 * i))))) << (64 * i);
  } else {
    for (unsigned i = 0; i < 4; ++i) out |= (u128)bits_s(simd_h2s(c, (uint16_t)(half >> (16 * i)))) << (32 * i);
  }
  c->v[d] = out;
}

/* ---- Vector floating point ---- */

#define RT_FP_VEC(p, S, VF, VU, L)                                                                  \
  void rt_sv_fop_##p(RT_CPU c, int op, unsigned q, unsigned d, VF a, VF b, VF z) {                  \
    VF r = {0};                                                                                     \
    for (unsigned i = 0; i < (q ? L : L / 2); ++i) r[i] = op_##p(c, op, a[i], b[i], z[i]);          \
    memcpy(&c->v[d], &r, 16);                                                                       \
    if (!q) c->v[d] = (uint64_t)c->v[d];                                                            \
  }                                                                                                 \
  VF vneg_##p(VF a) {                                                                               \
    for (unsigned i = 0; i < L; ++i) a[i] = neg_##p(a[i]);                                          \
    return a;                                                                                       \
  }                                                                                                 \
  VF vsplat_##p(VF a, unsigned idx, unsigned q) {                                                   \
    VF r;                                                                                           \
    (void)q;                                                                                        \
    for (unsigned i = 0; i < L; ++i) r[i] = a[idx % L];                                             \
    return r;                                                                                       \
  }                                                                                                 \
  VU vcmp_##p(RT_CPU c, int k, VF a, VF b) {                                                        \
    (void)c;                                                                                        \
    VU r;                                                                                           \
    for (unsigned i = 0; i < L; ++i) {                                                              \
      S x = a[i], y = b[i];                                                                         \
      if (k >= 3) x = fabs(x), y = fabs(y);                                                         \
      int t = k == 0 ? x == y : (k == 1 || k == 3) ? x >= y : x > y;                                \
      r[i] = t ? ~(__typeof__(r[0]))0 : 0;                                                          \
    }                                                                                               \
    return r;                                                                                       \
  }                                                                                                 \
  VF vfrint_##p(RT_CPU c, VF a, int mode) {                                                         \
    for (unsigned i = 0; i < L; ++i) a[i] = round_##p(c, a[i], mode);                               \
    return a;                                                                                       \
  }                                                                                                 \
  VU vtoint_##p(RT_CPU c, VF a, int mode, unsigned fbits, unsigned uns) {                           \
    VU r;                                                                                           \
    for (unsigned i = 0; i < L; ++i) r[i] = (__typeof__(r[0]))toint_##p(c, a[i], mode, fbits, 128 / L, uns); \
    return r;                                                                                       \
  }                                                                                                 \
  VF vfromint_##p(RT_CPU c, VU a, unsigned fbits, unsigned uns) {                                   \
    VF r;                                                                                           \
    for (unsigned i = 0; i < L; ++i) r[i] = fromint_##p(c, a[i], 128 / L, uns, fbits);              \
    return r;                                                                                       \
  }
/* Lanes go one by one through the scalar helpers, so NaN and rounding rules match the scalar
   forms. rt_sv_fop_ computes L / 2 lanes for q = 0 and then clears the upper half; the other
   helpers work on all L lanes. 128 / L is the lane width, 32 or 64. In vcmp_, k = 0 tests equal, 1
   greater or equal, 2 greater, and 3 and above compare magnitudes, 3 with equality. A true lane
   becomes all ones; a NaN makes it 0, since ordered host comparisons with a NaN are false. */
RT_FP_VEC(s, float, vf32, vu32, 4)
RT_FP_VEC(d, double, vf64, vu64, 2)

void sv_fred_s(RT_CPU c, int fop, unsigned d, unsigned n) {
  vf32 v = VREG(vf32, n);
  /* The four lanes are reduced as a tree, (v0 op v1) op (v2 op v3). Going left to right instead
     could round a sum differently and pick another NaN operand. */
  float lo = op_s(c, fop, v[0], v[1], 0), hi = op_s(c, fop, v[2], v[3], 0);
  /* Assigning the 32 result bits to the whole register clears the 96 bits above them. */
  c->v[d] = bits_s(op_s(c, fop, lo, hi, 0));
}

/* ---- Integer lanes ---- */

static uint64_t lane_get(const u128 *r, unsigned size, unsigned lane) {
  /* size is the base-2 logarithm of the lane's bytes: 0 for a byte up to 3 for 8 bytes. The result
     is zero-extended, which relies on a little-endian host since memcpy fills the low bytes of v.
     A lane beyond the 16 bytes reads as 0: with size 1, lane 8 would end at byte 18. */
  uint64_t v = 0;
  unsigned bytes = 1u << size;
  if ((lane + 1) * bytes <= 16) memcpy(&v, (const uint8_t *)r + lane * bytes, bytes);
  return v;
}
/* Keeps only the low bytes of v that fit the lane, so callers may hand over wider results and get
   wrap-around. The other lanes stay as they are, and a lane beyond the register is dropped. */
static void lane_set(u128 *r, unsigned size, unsigned lane, uint64_t v) {
  unsigned bytes = 1u << size;
  if ((lane + 1) * bytes <= 16) memcpy((uint8_t *)r + lane * bytes, &v, bytes);
}
/* Moves the lane's sign bit to bit 63 and shifts back arithmetically, so bits of v above the lane
   do not matter: 0x80 with size 0 gives -128. */
static __int128 sext(uint64_t v, unsigned size) {
  unsigned bits = 8u << size;
  if (bits == 64) return (__int128)(int64_t)v;
  return (__int128)(int64_t)(v << (64 - bits)) >> (64 - bits);
}
/* Lanes are widened to 128 bits so that the sum or difference of two 64-bit lanes cannot overflow;
   carries stay visible for halving, saturation and high-half results. */
static __int128 lane_val(uint64_t v, unsigned size, int uns) { return uns ? (__int128)v : sext(v, size); }
/* Shifts as unsigned because a left shift of a negative signed value is undefined in C. The count
   is taken modulo 128. */
static __int128 shl(__int128 v, unsigned s) { return (__int128)((u128)v << (s & 127)); }
/* Clamps to what a lane of the given size can hold, signed or unsigned: with size 0, 300 becomes
   127 signed or 255 unsigned, and -5 becomes 0 unsigned. It helps only if v was computed without
   being cut first. */
static __int128 sat(__int128 v, unsigned size, int uns) {
  unsigned bits = 8u << size;
  __int128 lo = uns ? 0 : -((__int128)1 << (bits - 1));
  __int128 hi = uns ? ((__int128)1 << bits) - 1 : ((__int128)1 << (bits - 1)) - 1;
  return v < lo ? lo : v > hi ? hi : v;
}
/* Shift by a signed amount: left for positive, right (arithmetic on the value's sign) for
   negative, with rounding of the bits shifted out when round is set. */
static __int128 shift_by(__int128 v, int s, int round) {
  if (s >= 0) return s >= 100 ? (v ? (v < 0 ? -((__int128)1 << 120) : ((__int128)1 << 120)) : 0) : shl(v, (unsigned)s);
  int r = -s;
  /* The count comes from a signed byte and can reach 128, which C does not allow as a shift of a
     128-bit value. For lane values the outcome is fixed this far out: 0 with rounding, otherwise
     just the sign, -1 or 0. */
  if (r > 120) return round ? 0 : (v < 0 ? -1 : 0);
  /* Adding half of the last place before the shift rounds to nearest with ties upwards: 5 by -1
     gives (5 + 1) >> 1 = 3, and -5 gives -4 >> 1 = -2. r is at least 1 here, so the inner shift
     count is valid. */
  __int128 add = round ? ((__int128)1 << (r - 1)) : 0;
  return (v + add) >> r;
}
/* Multiplies without carries: the shifted copies of a are combined with exclusive or instead of
   addition, so 3 times 3 is 3 ^ 6 = 5. For operands of up to 32 bits the product fits in 64;
   sl_pmull64 covers the 64-bit case. */
static uint64_t pmul(uint64_t a, uint64_t b, unsigned bits) {
  uint64_t r = 0;
  for (unsigned i = 0; i < bits; ++i)
    if ((b >> i) & 1) r ^= a << i;
  return r;
}

/* Common loop for the integer lane operations: take a lane from n, m and old d, widen, compute r
   in 128 bits, store its low bits. The three sizes and offsets are independent, which lets one
   loop serve long, wide and narrow forms. A negative n or m means that operand is absent and reads
   as 0; idx >= 0 uses that one lane of m for every i. */
void sl_gen(RT_CPU c, unsigned op, unsigned esize, unsigned lanes, unsigned d, unsigned dsize, unsigned doff,
            unsigned dkeep, int64_t n, unsigned nsize, unsigned noff, int64_t m, unsigned msize, unsigned moff,
            int64_t idx, uint64_t imm) {
  /* Signedness travels as a flag in op and is taken off before the switch, so one case label
     serves both the signed and the unsigned form. */
  const int uns = (op & LOP_U) != 0;
  const unsigned code = op & ~(unsigned)LOP_U;
  /* All inputs are copied before the loop and d is written after it, so d may also be a source. */
  const u128 old_d = c->v[d], vn = n >= 0 ? c->v[n] : 0, vm = m >= 0 ? c->v[m] : 0;
  /* ebits is the element width used by the bit-level cases, dbits the destination width. The
     narrowing high-half cases shift by dbits, since their sources are twice that wide. */
  const unsigned ebits = 8u << esize, dbits = 8u << dsize;
  /* With dkeep the lanes not written keep their old contents, as a write to the upper half needs;
     without it they become 0. */
  u128 out = dkeep ? old_d : 0;
  for (unsigned i = 0; i < lanes; ++i) {
    const uint64_t rn = lane_get(&vn, nsize, noff + i);
    const uint64_t rm = m >= 0 ? lane_get(&vm, msize, idx >= 0 ? (unsigned)idx : moff + i) : 0;
    const uint64_t rd = lane_get(&old_d, dsize, doff + i);
    /* a, b and acc follow the U flag. Cases that need a fixed or mixed signedness use sext() or
       the raw, zero-extended lanes instead. */
    const __int128 a = lane_val(rn, nsize, uns), b = lane_val(rm, msize, uns), acc = lane_val(rd, dsize, uns);
    /* Register shifts take their count from the low byte of the lane, as a signed number: 0xff is
       -1, a right shift by one. */
    const int sh = (int)(int8_t)(uint8_t)rm;
    __int128 r = 0;
    switch (code) {
      /* The sum keeps its carry in 128 bits: for unsigned bytes 255 + 255 = 510, halved to 255,
         where byte arithmetic would have lost the top bit. */
      case LOP_HADD: r = (a + b) >> 1; break;
      case LOP_RHADD: r = (a + b + 1) >> 1; break;
      case LOP_HSUB: r = (a - b) >> 1; break;
      case LOP_SHL: r = shift_by(a, sh, 0); break;
      case LOP_QSHL: r = sat(shift_by(a, sh, 0), dsize, uns); break;
      case LOP_RSHL: r = shift_by(a, sh, 1); break;
      case LOP_QRSHL: r = sat(shift_by(a, sh, 1), dsize, uns); break;
      /* The product of two bytes has up to 15 bits; lane_set keeps the low 8. */
      case LOP_PMUL: r = pmul(rn, rm, 8); break;
      /* Upper half of the doubled product. Saturation matters for one pair only, the minimum times
         itself: with 16 bits, 2 * 2^30 >> 16 = 32768, clamped to 32767. */
      case LOP_SQDMULH: r = sat((2 * sext(rn, nsize) * sext(rm, msize)) >> ebits, dsize, 0); break;
      case LOP_SQRDMULH:
        r = sat((2 * sext(rn, nsize) * sext(rm, msize) + ((__int128)1 << (ebits - 1))) >> ebits, dsize, 0);
        break;
      case LOP_SQADD: r = sat(sext(rn, nsize) + sext(rm, msize), dsize, 0); break;
      case LOP_UQADD: r = sat((__int128)rn + rm, dsize, 1); break;
      case LOP_SQSUB: r = sat(sext(rn, nsize) - sext(rm, msize), dsize, 0); break;
      /* The difference is formed in 128 bits and may be negative, which the unsigned clamp turns
         into 0. */
      case LOP_UQSUB: r = sat((__int128)rn - rm, dsize, 1); break;
      /* The long and wide forms share one expression; they differ only in the nsize the caller
         passes. */
      case LOP_ADDL: case LOP_ADDW: r = a + b; break;
      case LOP_SUBL: case LOP_SUBW: r = a - b; break;
      /* Keeps the upper half of each double-width sum: for byte results 0x1234 + 0x0100 = 0x1334
         gives 0x13. A carry out of the sum lands above the lane and is dropped by lane_set. */
      case LOP_ADDHN: r = ((__int128)rn + rm) >> dbits; break;
      /* Half of the discarded part is added first, so the high half is rounded rather than
         truncated. */
      case LOP_RADDHN: r = ((__int128)rn + rm + ((__int128)1 << (dbits - 1))) >> dbits; break;
      case LOP_SUBHN: r = ((__int128)rn - rm) >> dbits; break;
      case LOP_RSUBHN: r = ((__int128)rn - rm + ((__int128)1 << (dbits - 1))) >> dbits; break;
      /* The larger minus the smaller, so the distance is never negative under either signedness;
         it is then added to the old lane, modulo the lane width. */
      case LOP_ABAL: r = acc + (a > b ? a - b : b - a); break;
      case LOP_ABDL: r = a > b ? a - b : b - a; break;
      case LOP_MLAL: r = acc + a * b; break;
      case LOP_MLSL: r = acc - a * b; break;
      case LOP_MULL: r = a * b; break;
      /* Two saturations, in this order. With 16-bit sources -32768 * -32768 doubles to 2^31 and is
         clamped to 2^31 - 1 before the old lane is added; if that lane is -1 the result is 2^31 -
         2, whereas clamping only the final sum would give 2^31 - 1. */
      case LOP_SQDMLAL: r = sat(sext(rd, dsize) + sat(2 * sext(rn, nsize) * sext(rm, msize), dsize, 0), dsize, 0); break;
      case LOP_SQDMLSL: r = sat(sext(rd, dsize) - sat(2 * sext(rn, nsize) * sext(rm, msize), dsize, 0), dsize, 0); break;
      case LOP_SQDMULL: r = sat(2 * sext(rn, nsize) * sext(rm, msize), dsize, 0); break;
      case LOP_PMULL: r = pmul(rn, rm, 8u << nsize); break;
      /* Mixed signs: an unsigned source is added to a signed accumulator and clamped as signed.
         The next case is the reverse, a signed source on an unsigned accumulator. */
      case LOP_SUQADD: r = sat(sext(rd, dsize) + (__int128)rn, dsize, 0); break;
      case LOP_USQADD: r = sat((__int128)rd + sext(rn, nsize), dsize, 1); break;
      case LOP_CLS: {
        uint64_t v = rn << (64 - ebits);
        /* The exclusive or with the value shifted by one marks where a bit differs from the one
           above it. The ones filled in below the lane bound the count. For the byte 0x01 the first
           mark is at bit 56, so clz is 7 and the result 6. */
        uint64_t x = (v ^ (uint64_t)((int64_t)v >> 1)) | ((1ull << (64 - ebits)) - 1) >> 0;
        /* No mark inside the lane means all its bits equal the sign, as in the byte 0x00 or 0xff,
           which count 7. */
        r = x >> (64 - ebits) == 0 && ebits < 64 ? ebits - 1 : (__int128)__builtin_clzll(x | 1) - 1;
        break;
      }
      /* The builtin is undefined for 0, so an empty lane answers its full width directly.
         Otherwise the zeros above the lane are subtracted: the byte 0x01 has 63 - 56 = 7. */
      case LOP_CLZ: r = rn ? __builtin_clzll(rn) - (64 - ebits) : ebits; break;
      case LOP_CNT: r = __builtin_popcountll(rn); break;
      case LOP_RBIT: {
        uint64_t v = 0;
        for (unsigned k = 0; k < ebits; ++k) v |= ((rn >> k) & 1) << (ebits - 1 - k);
        r = v;
        break;
      }
      /* Negating the minimum fits in 128 bits and is then clamped: the byte -128 gives 128 and so
         127. */
      case LOP_SQABS: r = sat(a < 0 ? -a : a, dsize, 0); break;
      case LOP_SQNEG: r = sat(-a, dsize, 0); break;
      /* Plain truncation, done by lane_set; the next three cases clamp instead. */
      case LOP_XTN: r = rn; break;
      /* Signed in, unsigned out: negative lanes become 0. */
      case LOP_SQXTUN: r = sat(sext(rn, nsize), dsize, 1); break;
      case LOP_SQXTN: r = sat(sext(rn, nsize), dsize, 0); break;
      case LOP_UQXTN: r = sat((__int128)rn, dsize, 1); break;
      case LOP_SHLL: r = shl(a, 8u << nsize); break;
      /* Immediate right shifts go through shift_by as a negative count, which gives them the same
         rounding as the register forms. */
      case LOP_RSHRI: r = shift_by(a, -(int)imm, 1); break;
      case LOP_RSRAI: r = acc + shift_by(a, -(int)imm, 1); break;
      case LOP_SRI: {
        /* mask covers the bits the shifted source replaces; the top imm bits keep the old lane.
           For bytes with imm 4 the mask is 0x0f, so rd 0xab and rn 0xcd give 0xac. A shift by the
           full width replaces nothing, and is tested separately because shifting a 64-bit value by
           64 is undefined. */
        uint64_t mask = imm >= ebits ? 0 : (ebits == 64 ? ~0ull : (1ull << ebits) - 1) >> imm;
        r = (rd & ~mask) | ((imm >= ebits ? 0 : rn >> imm) & mask);
        break;
      }
      case LOP_SLI: {
        /* Here the low imm bits of the old lane survive: bytes 0xab and 0xcd with imm 4 give 0xdb
           once lane_set cuts the result to the lane. imm must be below 64. */
        uint64_t mask = (ebits == 64 ? ~0ull : (1ull << ebits) - 1) << imm;
        r = (rd & ~mask) | ((rn << imm) & mask);
        break;
      }
      /* The source is signed but the result is clamped as unsigned, so a negative lane gives 0
         whatever the shift. */
      case LOP_QSHLUI: r = sat(shl(sext(rn, nsize), (unsigned)imm), dsize, 1); break;
      /* A 64-bit lane shifted by less than 64 still fits in 128 bits, so sat() sees the true value
         and not one that has already wrapped. */
      case LOP_QSHLI: r = sat(shl(a, (unsigned)imm), dsize, uns); break;
      case LOP_SHRN: r = (__int128)rn >> imm; break;
      case LOP_QSHRUN: r = sat(sext(rn, nsize) >> imm, dsize, 1); break;
      case LOP_RSHRN: r = shift_by((__int128)rn, -(int)imm, 1); break;
      /* Rounding comes before the clamp, since rounding up can itself push a value out of the
         narrow range. */
      case LOP_QRSHRUN: r = sat(shift_by(sext(rn, nsize), -(int)imm, 1), dsize, 1); break;
      case LOP_QSHRN: r = sat(a >> imm, dsize, uns); break;
      case LOP_QRSHRN: r = sat(shift_by(a, -(int)imm, 1), dsize, uns); break;
      case LOP_SHLLI: r = shl(a, (unsigned)imm); break;
      /* An unknown code stops the run instead of storing a made-up lane. */
      default: rt_fail("lane operation", code); break;
    }
    lane_set(&out, dsize, doff + i, (uint64_t)r);
  }
  c->v[d] = out;
}

/* Adds neighbouring lanes 2i and 2i + 1 into one lane of twice the width, where the sum always
   fits. q = 1 with bytes gives 16 >> 1 = 8 results; with q = 0 the upper half stays 0. size is at
   most 2, since the result lane is one step larger. */
void sl_addlp(RT_CPU c, unsigned u, unsigned acc, unsigned q, unsigned size, unsigned d, unsigned n) {
  const u128 vn = c->v[n], vd = c->v[d];
  u128 out = 0;
  const unsigned lanes = (8u << q) >> (size + 1);
  for (unsigned i = 0; i < lanes; ++i) {
    __int128 s = lane_val(lane_get(&vn, size, 2 * i), size, (int)u) + lane_val(lane_get(&vn, size, 2 * i + 1), size, (int)u);
    /* The old lane can be added zero-extended whatever u is: only the low bits are stored, and
       these do not depend on the sign extension. */
    if (acc) s += (__int128)lane_get(&vd, size + 1, i);
    lane_set(&out, size + 1, i, (uint64_t)s);
  }
  c->v[d] = out;
}

/* Folds all lanes of n into one scalar, starting from lane 0 so that maximum and minimum need no
   neutral start value. kind 0 and 1 add, 2 takes the maximum, the rest the minimum. */
void sl_across(RT_CPU c, unsigned kind, unsigned u, unsigned q, unsigned size, unsigned d, unsigned n) {
  const u128 vn = c->v[n];
  const unsigned lanes = (8u << q) >> size;
  __int128 r = lane_val(lane_get(&vn, size, 0), size, (int)u);
  for (unsigned i = 1; i < lanes; ++i) {
    __int128 v = lane_val(lane_get(&vn, size, i), size, (int)u);
    if (kind <= 1) r += v;
    else if (kind == 2) r = v > r ? v : r;
    else r = v < r ? v : r;
  }
  u128 out = 0;
  /* Only kind 1 stores a result of twice the lane width; kind 0 wraps at the source width. The
     rest of the register becomes 0. */
  lane_set(&out, kind == 1 ? size + 1 : size, 0, (uint64_t)r);
  c->v[d] = out;
}

/* len is the number of table registers minus one and must not exceed 3, as the local table holds
   64 bytes. */
void sv_tbl(RT_CPU c, unsigned q, unsigned len, unsigned tbx, unsigned d, unsigned n, unsigned m) {
  uint8_t table[64];
  /* Register numbers wrap from 31 to 0. The copy also allows d to be one of the table registers. */
  for (unsigned k = 0; k <= len; ++k) memcpy(table + 16 * k, &c->v[(n + k) % 32], 16);
  const u128 idx = c->v[m], old = c->v[d];
  u128 out = 0;
  for (unsigned i = 0; i < (q ? 16u : 8u); ++i) {
    unsigned x = (unsigned)lane_get(&idx, 0, i);
    /* An index past the table gives 0, or for tbx leaves the old byte of d: with one register (len
       0), index 15 is the last valid one and 16 is already outside. */
    uint64_t v = x < 16 * (len + 1) ? table[x] : tbx ? lane_get(&old, 0, i) : 0;
    lane_set(&out, 0, i, v);
  }
  c->v[d] = out;
}

/* SDOT (u = 0), UDOT (u = 1): each 32-bit lane of d adds four byte products. */
void sl_dot(RT_CPU c, unsigned u, unsigned q, unsigned d, unsigned n, unsigned m) {
  const u128 vn = c->v[n], vm = c->v[m], vd = c->v[d];
  u128 out = 0;
  for (unsigned i = 0; i < (q ? 4u : 2u); ++i) {
    /* The accumulator is unsigned so that overflow wraps modulo 2^32; nothing saturates here. */
    uint32_t acc = (uint32_t)lane_get(&vd, 2, i);
    for (unsigned k = 0; k < 4; ++k)
      acc += (uint32_t)(lane_val(lane_get(&vn, 0, 4 * i + k), 0, (int)u) * lane_val(lane_get(&vm, 0, 4 * i + k), 0, (int)u));
    lane_set(&out, 2, i, acc);
  }
  c->v[d] = out;
}

void sl_pmull64(RT_CPU c, unsigned q, unsigned d, unsigned n, unsigned m) {
  /* q selects which 64-bit half of both sources is multiplied. Both are read before d is written,
     so d may be a source. */
  uint64_t a = (uint64_t)(c->v[n] >> (64 * q)), b = (uint64_t)(c->v[m] >> (64 * q));
  u128 r = 0;
  /* Same carry-less scheme as pmul, but summed in 128 bits because the product has up to 127. */
  for (unsigned i = 0; i < 64; ++i)
    if ((b >> i) & 1) r ^= (u128)a << i;
  c->v[d] = r;
}

/* ---- Structure loads and stores ---- */

static uint64_t mem_get(uint64_t a, unsigned esize) {
  /* A guest address is used directly as a host address. memcpy allows unaligned addresses, and
     esize counts bytes here, not a logarithm as in lane_get. */
  uint64_t value = 0;
  memcpy(&value, (void *)(uintptr_t)a, esize);
  return value;
}
static void mem_set(uint64_t a, unsigned esize, uint64_t value) { memcpy((void *)(uintptr_t)a, &value, esize); }
/* Unlike lane_set this takes esize in bytes, wraps the register number at 32 and does not check
   the lane, so lane * esize + esize must stay within 16. */
static void reg_lane_set(RT_CPU c, unsigned r, unsigned esize, unsigned lane, uint64_t value) {
  memcpy((uint8_t *)&c->v[r % 32] + lane * esize, &value, esize);
}
static uint64_t reg_lane_get(RT_CPU c, unsigned r, unsigned esize, unsigned lane) {
  uint64_t value = 0;
  memcpy(&value, (uint8_t *)&c->v[r % 32] + lane * esize, esize);
  return value;
}
void sl_ldm(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned interleave, unsigned t, uint64_t ea) {
  unsigned esize = 1u << size, lanes = (8u << q) / esize;
  (void)interleave;
  /* The 64-bit form must leave the upper halves 0, and the loop below writes only the lower lanes,
     so they are cleared beforehand. */
  for (unsigned s = 0; s < selem; ++s)
    if (!q) c->v[(t + s) % 32] = (uint64_t)c->v[(t + s) % 32];
  for (unsigned e = 0; e < lanes; ++e)
    for (unsigned s = 0; s < selem; ++s) reg_lane_set(c, t + s, esize, e, mem_get(ea + (e * selem + s) * esize, esize));
}
void sl_stm(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned interleave, unsigned t, uint64_t ea) {
  unsigned esize = 1u << size, lanes = (8u << q) / esize;
  (void)interleave;
  /* Consecutive registers alternate in memory: with two registers of bytes, offsets 0, 2, 4 belong
     to t and 1, 3, 5 to t + 1. sl_ldm uses the same address formula. */
  for (unsigned e = 0; e < lanes; ++e)
    for (unsigned s = 0; s < selem; ++s) mem_set(ea + (e * selem + s) * esize, esize, reg_lane_get(c, t + s, esize, e));
}
void sl_lds(RT_CPU c, unsigned scale, unsigned selem, unsigned index, unsigned t, uint64_t ea) {
  unsigned esize = 1u << scale;
  /* Loads one lane per register from consecutive elements; the other lanes keep their values, so
     nothing is cleared here. */
  for (unsigned s = 0; s < selem; ++s) reg_lane_set(c, t + s, esize, index, mem_get(ea + s * esize, esize));
}
void sl_sts(RT_CPU c, unsigned scale, unsigned selem, unsigned index, unsigned t, uint64_t ea) {
  unsigned esize = 1u << scale;
  for (unsigned s = 0; s < selem; ++s) mem_set(ea + s * esize, esize, reg_lane_get(c, t + s, esize, index));
}
void sl_ldr(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned t, uint64_t ea) {
  unsigned esize = 1u << size;
  for (unsigned s = 0; s < selem; ++s) {
    /* One element is read per register and copied to every lane. */
    uint64_t value = mem_get(ea + s * esize, esize);
    for (unsigned e = 0; e < 16 / esize; ++e) reg_lane_set(c, t + s, esize, e, value);
    /* The loop above filled all 16 bytes; the 64-bit form then drops the upper half. */
    if (!q) c->v[(t + s) % 32] = (uint64_t)c->v[(t + s) % 32];
  }
}

/* ---- The native side's calls into the lifted cases ---- */

static Cpu cpu;
/* The stack grows down from the end of this array. Its alignment and size are multiples of 16, so
   the starting sp is 16-byte aligned as AArch64 requires. */
static uint8_t guest_stack[1 << 20] __attribute__((aligned(16)));

/* Places a file's bytes at the very address the guest expects, since lifted loads and stores use
   guest addresses unchanged. The mapping is anonymous and private: writes by the cases never reach
   the file, and bytes after its end read as 0. */
static void map_file(uint64_t at, const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) rt_fail("cannot open the image file", at);
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  /* Rounds up to whole 4096-byte pages: 5000 becomes 8192. An empty file gives 0, which mmap
     refuses, so one page is asked for in that case. */
  size_t len = ((size_t)size + 4095) & ~(size_t)4095;
  void *p = mmap((void *)(uintptr_t)at, len ? len : 4096, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  /* MAP_FIXED_NOREPLACE fails if something already occupies the range. A kernel that does not know
     the flag treats the address as a hint and may choose another, so comparing with the wanted
     address catches both that and MAP_FAILED. */
  if (p != (void *)(uintptr_t)at) rt_fail("cannot map the guest address", at);
  if (fread(p, 1, (size_t)size, f) != (size_t)size) rt_fail("cannot read the image file", at);
  fclose(f);
}

/* Has to run once before the lifted_call_ functions. A second run would stop in map_file, because
   the addresses are already taken. */
void lifted_setup(void) {
#ifdef PATCH_SETS_ON
  /* PATCH_SETS_ON has to expand to a braced list of set numbers, each below 256, the size of
     rt_patch_on. */
  static const unsigned sets_on[] = PATCH_SETS_ON;
  for (unsigned i = 0; i < sizeof sets_on / sizeof sets_on[0]; ++i) rt_patch_on[sets_on[i]] = 1;
#endif
  map_file(TEXT_BASE, CODE_FILE);
  map_file(DATA_BASE, DATA_FILE);
}

/* Common entry of the lifted_call_ functions, which fill in the argument registers first. It
   resets only sp, x30, pc and the flags; other registers and fpcr keep what the previous call
   left. As cpu and the stack are shared, only one call may be active at a time. */
static void enter(uint64_t addr) {
  cpu.sp = (uint64_t)(uintptr_t)(guest_stack + sizeof guest_stack);
  cpu.x[30] = 0;
  cpu.pc = addr;
  cpu.nzcv = 0;
  rt_dispatch(&cpu);
}
/* Passes integers in x0 to x2 and returns x0, as the AArch64 calling convention does. */
uint64_t lifted_call_i(uint64_t addr, uint64_t a, uint64_t b, uint64_t c) {
  cpu.x[0] = a, cpu.x[1] = b, cpu.x[2] = c;
  enter(addr);
  return cpu.x[0];
}
double lifted_call_d(uint64_t addr, double a, double b, double c) {
  /* Each assignment also clears the upper 64 bits of the register, so nothing from an earlier call
     remains there. */
  cpu.v[0] = bits_d(a), cpu.v[1] = bits_d(b), cpu.v[2] = bits_d(c);
  enter(addr);
  return val_d((uint64_t)cpu.v[0]);
}
float lifted_call_s(uint64_t addr, float a, float b, float c) {
  cpu.v[0] = bits_s(a), cpu.v[1] = bits_s(b), cpu.v[2] = bits_s(c);
  enter(addr);
  /* Only the low 32 bits hold the single result; the cast drops whatever the function left above
     them. */
  return val_s((uint32_t)cpu.v[0]);
}
/* Host pointers are passed as they are, which works because guest and host share one address
   space. Results come back through out, so x0 is not read afterwards. */
void lifted_call_p(uint64_t addr, uint8_t *out, const uint8_t *a, const uint8_t *b, uint64_t n) {
  cpu.x[0] = (uint64_t)(uintptr_t)out, cpu.x[1] = (uint64_t)(uintptr_t)a, cpu.x[2] = (uint64_t)(uintptr_t)b;
  cpu.x[3] = n;
  enter(addr);
}
