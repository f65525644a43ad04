// Random words of every SIMD and floating-point group: each lift compiles
// with clang-16 against the test run-time headers, and each refusal is one of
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

#include "harness.h"
#include "lifter/lifter.h"
#include "lifter/text.h"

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

// One encoding group: the bits it fixes (mask) and their values.
struct Group {
  const char* name;
  uint32_t mask, value;
};

constexpr uint32_t kClass = 0x0e000000;  // bits 27..25 = 111

constexpr Group kGroups[] = {
    {"sha3", 0xf1208c00, 0x50000000},
    {"sha2", 0xf13e0c00, 0x50280800},
    {"aes", 0xf13e0c00, 0x40280800},
    {"scalar copy", 0xd1e08400, 0x50000400},
    {"scalar misc2", 0xd13e0c00, 0x50200800},
    {"scalar pairwise", 0xd13e0c00, 0x50300800},
    {"scalar three diff", 0xd1200c00, 0x50200000},
    {"scalar three same", 0xd1200400, 0x50200400},
    {"scalar shift", 0xd1800400, 0x51000400},
    {"scalar indexed", 0xd1000400, 0x51000000},
    {"table", 0xb1208c00, 0x00000000},
    {"permute", 0xb1208c00, 0x00000800},
    {"ext", 0xb1208400, 0x20000000},
    {"vector copy", 0x91e08400, 0x00000400},
    {"dot", 0x91208400, 0x00008400},
    {"fp16 misc", 0x90fe0c00, 0x00f80800},
    {"three same", 0x91200400, 0x00200400},
    {"three diff", 0x91200c00, 0x00200000},
    {"misc2", 0x913e0c00, 0x00200800},
    {"across", 0x913e0c00, 0x00300800},
    {"modimm", 0x91f80400, 0x01000400},
    {"shift", 0x91800400, 0x01000400},
    {"indexed", 0x91000400, 0x01000000},
    {"fp dp3", 0xf1000000, 0x11000000},
    {"fp fixed", 0x71200000, 0x10000000},
    {"fp int", 0x7120fc00, 0x10200000},
    {"fp dp1", 0xf1207c00, 0x10204000},
    {"fp cmp", 0xf1203c00, 0x10202000},
    {"fp imm", 0xf1201c00, 0x10201000},
    {"fp ccmp", 0xf1200c00, 0x10200400},
    {"fp dp2", 0xf1200c00, 0x10200800},
    {"fp csel", 0xf1200c00, 0x10200c00},
};

// Every message the SIMD and floating-point class may give; the ones marked
// by a trailing blank carry the instruction word.
const std::set<std::string>& known_messages() {
  static const std::set<std::string> m = {
      "simd scalar ", "simd vector ", "fp/simd ", "3ext ", "fp16 misc ", "fp M/S", "fp op3", "aes size",
      "aes opcode", "sha size", "sha3 opcode", "sha2 opcode", "tbl op2", "permute", "scalar copy", "copy imm5",
      "ins elem Q", "dup 1d", "ins Q", "smov size", "umov size", "copy imm4",
      "3same 1d", "3same size", "addp U", "pmul size", "sqdmulh size", "fp 2d Q", "fp 3same opcode",
      "scalar 3same size", "scalar 3same opcode", "scalar fp 3same",
      "pmull U", "3diff size", "sqdmull", "pmull size", "scalar 3diff", "ext",
      "misc 1d", "misc2 opcode", "rev", "addlp size", "clz size", "cnt size", "not/rbit size", "xtn size",
      "shll size", "fcvtn a", "fcvtxn size", "fcvtn/l", "fp misc 2d Q", "fp16 misc", "fcm zero", "fp misc opcode",
      "fp misc 11111", "vector frecpx", "frint", "urecpe", "scalar misc size", "scalar misc opcode", "scalar xtn",
      "scalar fabs", "scalar frint", "scalar fsqrt",
      "shift immh", "shift 1d", "shift imm opcode", "sri U", "sqshlu U", "narrow shift size", "sshll",
      "fp16 fixed", "fixed 1d", "scalar shift size", "scalar shrn",
      "fp16 indexed", "indexed L", "indexed 2d Q", "indexed size", "indexed opcode", "scalar indexed",
      "fp16 across", "fp across size", "across", "scalar fp pairwise", "scalar pairwise",
      "fp type", "fp dp2", "fp16 dp1", "fcvt same", "fp dp1 opcode", "fcmp op", "fmov imm5",
      "fmov general", "fp int type", "cvtf rmode", "fcvta rmode", "fixed type", "fixed scale", "fixed opcode",
      "fmov half imm", "fmov 1d",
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
    for (const ViewShift& s : view_shifts(code))
      EXPECT_LT(s.amount, s.width) << lifter::word_hex(w) << ": " << code;
  for (const Group& g : kGroups) EXPECT_GT(lifted_per_group[g.name], 0) << "no lift in group " << g.name;
  ASSERT_GT(bodies.size(), 3000u);

  const std::string dir = simd_test::scratch_dir("cc");
  {
    std::ofstream c(dir + "/lifted.c");
    c << "#include \"simd_ops.h\"\n";
    int n = 0;
    for (const auto& [code, w] : bodies)
      c << "void t_" << n++ << "(RT_CPU c) { /* " << lifter::word_hex(w) << " */ " << code << " }\n";
  }
  const char* src = std::getenv("TEST_SRC_DIR");
  const std::string root = src ? std::string(src) : std::filesystem::path(__FILE__).parent_path().string() + "/../..";
  const std::string cmd = "clang-16 -fsyntax-only -std=c11 -Wall -Werror -flax-vector-conversions=none -I " + root +
                          "/tests/lifter/rt -I " + root + "/tests/lifter_simd/rt " + dir + "/lifted.c 2>" + dir +
                          "/err.txt";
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
