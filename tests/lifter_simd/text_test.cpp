// The shared text builders.
#include <gtest/gtest.h>

#include "lifter/simd_text.h"

namespace sc = lifter::simd_c;

// Pins the exact strings and index lists that the builders return, since their output is pasted
// verbatim into generated C. Pairwise indices number lanes across two full registers, so for 8-bit
// lanes the second operand starts at 16 even when only its low half is used.
TEST(SimdText, PairwiseIndexListsArePaddedToAFullRegister) {
  struct Row {
    unsigned q, size;
    const char* evens;
    const char* odds;
  };
  const Row rows[] = {
      {0, 0, "0, 2, 4, 6, 16, 18, 20, 22, 8, 8, 8, 8, 8, 8, 8, 8",
       "1, 3, 5, 7, 17, 19, 21, 23, 8, 8, 8, 8, 8, 8, 8, 8"},
      {1, 2, "0, 2, 4, 6", "1, 3, 5, 7"},
      {0, 2, "0, 4, 2, 2", "1, 5, 2, 2"},
      {1, 3, "0, 2", "1, 3"},
  };
  for (const Row& r : rows) {
    const auto [evens, odds] = sc::pair_idx(r.q, r.size);
    EXPECT_EQ(sc::join(evens), r.evens) << r.q << " " << r.size;
    EXPECT_EQ(sc::join(odds), r.odds) << r.q << " " << r.size;
  }
}

TEST(SimdText, Builders) {
  EXPECT_EQ(sc::lop("SHL", true), "LOP_SHL | LOP_U");
  EXPECT_EQ(sc::lop("HADD", false), "LOP_HADD");
  EXPECT_EQ(sc::shuf("a", "b", {}), "SHUF(a, b, )");
  EXPECT_EQ(sc::vq("vf32", false, 3), "VQ(vf32, 0, 3)");
  EXPECT_EQ(sc::vq("vf32", true, 3), "VREG(vf32, 3)");
  // The missing second source becomes register -1.
  EXPECT_EQ(sc::same1("LOP_CNT", 0, 16, 1, 2), "sl_gen(c, LOP_CNT, 0, 16, 1, 0, 0, 0, 2, 0, 0, -1, 0, 0, -1, 0x0ull);");
  // Distinct values in every slot expose any swapped argument.
  EXPECT_EQ(sc::gen("LOP_X", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xff),
            "sl_gen(c, LOP_X, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xffull);");
}
