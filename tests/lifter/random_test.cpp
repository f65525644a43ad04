// Random instruction words: every word lifts to a well-formed Insn or a
// message, and branch decoding agrees with capstone.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cctype>
#include <thread>
#include <vector>

#include "lifter/lifter.h"
#include "lifter/text.h"
#include "words.h"

namespace lifter_test {
namespace {

using lifter::InsnKind;
using lifter::InsnTarget;
using lifter::Lifter;

// A splitmix64 generator: the state moves by a fixed step and next() returns bits 16 to 47 of the
// mixed value. With the fixed seeds below, each run draws the same sequence, so a failing word can
// be reproduced.
struct Rng {
  uint64_t s;
  uint32_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return (uint32_t)((z ^ (z >> 31)) >> 16);
  }
};

// What the record promises for each kind.
void check_shape(uint32_t w, const lifter::Lifted& r) {
  SCOPED_TRACE(lifter::word_hex(w));
  if (!r) {
    const std::string& m = r.error();
    ASSERT_FALSE(m.empty());
    // ASSERT macros in this helper leave only check_shape, so the calling loop has to test for the
    // fatal failure itself.
    for (char ch : m) ASSERT_TRUE(ch >= 0x20 && ch < 0x7f) << m;
    // A trailing eight-digit word is the instruction word itself.
    if (m.size() > 9 && m[m.size() - 9] == ' ' && std::isxdigit((unsigned char)m.back()) &&
        m.find_first_not_of("0123456789abcdef", m.size() - 8) == std::string::npos) {
      // Reached only if the message ends in a space and eight lower-case hex digits with some text
      // before them: "x 1234abcd" has size 10 and its space at index 1. Messages with any other
      // ending are not compared.
      EXPECT_EQ(m.substr(m.size() - 8), lifter::word_hex(w)) << m;
    }
    return;
  }
  const lifter::Insn& i = *r;
  switch (i.kind) {
    case InsnKind::op:
      EXPECT_FALSE(i.code.empty());
      EXPECT_FALSE(i.cond);
      EXPECT_EQ(i.target.kind, InsnTarget::None);
      break;
    case InsnKind::b:
    case InsnKind::bl:
      EXPECT_TRUE(i.code.empty());
      EXPECT_FALSE(i.cond);
      EXPECT_EQ(i.target.kind, InsnTarget::Direct);
      break;
    case InsnKind::bcond:
      EXPECT_TRUE(i.code.empty());
      // The optional is tested before it is dereferenced, so a missing condition is reported as a
      // failure instead of being read.
      EXPECT_TRUE(i.cond && !i.cond->empty());
      EXPECT_EQ(i.target.kind, InsnTarget::Direct);
      break;
    case InsnKind::blr:
    case InsnKind::br:
      EXPECT_TRUE(i.code.empty());
      EXPECT_EQ(i.target.kind, InsnTarget::Reg);
      break;
    case InsnKind::ret:
      EXPECT_TRUE(i.code.empty());
      EXPECT_EQ(i.target.kind, InsnTarget::None);
      break;
    case InsnKind::trap:
      // Unlike the branch kinds, a trap carries a statement, and it must be a call to one of these
      // two run-time functions.
      EXPECT_TRUE(i.code.starts_with("rt_udf(c, ") || i.code.starts_with("rt_brk(c, ")) << i.code;
      EXPECT_EQ(i.target.kind, InsnTarget::None);
      break;
  }
}

TEST(LifterRandom, EveryWordGivesARecordOrAMessage) {
  Rng rng{1};
  for (int n = 0; n < 300000; ++n) {
    uint32_t w = rng.next();
    // One draw fills bits 34 to 63 and the other bits 2 to 33, so they do not overlap and the
    // address is a multiple of 4.
    uint64_t addr = (uint64_t)rng.next() << 34 | (uint64_t)rng.next() << 2;
    auto r = Lifter::lift(w, addr);
    check_shape(w, r);
    // Every 64th word is lifted a second time and compared as text, which checks for hidden state
    // without doubling the run time.
    if (n % 64 == 0) {
      auto again = Lifter::lift(w, addr);
      ASSERT_EQ(show(r), show(again)) << "not deterministic: " << lifter::word_hex(w);
    }
    // Stops at the first fatal failure, including one raised inside check_shape; plain EXPECT
    // failures let the loop go on.
    if (HasFatalFailure()) return;
  }
}

TEST(LifterRandom, ConcurrentLiftsGiveTheSequentialResults) {
  Rng rng{3};
  std::vector<uint32_t> words(20000);
  for (uint32_t& w : words) w = rng.next();
  std::vector<std::string> expected;
  // The expected texts are finished before any thread starts, so the threads only read them.
  for (uint32_t w : words) expected.push_back(show(Lifter::lift(w, 0x80000)));
  // One counter per thread: each thread writes only its own element, and the test reads them after
  // the joins, so no lock is needed.
  std::vector<int> bad(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop variable changes while the threads run.
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < words.size(); ++i) {
        // 7 shares no factor with 20000, so each thread visits each index exactly once. The offset
        // makes threads start apart: thread 0 takes 0, 7, 14 and thread 1 takes 1013, 1020, 1027.
        size_t k = (i * 7 + (size_t)t * 1013) % words.size();
        if (show(Lifter::lift(words[k], 0x80000)) != expected[k]) ++bad[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

// Owns a capstone handle and a single instruction buffer. decode() returns that same buffer, so a
// result lasts only until the next decode() or the end of the object.
class Capstone {
 public:
  Capstone() {
    ok_ = cs_open(CS_ARCH_ARM64, CS_MODE_ARM, &h_) == CS_ERR_OK;
    // Detail has to be on before cs_malloc, which allocates the detail part only for a handle that
    // has it enabled. The branch checks read operands from there.
    if (ok_) cs_option(h_, CS_OPT_DETAIL, CS_OPT_ON);
    insn_ = ok_ ? cs_malloc(h_) : nullptr;
  }
  ~Capstone() {
    // The buffer is released while the handle is still open, and each step runs only if its
    // acquisition succeeded.
    if (insn_) cs_free(insn_, 1);
    if (ok_) cs_close(&h_);
  }
  bool ok() const { return ok_ && insn_; }
  // Lifted text of a capstone general register ("x16" -> "c->x[16]").
  std::string reg_text(unsigned reg) const {
    std::string name = cs_reg_name(h_, reg) ? cs_reg_name(h_, reg) : "?";
    // The zero register has no slot in the context and reads as a constant. fp and lr are
    // capstone's names for x29 and x30, so they are renamed before the first letter is cut off.
    if (name == "xzr") return "0ull";
    if (name == "fp") name = "x29";
    if (name == "lr") name = "x30";
    return "c->x[" + name.substr(1) + "]";
  }
  // Decodes w at addr; nullptr when capstone does not know the word.
  const cs_insn* decode(uint32_t w, uint64_t addr) {
    // Capstone takes a byte stream, so the word is passed as its bytes in host order, which suits
    // a little-endian host.
    const uint8_t* code = reinterpret_cast<const uint8_t*>(&w);
    size_t size = 4;
    uint64_t a = addr;
    // The call advances the code pointer, size and address it is given, hence the local copies.
    return cs_disasm_iter(h_, &code, &size, &a, insn_) ? insn_ : nullptr;
  }

 private:
  csh h_ = 0;
  bool ok_ = false;
  cs_insn* insn_ = nullptr;
};

struct Expected {
  InsnKind kind;
  int target_op;  // operand index of the direct target, -1 for none
};

// The kind capstone's decoding implies, when it is a plain branch.
std::optional<Expected> capstone_branch(const cs_insn* ci) {
  switch (ci->id) {
    case ARM64_INS_B: {
      arm64_cc cc = ci->detail->arm64.cc;
      // AL and NV both mean "always" in this architecture, so a conditional encoding with either
      // one counts as a plain branch.
      bool always = cc == ARM64_CC_INVALID || cc == ARM64_CC_AL || cc == ARM64_CC_NV;
      return Expected{always ? InsnKind::b : InsnKind::bcond, 0};
    }
    case ARM64_INS_BL: return Expected{InsnKind::bl, 0};
    case ARM64_INS_CBZ:
    // Operand 0 is the tested register, so the target is operand 1; the test-bit forms below also
    // have a bit number, which moves it to 2.
    case ARM64_INS_CBNZ: return Expected{InsnKind::bcond, 1};
    case ARM64_INS_TBZ:
    case ARM64_INS_TBNZ: return Expected{InsnKind::bcond, 2};
    case ARM64_INS_BR: return Expected{InsnKind::br, -1};
    case ARM64_INS_BLR: return Expected{InsnKind::blr, -1};
    case ARM64_INS_RET: return Expected{InsnKind::ret, -1};
    // Other ids give no expectation, but the test still fails if the lifter calls such a word a
    // direct branch.
    default: return std::nullopt;
  }
}

TEST(LifterRandom, BranchesAgreeWithCapstone) {
  Capstone cs;
  ASSERT_TRUE(cs.ok());
  Rng rng{7};
  const uint64_t addr = 0x7100001000ull;
  int branches = 0, register_branches = 0;
  for (int n = 0; n < 200000; ++n) {
    uint32_t w = rng.next();
    // Half the words are forced into the branch class, a quarter into the
    // register branches (plain and pointer-authenticated forms).
    if (n % 4 == 1 || n % 4 == 2) w = (w & ~0x1c000000u) | 0x14000000u;
    if (n % 4 == 3) {
      // op3:op4 as plain, key-A/B with zero modifier, or key-A with a register.
      static constexpr uint32_t op3op4[4] = {0, 0x0800 | 31, 0x0c00 | 31, 0x0800};
      // Bits 10 and 11 choose the form. They lie outside the bits kept from w, so the form does
      // not depend on the register. With those kept bits zero, form 0 gives 0xd61f0000, which is
      // br x0.
      unsigned form = (w >> 10) & 3;
      uint32_t modifier = form == 3 ? (w & 31) : 0;
      w = 0xd61f0000u | (w & 0x01e003e0u) | op3op4[form] | modifier;
    }
    auto r = Lifter::lift(w, addr);
    const cs_insn* ci = cs.decode(w, addr);
    auto expected = ci ? capstone_branch(ci) : std::nullopt;
    SCOPED_TRACE(lifter::word_hex(w));
    if (expected) {
      ++branches;
      ASSERT_TRUE(r.ok()) << ci->mnemonic << " " << ci->op_str << ": " << r.error();
      EXPECT_EQ(r->kind, expected->kind) << ci->mnemonic << " " << ci->op_str;
      if (expected->target_op >= 0) {
        const cs_arm64_op& op = ci->detail->arm64.operands[expected->target_op];
        // The operand's value is a union, so its type is checked before imm is read.
        ASSERT_EQ(op.type, ARM64_OP_IMM);
        EXPECT_EQ(r->target.addr, (uint64_t)op.imm) << ci->mnemonic << " " << ci->op_str;
      } else if (expected->kind != InsnKind::ret) {
        ++register_branches;
        ASSERT_GE(ci->detail->arm64.op_count, 1);
        EXPECT_EQ(r->target.reg, cs.reg_text(ci->detail->arm64.operands[0].reg)) << ci->mnemonic << " " << ci->op_str;
      }
    } else if (r.ok() && (r->kind == InsnKind::b || r->kind == InsnKind::bl || r->kind == InsnKind::bcond)) {
      // A direct branch of the lifter is a branch capstone knows too.
      ADD_FAILURE() << "capstone: " << (ci ? ci->mnemonic : "(none)") << " lifter: " << show(r);
    }
    // HasFailure also covers EXPECT, so the loop ends at the first word that disagrees.
    if (HasFailure()) return;
  }
  // Lower bounds on the compared words, so the test cannot pass merely because capstone recognised
  // almost nothing.
  EXPECT_GT(branches, 10000);
  EXPECT_GT(register_branches, 1000);
}

}  // namespace
}  // namespace lifter_test
