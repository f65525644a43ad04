// Two-register miscellaneous, vector, scalar and half-precision classes.
#include <gtest/gtest.h>

#include "harness.h"

using simd_test::check;

// sl_gen takes sizes as the log2 of the bytes. In xtn2 v0.16b, v1.8h the destination has size 0,
// offset 8 and keep flag 1, so the eight results go to lanes 8 to 15 and the lower half stays; the
// source has size 1. The reversals are byte shuffles whatever the lane size: rev64 on halfwords
// starts 6, 7, 4, 5, keeping each pair in order. abs uses the sign as a mask: for -5 the shift
// gives -1, the XOR gives 4, and subtracting -1 gives 5. The casts to vu32 let the most negative
// value wrap instead of overflowing.
TEST(SimdMisc2, VectorIntegerForms) {
  check({
      {"rev64 v0.4h, v1.4h",
       "VW(vu8, 0, 0, SHUF(VREG(vu8, 1), VREG(vu8, 1), 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9));"},
      {"rev32 v0.8b, v1.8b",
       "VW(vu8, 0, 0, SHUF(VREG(vu8, 1), VREG(vu8, 1), 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));"},
      {"rev16 v0.16b, v1.16b",
       "VW(vu8, 1, 0, SHUF(VREG(vu8, 1), VREG(vu8, 1), 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));"},
      {"saddlp v0.4s, v1.8h", "sl_addlp(c, 0, 0, 1, 1, 0, 1);"},
      {"uadalp v0.4s, v1.8h", "sl_addlp(c, 1, 1, 1, 1, 0, 1);"},
      {"cls v0.4s, v1.4s", "sl_gen(c, LOP_CLS, 2, 4, 0, 2, 0, 0, 1, 2, 0, -1, 2, 0, -1, 0x0ull);"},
      {"cnt v0.8b, v1.8b", "sl_gen(c, LOP_CNT, 0, 8, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, -1, 0x0ull);"},
      {"not v0.16b, v1.16b", "VW(vu64, 1, 0, ~VREG(vu64, 1));"},
      {"rbit v0.8b, v1.8b", "sl_gen(c, LOP_RBIT, 0, 8, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, -1, 0x0ull);"},
      {"sqabs v0.2d, v1.2d", "sl_gen(c, LOP_SQABS, 3, 2, 0, 3, 0, 0, 1, 3, 0, -1, 3, 0, -1, 0x0ull);"},
      {"cmgt v0.4s, v1.4s, #0", "VW(vu32, 1, 0, (vu32)(VREG(vs32, 1) > 0));"},
      {"cmle v0.8b, v1.8b, #0", "VW(vu8, 0, 0, (vu8)(VREG(vs8, 1) <= 0));"},
      {"abs v0.4s, v1.4s",
       "VW(vu32, 1, 0, ((vu32)VREG(vs32, 1) ^ (vu32)(VREG(vs32, 1) >> 31)) - (vu32)(VREG(vs32, 1) >> 31));"},
      {"neg v0.2d, v1.2d", "VW(vu64, 1, 0, -VREG(vu64, 1));"},
      {"xtn2 v0.16b, v1.8h", "sl_gen(c, LOP_XTN, 0, 8, 0, 0, 8, 1, 1, 1, 0, -1, 0, 0, -1, 0x0ull);"},
      {"uqxtn v0.2s, v1.2d", "sl_gen(c, LOP_UQXTN, 2, 2, 0, 2, 0, 0, 1, 3, 0, -1, 0, 0, -1, 0x0ull);"},
      {"shll v0.8h, v1.8b, #8", "sl_gen(c, LOP_SHLL, 0, 8, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, -1, 0x0ull);"},
  });
}

// vcmp takes a kind, 0 for equal, 1 for greater or equal and 2 for greater. There is no "less"
// kind, so fcmle swaps the operands and tests 0 >= x. The 2s rows that compute on floats read the
// source through VQ with a 0 flag, while full-width rows use VREG; ucvtf on 2s has an integer
// source and also uses VREG. vtoint ends in mode, fraction bits and unsigned flag, so fcvtpu gives
// 1, 0, 1. Rounding modes follow the scalar numbering, with 4 for frinta and 5 for frintx.
TEST(SimdMisc2, VectorFloatingPointForms) {
  check({
      {"fcvtn v0.4h, v1.4s", "sv_fcvtn(c, 0, 0, 0, 0, 1);"},
      {"fcvtxn2 v0.4s, v1.2d", "sv_fcvtn(c, 1, 1, 1, 0, 1);"},
      {"fcvtl2 v0.2d, v1.4s", "sv_fcvtl(c, 1, 1, 0, 1);"},
      {"fcmle v0.2d, v1.2d, #0", "VW(vu64, 1, 0, vcmp_d(c, 1, (vf64){}, VREG(vf64, 1)));"},
      {"fcmgt v0.2s, v1.2s, #0", "VW(vu32, 0, 0, vcmp_s(c, 2, VQ(vf32, 0, 1), (vf32){}));"},
      {"fabs v0.4s, v1.4s", "VW(vu32, 1, 0, VREG(vu32, 1) & ~0x80000000u);"},
      {"fneg v0.2d, v1.2d", "VW(vu64, 1, 0, VREG(vu64, 1) ^ 0x8000000000000000ull);"},
      {"fsqrt v0.2s, v1.2s", "SV_FOP_S(FOP_SQRT, 0, 0, VQ(vf32, 0, 1), VQ(vf32, 0, 1), (vf32){});"},
      {"frintx v0.2d, v1.2d", "VW(vf64, 1, 0, vfrint_d(c, VREG(vf64, 1), 5));"},
      {"frinta v0.4s, v1.4s", "VW(vf32, 1, 0, vfrint_s(c, VREG(vf32, 1), 4));"},
      {"fcvtzs v0.4s, v1.4s", "VW(vu32, 1, 0, vtoint_s(c, VREG(vf32, 1), 3, 0, 0));"},
      {"fcvtzs v0.2s, v1.2s", "VW(vu32, 0, 0, vtoint_s(c, VQ(vf32, 0, 1), 3, 0, 0));"},
      {"fcvtpu v0.2d, v1.2d", "VW(vu64, 1, 0, vtoint_d(c, VREG(vf64, 1), 1, 0, 1));"},
      {"ucvtf v0.2s, v1.2s", "VW(vf32, 0, 0, vfromint_s(c, VREG(vu32, 1), 0, 1));"},
      {"urecpe v0.4s, v1.4s", "sl_gen(c, LOP_URECPE, 2, 4, 0, 2, 0, 0, 1, 2, 0, -1, 2, 0, -1, 0x0ull);"},
      {"frecpe v0.2d, v1.2d", "VW(vf64, 1, 0, vrecpe_d(c, VREG(vf64, 1)));"},
      {"frsqrte v0.4s, v1.4s", "VW(vf32, 1, 0, vrsqrte_s(c, VREG(vf32, 1)));"},
  });
}

// Scalar forms reuse the vector helpers with one lane: sqxtn h0, s1 passes lane count 1,
// destination size 1 and source size 2. Floating-point compares build vectors whose remaining
// lanes are zero and take lane 0 of the result; fcmlt puts the zero vector first, turning x < 0
// into 0 > x. The integer compare yields all ones or 0, not 1 or 0. The uint32_t casts keep a
// single-precision result to 32 bits, so the assignment clears the rest of the register.
TEST(SimdMisc2, ScalarForms) {
  check({
      {"cmge d0, d1, #0", "c->v[0] = ((int64_t)VS64(1) >= 0) ? ~0ull : 0;"},
      {"abs d0, d1", "c->v[0] = ((int64_t)VS64(1) < 0) ? (uint64_t)-VS64(1) : VS64(1);"},
      {"neg d2, d3", "c->v[2] = (uint64_t)-VS64(3);"},
      {"suqadd b0, b1", "sl_gen(c, LOP_SUQADD, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, -1, 0x0ull);"},
      {"sqxtn h0, s1", "sl_gen(c, LOP_SQXTN, 1, 1, 0, 1, 0, 0, 1, 2, 0, -1, 0, 0, -1, 0x0ull);"},
      {"sqxtun b0, h1", "sl_gen(c, LOP_SQXTUN, 0, 1, 0, 0, 0, 0, 1, 1, 0, -1, 0, 0, -1, 0x0ull);"},
      {"fcvtzs d0, d1", "c->v[0] = (uint64_t)toint_d(c, VSF64(1), 3, 0, 64, 0);"},
      {"fcvtau s0, s1", "c->v[0] = (uint32_t)toint_s(c, VSF32(1), 4, 0, 32, 1);"},
      {"frecpx s0, s1", "FP_SETS(0, recpx_s(c, VSF32(1)));"},
      {"frsqrte d0, d1", "FP_SETD(0, rsqrte_d(c, VSF64(1)));"},
      {"fcvtxn s0, d1", "FP_SETS(0, simd_d2s_odd(c, VSF64(1)));"},
      {"scvtf d0, d1", "FP_SETD(0, fromint_d(c, VS64(1), 64, 0, 0));"},
      {"fcmlt s0, s1, #0", "c->v[0] = (uint32_t)vcmp_s(c, 2, (vf32){}, (vf32){VSF32(1)})[0];"},
      {"fcmeq d0, d1, #0", "c->v[0] = (uint64_t)vcmp_d(c, 0, (vf64){VSF64(1)}, (vf64){})[0];"},
  });
}

// Half-precision fabs and fneg need only the sign bit, so they lift to a mask on 16-bit lanes
// without any arithmetic helper. The two refused words are close to fneg v0.8h, v1.8h, which is
// 0x6ef8f820: one has c instead of f in bits 15..12, and fsqrt has bit 16 set.
TEST(SimdMisc2, HalfPrecisionAbsAndNegOnly) {
  check({
      {"fabs v0.4h, v1.4h", "VW(vu16, 0, 0, VREG(vu16, 1) & (uint16_t)0x7fff);"},
      {"fneg v0.8h, v1.8h", "VW(vu16, 1, 0, VREG(vu16, 1) ^ (uint16_t)0x8000);"},
      {".inst 0x6ef8c820", "error: fp16 misc 6ef8c820"},
      {"fsqrt v0.8h, v1.8h", "error: fp16 misc 6ef9f820"},
  });
}

// The full message is compared, so these rows also pin which check refuses a word first. Many rows
// use a size the operation lacks: cnt exists for bytes only, rev32 needs elements smaller than its
// 32-bit container, and a 64-bit lane with the 128-bit flag clear is the missing 1d arrangement.
// Others cross the vector and scalar tables: frecpx has no vector form, and fabs, frint and fsqrt
// have no scalar form in this class, since scalar fabs and the like are encoded with the scalar
// floating-point group.
TEST(SimdMisc2, RefusedEncodings) {
  check({
      {".inst 0x0ee0b820", "error: misc 1d"},       // abs v0.1d
      {".inst 0x0e213820", "error: misc2 opcode"},  // opcode 19 with U = 0
      {".inst 0x2ea00820", "error: rev"},           // rev32 on words
      {".inst 0x4ee02820", "error: addlp size"},
      {".inst 0x4ee04820", "error: clz size"},
      {".inst 0x0e605820", "error: cnt size"},
      {".inst 0x2ea05820", "error: not/rbit size"},
      {".inst 0x4ee12820", "error: xtn size"},
      {".inst 0x2ee13820", "error: shll size"},
      {".inst 0x0ea16820", "error: fcvtn a"},
      {".inst 0x6e216820", "error: fcvtxn size"},
      {".inst 0x6e617820", "error: fcvtn/l"},
      {".inst 0x2e619820", "error: fp misc 2d Q"},  // frintx v0.1d
      {".inst 0x0e20c820", "error: fp16 misc"},     // opcode 12 with a = 0
      {".inst 0x6ea0e820", "error: fcm zero"},
      {".inst 0x4ea1e820", "error: fp misc opcode"},
      {".inst 0x4e21f820", "error: fp misc 11111"},
      {".inst 0x4ea1f820", "error: vector frecpx"},
      {".inst 0x6ea18820", "error: frint"},
      {".inst 0x4ee1c820", "error: urecpe"},  // urecpe on 64-bit lanes
      {".inst 0x5ea08820", "error: scalar misc size"},
      {".inst 0x5ee00820", "error: scalar misc opcode"},
      {".inst 0x5e212820", "error: scalar xtn"},  // scalar xtn does not exist
      {".inst 0x5ee14820", "error: scalar xtn"},  // sqxtn from 128-bit
      {".inst 0x5ea0f820", "error: scalar fabs"},
      {".inst 0x5e618820", "error: scalar frint"},
      {".inst 0x7ea1f820", "error: scalar fsqrt"},
      {".inst 0x5ea1c820", "error: urecpe"},
      {".inst 0x5e20c820", "error: fp16 misc"},
      {".inst 0x5e616820", "error: fcvtn/l"},
  });
}
