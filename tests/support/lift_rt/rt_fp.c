/* Run-time of lifted code for the tests: scalar and vector floating point as the architecture
   defines it under the guest's FPCR. Inputs are flushed to zero under FZ (IDC), NaNs are chosen
   as the architecture chooses them (signalling before quiet, first operand before second) or
   replaced by the default NaN under DN, results round in FPCR's mode, tiny results are detected
   before rounding and flushed under FZ (UFC), and the cumulative flags accumulate in c->fpsr.
   The host computes each correctly rounded value in the guest's rounding mode. */
#pragma STDC FENV_ACCESS ON
#include <fenv.h>
#include <math.h>

#include "cpu.h"
#include "rt_internal.h"
#include "simd.h"

/* Computes guest floating-point results and their status flags with the host's own arithmetic,
   corrected where the two differ. Reciprocal and square-root estimates are built from integers on
   raw bit patterns, with Fmt letting one routine serve both precisions. Other operations pass
   through helpers stamped out per precision by RT_FP_CORE: operands are flushed, NaNs settled, and
   what remains is evaluated under the guest's rounding mode. Vector and conversion entry points
   loop over lanes and call those same helpers, so flags from each lane gather in c->fpsr. The
   host's rounding mode is shared state: code that changes it saves it first and puts it back
   before returning. */
enum { FPCR_FZ = 1u << 24, FPCR_DN = 1u << 25 };
/* Each value is the bit's own position in FPSR, so a set can be ORed straight into c->fpsr. The
   bits are sticky here: the helpers add them and do not clear them. */
enum { FPSR_IOC = 1, FPSR_DZC = 2, FPSR_OFC = 4, FPSR_UFC = 8, FPSR_IXC = 16, FPSR_IDC = 128 };

/* The index is the two-bit mode from fpcr_mode: 0 nearest, 1 towards plus infinity, 2 towards
   minus infinity, 3 towards zero. The order must match that encoding, since the helpers index the
   table without any translation. */
static const int host_modes[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

/* The rounding mode sits in FPCR bits 22 and 23. The mask keeps the result in 0..3, which is what
   makes indexing host_modes with it stay in range. */
static int fpcr_mode(RT_CPU c) { return (int)((c->fpcr >> 22) & 3); }
static int fz(RT_CPU c) { return (c->fpcr & FPCR_FZ) != 0; }

/* The host's exception flags as FPSR bits, underflow left out (the host detects it after
   rounding, the architecture before). */
static unsigned host_flags(void) {
  /* The flags read here are whatever has piled up since the last feclearexcept, so a caller clears
     them just before its host operation and calls this before doing any further host arithmetic. A
     second evaluation in between would mix its flags into the first one's. */
  const int e = fetestexcept(FE_ALL_EXCEPT);
  /* Translates one flag at a time because the host's FE_ values are platform-defined and need not
     match the FPSR layout. Callers add FPSR_UFC themselves after testing whether the exact result
     was tiny. */
  return (e & FE_INVALID ? FPSR_IOC : 0) | (e & FE_DIVBYZERO ? FPSR_DZC : 0) | (e & FE_OVERFLOW ? FPSR_OFC : 0) |
         (e & FE_INEXACT ? FPSR_IXC : 0);
}

/* Host operations of the rounding helpers. */
enum { H_ADD, H_SUB, H_MUL, H_DIV, H_SQRT, H_FMA, H_RSQRTS };

/* ---- Fixed-point estimates shared by the floating-point and unsigned forms ---- */

/* a in 256..511 stands for 0.5 <= x < 1; the result in 256..511 for 1 <= 1/x < 2. */
static unsigned recip_estimate(unsigned a) {
  /* Doubling and adding one moves to the midpoint of the input interval, in units of 1/1024, so
     the estimate is centred on all inputs sharing these nine bits. For a = 256 this gives 513. */
  a = a * 2 + 1;
  /* The quotient has one bit more than the result, and the next line rounds it away. For a = 256,
     524288 / 513 is 1022 and (1022 + 1) / 2 gives 511; for a = 511, 524288 / 1023 is 512 and the
     result is 256. The two ends of the input range thus give the two ends of the result range. */
  const unsigned b = (1u << 19) / a;
  return (b + 1) / 2;
}
/* a in 128..511 stands for 0.25 <= x < 1; the result in 256..511 for 1 <= 1/sqrt(x) < 2. */
static unsigned rsqrt_estimate(unsigned a) {
  /* Inputs below 256 stand for 0.25 <= x < 0.5 and have steps half as wide as those needed for the
     upper range. Both branches bring a to the midpoint of its interval on one common scale, so
     that a single search can serve them. */
  if (a < 256) {
    a = a * 2 + 1;
  } else {
    /* Clearing the lowest bit makes neighbouring inputs share an estimate: 256 and 257 both become
       256, then (256 + 1) * 2 = 514, the midpoint of the pair. The upper range therefore uses one
       input bit fewer than its argument carries. */
    a = (a >> 1) << 1;
    a = (a + 1) * 2;
  }
  /* Searches upward for the largest b with a * b * b still below 2^28, an integer form of
     1/sqrt(x) with one extra bit. Starting at 512 is enough because the largest scaled a, 1022,
     already stops there. With a = 514 the loop ends at b = 722, since 514 * 723 * 723 passes the
     limit. */
  uint64_t b = 512;
  while ((uint64_t)a * (b + 1) * (b + 1) < (1ull << 28)) ++b;
  /* Rounds the extra bit away: 722 gives 361, and 361 / 256 is about 1.41, the inverse root of
     0.5. The ends of the range give 511 for an argument of 128 and 256 for 511. */
  return (unsigned)((b + 1) / 2);
}
/* The operand is an unsigned fraction with the binary point above bit 31, so only values of at
   least 0.5 have a reciprocal that fits the result format, whose top bit counts as 1. */
uint32_t rt_urecpe(uint32_t v) {
  /* A clear top bit means a value below 0.5, zero included, and its reciprocal would exceed the
     format. The result saturates to all ones rather than wrapping. */
  if (!(v >> 31)) return 0xffffffffu;
  /* The top nine bits, 256..511 once bit 31 is known to be set, index the estimate, and the
     nine-bit result returns to the same position. 0x80000000 gives 511 and so 0xff800000;
     0xffffffff gives 256 and so 0x80000000. */
  return (recip_estimate(v >> 23) & 0x1ff) << 23;
}
uint32_t rt_ursqrte(uint32_t v) {
  /* With both top bits clear the value is below 0.25 and its inverse root would be above 2, so the
     result saturates. This also keeps the argument of rsqrt_estimate at 128 or more, the bottom of
     the range it handles. */
  if (!(v >> 30)) return 0xffffffffu;
  /* No separate scaling is needed, as rsqrt_estimate tells the two halves of its range apart
     itself. 0x40000000 passes 128 and gives 0xff800000; 0x80000000 passes 256, gets 361 back and
     gives 0xb4800000. */
  return (rsqrt_estimate(v >> 23) & 0x1ff) << 23;
}

/* ---- Bit-level forms of one precision: N = 32 or 64 ---- */

typedef struct Fmt {
  /* Total width, fraction bits and exponent bits. Patterns of either precision travel in the low n
     bits of a uint64_t, so the bits above a 32-bit pattern are expected to be zero; callers
     convert from an unsigned type of the right width. */
  unsigned n, fbits, ebits;
} Fmt;
static const Fmt F32 = {32, 23, 8}, F64 = {64, 52, 11};

static uint64_t fmt_sign(Fmt f) { return 1ull << (f.n - 1); }
/* The all-ones exponent field, 255 or 2047, which marks infinities and NaNs. The largest finite
   number has a field one lower, so comparisons against this value test for the special encodings. */
static unsigned fmt_emax(Fmt f) { return (1u << f.ebits) - 1; }
/* The shift drops the fraction and the mask drops the sign, leaving the biased exponent. Zero
   means a zero or a denormal, which the estimate routines have to treat apart from normal numbers. */
static uint64_t fmt_exp(Fmt f, uint64_t x) { return (x >> f.fbits) & fmt_emax(f); }
static uint64_t fmt_frac(Fmt f, uint64_t x) { return x & ((1ull << f.fbits) - 1); }
static uint64_t fmt_inf(Fmt f) { return (uint64_t)fmt_emax(f) << f.fbits; }
/* A positive quiet NaN with nothing but the top fraction bit set: 0x7fc00000 in single and
   0x7ff8000000000000 in double. */
static uint64_t fmt_default_nan(Fmt f) { return fmt_inf(f) | (1ull << (f.fbits - 1)); }
/* The fraction test separates NaNs from infinities, which share the exponent field. The sign plays
   no part, so negative NaNs are recognised too. */
static int fmt_is_nan(Fmt f, uint64_t x) { return fmt_exp(f, x) == fmt_emax(f) && fmt_frac(f, x) != 0; }

/* A NaN operand as the result: quietened (IOC when it was signalling), or the default NaN. */
static uint64_t process_nan(RT_CPU c, Fmt f, uint64_t x) {
  /* The top fraction bit tells the two kinds of NaN apart: set means quiet, clear means
     signalling. */
  const uint64_t quiet = 1ull << (f.fbits - 1);
  /* Both steps hang on the one condition through the comma: a signalling NaN raises the flag and
     gets its quiet bit, while a quiet one passes unchanged. 0x7f800001 becomes 0x7fc00001, keeping
     its sign and the rest of its payload. */
  if (!(x & quiet)) c->fpsr |= FPSR_IOC, x |= quiet;
  /* The replacement comes after the flag step, so a signalling operand raises IOC under DN as
     well, even though its payload is then discarded. The caller must already know that x is a NaN,
     because nothing here checks it. */
  return c->fpcr & FPCR_DN ? fmt_default_nan(f) : x;
}
/* A denormal operand becomes a zero of its sign under FZ (IDC). */
static uint64_t flush_input(RT_CPU c, Fmt f, uint64_t x) {
  /* The fraction test keeps true zeros out, since flushing one would change nothing yet would
     report IDC. NaNs and infinities have a non-zero exponent field and pass through untouched. */
  if (fz(c) && fmt_exp(f, x) == 0 && fmt_frac(f, x) != 0) {
    c->fpsr |= FPSR_IDC;
    /* Keeping the sign matters to later steps: a flushed negative denormal gives minus infinity in
       the reciprocal estimate, just as minus zero does. */
    return x & fmt_sign(f);
  }
  return x;
}

/* FRECPE. */
static uint64_t recip_estimate_bits(RT_CPU c, Fmt f, uint64_t x) {
  /* NaNs leave first, so the exponent and fraction tests below can assume a number or an infinity. */
  if (fmt_is_nan(f, x)) return process_nan(c, f, x);
  x = flush_input(c, f, x);
  const uint64_t sign = x & fmt_sign(f);
  int exp = (int)fmt_exp(f, x);
  /* Left-aligning the fraction at bit 51 lets the constants below serve both precisions. A
     single's 23 bits move up by 29 and a double's stay where they are; the last line of the
     function shifts back by the same amount. */
  uint64_t frac = fmt_frac(f, x) << (52 - f.fbits); /* the fraction as 52 bits */
  /* The reciprocal of an infinity is a zero of the same sign and is exact, so no flag is raised. */
  if (exp == (int)fmt_emax(f)) return sign;
  /* Catches denormals that flush_input has just turned into zeros as well as real zeros. In the
     flushed case both IDC and DZC end up set. */
  if (exp == 0 && frac == 0) {
    c->fpsr |= FPSR_DZC;
    return sign | fmt_inf(f);
  }
  /* With the top two fraction bits clear, a single is below 2^-128 and its reciprocal is above
     2^128, beyond the largest finite value. Exactly 2^-128 has bit 50 set and goes on to the
     normal path. That path relies on this test, since it copes with at most one leading zero in
     the fraction. */
  if (exp == 0 && (frac >> 50) == 0) { /* below 2^-(emax - 1): the reciprocal overflows */
    const int mode = fpcr_mode(c);
    /* Overflow becomes infinity when rounding to nearest or towards the infinity of the operand's
       sign. Otherwise it stops at the largest finite value, which is one below infinity as a bit
       pattern: 0x7f7fffff in single. */
    const int to_inf = mode == 0 || (mode == 1 && !sign) || (mode == 2 && sign);
    c->fpsr |= FPSR_OFC | FPSR_IXC;
    return sign | (to_inf ? fmt_inf(f) : fmt_inf(f) - 1);
  }
  /* For a single this means an exponent field of 253 or more, a magnitude of at least 2^126. These
     are just the inputs for which result_exp below would be 0 or -1, so the denormal fix-up near
     the end runs only with FZ clear. UFC is raised without IXC here. */
  if (fz(c) && exp >= (int)fmt_emax(f) - 2) { /* the reciprocal would be denormal */
    c->fpsr |= FPSR_UFC;
    return sign;
  }
  const uint64_t mask52 = (1ull << 52) - 1;
  if (exp == 0) {
    /* Normalises a denormal by shifting its leading one out of the 52-bit field, where it becomes
       the implicit bit. If bit 51 is clear, bit 50 must be set because of the overflow test above,
       so two shifts are enough and the exponent drops to -1. If bit 51 is set, one shift does it
       and the exponent stays 0. */
    if (!((frac >> 51) & 1)) {
      exp = -1;
      frac = (frac << 2) & mask52;
    } else {
      frac = (frac << 1) & mask52;
    }
  }
  /* Negates the exponent around the bias, less one because the estimate's leading bit stands for a
     value in 0.5..1 of the scaled result. For 1.0 in single the field 127 becomes 253 - 127 = 126,
     and with an estimate of 511 the result is 0x3f7f8000, about 0.998. */
  int result_exp = 2 * ((int)fmt_emax(f) >> 1) - 1 - exp; /* 253 or 2045, less exp */
  /* The top eight fraction bits with the implicit one above them give an index in 256..511, the
     range recip_estimate needs. */
  const unsigned estimate = recip_estimate(256 | (unsigned)(frac >> 44));
  /* The estimate's ninth bit is its leading one, which the encoding leaves implicit, so the mask
     removes it and the other eight bits go to the top of the fraction. */
  frac = (uint64_t)(estimate & 0xff) << 44;
  /* An exponent of 0 or -1 means a denormal result, where the leading one must be written out. It
     is placed at bit 51 or bit 50 and the fraction shifts down to make room. No lower exponent can
     occur, because the largest finite input has a field of emax - 1. */
  if (result_exp == 0) {
    frac = (1ull << 51) | (frac >> 1);
  } else if (result_exp == -1) {
    frac = (1ull << 50) | (frac >> 2);
    /* A denormal is encoded with a zero exponent field. Leaving -1 here would convert to all ones
       and overwrite the sign and exponent bits of the result. */
    result_exp = 0;
  }
  return sign | ((uint64_t)result_exp << f.fbits) | (frac >> (52 - f.fbits));
}

/* FRSQRTE. */
static uint64_t rsqrt_estimate_bits(RT_CPU c, Fmt f, uint64_t x) {
  if (fmt_is_nan(f, x)) return process_nan(c, f, x);
  x = flush_input(c, f, x);
  const uint64_t sign = x & fmt_sign(f);
  int exp = (int)fmt_exp(f, x);
  uint64_t frac = fmt_frac(f, x) << (52 - f.fbits);
  /* Must come before the sign test: minus zero gives minus infinity with DZC, not the NaN that
     other negative operands get. */
  if (exp == 0 && frac == 0) {
    c->fpsr |= FPSR_DZC;
    return sign | fmt_inf(f);
  }
  /* By now zeros are gone, so a set sign means a negative number or minus infinity, neither of
     which has a real root. The result is the default NaN whatever DN says, as there is no operand
     NaN to pass on. */
  if (sign) {
    c->fpsr |= FPSR_IOC;
    return fmt_default_nan(f);
  }
  /* Just plus infinity reaches this test, so a plain positive zero is the right result and no flag
     is due. */
  if (exp == (int)fmt_emax(f)) return 0;
  const uint64_t mask52 = (1ull << 52) - 1;
  if (exp == 0) {
    /* Counts the leading zeros of a denormal into a negative exponent. The loop ends because a
       zero fraction was handled above. The smallest single, 2^-149, has bit 29 set after
       alignment, takes 22 shifts and leaves exp = -22, matching -22 - 127 = -149. */
    while (!((frac >> 51) & 1)) {
      frac = (frac << 1) & mask52;
      --exp;
    }
    /* Drops the leading one found by the loop, as it is implicit from here on. The exponent is not
       lowered for this shift, since a denormal field of 0 already has the weight of field 1. */
    frac = (frac << 1) & mask52;
  }
  /* A square root halves the exponent, so the exponent must be made even by scaling the fraction
     into 0.25..1. The biases are odd: an even field means an odd power of two and uses the upper
     range 256..511, while an odd field uses 128..255 with one fraction bit fewer. The parity test
     also holds for the negative exponents of denormals. */
  const unsigned scaled = (exp & 1) == 0 ? 0x100 | (unsigned)(frac >> 44) : 0x80 | (unsigned)(frac >> 45);
  /* Three times the bias less one: 3 * 127 - 1 = 380 and 3 * 1023 - 1 = 3068. Halving the
     difference with exp then yields an exponent that is already biased. */
  const int bias3 = f.n == 32 ? 380 : 3068;
  /* For 4.0 in single, exp is 129 and (380 - 129) / 2 is 125; the estimate 511 then gives
     0x3eff8000, just under 0.5. For 2.0, exp is 128, the result exponent is 126 and the estimate
     361 gives 0x3f348000, about 0.705. The difference stays positive for every finite input, so
     the division rounds down. */
  const int result_exp = (bias3 - exp) / 2;
  const unsigned estimate = rsqrt_estimate(scaled);
  /* Removes the estimate's implicit leading one and puts the remaining eight bits at the top of
     the fraction. No sign is merged in, because negative operands have already returned. */
  return ((uint64_t)result_exp << f.fbits) | ((uint64_t)(estimate & 0xff) << (f.fbits - 8));
}

/* FRECPX. */
static uint64_t recpx_bits(RT_CPU c, Fmt f, uint64_t x) {
  if (fmt_is_nan(f, x)) return process_nan(c, f, x);
  /* The fields come from the operand before flushing. The call below is made for its IDC flag
     alone: a denormal has an exponent field of 0 with or without flushing, so the result would be
     the same. */
  const uint64_t sign = x & fmt_sign(f), exp = fmt_exp(f, x);
  (void)flush_input(c, f, x);
  /* Inverting a zero field would give the infinity encoding, so zeros and denormals get the
     largest finite exponent instead, 254 in single. */
  if (exp == 0) return sign | ((uint64_t)(fmt_emax(f) - 1) << f.fbits);
  /* Inverting the field approximates a reciprocal power of two and leaves the fraction zero: 1.0
     has field 127, which becomes 128, that is 2.0. An infinity's all-ones field becomes 0, giving
     a zero of the same sign. */
  return sign | ((~exp & fmt_emax(f)) << f.fbits);
}

/* ---- Scalar floating point, one set of helpers per precision ---- */

/* p the suffix, S the type, B its bits type, FMT its format, MINN the smallest normal value,
   SQRT and FMA the host's functions of the precision. */
#define RT_FP_CORE(p, S, B, FMT, MINN, SQRT, FMA)                                                           \
  static inline B bits_##p(S x) {                                                                           \
    B b;                                                                                                    \
    memcpy(&b, &x, sizeof b);                                                                               \
    return b;                                                                                               \
  }                                                                                                         \
  static inline S val_##p(B b) {                                                                            \
    S x;                                                                                                    \
    memcpy(&x, &b, sizeof x);                                                                               \
    return x;                                                                                               \
  }                                                                                                         \
  static int isnan_##p(S x) { return fmt_is_nan(FMT, bits_##p(x)); }                                        \
  static int issnan_##p(S x) { return isnan_##p(x) && !(bits_##p(x) & (1ull << (FMT.fbits - 1))); }         \
  static int isqnan_##p(S x) { return isnan_##p(x) && !issnan_##p(x); }                                     \
  static S dnan_##p(void) { return val_##p((B)fmt_default_nan(FMT)); }                                      \
  static S nan1_##p(RT_CPU c, S x) { return val_##p((B)process_nan(c, FMT, bits_##p(x))); }                 \
  static S in_##p(RT_CPU c, S x) { return val_##p((B)flush_input(c, FMT, bits_##p(x))); }                   \
  static S zero_##p(int negative) { return negative ? -(S)0 : (S)0; }                                       \
  /* The NaN result of two or three operands, or 0 when none is a NaN. */                                   \
  static int nans2_##p(RT_CPU c, S a, S b, S* r) {                                                          \
    if (issnan_##p(a) || (isnan_##p(a) && !issnan_##p(b))) return *r = nan1_##p(c, a), 1;                   \
    if (isnan_##p(b)) return *r = nan1_##p(c, b), 1;                                                        \
    return 0;                                                                                               \
  }                                                                                                         \
  static int nans3_##p(RT_CPU c, S a, S b, S e, S* r) {                                                     \
    if (issnan_##p(a)) return *r = nan1_##p(c, a), 1;                                                       \
    if (issnan_##p(b)) return *r = nan1_##p(c, b), 1;                                                       \
    if (issnan_##p(e)) return *r = nan1_##p(c, e), 1;                                                       \
    if (isnan_##p(a)) return *r = nan1_##p(c, a), 1;                                                        \
    if (isnan_##p(b)) return *r = nan1_##p(c, b), 1;                                                        \
    if (isnan_##p(e)) return *r = nan1_##p(c, e), 1;                                                        \
    return 0;                                                                                               \
  }                                                                                                         \
  static S host_##p(int op, S a, S b, S e) {                                                                \
    volatile S x = a, y = b, z = e;                                                                         \
    volatile S r;                                                                                           \
    switch (op) {                                                                                           \
      case H_ADD: r = x + y; break;                                                                         \
      case H_SUB: r = x - y; break;                                                                         \
      case H_MUL: r = x * y; break;                                                                         \
      case H_DIV: r = x / y; break;                                                                         \
      case H_SQRT: r = SQRT(x); break;                                                                      \
      case H_FMA: r = FMA(y, z, x); break;                                                                  \
      default: /* (3 + y * z) / 2 rounded once: halve an operand that stays exact */                        \
        if (fabs((double)y) >= 4 * (double)(MINN))                                                          \
          r = FMA(y * (S)0.5, z, (S)1.5);                                                                   \
        else if (fabs((double)z) >= 4 * (double)(MINN))                                                     \
          r = FMA(y, z * (S)0.5, (S)1.5);                                                                   \
        else                                                                                                \
          r = FMA(y, z, (S)3) * (S)0.5;                                                                     \
        break;                                                                                              \
    }                                                                                                       \
    return r;                                                                                               \
  }                                                                                                         \
  /* One rounded operation on non-NaN operands in FPCR's mode, with the flags it raises. */                 \
  static S eval_##p(RT_CPU c, int op, S a, S b, S e) {                                                      \
    const int saved = fegetround();                                                                         \
    fesetround(host_modes[fpcr_mode(c)]);                                                                   \
    feclearexcept(FE_ALL_EXCEPT);                                                                           \
    S r = host_##p(op, a, b, e);                                                                            \
    unsigned flags = host_flags();                                                                          \
    if (r != r) {                                                                                           \
      r = dnan_##p();                                                                                       \
    } else if (fabs((double)r) <= (double)(MINN)) {                                                         \
      fesetround(FE_TOWARDZERO);                                                                            \
      feclearexcept(FE_ALL_EXCEPT);                                                                         \
      const S z = host_##p(op, a, b, e);                                                                    \
      const int inexact = fetestexcept(FE_INEXACT) != 0;                                                    \
      if (fabs((double)z) < (double)(MINN) && (z != 0 || inexact)) {                                        \
        if (fz(c))                                                                                          \
          r = zero_##p(signbit(z) != 0), flags = FPSR_UFC;                                                  \
        else if (flags & FPSR_IXC)                                                                          \
          flags |= FPSR_UFC;                                                                                \
      }                                                                                                     \
    }                                                                                                       \
    fesetround(saved);                                                                                      \
    c->fpsr |= flags;                                                                                       \
    return r;                                                                                               \
  }                                                                                                         \
  static S maxmin_##p(S a, S b, int max) {                                                                  \
    if (a == 0 && b == 0) {                                                                                 \
      B sa = bits_##p(a), sb = bits_##p(b);                                                                 \
      return val_##p(max ? (sa & sb) : (sa | sb));                                                          \
    }                                                                                                       \
    return max ? (a > b ? a : b) : (a < b ? a : b);                                                         \
  }                                                                                                         \
  static int inf_zero_##p(S a, S b) { return (isinf(a) && b == 0) || (a == 0 && isinf(b)); }                \
  static S signed_##p(S x, S a, S b) {                                                                      \
    return val_##p(bits_##p(x) | ((bits_##p(a) ^ bits_##p(b)) & (B)fmt_sign(FMT)));                         \
  }                                                                                                         \
  /* addend + n * m, fused, NaNs taken in the order addend, n, m. */                                        \
  static S fma3_##p(RT_CPU c, S addend, S n, S m) {                                                         \
    S r;                                                                                                    \
    addend = in_##p(c, addend), n = in_##p(c, n), m = in_##p(c, m);                                         \
    if (isqnan_##p(addend) && inf_zero_##p(n, m)) {                                                         \
      c->fpsr |= FPSR_IOC;                                                                                  \
      return dnan_##p();                                                                                    \
    }                                                                                                       \
    if (nans3_##p(c, addend, n, m, &r)) return r;                                                           \
    return eval_##p(c, H_FMA, addend, n, m);                                                                \
  }                                                                                                         \
  static S arith_##p(RT_CPU c, int op, S a, S b) {                                                          \
    S r;                                                                                                    \
    a = in_##p(c, a);                                                                                       \
    if (op == FOP_SQRT) {                                                                                   \
      if (isnan_##p(a)) return nan1_##p(c, a);                                                              \
      return a == 0 ? a : eval_##p(c, H_SQRT, a, 0, 0);                                                     \
    }                                                                                                       \
    b = in_##p(c, b);                                                                                       \
    if (op == FOP_MAXNM || op == FOP_MINNM) { /* one quiet NaN loses to a number */                         \
      const S lose = op == FOP_MAXNM ? -(S)INFINITY : (S)INFINITY;                                          \
      if (isqnan_##p(a) && !isqnan_##p(b))                                                                  \
        a = lose;                                                                                           \
      else if (isqnan_##p(b) && !isqnan_##p(a))                                                             \
        b = lose;                                                                                           \
    }                                                                                                       \
    if (nans2_##p(c, a, b, &r)) {                                                                           \
      if (op == FOP_NMUL) r = neg_##p(r);                                                                   \
      if (op == FOP_ABD) r = val_##p(bits_##p(r) & ~(B)fmt_sign(FMT));                                      \
      return r;                                                                                             \
    }                                                                                                       \
    switch (op) {                                                                                           \
      case FOP_ADD: return eval_##p(c, H_ADD, a, b, 0);                                                     \
      case FOP_SUB: return eval_##p(c, H_SUB, a, b, 0);                                                     \
      case FOP_MUL: return eval_##p(c, H_MUL, a, b, 0);                                                     \
      case FOP_NMUL: return neg_##p(eval_##p(c, H_MUL, a, b, 0));                                           \
      case FOP_DIV: return eval_##p(c, H_DIV, a, b, 0);                                                     \
      case FOP_MAX:                                                                                         \
      case FOP_MAXNM: return maxmin_##p(a, b, 1);                                                           \
      case FOP_MIN:                                                                                         \
      case FOP_MINNM: return maxmin_##p(a, b, 0);                                                           \
      case FOP_ABD: return val_##p(bits_##p(eval_##p(c, H_SUB, a, b, 0)) & ~(B)fmt_sign(FMT));              \
      case FOP_MULX:                                                                                        \
        if (inf_zero_##p(a, b)) return signed_##p((S)2.0, a, b);                                            \
        return eval_##p(c, H_MUL, a, b, 0);                                                                 \
      /* The operand a of the steps comes negated. */                                                       \
      case FOP_RECPS:                                                                                       \
        if (inf_zero_##p(a, b)) return (S)2.0;                                                              \
        if (isinf(a) || isinf(b)) return signed_##p((S)INFINITY, a, b);                                     \
        return eval_##p(c, H_FMA, (S)2.0, a, b);                                                            \
      case FOP_RSQRTS:                                                                                      \
        if (inf_zero_##p(a, b)) return (S)1.5;                                                              \
        if (isinf(a) || isinf(b)) return signed_##p((S)INFINITY, a, b);                                     \
        return eval_##p(c, H_RSQRTS, 0, a, b);                                                              \
      default: rt_fail("floating-point operation", (uint64_t)op);                                           \
    }                                                                                                       \
  }                                                                                                         \
  /* Round to an integral value in a rounding mode of the lifted text (5 and 6: FPCR's, 5 with the          \
     inexact flag). */                                                                                      \
  static S round_##p(RT_CPU c, S a, int mode) {                                                             \
    a = in_##p(c, a);                                                                                       \
    if (isnan_##p(a)) return nan1_##p(c, a);                                                                \
    const int exact = mode == 5;                                                                            \
    if (mode >= 5) mode = fpcr_mode(c);                                                                     \
    const int saved = fegetround();                                                                         \
    volatile S x = a;                                                                                       \
    S r;                                                                                                    \
    if (mode == 4) {                                                                                        \
      r = sizeof(S) == 4 ? (S)roundf((float)x) : (S)round((double)x);                                       \
    } else {                                                                                                \
      fesetround(host_modes[mode]);                                                                         \
      r = sizeof(S) == 4 ? (S)rintf((float)x) : (S)rint((double)x);                                         \
      fesetround(saved);                                                                                    \
    }                                                                                                       \
    if (exact && r != a) c->fpsr |= FPSR_IXC;                                                               \
    return r;                                                                                               \
  }                                                                                                         \
  S neg_##p(S a) { return val_##p(bits_##p(a) ^ (B)fmt_sign(FMT)); }                                        \
  S op_##p(RT_CPU c, int op, S a, S b, S e) {                                                               \
    if (op == FOP_MADD) return fma3_##p(c, a, b, e);                                                        \
    return arith_##p(c, op, a, b);                                                                          \
  }                                                                                                         \
  S pair_##p(RT_CPU c, int op, S a, S b) { return op_##p(c, op, a, b, 0); }                                 \
  /* FCMP: NZCV; a signalling NaN raises IOC. */                                                            \
  uint64_t cmp_##p(RT_CPU c, S a, S b) {                                                                    \
    a = in_##p(c, a), b = in_##p(c, b);                                                                     \
    if (issnan_##p(a) || issnan_##p(b)) c->fpsr |= FPSR_IOC;                                                \
    if (isnan_##p(a) || isnan_##p(b)) return 0x30000000ull;                                                 \
    if (a == b) return 0x60000000ull;                                                                       \
    return a < b ? 0x80000000ull : 0x20000000ull;                                                           \
  }                                                                                                         \
  /* One lane of FCMEQ (k 0), FCMGE (1), FCMGT (2), FACGE (3), FACGT (4). */                                \
  static int cmp_lane_##p(RT_CPU c, int k, S x, S y) {                                                      \
    x = in_##p(c, x), y = in_##p(c, y);                                                                     \
    if (k >= 3) x = val_##p(bits_##p(x) & ~(B)fmt_sign(FMT)), y = val_##p(bits_##p(y) & ~(B)fmt_sign(FMT)); \
    if (isnan_##p(x) || isnan_##p(y)) {                                                                     \
      if (k != 0 || issnan_##p(x) || issnan_##p(y)) c->fpsr |= FPSR_IOC;                                    \
      return 0;                                                                                             \
    }                                                                                                       \
    return k == 0 ? x == y : (k == 1 || k == 3) ? x >= y : x > y;                                           \
  }                                                                                                         \
  S frint_##p(RT_CPU c, S a, int mode) { return round_##p(c, a, mode); }                                    \
  /* To a signed or unsigned integer of width bits with fbits fraction bits: NaN and out of range           \
     raise IOC and saturate (NaN gives 0), an inexact result raises IXC. */                                 \
  uint64_t toint_##p(RT_CPU c, S a, int mode, unsigned fbits, unsigned width, unsigned uns) {               \
    a = in_##p(c, a);                                                                                       \
    if (isnan_##p(a)) {                                                                                     \
      c->fpsr |= FPSR_IOC;                                                                                  \
      return 0;                                                                                             \
    }                                                                                                       \
    const long double x = (long double)a * ldexpl(1.0L, (int)fbits);                                        \
    if (mode >= 5) mode = fpcr_mode(c);                                                                     \
    long double r;                                                                                          \
    switch (mode) {                                                                                         \
      case 0: r = x - floorl(x) == 0.5L ? 2 * floorl(x / 2 + 0.5L) : roundl(x); break;                      \
      case 1: r = ceill(x); break;                                                                          \
      case 2: r = floorl(x); break;                                                                         \
      case 3: r = truncl(x); break;                                                                         \
      default: r = roundl(x); break;                                                                        \
    }                                                                                                       \
    const long double lo = uns ? 0 : -ldexpl(1.0L, (int)width - 1);                                         \
    const long double hi = uns ? ldexpl(1.0L, (int)width) - 1 : ldexpl(1.0L, (int)width - 1) - 1;           \
    if (r < lo || r > hi) {                                                                                 \
      c->fpsr |= FPSR_IOC;                                                                                  \
      r = r < lo ? lo : hi;                                                                                 \
    } else if (r != x) {                                                                                    \
      c->fpsr |= FPSR_IXC;                                                                                  \
    }                                                                                                       \
    return uns ? (uint64_t)r : (uint64_t)(int64_t)r;                                                        \
  }                                                                                                         \
  S fromint_##p(RT_CPU c, uint64_t v, unsigned width, unsigned uns, unsigned fbits) {                       \
    const int saved = fegetround();                                                                         \
    fesetround(host_modes[fpcr_mode(c)]);                                                                   \
    feclearexcept(FE_ALL_EXCEPT);                                                                           \
    volatile S r;                                                                                           \
    if (width == 32)                                                                                        \
      r = uns ? (S)(uint32_t)v : (S)(int32_t)(uint32_t)v;                                                   \
    else                                                                                                    \
      r = uns ? (S)v : (S)(int64_t)v;                                                                       \
    if (fetestexcept(FE_INEXACT)) c->fpsr |= FPSR_IXC;                                                      \
    fesetround(saved);                                                                                      \
    return fbits ? r / (S)ldexp(1.0, (int)fbits) : r;                                                       \
  }                                                                                                         \
  S recpe_##p(RT_CPU c, S a) { return val_##p((B)recip_estimate_bits(c, FMT, bits_##p(a))); }               \
  S rsqrte_##p(RT_CPU c, S a) { return val_##p((B)rsqrt_estimate_bits(c, FMT, bits_##p(a))); }              \
  S recpx_##p(RT_CPU c, S a) { return val_##p((B)recpx_bits(c, FMT, bits_##p(a))); }                        \
  void fp_op_##p(RT_CPU c, int op, unsigned d, unsigned n, unsigned m) {                                    \
    S a = val_##p((B)c->v[n]), b = val_##p((B)c->v[m]);                                                     \
    c->v[d] = bits_##p(arith_##p(c, op, a, b));                                                             \
  }                                                                                                         \
  void fp_fma_##p(RT_CPU c, unsigned neg_addend, unsigned neg_product, unsigned d, unsigned n, unsigned m,  \
                  unsigned a) {                                                                             \
    S x = val_##p((B)c->v[n]), y = val_##p((B)c->v[m]), z = val_##p((B)c->v[a]);                            \
    if (neg_addend) z = neg_##p(z);                                                                         \
    if (neg_product) x = neg_##p(x);                                                                        \
    c->v[d] = bits_##p(fma3_##p(c, z, x, y));                                                               \
  }
RT_FP_CORE(s, float, uint32_t, F32, 0x1p-126f, sqrtf, fmaf)
RT_FP_CORE(d, double, uint64_t, F64, 0x1p-1022, sqrt, fma)
#undef RT_FP_CORE

/* ---- Precision conversions ---- */

float simd_d2s(RT_CPU c, double v) {
  /* NaNs are converted by hand so that the payload, the quiet bit and DN follow the guest's rules
     rather than the host's conversion. */
  if (isnan_d(v)) {
    const uint64_t b = process_nan(c, F64, bits_d(v));
    /* Keeps the sign and the top 23 fraction bits. The quiet bit moves from bit 51 to bit 22, so
       the fraction cannot become zero and turn the NaN into an infinity. 0x7ff8000020000000
       becomes 0x7fc00001, and the double default NaN becomes the single one. */
    return val_s((uint32_t)((b >> 63) << 31) | 0x7f800000u | (uint32_t)((b >> 29) & 0x7fffff));
  }
  /* Flushes double-precision denormals, before the host's environment is touched. A double that is
     normal but too small for a single is a different case, handled after the conversion. */
  v = in_d(c, v);
  const int saved = fegetround();
  fesetround(host_modes[fpcr_mode(c)]);
  feclearexcept(FE_ALL_EXCEPT);
  /* The volatile copies make the conversion happen at run time and between the calls around it.
     Without them it could be folded or moved past the change of rounding mode or the reading of
     the flags. */
  volatile double x = v;
  volatile float r = (float)x;
  /* Taken before the second conversion below, whose flags must not be counted. */
  unsigned flags = host_flags();
  float out = r;
  /* The test includes 2^-126 itself because a value just below it may have been rounded up to it.
     Tininess is judged before rounding, so the result alone cannot settle that case. */
  if (fabs((double)out) <= 0x1p-126) {
    /* Truncation never increases the magnitude, so the truncated value is below 2^-126 exactly
       when the unrounded one is. For example, 2^-126 - 2^-151 rounds to 2^-126 to nearest but
       truncates to 2^-126 - 2^-149, and so counts as tiny. */
    fesetround(FE_TOWARDZERO);
    volatile float z = (float)x;
    /* Testing x rather than z keeps true zeros out while still catching non-zero inputs so small
       that they truncate to zero. */
    if (fabs((double)z) < 0x1p-126 && x != 0) {
      /* Flushing replaces the flags instead of adding to them: UFC is reported alone and the IXC
         of the discarded conversion is dropped. Without FZ, underflow is reported for inexact
         results, so an exactly representable denormal raises nothing. */
      if (fz(c))
        out = zero_s(signbit(x) != 0), flags = FPSR_UFC;
      else if (flags & FPSR_IXC)
        flags |= FPSR_UFC;
    }
  }
  /* Restored on the single path that leaves this part. An early return added above would leak the
     guest's rounding mode into later host arithmetic, such as the nearbyint calls of d2h. */
  fesetround(saved);
  c->fpsr |= flags;
  return out;
}
double simd_s2d(RT_CPU c, float v) {
  if (isnan_s(v)) {
    /* process_nan does the quietening and the DN replacement in single format. The fraction then
       moves up by 29 bits, which puts the quiet bit where a double has it and fills the low bits
       with zeros. */
    const uint32_t b = (uint32_t)process_nan(c, F32, bits_s(v));
    return val_d(((uint64_t)(b >> 31) << 63) | 0x7ff0000000000000ull | ((uint64_t)(b & 0x7fffff) << 29));
  }
  /* Every single is exactly representable as a double, denormals included, so there is no rounding
     mode to set and no flag beyond the IDC of a flushed input. */
  return (double)in_s(c, v);
}

/* Half precision (IEEE format): conversions round to nearest, ties to even; NaNs keep their
   sign and the top bits of their payload and become quiet. */
static uint16_t d2h(double v) {
  /* Works on the magnitude and adds the sign as a bit at the end. That way the steps below are the
     same for both signs and minus zero keeps its sign. */
  const uint64_t b = bits_d(v);
  const uint16_t sign = (uint16_t)((b >> 63) << 15);
  /* 0x7e00 is the all-ones exponent with the quiet bit. The nine payload bits below the quiet bit
     move from bits 50..42 to bits 8..0. */
  if (isnan_d(v)) return sign | 0x7e00 | (uint16_t)((b >> 42) & 0x1ff);
  const double a = fabs(v);
  /* The largest finite half is 65504 and the next step would be 65536. 65520 is halfway between,
     and the tie goes to the even side, which is infinity. Infinite inputs are caught here too, so
     frexp below sees finite values. */
  if (a >= 65520.0) return sign | 0x7c00;
  /* Half denormals are multiples of 2^-24, so scaling by 2^24 gives the fraction bits directly. If
     rounding reaches 1024, the pattern 0x0400 is already the right encoding of 2^-14, the smallest
     normal. Zero yields 0. */
  if (a < 0x1p-14) return sign | (uint16_t)nearbyint(a * 0x1p24);
  int ex;
  const double m = frexp(a, &ex); /* a = m * 2^ex, m in [0.5, 1) */
  /* frexp's mantissa lies in 0.5..1 while the format counts from 1, hence the minus one; 15 is the
     half-precision bias. For 1.0, m is 0.5 and ex is 1, so the field is 15 and the result is
     0x3c00. */
  int biased = ex - 1 + 15;
  /* The difference m * 2 - 1 is the part after the implicit one, scaled to ten bits. nearbyint
     follows the host's current mode, so ties go to even as long as the host is rounding to
     nearest. */
  double frac = nearbyint((m * 2 - 1) * 1024);
  /* A fraction that rounds up to 1024 carries into the exponent: 1.9999 becomes 0x4000, which is
     2.0. The carry cannot reach the infinity encoding, because inputs below 65520 round to at most
     1023 in the top binade. */
  if (frac == 1024) frac = 0, ++biased;
  return sign | (uint16_t)(biased << 10) | (uint16_t)frac;
}
static double h2d(uint16_t h) {
  const double sign = (h >> 15) ? -1.0 : 1.0;
  const unsigned e = (h >> 10) & 31, f = h & 1023;
  /* An all-ones exponent is an infinity or a NaN, and the fraction decides which. Neither can go
     through the ldexp formula below, which would treat it as an ordinary number. */
  if (e == 31) {
    if (!f) return sign * INFINITY;
    /* Assembled from bits because multiplying a NaN by the sign would not reliably set its sign.
       The shift by 42 mirrors the one in d2h, so a quiet NaN returns to the same half after a
       round trip. */
    return val_d(((uint64_t)(h >> 15) << 63) | 0x7ff8000000000000ull | ((uint64_t)f << 42));
  }
  /* Denormals have no implicit one and count in units of 2^-24. Zero falls in here as well, and
     the multiplication by -1.0 gives it its sign. */
  if (e == 0) return sign * ldexp(f, -24);
  /* 1024 + f is the significand as an integer, with the implicit one at bit 10, so the exponent is
     reduced by 15 for the bias and 10 for the fraction. 0x3c00 gives 1024 * 2^-10 = 1.0. */
  return sign * ldexp(1024 + f, (int)e - 25);
}
/* Goes through double because that step is exact: the value is rounded once, in d2h. simd_s2d also
   applies the input flush and the NaN rules of the guest. */
uint16_t simd_s2h(RT_CPU c, float v) { return d2h(simd_s2d(c, v)); }
uint16_t simd_dd2h(RT_CPU c, double v) {
  (void)c;
  /* Converts straight from double, as a stop at single would round twice. With 1 + 2^-11 + 2^-40,
     rounding to single first leaves 1 + 2^-11, a tie that goes to 1.0, whereas one rounding to
     nearest gives 1 + 2^-10. */
  return d2h(v);
}
/* Every finite half is exact in single and even the smallest, 2^-24, is a normal single, so the
   narrowing step neither rounds nor underflows. It is there for the encoding and for DN on NaNs. */
float simd_h2s(RT_CPU c, uint16_t h) { return simd_d2s(c, h2d(h)); }
double simd_h2d(RT_CPU c, uint16_t h) {
  (void)c;
  return h2d(h);
}

/* Round to odd: truncate, then set the lowest bit when the result is inexact. */
static float d2s_odd(RT_CPU c, double v) {
  /* NaNs take the ordinary conversion, since the odd-bit step below would alter their payload. */
  if (isnan_d(v)) return simd_d2s(c, v);
  const int mode = fegetround();
  /* Rounds towards zero regardless of FPCR, because round to odd replaces the guest's mode. */
  fesetround(FE_TOWARDZERO);
  volatile double x = v;
  volatile float f = (float)x;
  fesetround(mode);
  /* An inexact result ends in 1, so a later narrowing can tell that something was cut off and does
     not mistake it for a tie. 1 + 2^-30 truncates to 1.0 and becomes 0x3f800001. A finite overflow
     truncates to the largest finite single, whose last bit is already 1, and a value too small for
     single becomes the smallest denormal. */
  if ((double)f != v && !isinf(f)) return val_s(bits_s(f) | 1);
  return f;
}
float simd_d2s_odd(RT_CPU c, double v) { return d2s_odd(c, v); }

/* Narrowing to the lower half (q = 0, upper half cleared) or the upper half (q = 1, lower half
   kept); sz = 1: double to single, sz = 0: single to half. */
void sv_fcvtn(RT_CPU c, unsigned sz, unsigned q, unsigned odd, unsigned d, unsigned n) {
  /* The source is copied whole before anything is written, so d and n may name the same register. */
  const u128 src = c->v[n];
  /* Reads the half that survives before the register is overwritten. The upper half of out is zero
     in both cases, which lets the result be ORed in later. */
  u128 out = q ? (u128)(uint64_t)c->v[d] : 0;
  uint64_t half = 0;
  if (sz) {
    for (unsigned i = 0; i < 2; ++i) {
      double x = val_d((uint64_t)(src >> (64 * i)));
      /* Each lane goes through the scalar conversion, so its flags accumulate in c->fpsr as for a
         scalar instruction. The choice of odd applies to this double-to-single form; the
         half-precision branch does not look at it. */
      uint32_t r = bits_s(odd ? d2s_odd(c, x) : simd_d2s(c, x));
      half |= (uint64_t)r << (32 * i);
    }
  } else {
    /* Lane i is read at bit 32 * i and its half is written at bit 16 * i, so four singles fill the
       64-bit half in order. Each is widened exactly to double first, so d2h does the one rounding. */
    for (unsigned i = 0; i < 4; ++i) half |= (uint64_t)d2h(simd_s2d(c, val_s((uint32_t)(src >> (32 * i))))) << (16 * i);
  }
  out |= (u128)half << (q ? 64 : 0);
  c->v[d] = out;
}
/* Widening from the lower (q = 0) or upper (q = 1) half: sz = 1 single to double, sz = 0 half
   to single. */
void sv_fcvtl(RT_CPU c, unsigned sz, unsigned q, unsigned d, unsigned n) {
  /* Picks the source half before the destination is written, so widening a register onto itself
     works for either value of q. */
  const uint64_t half = (uint64_t)(c->v[n] >> (q ? 64 : 0));
  u128 out = 0;
  if (sz) {
    /* Two 32-bit lanes become two 64-bit lanes. Converting through bits_d and shifting by 64 * i
       keeps lane 0 in the low half, and since out starts at zero the OR simply places each lane. */
    for (unsigned i = 0; i < 2; ++i) out |= (u128)bits_d(simd_s2d(c, val_s((uint32_t)(half >> (32 * i))))) << (64 * i);
  } else {
    /* Four 16-bit lanes fill four 32-bit ones in the same order. The cast to uint16_t drops the
       higher lanes left over from the shift. */
    for (unsigned i = 0; i < 4; ++i) out |= (u128)bits_s(simd_h2s(c, (uint16_t)(half >> (16 * i)))) << (32 * i);
  }
  c->v[d] = out;
}

/* ---- Vector floating point ---- */

/* Helpers without a Q operand see the lanes of a 64-bit vector's upper half as zeros. */
#define RT_FP_VEC(p, S, VF, VU, L)                                                                           \
  void rt_sv_fop_##p(RT_CPU c, int op, unsigned q, unsigned d, VF a, VF b, VF z) {                           \
    VF r = {0};                                                                                              \
    for (unsigned i = 0; i < (q ? L : L / 2); ++i) r[i] = op_##p(c, op, a[i], b[i], z[i]);                   \
    memcpy(&c->v[d], &r, 16);                                                                                \
    if (!q) c->v[d] = (uint64_t)c->v[d];                                                                     \
  }                                                                                                          \
  VF vneg_##p(VF a) {                                                                                        \
    for (unsigned i = 0; i < L; ++i) a[i] = neg_##p(a[i]);                                                   \
    return a;                                                                                                \
  }                                                                                                          \
  VF vsplat_##p(VF a, unsigned idx, unsigned q) {                                                            \
    VF r;                                                                                                    \
    (void)q;                                                                                                 \
    for (unsigned i = 0; i < L; ++i) r[i] = a[idx % L];                                                      \
    return r;                                                                                                \
  }                                                                                                          \
  VU vcmp_##p(RT_CPU c, int k, VF a, VF b) {                                                                 \
    VU r;                                                                                                    \
    for (unsigned i = 0; i < L; ++i) r[i] = cmp_lane_##p(c, k, a[i], b[i]) ? ~(__typeof__(r[0]))0 : 0;       \
    return r;                                                                                                \
  }                                                                                                          \
  VF vfrint_##p(RT_CPU c, VF a, int mode) {                                                                  \
    for (unsigned i = 0; i < L; ++i) a[i] = round_##p(c, a[i], mode);                                        \
    return a;                                                                                                \
  }                                                                                                          \
  VU vtoint_##p(RT_CPU c, VF a, int mode, unsigned fbits, unsigned uns) {                                    \
    VU r;                                                                                                    \
    for (unsigned i = 0; i < L; ++i) r[i] = (__typeof__(r[0]))toint_##p(c, a[i], mode, fbits, 128 / L, uns); \
    return r;                                                                                                \
  }                                                                                                          \
  VF vfromint_##p(RT_CPU c, VU a, unsigned fbits, unsigned uns) {                                            \
    VF r;                                                                                                    \
    for (unsigned i = 0; i < L; ++i) r[i] = fromint_##p(c, a[i], 128 / L, uns, fbits);                       \
    return r;                                                                                                \
  }                                                                                                          \
  VF vrecpe_##p(RT_CPU c, VF a) {                                                                            \
    for (unsigned i = 0; i < L; ++i) a[i] = recpe_##p(c, a[i]);                                              \
    return a;                                                                                                \
  }                                                                                                          \
  VF vrsqrte_##p(RT_CPU c, VF a) {                                                                           \
    for (unsigned i = 0; i < L; ++i) a[i] = rsqrte_##p(c, a[i]);                                             \
    return a;                                                                                                \
  }
/* L is the lane count of a full 128-bit register, so 128 / L gives the integer width passed to the
   conversions: 32 for four lanes, 64 for two. rt_sv_fop evaluates just the lanes in use, so with q
   = 0 the upper half raises no flags and is cleared in the destination. The other helpers run over
   all L lanes, and vcmp answers with all ones or zero per lane. */
RT_FP_VEC(s, float, vf32, vu32, 4)
RT_FP_VEC(d, double, vf64, vu64, 2)
#undef RT_FP_VEC

void sv_fred_s(RT_CPU c, int fop, unsigned d, unsigned n) {
  /* Copies the source vector before the result is stored, so reducing a register into itself is
     fine. */
  vf32 v = VREG(vf32, n);
  /* Combines neighbours first and the two partial results last. The order is visible, as it
     decides how sums round and which NaN is passed on, so it cannot be replaced by a left-to-right
     loop. For a maximum of 1, 5, 3, 2 the halves give 5 and 3, then 5. */
  float lo = op_s(c, fop, v[0], v[1], 0), hi = op_s(c, fop, v[2], v[3], 0);
  /* The 32-bit pattern is zero-extended to the register's full width, so the three upper lanes of
     the destination become zero. */
  c->v[d] = bits_s(op_s(c, fop, lo, hi, 0));
}
