// Three registers of the same type, of different types, and EXT.
#include <gtest/gtest.h>

#include "harness.h"

using simd_test::check;

// Feeds instructions to the shared checker, pairing each with the exact C statement or error text
// expected for it. Simple lane operations become vector expressions stored through VW, vector
// floating-point arithmetic goes through the SV_FOP macros, and operations without a direct
// expression call sl_gen with a lane description. Words written as .inst cover encodings that must
// be refused. Because the text is compared literally, a change to spacing, casts or operand order
// in the lifter has to be matched here.
TEST(SimdThreeSame, VectorIntegerForms) {
  // The second VW argument is 1 for 128-bit forms and 0 for 64-bit ones. Wrapping arithmetic stays
  // in unsigned lanes, while signed operations read vs lanes and cast the result back. Absolute
  // difference is max minus min, so signed -1 and 2 give 2 - 0xFFFFFFFF = 3 modulo 2^32. The
  // accumulating forms saba and mls also read the destination. For addp on 2s, indices 0, 4 and 1,
  // 5 pair v1[0] with v1[1] and v2[0] with v2[1]; the trailing 2, 2 is padding.
  check({
      {"add v0.4s, v1.4s, v2.4s", "VW(vu32, 1, 0, VREG(vu32, 1) + VREG(vu32, 2));"},
      {"sub v3.2d, v4.2d, v5.2d", "VW(vu64, 1, 3, VREG(vu64, 4) - VREG(vu64, 5));"},
      {"shadd v0.8b, v1.8b, v2.8b", "sl_gen(c, LOP_HADD, 0, 8, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, -1, 0x0ull);"},
      {"uhadd v0.8b, v1.8b, v2.8b", "sl_gen(c, LOP_HADD | LOP_U, 0, 8, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, -1, 0x0ull);"},
      {"sqadd v0.16b, v1.16b, v2.16b",
       "VW(vu8, 1, 0, (vu8)__builtin_elementwise_add_sat(VREG(vs8, 1), VREG(vs8, 2)));"},
      {"uqsub v0.2d, v1.2d, v2.2d",
       "VW(vu64, 1, 0, (vu64)__builtin_elementwise_sub_sat(VREG(vu64, 1), VREG(vu64, 2)));"},
      {"cmgt v0.4h, v1.4h, v2.4h", "VW(vu16, 0, 0, (vu16)(VREG(vs16, 1) > VREG(vs16, 2)));"},
      {"cmhs v0.4s, v1.4s, v2.4s", "VW(vu32, 1, 0, (vu32)(VREG(vu32, 1) >= VREG(vu32, 2)));"},
      {"urshl v0.2d, v1.2d, v2.2d", "sl_gen(c, LOP_RSHL | LOP_U, 3, 2, 0, 3, 0, 0, 1, 3, 0, 2, 3, 0, -1, 0x0ull);"},
      {"smax v0.4s, v1.4s, v2.4s", "VW(vu32, 1, 0, (vu32)__builtin_elementwise_max(VREG(vs32, 1), VREG(vs32, 2)));"},
      {"uabd v0.8h, v1.8h, v2.8h",
       "VW(vu16, 1, 0, (vu16)__builtin_elementwise_max(VREG(vu16, 1), VREG(vu16, 2)) - "
       "(vu16)__builtin_elementwise_min(VREG(vu16, 1), VREG(vu16, 2)));"},
      {"saba v7.2s, v8.2s, v9.2s",
       "VW(vu32, 0, 7, VREG(vu32, 7) + ((vu32)__builtin_elementwise_max(VREG(vs32, 8), VREG(vs32, 9)) - "
       "(vu32)__builtin_elementwise_min(VREG(vs32, 8), VREG(vs32, 9))));"},
      {"cmtst v0.16b, v1.16b, v2.16b", "VW(vu8, 1, 0, (vu8)((VREG(vu8, 1) & VREG(vu8, 2)) != 0));"},
      {"cmeq v0.2d, v1.2d, v2.2d", "VW(vu64, 1, 0, (vu64)(VREG(vu64, 1) == VREG(vu64, 2)));"},
      {"mls v0.8h, v1.8h, v2.8h", "VW(vu16, 1, 0, VREG(vu16, 0) - VREG(vu16, 1) * VREG(vu16, 2));"},
      {"mul v0.4s, v1.4s, v2.4s", "VW(vu32, 1, 0, VREG(vu32, 1) * VREG(vu32, 2));"},
      {"pmul v0.16b, v1.16b, v2.16b", "sl_gen(c, LOP_PMUL, 0, 16, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, -1, 0x0ull);"},
      {"sqrdmulh v0.4s, v1.4s, v2.4s", "sl_gen(c, LOP_SQRDMULH, 2, 4, 0, 2, 0, 0, 1, 2, 0, 2, 2, 0, -1, 0x0ull);"},
      {"addp v0.2s, v1.2s, v2.2s",
       "VW(vu32, 0, 0, (vu32)(SHUF(VREG(vu32, 1), VREG(vu32, 2), 0, 4, 2, 2) + "
       "SHUF(VREG(vu32, 1), VREG(vu32, 2), 1, 5, 2, 2)));"},
      {"umaxp v0.8b, v1.8b, v2.8b",
       "VW(vu8, 0, 0, (vu8)__builtin_elementwise_max(SHUF(VREG(vu8, 1), VREG(vu8, 2), 0, 2, 4, 6, 16, 18, 20, 22, "
       "8, 8, 8, 8, 8, 8, 8, 8), SHUF(VREG(vu8, 1), VREG(vu8, 2), 1, 3, 5, 7, 17, 19, 21, 23, 8, 8, 8, 8, 8, 8, 8, "
       "8)));"},
  });
}

// The size bits select the operation here, not a lane width, so the text uses vu64 whatever the
// arrangement. The last three all read the destination but differ in the mask: bsl selects by v0,
// bit inserts v1 where v2 has ones, and bif inserts it where v2 has zeros.
TEST(SimdThreeSame, LogicalOperationsIgnoreSize) {
  check({
      {"and v0.16b, v1.16b, v2.16b", "VW(vu64, 1, 0, VREG(vu64, 1) & VREG(vu64, 2));"},
      {"bic v0.8b, v1.8b, v2.8b", "VW(vu64, 0, 0, VREG(vu64, 1) & ~VREG(vu64, 2));"},
      {"orr v0.16b, v1.16b, v2.16b", "VW(vu64, 1, 0, VREG(vu64, 1) | VREG(vu64, 2));"},
      {"orn v0.8b, v1.8b, v2.8b", "VW(vu64, 0, 0, VREG(vu64, 1) | ~VREG(vu64, 2));"},
      {"eor v0.16b, v1.16b, v2.16b", "VW(vu64, 1, 0, VREG(vu64, 1) ^ VREG(vu64, 2));"},
      {"bsl v0.16b, v1.16b, v2.16b",
       "VW(vu64, 1, 0, (VREG(vu64, 0) & VREG(vu64, 1)) | (~VREG(vu64, 0) & VREG(vu64, 2)));"},
      {"bit v0.16b, v1.16b, v2.16b",
       "VW(vu64, 1, 0, (VREG(vu64, 0) & ~VREG(vu64, 2)) | (VREG(vu64, 1) & VREG(vu64, 2)));"},
      {"bif v0.8b, v1.8b, v2.8b",
       "VW(vu64, 0, 0, (VREG(vu64, 0) & VREG(vu64, 2)) | (VREG(vu64, 1) & ~VREG(vu64, 2)));"},
  });
}

// SV_FOP takes three operands, so two-operand operations pass an empty vector last. The fused
// forms put the accumulator first, and fmls negates v1 instead of using another opcode: 10 - 2 * 3
// is computed as 10 + (-2) * 3. frsqrts negates its first operand in the same way. Comparisons
// produce integer masks, hence VW with unsigned lanes, and their numeric argument selects the
// relation. Pairwise forms shuffle both sources first and then run the ordinary lane operation.
TEST(SimdThreeSame, VectorFloatingPoint) {
  check({
      {"fadd v0.2s, v1.2s, v2.2s", "SV_FOP_S(FOP_ADD, 0, 0, VQ(vf32, 0, 1), VQ(vf32, 0, 2), (vf32){});"},
      {"fdiv v0.2d, v1.2d, v2.2d", "SV_FOP_D(FOP_DIV, 1, 0, VREG(vf64, 1), VREG(vf64, 2), (vf64){});"},
      {"fmla v0.4s, v1.4s, v2.4s", "SV_FOP_S(FOP_MADD, 1, 0, VREG(vf32, 0), VREG(vf32, 1), VREG(vf32, 2));"},
      {"fmls v0.2s, v1.2s, v2.2s", "SV_FOP_S(FOP_MADD, 0, 0, VQ(vf32, 0, 0), vneg_s(VQ(vf32, 0, 1)), VQ(vf32, 0, 2));"},
      {"faddp v0.4s, v1.4s, v2.4s",
       "SV_FOP_S(FOP_ADD, 1, 0, SHUF(VREG(vf32, 1), VREG(vf32, 2), 0, 2, 4, 6), "
       "SHUF(VREG(vf32, 1), VREG(vf32, 2), 1, 3, 5, 7), (vf32){});"},
      {"fminnmp v0.2d, v1.2d, v2.2d",
       "SV_FOP_D(FOP_MINNM, 1, 0, SHUF(VREG(vf64, 1), VREG(vf64, 2), 0, 2), "
       "SHUF(VREG(vf64, 1), VREG(vf64, 2), 1, 3), (vf64){});"},
      {"fabd v0.4s, v1.4s, v2.4s", "SV_FOP_S(FOP_ABD, 1, 0, VREG(vf32, 1), VREG(vf32, 2), (vf32){});"},
      {"fmulx v0.2d, v1.2d, v2.2d", "SV_FOP_D(FOP_MULX, 1, 0, VREG(vf64, 1), VREG(vf64, 2), (vf64){});"},
      {"fcmeq v0.4s, v1.4s, v2.4s", "VW(vu32, 1, 0, vcmp_s(c, 0, VREG(vf32, 1), VREG(vf32, 2)));"},
      {"facgt v0.2d, v1.2d, v2.2d", "VW(vu64, 1, 0, vcmp_d(c, 4, VREG(vf64, 1), VREG(vf64, 2)));"},
      {"frsqrts v0.4s, v1.4s, v2.4s", "SV_FOP_S(FOP_RSQRTS, 1, 0, vneg_s(VREG(vf32, 1)), VREG(vf32, 2), (vf32){});"},
      {"fmin v0.2s, v1.2s, v2.2s", "SV_FOP_S(FOP_MIN, 0, 0, VQ(vf32, 0, 1), VQ(vf32, 0, 2), (vf32){});"},
  });
}

// A true 64-bit comparison sets all 64 bits. The signed casts separate cmgt from cmhi: with ~0
// against 1, cmhi is true but cmgt compares -1 and is false. For fcmgt on s registers the uint32_t
// cast keeps a true mask at 0xFFFFFFFF instead of filling the upper word. Saturating, shift and
// doubling-multiply forms reuse sl_gen with a lane count of 1.
TEST(SimdThreeSame, ScalarForms) {
  check({
      {"add d0, d1, d2", "c->v[0] = (uint64_t)(VS64(1) + VS64(2));"},
      {"cmgt d0, d1, d2", "c->v[0] = ((int64_t)VS64(1) > (int64_t)VS64(2)) ? ~0ull : 0;"},
      {"cmhi d0, d1, d2", "c->v[0] = (VS64(1) > VS64(2)) ? ~0ull : 0;"},
      {"cmtst d0, d1, d2", "c->v[0] = (VS64(1) & VS64(2)) ? ~0ull : 0;"},
      {"cmeq d4, d5, d6", "c->v[4] = (VS64(5) == VS64(6)) ? ~0ull : 0;"},
      {"sqadd b0, b1, b2", "sl_gen(c, LOP_SQADD, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, -1, 0x0ull);"},
      {"uqsub s0, s1, s2", "sl_gen(c, LOP_UQSUB, 2, 1, 0, 2, 0, 0, 1, 2, 0, 2, 2, 0, -1, 0x0ull);"},
      {"ushl d0, d1, d2", "sl_gen(c, LOP_SHL | LOP_U, 3, 1, 0, 3, 0, 0, 1, 3, 0, 2, 3, 0, -1, 0x0ull);"},
      {"sqdmulh h0, h1, h2", "sl_gen(c, LOP_SQDMULH, 1, 1, 0, 1, 0, 0, 1, 1, 0, 2, 1, 0, -1, 0x0ull);"},
      {"fcmgt s0, s1, s2", "c->v[0] = (uint32_t)vcmp_s(c, 2, (vf32){VSF32(1)}, (vf32){VSF32(2)})[0];"},
      {"facge d0, d1, d2", "c->v[0] = (uint64_t)vcmp_d(c, 3, (vf64){VSF64(1)}, (vf64){VSF64(2)})[0];"},
      {"frecps d3, d4, d5", "FP_SETD(3, op_d(c, FOP_RECPS, neg_d(VSF64(4)), VSF64(5), 0));"},
      {"fabd s0, s1, s2", "FP_SETS(0, op_s(c, FOP_ABD, VSF32(1), VSF32(2), 0));"},
      {"fmulx d0, d1, d2", "FP_SETD(0, op_d(c, FOP_MULX, VSF64(1), VSF64(2), 0));"},
  });
}

// These words are given raw because they name no valid instruction. Several are one field away
// from a valid one: 0x4ee28420 is add on 2d, and clearing bit 30 leaves the refused single-lane
// form in the first row. The messages show which check rejected the word.
TEST(SimdThreeSame, RefusedEncodings) {
  check({
      {".inst 0x0ee28420", "error: 3same 1d"},    // add v0.1d
      {".inst 0x4ee26420", "error: 3same size"},  // smax with 64-bit lanes
      {".inst 0x6ea2bc20", "error: addp U"},
      {".inst 0x6e629c20", "error: pmul size"},            // pmul on 16-bit lanes
      {".inst 0x4e22b420", "error: sqdmulh size"},         // sqdmulh on bytes
      {".inst 0x0e62d420", "error: fp 2d Q"},              // fadd v0.1d
      {".inst 0x4ea2dc20", "error: fp 3same opcode"},      // fmulx slot with a = 1
      {".inst 0x5ea28420", "error: scalar 3same size"},    // add s0, s1, s2
      {".inst 0x5ee20420", "error: scalar 3same opcode"},  // shadd d0, d1, d2
      {".inst 0x5ee2b420", "error: sqdmulh size"},         // scalar sqdmulh with size 3
      {".inst 0x5e22d420", "error: scalar fp 3same"},      // scalar fadd does not exist
  });
}

// After the lane size and count, sl_gen describes the destination and both sources by register,
// log2 element size and first lane. Thus saddl2 reads bytes from lane 8 of both sources into
// 16-bit lanes, whereas usubw2 offsets only its narrow second source. addhn2 instead offsets the
// destination to lane 8, and the 1 that follows accompanies a write that must keep the low half.
// The 64-bit polynomial product has its own helper.
TEST(SimdThreeDiff, LongWideAndNarrowShapes) {
  check({
      {"saddl2 v0.8h, v1.16b, v2.16b", "sl_gen(c, LOP_ADDL, 0, 8, 0, 1, 0, 0, 1, 0, 8, 2, 0, 8, -1, 0x0ull);"},
      {"saddl v0.8h, v1.8b, v2.8b", "sl_gen(c, LOP_ADDL, 0, 8, 0, 1, 0, 0, 1, 0, 0, 2, 0, 0, -1, 0x0ull);"},
      {"uaddw v0.4s, v1.4s, v2.4h", "sl_gen(c, LOP_ADDW | LOP_U, 1, 4, 0, 2, 0, 0, 1, 2, 0, 2, 1, 0, -1, 0x0ull);"},
      {"usubw2 v0.2d, v1.2d, v2.4s", "sl_gen(c, LOP_SUBW | LOP_U, 2, 2, 0, 3, 0, 0, 1, 3, 0, 2, 2, 2, -1, 0x0ull);"},
      {"addhn2 v0.16b, v1.8h, v2.8h", "sl_gen(c, LOP_ADDHN, 0, 8, 0, 0, 8, 1, 1, 1, 0, 2, 1, 0, -1, 0x0ull);"},
      {"rsubhn v0.4h, v1.4s, v2.4s", "sl_gen(c, LOP_RSUBHN, 1, 4, 0, 1, 0, 0, 1, 2, 0, 2, 2, 0, -1, 0x0ull);"},
      {"umlal v0.2d, v1.2s, v2.2s", "sl_gen(c, LOP_MLAL | LOP_U, 2, 2, 0, 3, 0, 0, 1, 2, 0, 2, 2, 0, -1, 0x0ull);"},
      {"sqdmull2 v0.4s, v1.8h, v2.8h", "sl_gen(c, LOP_SQDMULL, 1, 4, 0, 2, 0, 0, 1, 1, 4, 2, 1, 4, -1, 0x0ull);"},
      {"pmull v0.8h, v1.8b, v2.8b", "sl_gen(c, LOP_PMULL, 0, 8, 0, 1, 0, 0, 1, 0, 0, 2, 0, 0, -1, 0x0ull);"},
      {"pmull2 v0.1q, v1.2d, v2.2d", "sl_pmull64(c, 1, 0, 1, 2);"},
      {"sqdmlal s0, h1, h2", "sl_gen(c, LOP_SQDMLAL, 1, 1, 0, 2, 0, 0, 1, 1, 0, 2, 1, 0, -1, 0x0ull);"},
      {"sqdmull d0, s1, s2", "sl_gen(c, LOP_SQDMULL, 2, 1, 0, 3, 0, 0, 1, 2, 0, 2, 2, 0, -1, 0x0ull);"},
  });
}

// The expected message fixes which test comes first. sqdmlal with U = 1 reports sqdmull in vector
// form but scalar 3diff in scalar form, so the scalar check must precede the one for the doubling
// multiplies.
TEST(SimdThreeDiff, RefusedEncodingsInCheckOrder) {
  check({
      {".inst 0x6e22e020", "error: pmull U"},       // pmull with U = 1
      {".inst 0x0e62e020", "error: pmull size"},    // pmull on 16-bit lanes
      {".inst 0x0e22f020", "error: 3diff size"},    // opcode 15
      {".inst 0x0ee20020", "error: 3diff size"},    // saddl with size 3
      {".inst 0x2e629020", "error: sqdmull"},       // "uqdmlal"
      {".inst 0x0e22d020", "error: sqdmull"},       // sqdmull on bytes
      {".inst 0x5e620020", "error: scalar 3diff"},  // scalar saddl
      {".inst 0x7e629020", "error: scalar 3diff"},  // scalar sqdmlal with U = 1
  });
}

// Second-source bytes are numbered from 16 even in the 64-bit form. With #5, the list takes 5 to 7
// from v1, jumps to 16 to 20 for five bytes of v2, then adds eight zeros to reach sixteen indices.
// With #3 on full registers it simply runs from 3 to 18.
TEST(SimdExt, ByteIndexLists) {
  check({
      {"ext v0.8b, v1.8b, v2.8b, #5",
       "VW(vu8, 0, 0, SHUF(VREG(vu8, 1), VREG(vu8, 2), 5, 6, 7, 16, 17, 18, 19, 20, 0, 0, 0, 0, 0, 0, 0, 0));"},
      {"ext v0.16b, v1.16b, v2.16b, #3",
       "VW(vu8, 1, 0, SHUF(VREG(vu8, 1), VREG(vu8, 2), 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18));"},
      {"ext v0.16b, v1.16b, v2.16b, #0",
       "VW(vu8, 1, 0, SHUF(VREG(vu8, 1), VREG(vu8, 2), 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));"},
      {".inst 0x2e024820", "error: ext"},  // 64-bit form with imm4 = 9
      {".inst 0x6e421820", "error: ext"},  // op2 = 1
  });
}
