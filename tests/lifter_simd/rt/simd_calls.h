/* The lane-operation codes and helper calls that lifted SIMD code names, shared by the
   declaration-only and the executable test run-times. Include after the CPU context and the
   vector types. */
#ifndef LIFTER_TEST_RT_SIMD_CALLS_H
#define LIFTER_TEST_RT_SIMD_CALLS_H

/* Lane operations of sl_gen; LOP_U selects the unsigned variant. */
enum {
  /* One bit far above the highest code below, so it can be combined with a code by OR and masked
     off again. */
  LOP_U = 0x1000,
  /* Codes count up from 1, leaving 0 unused. Lifted text uses the names, so a new entry may shift
     the numbers as long as everything including this header is rebuilt. */
  LOP_HADD = 1, LOP_RHADD, LOP_HSUB, LOP_SHL, LOP_QSHL, LOP_RSHL, LOP_QRSHL, LOP_PMUL, LOP_SQDMULH,
  LOP_SQRDMULH, LOP_SQADD, LOP_UQADD, LOP_SQSUB, LOP_UQSUB,
  LOP_ADDL, LOP_ADDW, LOP_SUBL, LOP_SUBW, LOP_ADDHN, LOP_RADDHN, LOP_ABAL, LOP_SUBHN, LOP_RSUBHN, LOP_ABDL,
  LOP_MLAL, LOP_SQDMLAL, LOP_MLSL, LOP_SQDMLSL, LOP_MULL, LOP_SQDMULL, LOP_PMULL,
  LOP_SUQADD, LOP_USQADD, LOP_CLS, LOP_CLZ, LOP_CNT, LOP_RBIT, LOP_SQABS, LOP_SQNEG, LOP_XTN, LOP_SQXTUN,
  LOP_SHLL, LOP_SQXTN, LOP_UQXTN, LOP_URECPE, LOP_URSQRTE,
  LOP_RSHRI, LOP_RSRAI, LOP_SRI, LOP_SLI, LOP_QSHLUI, LOP_QSHLI, LOP_SHRN, LOP_QSHRUN, LOP_RSHRN,
  LOP_QRSHRUN, LOP_QSHRN, LOP_QRSHRN, LOP_SHLLI
};

/* Floating-point operations. */
enum {
  /* Shared by the scalar and vector helpers of both precisions. */
  FOP_ADD = 1, FOP_SUB, FOP_MUL, FOP_DIV, FOP_MAX, FOP_MIN, FOP_MAXNM, FOP_MINNM, FOP_NMUL, FOP_MADD,
  FOP_MULX, FOP_ABD, FOP_RECPS, FOP_RSQRTS, FOP_SQRT
};

/* The operands come in the order destination, n, m, with register, size and lane offset for each.
   Sizes are the log2 of the bytes, so 2 means 32-bit lanes. A register or idx of -1 means absent,
   which is why n, m and idx are signed. cls v0.4s, v1.4s passes size 2, four lanes, and -1 for
   both m and idx. */
void sl_gen(RT_CPU c, unsigned op, unsigned esize, unsigned lanes, unsigned d, unsigned dsize, unsigned doff,
            unsigned dkeep, int64_t n, unsigned nsize, unsigned noff, int64_t m, unsigned msize, unsigned moff,
            int64_t idx, uint64_t imm);
/* size is that of the source lanes: saddlp v0.4s, v1.8h passes 1. acc is 1 for the accumulating
   forms such as uadalp. */
void sl_addlp(RT_CPU c, unsigned u, unsigned acc, unsigned q, unsigned size, unsigned d, unsigned n);
void sl_across(RT_CPU c, unsigned kind, unsigned u, unsigned q, unsigned size, unsigned d, unsigned n);
void sl_pmull64(RT_CPU c, unsigned q, unsigned d, unsigned n, unsigned m);
void sl_dot(RT_CPU c, unsigned u, unsigned q, unsigned d, unsigned n, unsigned m);
/* sz is 0 between half and single and 1 between single and double. q marks the "2" forms, and odd
   is set for fcvtxn. */
void sv_fcvtn(RT_CPU c, unsigned sz, unsigned q, unsigned odd, unsigned d, unsigned n);
void sv_fcvtl(RT_CPU c, unsigned sz, unsigned q, unsigned d, unsigned n);
void sv_fred_s(RT_CPU c, int fop, unsigned d, unsigned n);
void sv_aes(RT_CPU c, unsigned op, unsigned d, unsigned n);
void sv_sha1hash(RT_CPU c, unsigned op, unsigned d, unsigned n, unsigned m);
/* h is 1 for sha256h and 0 for sha256h2. */
void sv_sha256hash(RT_CPU c, unsigned h, unsigned d, unsigned n, unsigned m);
/* k is 0 for sha1su0, 1 for sha1su1, 2 for sha256su0, 3 for sha256su1 and 4 for sha1h. Only 0 and
   3 have a real m; the others are given 0. */
void sv_sha_misc(RT_CPU c, unsigned k, unsigned d, unsigned n, unsigned m);
/* len is the number of table registers minus one, so a two-register table passes 1. */
void sv_tbl(RT_CPU c, unsigned q, unsigned len, unsigned tbx, unsigned d, unsigned n, unsigned m);

/* Vector floating point; the macros reach c themselves. */
#define SV_FOP_S(op, q, d, a, b, z) rt_sv_fop_s(c, (op), (q), (d), (a), (b), (z))
#define SV_FOP_D(op, q, d, a, b, z) rt_sv_fop_d(c, (op), (q), (d), (a), (b), (z))

/* Declares one family of helpers per precision: S is the scalar type, VF the float vector and VU
   the unsigned vector with lanes of the same width. Compares and conversions to integer return VU.
   toint_ takes fbits, width, uns while fromint_ takes width, uns, fbits; all are unsigned, so the
   compiler does not notice a swap. */
#define RT_FP(p, S, VF, VU)                                                                    \
  void rt_sv_fop_##p(RT_CPU c, int op, unsigned q, unsigned d, VF a, VF b, VF z);             \
  VF vneg_##p(VF a);                                                                          \
  VF vsplat_##p(VF a, unsigned idx, unsigned q);                                              \
  VU vcmp_##p(RT_CPU c, int k, VF a, VF b);                                                   \
  VF vfrint_##p(RT_CPU c, VF a, int mode);                                                    \
  VU vtoint_##p(RT_CPU c, VF a, int mode, unsigned fbits, unsigned uns);                      \
  VF vfromint_##p(RT_CPU c, VU a, unsigned fbits, unsigned uns);                              \
  VF vrecpe_##p(RT_CPU c, VF a);                                                              \
  VF vrsqrte_##p(RT_CPU c, VF a);                                                             \
  S op_##p(RT_CPU c, int op, S a, S b, S e);                                                  \
  S neg_##p(S a);                                                                             \
  void fp_op_##p(RT_CPU c, int op, unsigned d, unsigned n, unsigned m);                       \
  void fp_fma_##p(RT_CPU c, unsigned neg_addend, unsigned neg_product, unsigned d, unsigned n, \
                  unsigned m, unsigned a);                                                    \
  uint64_t cmp_##p(RT_CPU c, S a, S b);                                                       \
  S frint_##p(RT_CPU c, S a, int mode);                                                       \
  uint64_t toint_##p(RT_CPU c, S a, int mode, unsigned fbits, unsigned width, unsigned uns);  \
  S fromint_##p(RT_CPU c, uint64_t v, unsigned width, unsigned uns, unsigned fbits);          \
  S recpe_##p(RT_CPU c, S a);                                                                 \
  S rsqrte_##p(RT_CPU c, S a);                                                                \
  S recpx_##p(RT_CPU c, S a);                                                                 \
  S pair_##p(RT_CPU c, int op, S a, S b);
/* The first argument becomes the name suffix, giving fp_op_s and fp_op_d and so on. */
RT_FP(s, float, vf32, vu32)
RT_FP(d, double, vf64, vu64)

float simd_h2s(RT_CPU c, uint16_t h);
double simd_h2d(RT_CPU c, uint16_t h);
uint16_t simd_s2h(RT_CPU c, float v);
/* Goes from double to half in one step, since passing through float could round twice. */
uint16_t simd_dd2h(RT_CPU c, double v);
float simd_d2s(RT_CPU c, double v);
double simd_s2d(RT_CPU c, float v);
/* Rounding to odd keeps a trace of the lost bits in the last place, so a later narrowing to half
   still rounds correctly. */
float simd_d2s_odd(RT_CPU c, double v);

#endif
