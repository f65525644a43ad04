// Shift by immediate, vector by indexed element, across lanes and scalar
// pairwise.
#include <gtest/gtest.h>

#include "harness.h"

using simd_test::check;

// Plain shifts become C vector operators, and the remaining integer shifts become sl_gen calls.
// SSHR and SSRA shift a signed view so that the sign fills in, then cast back to the unsigned type
// that VW writes; accumulation also happens on unsigned lanes, where wrapping is defined. The
// second argument of VW is 1 for a 128-bit result and 0 for a 64-bit one.
TEST(SimdShiftImm, VectorForms) {
  // In the sl_gen calls the last argument is the shift amount in hex, so "#63" gives 0x3full, and
  // UXTL is a lengthening shift by 0. Sizes are log2 of the lane bytes. The "2" forms differ in a
  // start lane: SHRN2 writes from lane 8 of its destination, SSHLL2 reads from lane 2 of its
  // source. A shift has no second source register and no element index, hence the two -1
  // arguments.
  check({
      {"sshr v0.4s, v1.4s, #21", "VW(vu32, 1, 0, (vu32)(VREG(vs32, 1) >> 21));"},
      {"usra v0.2d, v1.2d, #1", "VW(vu64, 1, 0, VREG(vu64, 0) + (VREG(vu64, 1) >> 1));"},
      {"ssra v0.8b, v1.8b, #3", "VW(vu8, 0, 0, VREG(vu8, 0) + (vu8)(VREG(vs8, 1) >> 3));"},
      {"shl v0.8h, v1.8h, #3", "VW(vu16, 1, 0, VREG(vu16, 1) << 3);"},
      {"srshr v0.16b, v1.16b, #1", "sl_gen(c, LOP_RSHRI, 0, 16, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, -1, 0x1ull);"},
      {"ursra v0.2s, v1.2s, #4", "sl_gen(c, LOP_RSRAI | LOP_U, 2, 2, 0, 2, 0, 0, 1, 2, 0, -1, 2, 0, -1, 0x4ull);"},
      {"sri v0.4s, v1.4s, #3", "sl_gen(c, LOP_SRI, 2, 4, 0, 2, 0, 0, 1, 2, 0, -1, 2, 0, -1, 0x3ull);"},
      {"sli v0.2d, v1.2d, #63", "sl_gen(c, LOP_SLI, 3, 2, 0, 3, 0, 0, 1, 3, 0, -1, 3, 0, -1, 0x3full);"},
      {"sqshlu v0.8b, v1.8b, #2", "sl_gen(c, LOP_QSHLUI, 0, 8, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, -1, 0x2ull);"},
      {"uqshl v0.8h, v1.8h, #15", "sl_gen(c, LOP_QSHLI | LOP_U, 1, 8, 0, 1, 0, 0, 1, 1, 0, -1, 1, 0, -1, 0xfull);"},
      {"shrn2 v0.16b, v1.8h, #4", "sl_gen(c, LOP_SHRN, 0, 8, 0, 0, 8, 1, 1, 1, 0, -1, 0, 0, -1, 0x4ull);"},
      {"sqrshrun v0.4h, v1.4s, #16", "sl_gen(c, LOP_QRSHRUN, 1, 4, 0, 1, 0, 0, 1, 2, 0, -1, 0, 0, -1, 0x10ull);"},
      {"uqshrn v0.2s, v1.2d, #1", "sl_gen(c, LOP_QSHRN | LOP_U, 2, 2, 0, 2, 0, 0, 1, 3, 0, -1, 0, 0, -1, 0x1ull);"},
      {"uxtl v0.8h, v1.8b", "sl_gen(c, LOP_SHLLI | LOP_U, 0, 8, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, -1, 0x0ull);"},
      {"sshll2 v0.2d, v1.4s, #7", "sl_gen(c, LOP_SHLLI, 2, 2, 0, 3, 0, 0, 1, 2, 2, -1, 0, 0, -1, 0x7ull);"},
      {"scvtf v0.4s, v1.4s, #5", "VW(vf32, 1, 0, vfromint_s(c, VREG(vu32, 1), 5, 0));"},
      {"fcvtzu v0.2s, v1.2s, #1", "VW(vu32, 0, 0, vtoint_s(c, VQ(vf32, 0, 1), 3, 1, 1));"},
      {"fcvtzs v0.2d, v1.2d, #64", "VW(vu64, 1, 0, vtoint_d(c, VREG(vf64, 1), 3, 64, 0));"},
  });
}

// The operator forms shift the whole vector view and take lane 0. Assigning that 64-bit value to
// the 128-bit register clears the upper half, as a scalar write must.
TEST(SimdShiftImm, ScalarForms) {
  // The place of the fraction bits differs between the two conversion helpers: "ucvtf d0, d1, #3"
  // passes 64, 1, 3 with the 3 last, while "fcvtzs d0, d1, #64" passes them before the width. The
  // uint32_t cast in the single-precision case leaves bits 127..32 zero.
  check({
      {"sshr d0, d1, #1", "c->v[0] = (uint64_t)(((vu64)(VREG(vs64, 1) >> 1))[0]);"},
      {"ushr d0, d1, #3", "c->v[0] = (uint64_t)(((VREG(vu64, 1) >> 3))[0]);"},
      {"usra d0, d1, #2", "c->v[0] = (uint64_t)((VREG(vu64, 0) + (VREG(vu64, 1) >> 2))[0]);"},
      {"shl d0, d1, #5", "c->v[0] = (uint64_t)((VREG(vu64, 1) << 5)[0]);"},
      {"sli d0, d1, #7", "sl_gen(c, LOP_SLI, 3, 1, 0, 3, 0, 0, 1, 3, 0, -1, 3, 0, -1, 0x7ull);"},
      {"sqshl b0, b1, #3", "sl_gen(c, LOP_QSHLI, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, -1, 0x3ull);"},
      {"sqshrun h0, s1, #4", "sl_gen(c, LOP_QSHRUN, 1, 1, 0, 1, 0, 0, 1, 2, 0, -1, 0, 0, -1, 0x4ull);"},
      {"sqrshrn s0, d1, #32", "sl_gen(c, LOP_QRSHRN, 2, 1, 0, 2, 0, 0, 1, 3, 0, -1, 0, 0, -1, 0x20ull);"},
      {"scvtf s0, s1, #32", "FP_SETS(0, fromint_s(c, VS32(1), 32, 0, 32));"},
      {"ucvtf d0, d1, #3", "FP_SETD(0, fromint_d(c, VS64(1), 64, 1, 3));"},
      {"fcvtzs d0, d1, #64", "c->v[0] = (uint64_t)toint_d(c, VSF64(1), 3, 64, 64, 0);"},
      {"fcvtzs s0, s1, #3", "c->v[0] = (uint32_t)toint_s(c, VSF32(1), 3, 3, 32, 0);"},
  });
}

// A right shift equal to the lane width must not become a C shift by the
// full width: signed shifts fill with the sign, USHR gives zero, USRA keeps
// the destination (64-bit forms still clear the upper half through VW).
TEST(SimdShiftImm, RightShiftByFullWidth) {
  // Shifting a signed 32-bit lane by 31 already gives 0 or -1, the same as the instruction's shift
  // by 32. SSRA by the full width therefore adds -1 for a negative lane: 10 becomes 9. USRA adds
  // nothing, yet its write has to stay in the 64-bit forms, because it still clears bits 127..64.
  check({
      {"sshr v0.4s, v1.4s, #32", "VW(vu32, 1, 0, (vu32)(VREG(vs32, 1) >> 31));"},
      {"sshr v0.8b, v1.8b, #8", "VW(vu8, 0, 0, (vu8)(VREG(vs8, 1) >> 7));"},
      {"ssra v2.2d, v3.2d, #64", "VW(vu64, 1, 2, VREG(vu64, 2) + (vu64)(VREG(vs64, 3) >> 63));"},
      {"ushr v0.8h, v1.8h, #16", "VW(vu16, 1, 0, (vu16){});"},
      {"usra v0.2d, v1.2d, #64", "VW(vu64, 1, 0, VREG(vu64, 0));"},
      {"usra v0.2s, v1.2s, #32", "VW(vu32, 0, 0, VREG(vu32, 0));"},
      {"sshr d0, d1, #64", "c->v[0] = (uint64_t)(((vu64)(VREG(vs64, 1) >> 63))[0]);"},
      {"ssra d0, d1, #64", "c->v[0] = (uint64_t)((VREG(vu64, 0) + (vu64)(VREG(vs64, 1) >> 63))[0]);"},
      {"ushr d0, d1, #64", "c->v[0] = 0x0ull;"},
      {"usra d0, d1, #64", "c->v[0] = (uint64_t)((VREG(vu64, 0))[0]);"},
  });
}

TEST(SimdShiftImm, RefusedEncodings) {
  // Raw words are used because these encodings are mostly ones an assembler will not produce. The
  // highest set bit of immh (bits 22..19) selects the lane size, so 0x0f7f0420 means 64-bit lanes
  // in a 64-bit register. The expected messages also fix the order of checks: an unlisted scalar
  // opcode reports its size first when that is 2, and scalar SHRN from 128-bit lanes reports the
  // narrow size, not the scalar form.
  check({
      {".inst 0x0f7f0420", "error: shift 1d"},          // sshr v0.1d
      {".inst 0x4f200c20", "error: shift imm opcode"},  // opcode 1
      {".inst 0x4f3d4420", "error: sri U"},
      {".inst 0x0f0a6420", "error: sqshlu U"},
      {".inst 0x0f408420", "error: narrow shift size"},  // shrn from 128-bit lanes
      {".inst 0x0f40a420", "error: sshll"},              // sshll from 64-bit lanes
      {".inst 0x4f18e420", "error: fp16 fixed"},
      {".inst 0x0f40e420", "error: fixed 1d"},           // scvtf v0.1d
      {".inst 0x5f000420", "error: shift immh"},         // scalar with immh = 0
      {".inst 0x5f200420", "error: scalar shift size"},  // sshr s0, s1
      {".inst 0x5f200c20", "error: scalar shift size"},  // unlisted opcode, size 2
      {".inst 0x5f400c20", "error: shift imm opcode"},   // unlisted opcode, size 3
      {".inst 0x5f408420", "error: narrow shift size"},
      {".inst 0x5f108420", "error: scalar shrn"},  // scalar shrn does not exist
      {".inst 0x5f10a420", "error: sshll"},
      {".inst 0x5f10e420", "error: fp16 fixed"},
  });
}

// Integer multiplies repeat the chosen element with SHUF. The index count follows the 16-byte
// view, not the arrangement: the .4h case lists eight zeros, and VW with 0 then clears the upper
// half. FMLS negates the first factor and uses the same fused operation as FMLA, so the result is
// still rounded once.
TEST(SimdIndexed, VectorForms) {
  // The register numbers are chosen near encoding limits. A halfword index needs three bits and
  // takes one from the register field, so only v0..v15 can be named (v15 here); word and
  // doubleword elements can come from v16 and up, as with v18, v31 and v17. In the sl_gen calls
  // the element index takes the place of the -1 that shifts pass, as the 2 before the final 0x0ull
  // in SMLAL2 shows.
  check({
      {"mul v0.8h, v1.8h, v3.h[5]",
       "VW(vu16, 1, 0, VREG(vu16, 1) * SHUF(VREG(vu16, 3), VREG(vu16, 3), 5, 5, 5, 5, 5, 5, 5, 5));"},
      {"mla v0.4s, v1.4s, v18.s[3]",
       "VW(vu32, 1, 0, VREG(vu32, 0) + VREG(vu32, 1) * SHUF(VREG(vu32, 18), VREG(vu32, 18), 3, 3, 3, 3));"},
      {"mls v0.4h, v1.4h, v15.h[0]",
       "VW(vu16, 0, 0, VREG(vu16, 0) - VREG(vu16, 1) * SHUF(VREG(vu16, 15), VREG(vu16, 15), 0, 0, 0, 0, 0, 0, 0, "
       "0));"},
      {"smlal2 v0.4s, v1.8h, v5.h[2]", "sl_gen(c, LOP_MLAL, 1, 4, 0, 2, 0, 0, 1, 1, 4, 5, 1, 0, 2, 0x0ull);"},
      {"umull v0.2d, v1.2s, v2.s[3]", "sl_gen(c, LOP_MULL | LOP_U, 2, 2, 0, 3, 0, 0, 1, 2, 0, 2, 2, 0, 3, 0x0ull);"},
      {"sqdmulh v0.2s, v1.2s, v4.s[1]", "sl_gen(c, LOP_SQDMULH, 2, 2, 0, 2, 0, 0, 1, 2, 0, 4, 2, 0, 1, 0x0ull);"},
      {"fmla v0.2d, v2.2d, v17.d[1]",
       "SV_FOP_D(FOP_MADD, 1, 0, VREG(vf64, 0), VREG(vf64, 2), vsplat_d(VREG(vf64, 17), 1, 1));"},
      {"fmul v0.2s, v1.2s, v4.s[2]",
       "SV_FOP_S(FOP_MUL, 0, 0, VQ(vf32, 0, 1), vsplat_s(VREG(vf32, 4), 2, 0), (vf32){});"},
      {"fmls v0.4s, v1.4s, v31.s[1]",
       "SV_FOP_S(FOP_MADD, 1, 0, VREG(vf32, 0), vneg_s(VREG(vf32, 1)), vsplat_s(VREG(vf32, 31), 1, 1));"},
      {"fmulx v0.4s, v1.4s, v2.s[1]",
       "SV_FOP_S(FOP_MULX, 1, 0, VREG(vf32, 1), vsplat_s(VREG(vf32, 2), 1, 1), (vf32){});"},
  });
}

// Floating-point forms read the element straight from its lane, and FMUL passes 0 for the operand
// it does not use. The sl_gen forms use a lane count of 1; SQDMLAL has destination size 2 and
// source size 1, because the product is twice as wide.
TEST(SimdIndexed, ScalarForms) {
  check({
      {"fmls s0, s1, v4.s[3]", "FP_SETS(0, op_s(c, FOP_MADD, VSF32(0), neg_s(VSF32(1)), VREG(vf32, 4)[3]));"},
      {"fmla d2, d3, v4.d[1]", "FP_SETD(2, op_d(c, FOP_MADD, VSF64(2), VSF64(3), VREG(vf64, 4)[1]));"},
      {"fmul d0, d1, v2.d[1]", "FP_SETD(0, op_d(c, FOP_MUL, VSF64(1), VREG(vf64, 2)[1], 0));"},
      {"sqdmulh h0, h1, v4.h[7]", "sl_gen(c, LOP_SQDMULH, 1, 1, 0, 1, 0, 0, 1, 1, 0, 4, 1, 0, 7, 0x0ull);"},
      {"sqdmlal s0, h1, v2.h[3]", "sl_gen(c, LOP_SQDMLAL, 1, 1, 0, 2, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0x0ull);"},
  });
}

TEST(SimdIndexed, RefusedEncodings) {
  // Not all of these are invalid instructions: the half-precision forms and SQRDMLAH exist, and
  // the lifter is expected to report them as errors. A doubleword index has only one bit, so the L
  // bit must be 0, in vector and scalar form alike.
  check({
      {"fmla v0.8h, v1.8h, v2.h[1]", "error: fp16 indexed"},
      {"fmla h0, h1, v2.h[1]", "error: fp16 indexed"},
      {".inst 0x4ff11840", "error: indexed L"},     // fmla .d with L = 1
      {".inst 0x0fd11840", "error: indexed 2d Q"},  // fmla v0.1d
      {".inst 0x5fe29820", "error: indexed L"},     // scalar fmul d with L = 1
      {".inst 0x4f138820", "error: indexed size"},  // mul on bytes
      {".inst 0x4fd38820", "error: indexed size"},  // mul on 64-bit lanes
      {"sqrdmlah v0.4s, v1.4s, v2.s[0]", "error: indexed opcode"},
      {".inst 0x5f538820", "error: scalar indexed"},  // scalar mul
      {".inst 0x7f53d820", "error: scalar indexed"},  // scalar with U = 1
  });
}

TEST(SimdAcross, Reductions) {
  // The arguments after c are the operation, the unsigned flag, the 128-bit flag, the lane size,
  // the destination and the source. So "uminv b0, v1.8b" gives 3, 1, 0, 0, 0, 1. The widened
  // result of UADDLV and SADDLV is not passed separately. Word lanes need the 128-bit form, so
  // ADDV on .2s is refused.
  check({
      {"addv b0, v1.16b", "sl_across(c, 0, 0, 1, 0, 0, 1);"},
      {"addv s0, v1.4s", "sl_across(c, 0, 0, 1, 2, 0, 1);"},
      {"uaddlv s0, v1.4h", "sl_across(c, 1, 1, 0, 1, 0, 1);"},
      {"saddlv d0, v1.4s", "sl_across(c, 1, 0, 1, 2, 0, 1);"},
      {"smaxv h0, v1.8h", "sl_across(c, 2, 0, 1, 1, 0, 1);"},
      {"uminv b0, v1.8b", "sl_across(c, 3, 1, 0, 0, 0, 1);"},
      {".inst 0x0eb1b820", "error: across"},  // addv s0, v1.2s
      {".inst 0x4ef1b820", "error: across"},  // addv with 64-bit lanes
      {".inst 0x6e31b820", "error: across"},  // addv with U = 1
      {".inst 0x4e300820", "error: across"},  // opcode 0
  });
}

// All four single-precision reductions are lifted, the minimum forms (bit 23
// set) included; only double precision and the 64-bit form are refused.
TEST(SimdAcross, FloatingPointReductions) {
  // FMAXV with registers 2 and 3 pins the argument order, destination before source. The
  // half-precision form is encoded with U = 0, unlike the others, and has its own message.
  check({
      {"fmaxnmv s0, v1.4s", "sv_fred_s(c, FOP_MAXNM, 0, 1);"},
      {"fminnmv s0, v1.4s", "sv_fred_s(c, FOP_MINNM, 0, 1);"},
      {"fmaxv s2, v3.4s", "sv_fred_s(c, FOP_MAX, 2, 3);"},
      {"fminv s0, v1.4s", "sv_fred_s(c, FOP_MIN, 0, 1);"},
      {".inst 0x2e30c820", "error: fp across size"},  // fmaxnmv with Q = 0
      {".inst 0x2eb0f820", "error: fp across size"},  // fminv with Q = 0
      {".inst 0x6e70f820", "error: fp across size"},  // fmaxv on doubles
      {".inst 0x6ef0c820", "error: fp across size"},  // fminnmv on doubles
      {"fmaxv h0, v1.8h", "error: fp16 across"},
  });
}

TEST(SimdScalarPairwise, Forms) {
  // Both operands are lanes 0 and 1 of the same source register. ADDP adds through VHI64, which is
  // unsigned, so overflow wraps. The half-precision FADDP has U = 0 like the integer ADDP, which
  // is why it gets the general message and not the floating-point one. Bit 23 tells the minimum
  // forms from the maximum forms and has no meaning for FADDP, so that encoding is refused.
  check({
      {"faddp d0, v1.2d", "FP_SETD(0, pair_d(c, FOP_ADD, VREG(vf64, 1)[0], VREG(vf64, 1)[1]));"},
      {"fmaxnmp s0, v1.2s", "FP_SETS(0, pair_s(c, FOP_MAXNM, VREG(vf32, 1)[0], VREG(vf32, 1)[1]));"},
      {"fminp d0, v1.2d", "FP_SETD(0, pair_d(c, FOP_MIN, VREG(vf64, 1)[0], VREG(vf64, 1)[1]));"},
      {"addp d0, v1.2d", "c->v[0] = (uint64_t)(VS64(1) + VHI64(1));"},
      {"faddp h0, v1.2h", "error: scalar pairwise"},
      {".inst 0x5eb1b820", "error: scalar pairwise"},     // addp with size 2
      {".inst 0x7eb0d820", "error: scalar fp pairwise"},  // faddp slot with bit 23 set
      {".inst 0x7e30e820", "error: scalar fp pairwise"},  // opcode 14
  });
}
