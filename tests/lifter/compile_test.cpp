// Lifted statements compile: a large sample of successful lifts, each in a
// C function, goes through clang-16 against the test run-time headers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

#include "lifter/lifter.h"
#include "lifter/text.h"
#include "words.h"

namespace lifter_test {
namespace {

using lifter::InsnKind;
using lifter::Lifter;

// Body of a C function performing the lifted instruction.
std::string body(const lifter::Insn& i) {
  std::string s = i.code;
  if (i.cond) s += " if (" + *i.cond + ") return;";
  if (i.target.kind == lifter::InsnTarget::Reg) s += " c->pc = " + i.target.reg + ";";
  return s;
}

// The words the SIMD and floating-point dispatcher owns use run-time names
// the stand-in headers do not declare; their loads and stores are included.
bool in_scope(uint32_t w) { return lifter::bits(w, 27, 25) != 0b111; }

std::string run(const std::string& cmd, int& status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  status = pclose(p);
  return out;
}

TEST(LifterCompile, LiftedTextCompilesWithClang) {
  int st = 0;
  run("clang-16 --version >/dev/null 2>&1", st);
  if (st != 0) GTEST_SKIP() << "clang-16 not available";

  std::vector<uint32_t> words = all_words();
  uint64_t s = 12345;
  for (int n = 0; n < 60000; ++n) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    words.push_back((uint32_t)(s >> 32));
  }
  std::set<std::string> bodies;
  for (uint32_t w : words) {
    if (!in_scope(w)) continue;
    auto r = Lifter::lift(w, 0x80000);
    if (r) bodies.insert(body(*r));
  }
  ASSERT_GT(bodies.size(), 10000u);

  auto dir = std::filesystem::temp_directory_path() / ("lifter_compile_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "lifted.c";
  {
    std::ofstream out(file);
    out << "#include \"cpu.h\"\n#include \"simd.h\"\n";
    size_t k = 0;
    for (const std::string& b : bodies) out << "void f_" << k++ << "(RT_CPU c) { " << b << " }\n";
  }
  std::string cmd = "clang-16 -fsyntax-only -std=gnu11 -Wall -Werror -Wno-unused-value -ferror-limit=20 -I" +
                    std::string(LIFTER_RT_DIR) + " " + file.string() + " 2>&1";
  std::string diag = run(cmd, st);
  EXPECT_EQ(st, 0) << diag.substr(0, 4000);
  std::filesystem::remove_all(dir);
}

// The compile check above must notice what it exists for: a 32-bit shift by
// the width is rejected.
TEST(LifterCompile, CompilerCheckRejectsOversizedShifts) {
  int st = 0;
  run("clang-16 --version >/dev/null 2>&1", st);
  if (st != 0) GTEST_SKIP() << "clang-16 not available";
  auto file = std::filesystem::temp_directory_path() / ("lifter_bad_" + std::to_string(getpid()) + ".c");
  {
    std::ofstream out(file);
    out << "#include \"cpu.h\"\nvoid f(RT_CPU c) { c->x[0] = (uint32_t)((uint32_t)c->x[1] << 32); }\n";
  }
  run("clang-16 -fsyntax-only -std=gnu11 -Wall -Werror -I" + std::string(LIFTER_RT_DIR) + " " + file.string() +
          " >/dev/null 2>&1",
      st);
  EXPECT_NE(st, 0);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace lifter_test
