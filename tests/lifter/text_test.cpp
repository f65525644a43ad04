// Register, operand and immediate text helpers.
#include <gtest/gtest.h>

#include "lifter/simd.h"
#include "lifter/text.h"
#include "words.h"

namespace lifter_test {
namespace {

using namespace lifter;

TEST(LifterText, RegisterReadsAndWrites) {
  EXPECT_EQ(x(31), "0ull");
  EXPECT_EQ(x(30), "c->x[30]");
  EXPECT_EQ(xs(31), "c->sp");
  EXPECT_EQ(w32(31), "0u");
  EXPECT_EQ(w32(7), "(uint32_t)c->x[7]");
  EXPECT_EQ(reg(false, 31, true), "(uint32_t)c->sp");
  EXPECT_EQ(reg(false, 31, false), "0u");
  EXPECT_EQ(reg(true, 31, false), "0ull");
  EXPECT_EQ(reg(true, 31, true), "c->sp");
  EXPECT_EQ(set_reg(false, 5, "a + b", false), "c->x[5] = (uint32_t)(a + b);");
  EXPECT_EQ(set_reg(true, 31, "subs64(c, c->x[1], 0x1ull)", false), "(void)(subs64(c, c->x[1], 0x1ull));");
  EXPECT_EQ(set_reg(true, 31, "c->sp + 0x10ull", true), "c->sp = (uint64_t)(c->sp + 0x10ull);");
}

TEST(LifterText, NumbersAndConditions) {
  EXPECT_EQ(lit(0), "0x0ull");
  EXPECT_EQ(lit(0xffffffffffff0000ull), "0xffffffffffff0000ull");
  EXPECT_EQ(word_hex(0x1a), "0000001a");
  EXPECT_EQ(sdec(-1), "-1");
  EXPECT_EQ(sdec(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(cond_expr(0), "COND_EQ(c)");
  EXPECT_EQ(cond_expr(13), "COND_LE(c)");
  EXPECT_EQ(cond_expr(14), "1");
  EXPECT_EQ(cond_expr(15), "1");
}

TEST(LifterText, ShiftAndExtendOperands) {
  EXPECT_EQ(shift_expr(true, "s", 1, 0), "s");
  EXPECT_EQ(shift_expr(false, "s", 2, 0), "s");
  EXPECT_EQ(shift_expr(true, "s", 3, 0), "ROR64(s, 0)");
  EXPECT_EQ(shift_expr(false, "s", 3, 0), "ROR32(s, 0)");
  EXPECT_EQ(shift_expr(true, "s", 0, 3), "(s << 3)");
  EXPECT_EQ(shift_expr(false, "s", 1, 31), "(s >> 31)");
  EXPECT_EQ(shift_expr(true, "s", 2, 63), "(uint64_t)((int64_t)s >> 63)");
  EXPECT_EQ(shift_expr(false, "s", 2, 1), "(uint32_t)((int32_t)s >> 1)");
  EXPECT_EQ(extend_expr(31, 2, 0), "(uint64_t)(uint32_t)0ull");
  EXPECT_EQ(extend_expr(4, 6, 2), "((uint64_t)(int64_t)(int32_t)c->x[4] << 2)");
  EXPECT_EQ(extend_expr(4, 3, 0), "c->x[4]");
  EXPECT_EQ(extend_expr(4, 7, 4), "(c->x[4] << 4)");
  EXPECT_EQ(extend_expr(1, 0, 1), "((uint64_t)(uint8_t)c->x[1] << 1)");
  EXPECT_EQ(extend_expr(1, 5, 0), "(uint64_t)(int64_t)(int16_t)c->x[1]");
}

TEST(LifterText, DecodeBitMasks) {
  struct M {
    unsigned n, imms, immr, m;
    bool immediate;
    uint64_t wmask, tmask;  // both 0: "reserved bitmask"
  };
  const M cases[] = {
      {0, 0b111111, 0, 64, true, 0, 0},
      {0, 0b111111, 0, 64, false, 0, 0},
      {1, 0b111111, 0, 64, true, 0, 0},
      {1, 0b000000, 0, 64, true, 1, 1},
      {0, 0b110111, 0, 32, true, 0, 0},
      {0, 0b110111, 0, 32, false, 0xffffffff, 0xffffffff},
      {0, 0b111100, 1, 32, true, 0xaaaaaaaa, 0xffffffff},
      {1, 0b111111, 4, 64, false, ~0ull, 0x0fffffffffffffffull},  // LSR #4
      {0, 0b000111, 0, 32, true, 0xff, 0xff},
      {0, 0b000111, 8, 64, true, 0xff000000ff000000ull, ~0ull},  // 32-bit element 0xff ror 8
  };
  for (const M& c : cases) {
    auto r = decode_bit_masks(c.n, c.imms, c.immr, c.m, c.immediate);
    if (c.wmask == 0 && c.tmask == 0) {
      ASSERT_FALSE(r.ok()) << c.imms;
      EXPECT_EQ(r.error(), "reserved bitmask");
    } else {
      ASSERT_TRUE(r.ok()) << c.imms;
      EXPECT_EQ(r->wmask, c.wmask) << c.imms;
      EXPECT_EQ(r->tmask, c.tmask) << c.imms;
    }
  }
}

TEST(LifterText, Crc) {
  check_cases({
      {AS("crc32cx w0, w1, x2"), "c->x[0] = (uint32_t)(CRC32C((uint32_t)c->x[1], c->x[2], 8));"},
      {AS("crc32b w3, wzr, w4"), "c->x[3] = (uint32_t)(CRC32(0u, (uint32_t)c->x[4], 1));"},
      {AS("crc32ch w5, w6, wzr"), "c->x[5] = (uint32_t)(CRC32C((uint32_t)c->x[6], 0u, 2));"},
      {AS("crc32w wzr, w1, w2"), "(void)(CRC32((uint32_t)c->x[1], (uint32_t)c->x[2], 4));"},
      {AS("crc32x w0, w1, xzr"), "c->x[0] = (uint32_t)(CRC32((uint32_t)c->x[1], 0ull, 8));"},
      {AS(".inst 0x9ac24820"), "! crc size"},  // CRC32W with sf = 1
      {AS(".inst 0x1ac24c20"), "! crc size"},  // CRC32X with sf = 0
  });
  EXPECT_EQ(Simd::crc(AS("crc32cx w0, w1, x2")).value(), SimdC::crc(AS("crc32cx w0, w1, x2")).value());
}

}  // namespace
}  // namespace lifter_test
