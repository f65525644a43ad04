// Random words of every SIMD and floating-point group: each lift compiles
// with clang-16 against the shared test run-time, and each refusal is one of
// the provider's messages.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "groups.h"
#include "harness.h"
#include "lifter/lifter.h"
#include "lifter/text.h"
#include "support/lift_rt/LiftRt.h"

namespace {

struct Rng {
  uint64_t s;
  uint32_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return uint32_t((z ^ (z >> 31)) >> 16);
  }
};

using simd_groups::Group;
using simd_groups::kClass;
using simd_groups::kGroups;

// Every message the SIMD and floating-point class may give; the ones marked
// by a trailing blank carry the instruction word.
const std::set<std::string>& known_messages() {
  static const std::set<std::string> m = {
      "simd scalar ",
      "simd vector ",
      "fp/simd ",
      "3ext ",
      "fp16 misc ",
      "fp M/S",
      "fp op3",
      "aes size",
      "aes opcode",
      "sha size",
      "sha3 opcode",
      "sha2 opcode",
      "tbl op2",
      "permute",
      "scalar copy",
      "copy imm5",
      "ins elem Q",
      "dup 1d",
      "ins Q",
      "smov size",
      "umov size",
      "copy imm4",
      "3same 1d",
      "3same size",
      "addp U",
      "pmul size",
      "sqdmulh size",
      "fp 2d Q",
      "fp 3same opcode",
      "scalar 3same size",
      "scalar 3same opcode",
      "scalar fp 3same",
      "pmull U",
      "3diff size",
      "sqdmull",
      "pmull size",
      "scalar 3diff",
      "ext",
      "misc 1d",
      "misc2 opcode",
      "rev",
      "addlp size",
      "clz size",
      "cnt size",
      "not/rbit size",
      "xtn size",
      "shll size",
      "fcvtn a",
      "fcvtxn size",
      "fcvtn/l",
      "fp misc 2d Q",
      "fp16 misc",
      "fcm zero",
      "fp misc opcode",
      "fp misc 11111",
      "vector frecpx",
      "frint",
      "urecpe",
      "scalar misc size",
      "scalar misc opcode",
      "scalar xtn",
      "scalar fabs",
      "scalar frint",
      "scalar fsqrt",
      "shift immh",
      "shift 1d",
      "shift imm opcode",
      "sri U",
      "sqshlu U",
      "narrow shift size",
      "sshll",
      "fp16 fixed",
      "fixed 1d",
      "scalar shift size",
      "scalar shrn",
      "fp16 indexed",
      "indexed L",
      "indexed 2d Q",
      "indexed size",
      "indexed opcode",
      "scalar indexed",
      "fp16 across",
      "fp across size",
      "across",
      "scalar fp pairwise",
      "scalar pairwise",
      "fp type",
      "fp dp2",
      "fp16 dp1",
      "fcvt same",
      "fp dp1 opcode",
      "fcmp op",
      "fmov imm5",
      "fmov general",
      "fp int type",
      "cvtf rmode",
      "fcvta rmode",
      "fixed type",
      "fixed scale",
      "fixed opcode",
      "fmov half imm",
      "fmov 1d",
  };
  return m;
}

// Constant shifts applied directly to a view: "VREG(vu32, 1) >> 21".
struct ViewShift {
  unsigned width, amount;
};

std::vector<ViewShift> view_shifts(const std::string& code) {
  std::vector<ViewShift> out;
  for (size_t p = code.find("VREG(v"); p != std::string::npos; p = code.find("VREG(v", p + 1)) {
    const size_t close = code.find(')', p);
    if (close == std::string::npos || close + 5 > code.size()) break;
    const std::string op = code.substr(close + 1, 4);
    if (op != " >> " && op != " << ") continue;
    const unsigned width = unsigned(std::stoul(code.substr(p + 7)));
    size_t end = close + 5;
    while (end < code.size() && std::isdigit(static_cast<unsigned char>(code[end]))) ++end;
    if (end == close + 5) continue;
    out.push_back({width, unsigned(std::stoul(code.substr(close + 5, end - close - 5)))});
  }
  return out;
}

// A refusal is one of the provider's messages, with the word where it carries one.
void expect_known(uint32_t w, const std::string& msg) {
  std::string m = msg;
  const std::string hex = lifter::word_hex(w);
  if (m.size() > hex.size() && m.ends_with(hex)) m.resize(m.size() - hex.size());
  EXPECT_TRUE(known_messages().count(m)) << "unknown message \"" << msg << "\" for " << hex;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SimdCompile, RandomLiftsCompileAndRefusalsAreKnown) {
  Rng rng{20261220};
  std::vector<uint32_t> words;
  for (const Group& g : kGroups)
    for (int i = 0; i < 400; ++i) words.push_back((rng.next() & ~(g.mask | kClass)) | g.value | kClass);
  for (int i = 0; i < 4000; ++i) words.push_back((rng.next() & ~kClass) | kClass);

  std::map<std::string, uint32_t> bodies;  // distinct statement texts, ordered
  std::map<std::string, int> lifted_per_group;
  for (size_t i = 0; i < words.size(); ++i) {
    const uint32_t w = words[i];
    const lifter::Lifted r = lifter::Lifter::lift(w, 0x80000);
    const char* group = i / 400 < std::size(kGroups) ? kGroups[i / 400].name : "any";
    if (!r.ok()) {
      expect_known(w, r.error());
      continue;
    }
    ASSERT_EQ(r->kind, lifter::InsnKind::op) << lifter::word_hex(w);
    ASSERT_TRUE(*r == lifter::Lifter::lift(w, 0x80000).value()) << "not deterministic: " << lifter::word_hex(w);
    bodies.emplace(r->code, w);
    ++lifted_per_group[group];
  }
  // No constant shift of a vector view reaches the lane width (undefined in C).
  for (const auto& [code, w] : bodies)
    for (const ViewShift& s : view_shifts(code)) EXPECT_LT(s.amount, s.width) << lifter::word_hex(w) << ": " << code;
  for (const Group& g : kGroups) EXPECT_GT(lifted_per_group[g.name], 0) << "no lift in group " << g.name;
  ASSERT_GT(bodies.size(), 3000u);

  const std::string dir = simd_test::scratch_dir("cc");
  {
    std::ofstream c(dir + "/lifted.c");
    c << "#include \"simd.h\"\n";
    int n = 0;
    for (const auto& [code, w] : bodies)
      c << "void t_" << n++ << "(RT_CPU c) { /* " << lifter::word_hex(w) << " */ " << code << " }\n";
  }
  const std::string cmd = "clang-16 -fsyntax-only -std=c11 -Wall -Werror -flax-vector-conversions=none -I " +
                          lift_rt::dir() + " " + dir + "/lifted.c 2>" + dir + "/err.txt";
  const int rc = std::system(cmd.c_str());
  const std::string errors = read_file(dir + "/err.txt");
  EXPECT_EQ(rc, 0) << errors.substr(0, 6000);
  if (rc == 0 && !std::getenv("KEEP_CC")) std::filesystem::remove_all(dir);
}

// A wide sweep of the class (run under the sanitizers too): no word crashes,
// and every refusal is a known message.
TEST(SimdCompile, EveryWordOfTheClassLiftsOrIsRefusedWithAKnownMessage) {
  Rng rng{7};
  size_t lifted = 0;
  for (int i = 0; i < 200000; ++i) {
    const uint32_t w = (rng.next() & ~kClass) | kClass;
    const lifter::Lifted r = lifter::Lifter::lift(w, 0x80000);
    if (r.ok()) {
      ++lifted;
      EXPECT_FALSE(r->code.empty()) << lifter::word_hex(w);
    } else {
      expect_known(w, r.error());
    }
  }
  EXPECT_GT(lifted, 10000u);
}

}  // namespace
