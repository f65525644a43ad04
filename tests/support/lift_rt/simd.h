/* Run-time of lifted code for the tests: vector types, register views, operation codes and the
   SIMD and floating-point helpers. Every view and helper takes or returns exactly one vector
   type, so a statement that mixes lane types fails to compile when vector conversions are
   strict (-flax-vector-conversions=none). Floating point follows the architecture under the
   guest's FPCR (rounding mode, flush to zero, default NaN) and accumulates FPSR's cumulative
   flags for the arithmetic, estimates, conversions and compares. */
#ifndef LIFT_RT_SIMD_H
#define LIFT_RT_SIMD_H

#include "cpu.h"

/* All ten types are 16 bytes wide, so a cast between any two keeps the bits and only changes how
   they split into lanes. The element type decides the lane width and whether right shifts and
   compares are signed: a right shift of vs32 lanes brings in copies of the sign bit, one of vu32
   lanes brings in zeros. */
typedef uint8_t vu8 __attribute__((vector_size(16)));
typedef uint16_t vu16 __attribute__((vector_size(16)));
typedef uint32_t vu32 __attribute__((vector_size(16)));
typedef uint64_t vu64 __attribute__((vector_size(16)));
typedef int8_t vs8 __attribute__((vector_size(16)));
typedef int16_t vs16 __attribute__((vector_size(16)));
typedef int32_t vs32 __attribute__((vector_size(16)));
typedef int64_t vs64 __attribute__((vector_size(16)));
typedef float vf32 __attribute__((vector_size(16)));
typedef double vf64 __attribute__((vector_size(16)));

/* Unaligned, aliasing lane storage types. */
typedef uint16_t sa16 __attribute__((aligned(1), may_alias));
/* With aligned(1) an access may start at any byte, and may_alias lets it overlay storage of
   another type. Through a plain uint32_t pointer the compiler could assume four-byte alignment and
   no overlap with objects of other types, and order or combine accesses on that basis. */
typedef uint32_t sa32 __attribute__((aligned(1), may_alias));
typedef uint64_t sa64 __attribute__((aligned(1), may_alias));

/* Shifts the chosen half down into lane 0 and leaves lane 1 zero, so h = 1 delivers bits 127..64
   in the low lane. Masking h keeps the shift at 0 or 64, below the 128-bit width at which it would
   be undefined; h = 2 therefore selects the low half again. */
static inline vu64 rt_half(u128 v, unsigned h) {
  vu64 r = {(uint64_t)(v >> (64 * (h & 1))), 0};
  return r;
}
/* Bit casts between floating-point values and their bits. */
#define RT_BITCAST(name, From, To) \
  static inline To name(From x) {  \
    To r;                          \
    memcpy(&r, &x, sizeof r);      \
    return r;                      \
  }
/* The copy keeps the sign of zero and a NaN's payload: 0x3F800000 becomes 1.0f, where a numeric
   conversion would give 1065353216.0f. Source and result must have the same size, because the
   length copied is that of the result. */
RT_BITCAST(rt_f32, uint32_t, float)
RT_BITCAST(rt_f64, uint64_t, double)
RT_BITCAST(rt_bits32, float, uint32_t)
RT_BITCAST(rt_bits64, double, uint64_t)
#undef RT_BITCAST

/* Register views and writes. */
#define VREG(T, r) (*(T*)&c->v[r])
#define VQ(T, h, r) ((T)rt_half(c->v[r], (h)))
#define SHUF(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#define VHI64(r) (((uint64_t*)&c->v[r])[1])
#define VS8(r) ((uint8_t)c->v[r])
#define VS16(r) ((uint16_t)c->v[r])
#define VS32(r) ((uint32_t)c->v[r])
#define VS64(r) ((uint64_t)c->v[r])
#define VSF32(r) rt_f32((uint32_t)c->v[r])
#define VSF64(r) rt_f64((uint64_t)c->v[r])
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

/* Lane operations of sl_gen; LOP_U selects the unsigned variant. */
enum {
  /* Bit 12 lies above the codes below, which count up from 1 to 59, so the flag combines with a
     code by OR and can be masked off again: LOP_U | LOP_HADD is 0x1001. Inserting a code renumbers
     those after it, so everything that passes or decodes them must be rebuilt together. */
  LOP_U = 0x1000,
  LOP_HADD = 1,
  LOP_RHADD,
  LOP_HSUB,
  LOP_SHL,
  LOP_QSHL,
  LOP_RSHL,
  LOP_QRSHL,
  LOP_PMUL,
  LOP_SQDMULH,
  LOP_SQRDMULH,
  LOP_SQADD,
  LOP_UQADD,
  LOP_SQSUB,
  LOP_UQSUB,
  LOP_ADDL,
  LOP_ADDW,
  LOP_SUBL,
  LOP_SUBW,
  LOP_ADDHN,
  LOP_RADDHN,
  LOP_ABAL,
  LOP_SUBHN,
  LOP_RSUBHN,
  LOP_ABDL,
  LOP_MLAL,
  LOP_SQDMLAL,
  LOP_MLSL,
  LOP_SQDMLSL,
  LOP_MULL,
  LOP_SQDMULL,
  LOP_PMULL,
  LOP_SUQADD,
  LOP_USQADD,
  LOP_CLS,
  LOP_CLZ,
  LOP_CNT,
  LOP_RBIT,
  LOP_SQABS,
  LOP_SQNEG,
  LOP_XTN,
  LOP_SQXTUN,
  LOP_SHLL,
  LOP_SQXTN,
  LOP_UQXTN,
  LOP_URECPE,
  LOP_URSQRTE,
  LOP_RSHRI,
  LOP_RSRAI,
  LOP_SRI,
  LOP_SLI,
  LOP_QSHLUI,
  LOP_QSHLI,
  LOP_SHRN,
  LOP_QSHRUN,
  LOP_RSHRN,
  LOP_QRSHRUN,
  LOP_QSHRN,
  LOP_QRSHRN,
  LOP_SHLLI
};

/* Floating-point operations. */
enum {
  /* Numbering starts at 1 again, so FOP_ADD equals LOP_HADD and FOP_MAX equals LOP_QSHL. The
     helpers take codes as plain integers, so a code from the wrong list compiles without
     complaint. */
  FOP_ADD = 1,
  FOP_SUB,
  FOP_MUL,
  FOP_DIV,
  FOP_MAX,
  FOP_MIN,
  FOP_MAXNM,
  FOP_MINNM,
  FOP_NMUL,
  FOP_MADD,
  FOP_MULX,
  FOP_ABD,
  FOP_RECPS,
  FOP_RSQRTS,
  FOP_SQRT
};

/* The arguments are plain integers, grouped as destination, first source, second source, so a
   swapped pair still compiles. Unlike d, the parameters n, m and idx are signed and can carry a
   negative value. */
void sl_gen(RT_CPU c, unsigned op, unsigned esize, unsigned lanes, unsigned d, unsigned dsize, unsigned doff,
            unsigned dkeep, int64_t n, unsigned nsize, unsigned noff, int64_t m, unsigned msize, unsigned moff,
            int64_t idx, uint64_t imm);
void sl_addlp(RT_CPU c, unsigned u, unsigned acc, unsigned q, unsigned size, unsigned d, unsigned n);
void sl_across(RT_CPU c, unsigned kind, unsigned u, unsigned q, unsigned size, unsigned d, unsigned n);
void sl_pmull64(RT_CPU c, unsigned q, unsigned d, unsigned n, unsigned m);
void sl_dot(RT_CPU c, unsigned u, unsigned q, unsigned d, unsigned n, unsigned m);
void sv_tbl(RT_CPU c, unsigned q, unsigned len, unsigned tbx, unsigned d, unsigned n, unsigned m);
void sv_fcvtn(RT_CPU c, unsigned sz, unsigned q, unsigned odd, unsigned d, unsigned n);
void sv_fcvtl(RT_CPU c, unsigned sz, unsigned q, unsigned d, unsigned n);
void sv_fred_s(RT_CPU c, int fop, unsigned d, unsigned n);

/* Cryptographic extension: AESE, AESD, AESMC, AESIMC (op 0 to 3); SHA1C, SHA1P, SHA1M (op 0 to
   2); SHA256H (h 1) and SHA256H2 (h 0); SHA1SU0, SHA1SU1, SHA256SU0, SHA256SU1, SHA1H (k 0 to 4). */
void sv_aes(RT_CPU c, unsigned op, unsigned d, unsigned n);
void sv_sha1hash(RT_CPU c, unsigned op, unsigned d, unsigned n, unsigned m);
void sv_sha256hash(RT_CPU c, unsigned h, unsigned d, unsigned n, unsigned m);
/* One signature serves instructions with different operand counts: SHA1SU1, SHA256SU0 and SHA1H
   have no second source register in the architecture, so for k 1, 2 and 4 m corresponds to no
   instruction operand. */
void sv_sha_misc(RT_CPU c, unsigned k, unsigned d, unsigned n, unsigned m);

/* Vector floating point; the macros reach c themselves. */
#define SV_FOP_S(op, q, d, a, b, z) rt_sv_fop_s(c, (op), (q), (d), (a), (b), (z))
/* Compiles only where a CPU variable named c is in scope: SV_FOP_D(FOP_ADD, 1, 0, a, b, z) becomes
   rt_sv_fop_d(c, FOP_ADD, 1, 0, a, b, z). */
#define SV_FOP_D(op, q, d, a, b, z) rt_sv_fop_d(c, (op), (q), (d), (a), (b), (z))

/* Declares the same set of helpers for one precision: p is the name suffix, S the scalar, VF the
   float vector and VU the unsigned vector with lanes of equal width. Compares and conversions to
   integer return VU, so their results must be viewed as bits, not as floats. The negations and
   vsplat take no CPU and so cannot consult its FPCR or record flags. */
#define RT_FP(p, S, VF, VU)                                                                                \
  void rt_sv_fop_##p(RT_CPU c, int op, unsigned q, unsigned d, VF a, VF b, VF z);                          \
  VF vneg_##p(VF a);                                                                                       \
  VF vsplat_##p(VF a, unsigned idx, unsigned q);                                                           \
  VU vcmp_##p(RT_CPU c, int k, VF a, VF b);                                                                \
  VF vfrint_##p(RT_CPU c, VF a, int mode);                                                                 \
  VU vtoint_##p(RT_CPU c, VF a, int mode, unsigned fbits, unsigned uns);                                   \
  VF vfromint_##p(RT_CPU c, VU a, unsigned fbits, unsigned uns);                                           \
  VF vrecpe_##p(RT_CPU c, VF a);                                                                           \
  VF vrsqrte_##p(RT_CPU c, VF a);                                                                          \
  S op_##p(RT_CPU c, int op, S a, S b, S e);                                                               \
  S neg_##p(S a);                                                                                          \
  void fp_op_##p(RT_CPU c, int op, unsigned d, unsigned n, unsigned m);                                    \
  void fp_fma_##p(RT_CPU c, unsigned neg_addend, unsigned neg_product, unsigned d, unsigned n, unsigned m, \
                  unsigned a);                                                                             \
  uint64_t cmp_##p(RT_CPU c, S a, S b);                                                                    \
  S frint_##p(RT_CPU c, S a, int mode);                                                                    \
  uint64_t toint_##p(RT_CPU c, S a, int mode, unsigned fbits, unsigned width, unsigned uns);               \
  S fromint_##p(RT_CPU c, uint64_t v, unsigned width, unsigned uns, unsigned fbits);                       \
  S recpe_##p(RT_CPU c, S a);                                                                              \
  S rsqrte_##p(RT_CPU c, S a);                                                                             \
  S recpx_##p(RT_CPU c, S a);                                                                              \
  S pair_##p(RT_CPU c, int op, S a, S b);
/* Yields names such as op_s and vcmp_s, and the next line the same with _d. A declaration added to
   the macro appears in both precisions, so both need a definition once they are called. */
RT_FP(s, float, vf32, vu32)
RT_FP(d, double, vf64, vu64)
#undef RT_FP

float simd_h2s(RT_CPU c, uint16_t h);
double simd_h2d(RT_CPU c, uint16_t h);
uint16_t simd_s2h(RT_CPU c, float v);
/* Going through simd_d2s and simd_s2h is no substitute, since it rounds twice. To nearest, 1 +
   2^-11 + 2^-40 first becomes the float 1 + 2^-11, a tie that then goes to 1.0, while a single
   rounding gives 1 + 2^-10. */
uint16_t simd_dd2h(RT_CPU c, double v);
float simd_d2s(RT_CPU c, double v);
double simd_s2d(RT_CPU c, float v);
float simd_d2s_odd(RT_CPU c, double v);

/* Structure loads and stores. */
void sl_ldm(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned interleave, unsigned t, uint64_t ea);
void sl_stm(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned interleave, unsigned t, uint64_t ea);
void sl_lds(RT_CPU c, unsigned scale, unsigned selem, unsigned index, unsigned t, uint64_t ea);
void sl_sts(RT_CPU c, unsigned scale, unsigned selem, unsigned index, unsigned t, uint64_t ea);
void sl_ldr(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned t, uint64_t ea);

#endif
