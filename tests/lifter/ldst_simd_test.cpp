// Loads and stores of SIMD and floating-point registers.
#include <gtest/gtest.h>

#include "words.h"

namespace lifter_test {
namespace {

// Checks the C text produced for vector loads and stores by pairing each instruction with its
// expected statement. An expected text starting with "!" is a refusal with its reason, which
// covers encodings the lifter must not turn into code. The tests go from plain registers, pairs
// and literals to whole-register structures and then to single lanes and replicated elements.
// Simple forms become direct memory macros on c->v, while interleaved and lane forms call sl_
// helpers with the decoded fields.
TEST(LifterLoadStoreSimd, SingleRegisterPairAndLiteral) {
  // Scaled offsets appear as hex byte counts: 65520 is 4095 * 16, or 0xfff0. Pair and 9-bit
  // offsets stay signed decimals. Literals are folded against the lifting address 0x80000, so .+16
  // gives 0x80010 and .-16 gives 0x7fff0.
  check_cases({
      {AS("ldr q0, [x1, #32]"), "{ uint64_t ea = c->x[1] + 0x20ull; c->v[0] = LD128(ea); }"},
      {AS("str d1, [sp, #8]"), "{ uint64_t ea = c->sp + 0x8ull; STS64(ea, VS64(1)); }"},
      {AS("str q31, [x2, #65520]"), "{ uint64_t ea = c->x[2] + 0xfff0ull; ST128(ea, c->v[31]); }"},
      {AS("ldr s0, [x1, w2, uxtw #2]"),
       "{ uint64_t ea = c->x[1] + ((uint64_t)(uint32_t)c->x[2] << 2); c->v[0] = LD32(ea); }"},
      {AS("str q3, [x1, x2, lsl #4]"), "{ uint64_t ea = c->x[1] + (c->x[2] << 4); ST128(ea, c->v[3]); }"},
      {AS("ldr b0, [x1], #1"), "{ uint64_t ea = c->x[1]; c->v[0] = LD8(ea); c->x[1] = c->x[1] + 1; }"},
      {AS("str h2, [x3, #-2]!"), "{ uint64_t ea = c->x[3] - 2; ST16(ea, VS16(2)); c->x[3] = ea; }"},
      {AS("stur s4, [sp, #-4]"), "{ uint64_t ea = c->sp - 4; STS32(ea, VS32(4)); }"},
      {AS("ldur q5, [x6, #255]"), "{ uint64_t ea = c->x[6] + 255; c->v[5] = LD128(ea); }"},
      {AS("stp q0, q1, [sp, #-32]!"),
       "{ uint64_t ea = c->sp - 32; STS128(ea, c->v[0]); STS128(ea + 16, c->v[1]); c->sp = ea; }"},
      {AS("stp s2, s3, [x4, #8]"), "{ uint64_t ea = c->x[4] + 8; STP32(ea, VS32(2), VS32(3)); }"},
      {AS("ldp d8, d9, [sp], #16"),
       "{ uint64_t ea = c->sp; u128 a = LD64(ea), b = LD64(ea + 8); c->v[8] = a; c->v[9] = b; c->sp = ea + 16; }"},
      {AS("ldnp q1, q2, [x0, #-1024]"),
       "{ uint64_t ea = c->x[0] - 1024; u128 a = LD128(ea), b = LD128(ea + 16); c->v[1] = a; c->v[2] = b; }"},
      {AS("ldr q7, .+16"), "c->v[7] = LD128(0x80010ull);"},
      {AS("ldr s7, .-16"), "c->v[7] = LD32(0x7fff0ull);"},
      {AS(".inst 0xdc000000"), "! ldr literal opc"},
      {AS(".inst 0x7dc00000"), "! ldst simd size"},          // 128-bit access with size 01
      {AS(".inst 0xfc620400"), "! ldst simd reg kind"},      // register-offset with bits 11..10 = 01
      {AS(".inst 0xfc620820"), "! ldst simd reg option"},    // option 000
      {AS(".inst 0xfc400800"), "! ldst simd unprivileged"},  // 9-bit offset, bits 11..10 = 10
      {AS(".inst 0xed400000"), "! pair opc 3"},
      {AS(".inst 0x8c000000"), "! ldst simd 8c000000"},  // bits 29..27 = 001 with V set
  });
}

// LD1 and ST1 move whole registers, so they unroll into one access per register, with numbers
// wrapping from 31 to 0. LD2 to LD4 and ST3 interleave elements and go through a helper.
TEST(LifterLoadStoreSimd, MultipleStructures) {
  // For ld4 of .4s the helper gets 1 for the 128-bit form, 2 for four-byte elements (1 << 2), 4
  // registers and first register 0. Immediate post-index adds the total transferred, 4 * 16 = 64.
  // A multi-register ST1 issues its stores first and then one OVL_MARK over the full length.
  check_cases({
      {AS("ld1 {v0.16b}, [x0]"), "{ uint64_t ea = c->x[0]; c->v[0] = LD128(ea + 0); }"},
      {AS("st1 {v0.2d, v1.2d}, [x0], #32"),
       "{ uint64_t ea = c->x[0]; STS128(ea + 0, c->v[0]); STS128(ea + 16, c->v[1]); OVL_MARK(ea, 32); c->x[0] = ea + "
       "32; }"},
      {AS("st1 {v2.8b}, [sp]"), "{ uint64_t ea = c->sp; ST64(ea + 0, VS64(2)); }"},
      {AS("ld1 {v31.8b, v0.8b}, [x1]"), "{ uint64_t ea = c->x[1]; c->v[31] = LD64(ea + 0); c->v[0] = LD64(ea + 8); }"},
      {AS("ld1 {v1.4s, v2.4s, v3.4s}, [x1], x2"),
       "{ uint64_t ea = c->x[1]; c->v[1] = LD128(ea + 0); c->v[2] = LD128(ea + 16); c->v[3] = LD128(ea + 32); c->x[1] "
       "= ea + c->x[2]; }"},
      {AS("st1 {v4.1d, v5.1d, v6.1d, v7.1d}, [x9]"),
       "{ uint64_t ea = c->x[9]; STS64(ea + 0, VS64(4)); STS64(ea + 8, VS64(5)); STS64(ea + 16, VS64(6)); STS64(ea + "
       "24, VS64(7)); OVL_MARK(ea, 32); }"},
      {AS("ld4 {v0.4s, v1.4s, v2.4s, v3.4s}, [x0], #64"),
       "{ uint64_t ea = c->x[0]; sl_ldm(c, 1, 2, 4, 1, 0, ea); c->x[0] = ea + 64; }"},
      {AS("st3 {v5.8b, v6.8b, v7.8b}, [sp]"), "{ uint64_t ea = c->sp; sl_stm(c, 0, 0, 3, 1, 5, ea); }"},
      {AS("ld2 {v30.8h, v31.8h}, [x3], #32"),
       "{ uint64_t ea = c->x[3]; sl_ldm(c, 1, 1, 2, 1, 30, ea); c->x[3] = ea + 32; }"},
      {AS(".inst 0x0c408c00"), "! ldst multiple 1d"},  // LD2 {V0.1D, V1.1D}
      {AS(".inst 0x0c401000"), "! ldst multiple opcode"},
      {AS(".inst 0x0c607000"), "! ldst multiple bit21"},
      {AS(".inst 0x0c417000"), "! ldst struct rm"},  // no post-index, Rm = 1
  });
}

// A lane access leaves the other lanes alone and so passes a lane index; a replicating load passes
// the 64-bit or 128-bit form instead.
TEST(LifterLoadStoreSimd, SingleStructures) {
  // In sl_lds(c, 1, 2, 5, 1, ea) the fields are element size 1 << 1 bytes, two registers, lane 5
  // and first register 1. Post-index adds registers times element size, not register width: ld3 of
  // .s adds 3 * 4 = 12.
  check_cases({
      {AS("ld1 {v0.s}[3], [x0]"), "{ uint64_t ea = c->x[0]; sl_lds(c, 2, 1, 3, 0, ea); }"},
      {AS("ld1r {v0.4s}, [x0]"), "{ uint64_t ea = c->x[0]; sl_ldr(c, 1, 2, 1, 0, ea); }"},
      {AS("st1 {v1.b}[15], [x2], #1"), "{ uint64_t ea = c->x[2]; sl_sts(c, 0, 1, 15, 1, ea); c->x[2] = ea + 1; }"},
      {AS("ld2 {v1.h, v2.h}[5], [x2], #4"), "{ uint64_t ea = c->x[2]; sl_lds(c, 1, 2, 5, 1, ea); c->x[2] = ea + 4; }"},
      {AS("st4 {v0.d, v1.d, v2.d, v3.d}[1], [x5], x6"),
       "{ uint64_t ea = c->x[5]; sl_sts(c, 3, 4, 1, 0, ea); c->x[5] = ea + c->x[6]; }"},
      {AS("ld3 {v0.s, v1.s, v2.s}[0], [sp], #12"),
       "{ uint64_t ea = c->sp; sl_lds(c, 2, 3, 0, 0, ea); c->sp = ea + 12; }"},
      {AS("ld4r {v0.2d, v1.2d, v2.2d, v3.2d}, [x1], #32"),
       "{ uint64_t ea = c->x[1]; sl_ldr(c, 1, 3, 4, 0, ea); c->x[1] = ea + 32; }"},
      {AS("ld2r {v4.8b, v5.8b}, [x1], #2"), "{ uint64_t ea = c->x[1]; sl_ldr(c, 0, 0, 2, 4, ea); c->x[1] = ea + 2; }"},
      {AS(".inst 0x0d404400"), "! ld1 h size"},
      {AS(".inst 0x0d408800"), "! ld1 s size"},
      {AS(".inst 0x0d409400"), "! ld1 d S"},
      {AS(".inst 0x0d00c000"), "! ldnr"},  // replicate as a store
      {AS(".inst 0x0d40d000"), "! ldnr"},  // replicate with S = 1
  });
}

}  // namespace
}  // namespace lifter_test
