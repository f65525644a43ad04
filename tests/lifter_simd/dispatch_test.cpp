// Group split of the SIMD and floating-point class and the groups lifted
// inline: cryptography, table lookup, permutes, copies, dot product.
#include <gtest/gtest.h>

#include "harness.h"

using simd_test::check;

// The vector size is fixed, so operand fields other than register numbers are operation selectors.
// Two-register forms such as sha1h, sha1su1 and sha256su0 share a helper with three-register ones
// and pass 0 for the unused last register. The raw words spoil one field of a valid encoding:
// 0x4e684820 is the aese word 0x4e284820 with bit 22 set, so the size is no longer 0.
TEST(SimdDispatch, Cryptography) {
  check({
      {"aese v0.16b, v1.16b", "sv_aes(c, 0, 0, 1);"},
      {"aesimc v2.16b, v3.16b", "sv_aes(c, 3, 2, 3);"},
      {"sha1c q0, s1, v2.4s", "sv_sha1hash(c, 0, 0, 1, 2);"},
      {"sha1su0 v0.4s, v1.4s, v2.4s", "sv_sha_misc(c, 0, 0, 1, 2);"},
      {"sha256h q0, q1, v2.4s", "sv_sha256hash(c, 1, 0, 1, 2);"},
      {"sha256h2 q0, q1, v2.4s", "sv_sha256hash(c, 0, 0, 1, 2);"},
      {"sha256su1 v0.4s, v1.4s, v2.4s", "sv_sha_misc(c, 3, 0, 1, 2);"},
      {"sha1h s0, s1", "sv_sha_misc(c, 4, 0, 1, 0);"},
      {"sha1su1 v0.4s, v1.4s", "sv_sha_misc(c, 1, 0, 1, 0);"},
      {"sha256su0 v0.4s, v1.4s", "sv_sha_misc(c, 2, 0, 1, 0);"},
      {".inst 0x4e684820", "error: aes size"},
      {".inst 0x4e288820", "error: aes opcode"},
      {".inst 0x5e420020", "error: sha size"},
      {".inst 0x5e027020", "error: sha3 opcode"},
      {".inst 0x5e283820", "error: sha2 opcode"},
  });
}

// SHUF indices run over both sources as full 128-bit registers, even for 64-bit forms. The second
// source therefore starts at 16 for bytes and 8 for halfwords: uzp1 on 8b takes 0, 2, 4, 6 and
// then 16, 18, 20, 22, not 8 onwards. The trailing zeros only fill the index list up to sixteen
// entries. VW takes the 128-bit flag first and the destination register second.
TEST(SimdDispatch, TableLookupAndPermutes) {
  check({
      {"tbl v0.16b, {v1.16b, v2.16b}, v3.16b", "sv_tbl(c, 1, 1, 0, 0, 1, 3);"},
      {"tbx v0.8b, {v31.16b}, v3.8b", "sv_tbl(c, 0, 0, 1, 0, 31, 3);"},
      {"uzp1 v0.8b, v1.8b, v2.8b",
       "VW(vu8, 0, 0, SHUF(VREG(vu8, 1), VREG(vu8, 2), 0, 2, 4, 6, 16, 18, 20, 22, 0, 0, 0, 0, 0, 0, 0, 0));"},
      {"uzp2 v0.4h, v1.4h, v2.4h", "VW(vu16, 0, 0, SHUF(VREG(vu16, 1), VREG(vu16, 2), 1, 3, 9, 11, 0, 0, 0, 0));"},
      {"trn1 v0.16b, v1.16b, v2.16b",
       "VW(vu8, 1, 0, SHUF(VREG(vu8, 1), VREG(vu8, 2), 0, 16, 2, 18, 4, 20, 6, 22, 8, 24, 10, 26, 12, 28, 14, 30));"},
      {"trn2 v0.2d, v1.2d, v2.2d", "VW(vu64, 1, 0, SHUF(VREG(vu64, 1), VREG(vu64, 2), 1, 3));"},
      {"zip1 v0.4s, v1.4s, v2.4s", "VW(vu32, 1, 0, SHUF(VREG(vu32, 1), VREG(vu32, 2), 0, 4, 1, 5));"},
      {"zip2 v0.8h, v1.8h, v2.8h", "VW(vu16, 1, 0, SHUF(VREG(vu16, 1), VREG(vu16, 2), 4, 12, 5, 13, 6, 14, 7, 15));"},
      {".inst 0x4e432020", "error: tbl op2"},
      {".inst 0x0e020820", "error: permute"},  // opcode 0
      {".inst 0x0ec26820", "error: permute"},  // trn2 v0.1d
  });
}

// The lowest set bit of imm5 gives the element size and the bits above it the index: s[2] is
// 10100, where bit 2 means 32 bits and the rest is 2. With 10000 none of the low four bits is set,
// so it is refused. smov widens through int64_t first and then casts to the destination width, so
// a W result has zeros in the upper half of the X register.
TEST(SimdDispatch, Copies) {
  check({
      {"dup v0.4s, v1.s[2]", "VW(vu32, 1, 0, SHUF(VREG(vu32, 1), VREG(vu32, 1), 2, 2, 2, 2));"},
      {"dup v0.8b, w1", "VW(vu8, 0, 0, (vu8){} + (uint8_t)c->x[1]);"},
      {"dup v0.2d, x3", "VW(vu64, 1, 0, (vu64){} + (uint64_t)c->x[3]);"},
      {"umov w0, v1.s[1]", "c->x[0] = (uint32_t)(((sa32 *)&c->v[1])[1]);"},
      {"umov x0, v1.d[1]", "c->x[0] = (uint64_t)(((sa64 *)&c->v[1])[1]);"},
      {"smov x0, v1.h[3]", "c->x[0] = (uint64_t)((uint64_t)(int64_t)(int16_t)((sa16 *)&c->v[1])[3]);"},
      {"smov w2, v3.b[7]", "c->x[2] = (uint32_t)((uint64_t)(int64_t)(int8_t)((uint8_t *)&c->v[3])[7]);"},
      {"ins v0.b[15], w1", "((uint8_t *)&c->v[0])[15] = (uint8_t)c->x[1];"},
      {"ins v0.s[1], v1.s[3]", "((sa32 *)&c->v[0])[1] = ((sa32 *)&c->v[1])[3];"},
      {"dup b0, v1.b[5]", "c->v[0] = ((uint8_t *)&c->v[1])[5];"},
      {"mov d0, v1.d[1]", "c->v[0] = ((sa64 *)&c->v[1])[1];"},
      {".inst 0x7e0b0420", "error: scalar copy"},
      {".inst 0x5e100420", "error: copy imm5"},
      {".inst 0x4e100420", "error: copy imm5"},
      {".inst 0x2e0c6420", "error: ins elem Q"},
      {".inst 0x0e080420", "error: dup 1d"},  // dup v0.1d, v1.d[0]
      {".inst 0x0e080c60", "error: dup 1d"},  // dup v0.1d, x3
      {".inst 0x0e1f1c20", "error: ins Q"},
      {".inst 0x0e0c2c20", "error: smov size"},  // smov w0, v1.s[1]
      {".inst 0x4e0c3c20", "error: umov size"},  // umov x0, v1.s[1]
      {".inst 0x4e141420", "error: copy imm4"},
  });
}

// The first two numbers of sl_dot are the unsigned flag and the 128-bit flag. Words that no group
// takes are refused with the word itself in the message. For example, 0x0f800420 has bit 23 set,
// which rules out modified immediates and shifts, and bit 10 set, which rules out the indexed
// forms.
TEST(SimdDispatch, DotProductAndGroupErrors) {
  check({
      {"udot v0.4s, v1.16b, v2.16b", "sl_dot(c, 1, 1, 0, 1, 2);"},
      {"sdot v0.2s, v1.8b, v2.8b", "sl_dot(c, 0, 0, 0, 1, 2);"},
      {"sqrdmlah v0.4s, v1.4s, v2.4s", "error: 3ext 6e828420"},
      {".inst 0x5e008420", "error: simd scalar 5e008420"},
      {".inst 0x0f800420", "error: simd vector 0f800420"},
      {".inst 0x8e000000", "error: fp/simd 8e000000"},
  });
}
