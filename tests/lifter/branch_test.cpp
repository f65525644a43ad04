// Top-level split and the branch group.
#include <gtest/gtest.h>

#include "lifter/lifter.h"
#include "words.h"

namespace lifter_test {
namespace {

using lifter::InsnKind;
using lifter::Lifter;

// The four fields between bars are kind, statement text, target and condition. Direct targets are
// absolute hex for a word at 0x80000, so b.le .-0x100000 wraps to fffffffffff80000. Conditions AL
// and NV give a plain b without a condition, and the authenticating forms lift like the plain
// ones, dropping their modifier register.
TEST(LifterBranch, TableOfBranchForms) {
  check_cases({
      {AS("b ."), "b||80000|"},
      {AS("b .-4"), "b||7fffc|"},
      {AS("bl .+0x7fffffc"), "bl||807fffc|"},
      {AS("b.eq .+8"), "bcond||80008|COND_EQ(c)"},
      {AS("b.le .-0x100000"), "bcond||fffffffffff80000|COND_LE(c)"},
      {AS("b.al .+4"), "b||80004|"},
      {AS(".inst 0x5400002f"), "b||80004|"},  // B.NV
      {AS("cbz wzr, .+8"), "bcond||80008|0u == 0"},
      {AS("cbnz x5, .-8"), "bcond||7fff8|c->x[5] != 0"},
      {AS("cbz w7, .+16"), "bcond||80010|(uint32_t)c->x[7] == 0"},
      {AS("tbz w2, #3, .+12"), "bcond||8000c|((c->x[2] >> 3) & 1) == 0"},
      {AS("tbnz x0, #63, .-32768"), "bcond||78000|((c->x[0] >> 63) & 1) != 0"},
      {AS("tbnz xzr, #40, .+4"), "bcond||80004|((0ull >> 40) & 1) != 0"},
      {AS(".inst 0xd61f03e0"), "br||0ull|"},  // BR X31
      {AS("br x16"), "br||c->x[16]|"},
      {AS("blr x8"), "blr||c->x[8]|"},
      {AS("ret"), "ret|||"},
      {AS("ret x5"), "ret|||"},
      {AS("retaa"), "ret|||"},
      {AS("retab"), "ret|||"},
      {AS("braa x1, x2"), "br||c->x[1]|"},
      {AS("blrab x3, sp"), "blr||c->x[3]|"},
      {AS("braaz x4"), "br||c->x[4]|"},
      {AS("blraaz x9"), "blr||c->x[9]|"},
      // Refused: consistent conditional branch, exception returns, odd variants.
      {AS(".inst 0x54000010"), "! branch_sys 54000010"},
      {AS(".inst 0x55000000"), "! branch_sys 55000000"},  // bit 24 set: unallocated, not a B.cond
      {AS("eret"), "! branch reg opc"},
      {AS("drps"), "! branch reg opc"},
      {AS(".inst 0xd61e03c0"), "! branch reg variant"},  // op2 != 11111
      {AS(".inst 0xd61f03c1"), "! branch reg variant"},  // BR with op4 set
  });
}

TEST(LifterBranch, TargetsWrapAroundTheAddressSpace) {
  // B .-4 at address 0 and B .+4 at the top address wrap modulo 2^64.
  auto back = Lifter::lift(AS("b .-4"), 0);
  // ASSERT rather than EXPECT, because the next line reads through the result and must not run
  // after a refusal.
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->target.addr, ~0ull - 3);
  // The address is 0xfffffffffffffffc, the last word-aligned one, so adding 4 carries out of 64
  // bits and leaves 0.
  auto fwd = Lifter::lift(AS("b.al .+4"), ~0ull - 3);
  ASSERT_TRUE(fwd.ok());
  EXPECT_EQ(fwd->target.addr, 0u);
}

// These words are lifted successfully, unlike refused ones: the statement calls rt_udf with the
// word's own address, and neither a target nor a condition is set.
TEST(LifterBranch, ReservedUnallocatedAndSveClassesTrap) {
  for (uint32_t w : {0x00000000u, 0x00001234u, 0x04200000u /* SVE */, 0x06000000u /* unallocated */}) {
    auto r = Lifter::lift(w, 0x80000);
    ASSERT_TRUE(r.ok()) << std::hex << w;
    EXPECT_EQ(r->kind, InsnKind::trap);
    EXPECT_EQ(r->code, "rt_udf(c, 0x80000ull);");
    EXPECT_EQ(r->target.kind, lifter::InsnTarget::None);
    EXPECT_FALSE(r->cond);
  }
}

// The position in the list is the numeric value of the kind, so reordering InsnKind or inserting a
// kind means changing the list and the bound of 8.
TEST(LifterBranch, KindNamesInOrder) {
  const char* names[] = {"op", "b", "bcond", "bl", "blr", "br", "ret", "trap"};
  for (unsigned k = 0; k < 8; ++k) EXPECT_EQ(lifter::kind_name(static_cast<InsnKind>(k)), names[k]);
}

}  // namespace
}  // namespace lifter_test
