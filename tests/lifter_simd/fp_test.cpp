// Scalar floating point, conversions to and from integers, modified immediate.
#include <gtest/gtest.h>

#include "harness.h"

using simd_test::check;

// The two flags of fp_fma negate the addend and the product, in that order: fmsub gives 0, 1 and
// fnmsub gives 1, 0. The square root has one source but goes through the two-operand helper, so
// its register appears twice. fmov, fabs and fneg work on the raw bits and take no helper call,
// unlike the arithmetic rows.
TEST(SimdScalarFp, DataProcessing) {
  check({
      {"fadd s0, s1, s2", "fp_op_s(c, FOP_ADD, 0, 1, 2);"},
      {"fnmul d3, d4, d5", "fp_op_d(c, FOP_NMUL, 3, 4, 5);"},
      {"fmaxnm s0, s1, s2", "fp_op_s(c, FOP_MAXNM, 0, 1, 2);"},
      {"fmadd s0, s1, s2, s3", "fp_fma_s(c, 0, 0, 0, 1, 2, 3);"},
      {"fmsub d0, d1, d2, d3", "fp_fma_d(c, 0, 1, 0, 1, 2, 3);"},
      {"fnmadd s4, s5, s6, s7", "fp_fma_s(c, 1, 1, 4, 5, 6, 7);"},
      {"fnmsub d0, d1, d2, d3", "fp_fma_d(c, 1, 0, 0, 1, 2, 3);"},
      {"fmov s0, s1", "c->v[0] = VS32(1);"},
      {"fabs d0, d1", "c->v[0] = VS64(1) & ~0x8000000000000000ull;"},
      {"fneg s0, s1", "c->v[0] = VS32(1) ^ 0x80000000u;"},
      {"fsqrt d0, d1", "fp_op_d(c, FOP_SQRT, 0, 1, 1);"},
      {"frintx s0, s1", "FP_SETS(0, frint_s(c, VSF32(1), 5));"},
      {"frinti d0, d1", "FP_SETD(0, frint_d(c, VSF64(1), 6));"},
  });
}

// Conversions between precisions, half precision included on the source
// side (to single and double) and the result side (FCVT Hd).
TEST(SimdScalarFp, PrecisionConversions) {
  // Half-precision values travel as raw 16-bit patterns: VS16 reads the source, and an H result is
  // assigned straight to the register instead of going through FP_SETS or FP_SETD. A conversion to
  // the source's own precision is refused. The half type is accepted here for fcvt only, as the
  // fabs row shows.
  check({
      {"fcvt d0, s1", "FP_SETD(0, simd_s2d(c, VSF32(1)));"},
      {"fcvt s0, d1", "FP_SETS(0, simd_d2s(c, VSF64(1)));"},
      {"fcvt h0, s1", "c->v[0] = simd_s2h(c, VSF32(1));"},
      {"fcvt h0, d1", "c->v[0] = simd_dd2h(c, VSF64(1));"},
      {"fcvt s0, h1", "FP_SETS(0, simd_h2s(c, VS16(1)));"},
      {"fcvt d0, h1", "FP_SETD(0, simd_h2d(c, VS16(1)));"},
      {".inst 0x1e224020", "error: fcvt same"},  // fcvt s0, s1
      {".inst 0x1e62c020", "error: fcvt same"},  // fcvt d0, d1
      {"fabs h0, h1", "error: fp16 dp1"},
  });
}

// The quiet and signalling compares lift to the same cmp helper. The fallback flags of fccmp are
// placed in bits 31..28, so #6 becomes 0x60000000, and the condition al folds to the constant 1.
// The fmov immediates are expanded while lifting: imm8 0x70 gives exponent 127 and so 0x3f800000
// for 1.0, while imm8 0x00 gives exponent 128 and 0x40000000 for 2.0.
TEST(SimdScalarFp, CompareSelectImmediate) {
  check({
      {"fcmp s1, #0.0", "c->nzcv = cmp_s(c, VSF32(1), 0);"},
      {"fcmpe d1, d2", "c->nzcv = cmp_d(c, VSF64(1), VSF64(2));"},
      {"fccmp d1, d2, #6, eq", "c->nzcv = COND_EQ(c) ? cmp_d(c, VSF64(1), VSF64(2)) : 0x60000000ull;"},
      {"fccmpe s1, s2, #0, al", "c->nzcv = 1 ? cmp_s(c, VSF32(1), VSF32(2)) : 0x0ull;"},
      {"fcsel d0, d1, d2, ne", "c->v[0] = COND_NE(c) ? VS64(1) : VS64(2);"},
      {"fmov s0, #1.0", "c->v[0] = 0x3f800000ull;"},
      {"fmov s0, #2.0", "c->v[0] = 0x40000000ull;"},
      {"fmov d0, #-2.0", "c->v[0] = 0xc000000000000000ull;"},
      {"fmov d1, #0.125", "c->v[1] = 0x3fc0000000000000ull;"},
  });
}

// Reserved fields must be refused rather than ignored, or an undefined word would lift as its
// valid neighbour. 0x1e229820 is a two-source word with opcode 9, one past fnmul at 8, and
// 0x1e2e1020 is an fmov immediate whose bits 9..5 are 1 instead of 0.
TEST(SimdScalarFp, RefusedEncodings) {
  check({
      {"fadd h0, h1, h2", "error: fp type"},
      {"fmov h0, #1.0", "error: fp type"},
      {".inst 0x1ea22820", "error: fp type"},  // ftype 2
      {".inst 0x1e229820", "error: fp dp2"},   // opcode 9
      {".inst 0x1e26c020", "error: fp dp1 opcode"},
      {".inst 0x1e202029", "error: fcmp op"},
      {".inst 0x1e2e1020", "error: fmov imm5"},
      {".inst 0x3e222820", "error: fp M/S"},  // bit 29 set
      {".inst 0x9f020c20", "error: fp M/S"},  // fmadd with bit 31 set
      {".inst 0x1e228020", "error: fp op3"},
  });
}

// After the value, toint takes mode, fraction bits, width and unsigned flag, but fromint takes
// width, unsigned flag and fraction bits. So fcvtzu x0, d1, #24 ends in 3, 24, 64, 1 and ucvtf d2,
// x3, #64 ends in 64, 1, 64. Register 31 is the zero register here: as a source it becomes 0ull,
// as a destination the result is cast to void, and c->x[31] is not touched. The d[1] move writes
// the upper half alone, while the other moves into a vector register assign all of it.
TEST(SimdFpInt, ConversionsAndMoves) {
  check({
      {"fcvtzs w0, s1", "c->x[0] = (uint32_t)(toint_s(c, VSF32(1), 3, 0, 32, 0));"},
      {"fcvtzs wzr, s1", "(void)(toint_s(c, VSF32(1), 3, 0, 32, 0));"},
      {"fcvtns w0, s1", "c->x[0] = (uint32_t)(toint_s(c, VSF32(1), 0, 0, 32, 0));"},
      {"fcvtms x3, s4", "c->x[3] = (uint64_t)(toint_s(c, VSF32(4), 2, 0, 64, 0));"},
      {"fcvtpu w5, d6", "c->x[5] = (uint32_t)(toint_d(c, VSF64(6), 1, 0, 32, 1));"},
      {"fcvtau x0, d1", "c->x[0] = (uint64_t)(toint_d(c, VSF64(1), 4, 0, 64, 1));"},
      {"ucvtf d0, w1", "FP_SETD(0, fromint_d(c, (uint32_t)c->x[1], 32, 1, 0));"},
      {"scvtf s0, xzr", "FP_SETS(0, fromint_s(c, 0ull, 64, 0, 0));"},
      {"fmov w0, s1", "c->x[0] = (uint32_t)(VS32(1));"},
      {"fmov x0, d1", "c->x[0] = (uint64_t)(VS64(1));"},
      {"fmov d0, x1", "c->v[0] = c->x[1];"},
      {"fmov s0, w1", "c->v[0] = (uint32_t)c->x[1];"},
      {"fmov v0.d[1], x1", "VHI64(0) = c->x[1];"},
      {"fmov x0, v1.d[1]", "c->x[0] = (uint64_t)(VHI64(1));"},
      {"fmov xzr, v1.d[1]", "(void)(VHI64(1));"},
      {"scvtf s0, w1, #24", "FP_SETS(0, fromint_s(c, (uint32_t)c->x[1], 32, 0, 24));"},
      {"fcvtzu x0, d1, #24", "c->x[0] = (uint64_t)(toint_d(c, VSF64(1), 3, 24, 64, 1));"},
      {"ucvtf d2, x3, #64", "FP_SETD(2, fromint_d(c, c->x[3], 64, 1, 64));"},
  });
}

// A general move needs matching widths, so an X source with an S destination is refused. The
// fixed-point field holds 64 minus the number of fraction bits: scale 20 would mean 44 bits, more
// than a W register has, whereas #24 is stored as 40 and passes.
TEST(SimdFpInt, RefusedEncodings) {
  check({
      {".inst 0x9e270020", "error: fmov general"},  // fmov s0, x1
      {".inst 0x9ea70020", "error: fmov general"},  // upper-half move with rmode 0
      {"fmov w0, h1", "error: fmov general"},
      {"scvtf h0, w1", "error: fp int type"},
      {".inst 0x1eb80020", "error: fp int type"},  // ftype 2
      {".inst 0x1e6b0020", "error: cvtf rmode"},
      {".inst 0x9e6d0020", "error: fcvta rmode"},
      {"fcvtzs w0, h1, #3", "error: fixed type"},
      {".inst 0x1e025020", "error: fixed scale"},   // scvtf s0, w1 with scale 20
      {".inst 0x1e088020", "error: fixed opcode"},  // rmode 1
  });
}

// The constant is computed while lifting and repeated to 64 bits; 128-bit forms repeat it in both
// halves, except that zero is written as a plain 0x0ull. msl shifts ones in from below: 0x12 with
// msl #8 is 0x12ff, and mvni with msl #16 inverts 0x0012ffff to 0xffed0000. bic carries the mask
// already inverted, so 0x55 shifted by 8 appears as an AND with 0xaaff in each halfword. bic and
// orr read the destination as well, so they go through VREG and VW.
TEST(SimdModImm, ExpandedConstants) {
  check({
      {"movi v0.2d, #0xff00ff00ff00ff00", "c->v[0] = ((u128)0xff00ff00ff00ff00ull << 64 | 0xff00ff00ff00ff00ull);"},
      {"movi v0.16b, #0", "c->v[0] = 0x0ull;"},
      {"movi v0.16b, #0xa5", "c->v[0] = ((u128)0xa5a5a5a5a5a5a5a5ull << 64 | 0xa5a5a5a5a5a5a5a5ull);"},
      {"movi d3, #0xff", "c->v[3] = 0xffull;"},
      {"movi v2.8h, #0x7f, lsl #8", "c->v[2] = ((u128)0x7f007f007f007f00ull << 64 | 0x7f007f007f007f00ull);"},
      {"mvni v0.4s, #0", "c->v[0] = ((u128)0xffffffffffffffffull << 64 | 0xffffffffffffffffull);"},
      {"movi v0.2s, #0x12, msl #8", "c->v[0] = 0x12ff000012ffull;"},
      {"mvni v0.2s, #0x12, msl #16", "c->v[0] = 0xffed0000ffed0000ull;"},
      {"bic v0.4h, #0x55, lsl #8", "VW(vu64, 0, 0, VREG(vu64, 0) & 0xaaffaaffaaffaaffull);"},
      {"bic v0.4h, #0x55", "VW(vu64, 0, 0, VREG(vu64, 0) & 0xffaaffaaffaaffaaull);"},
      {"orr v1.4s, #0x80, lsl #24", "VW(vu64, 1, 1, VREG(vu64, 1) | 0x8000000080000000ull);"},
      {"fmov v0.4s, #1.0", "c->v[0] = ((u128)0x3f8000003f800000ull << 64 | 0x3f8000003f800000ull);"},
      {"fmov v0.2s, #-0.5", "c->v[0] = 0xbf000000bf000000ull;"},
      {"fmov v0.2d, #1.0", "c->v[0] = ((u128)0x3ff0000000000000ull << 64 | 0x3ff0000000000000ull);"},
      {".inst 0x2f03f600", "error: fmov 1d"},
      {"fmov v0.4h, #1.0", "error: fmov half imm"},
  });
}
