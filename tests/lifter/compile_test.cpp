// Lifted statements compile and link: a broad sweep of successful lifts (the words of every
// lifter test, seeded random words of every class, random words of every SIMD and
// floating-point group, and the forms that reach the estimate, AES and SHA helpers), each in a
// C function, is compiled with clang-16 against the shared test run-time and linked with it
// into a program, so that every run-time name the text uses must be defined.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "lifter/lifter.h"
#include "lifter/text.h"
#include "lifter_simd/groups.h"
#include "support/lift_rt/LiftRt.h"
#include "words.h"

namespace lifter_test {
namespace {

using lifter::Lifter;

// Forms that reach the estimate, step, AES and SHA helpers.
std::vector<uint32_t> helper_forms() {
  return {
      AS("frecpe s0, s1"),
      AS("frecpe d0, d1"),
      AS("frecpe v0.4s, v1.4s"),
      AS("frecpe v0.2d, v1.2d"),
      AS("frsqrte s0, s1"),
      AS("frsqrte d0, d1"),
      AS("frsqrte v0.2s, v1.2s"),
      AS("frsqrte v0.2d, v1.2d"),
      AS("frecpx s0, s1"),
      AS("frecpx d0, d1"),
      AS("urecpe v0.4s, v1.4s"),
      AS("ursqrte v0.2s, v1.2s"),
      AS("frecps s3, s0, s1"),
      AS("frsqrts v0.2d, v1.2d, v2.2d"),
      AS("aese v0.16b, v1.16b"),
      AS("aesd v0.16b, v1.16b"),
      AS("aesmc v0.16b, v1.16b"),
      AS("aesimc v0.16b, v1.16b"),
      AS("sha1c q0, s1, v2.4s"),
      AS("sha1p q0, s1, v2.4s"),
      AS("sha1m q0, s1, v2.4s"),
      AS("sha1h s0, s1"),
      AS("sha1su0 v0.4s, v1.4s, v2.4s"),
      AS("sha1su1 v0.4s, v1.4s"),
      AS("sha256h q0, q1, v2.4s"),
      AS("sha256h2 q0, q1, v2.4s"),
      AS("sha256su0 v0.4s, v1.4s"),
      AS("sha256su1 v0.4s, v1.4s, v2.4s"),
  };
}

// Body of a C function performing the lifted instruction.
std::string body(const lifter::Insn& i) {
  std::string s = i.code;
  if (i.cond) s += " if (" + *i.cond + ") return;";
  if (i.target.kind == lifter::InsnTarget::Reg) s += " c->pc = " + i.target.reg + ";";
  return s;
}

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

struct Rng {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(s >> 32);
  }
};

std::vector<uint32_t> sweep_words() {
  std::vector<uint32_t> words = all_words();
  for (uint32_t w : helper_forms()) words.push_back(w);
  Rng rng{12345};
  for (int n = 0; n < 60000; ++n) words.push_back(rng.next());
  for (const simd_groups::Group& g : simd_groups::kGroups)
    for (int n = 0; n < 400; ++n)
      words.push_back((rng.next() & ~(g.mask | simd_groups::kClass)) | g.value | simd_groups::kClass);
  return words;
}

// Writes one C function per distinct lifted body; returns the body count.
size_t write_lifts(const std::filesystem::path& file, const std::vector<uint32_t>& words) {
  std::set<std::string> bodies;
  for (uint32_t w : words)
    if (auto r = Lifter::lift(w, 0x80000)) bodies.insert(body(*r));
  std::ofstream out(file);
  out << "#include \"cpu.h\"\n#include \"simd.h\"\n";
  size_t k = 0;
  for (const std::string& b : bodies) out << "void f_" << k++ << "(RT_CPU c) { " << b << " }\n";
  out << "int main(void) { return 0; }\n";
  return bodies.size();
}

// "" when the lifted file compiles without warnings and links with the run-time sources, else
// the compiler's and linker's output.
std::string compile_and_link(const std::filesystem::path& file, const std::vector<std::string>& rt_sources) {
  const std::string obj = file.string() + ".o", exe = file.string() + ".exe";
  int st = 0;
  std::string diag = run("clang-16 -c -O0 -mcx16 -std=gnu11 -Wall -Werror -Wno-unused-value -ferror-limit=20 -I" +
                             lift_rt::dir() + " " + file.string() + " -o " + obj + " 2>&1",
                         st);
  if (st != 0) return diag;
  std::string srcs;
  for (const std::string& s : rt_sources) srcs += " " + s;
  diag = run("clang-16 -O0 -I" + lift_rt::dir() + " -Wl,--no-undefined " + obj + srcs + " -lm -o " + exe + " 2>&1", st);
  return st == 0 ? "" : diag;
}

TEST(LifterCompile, LiftedTextCompilesAndLinksWithTheRunTime) {
  int st = 0;
  run("clang-16 --version >/dev/null 2>&1", st);
  if (st != 0) GTEST_SKIP() << "clang-16 not available";
  std::vector<uint32_t> words = sweep_words();
  const auto dir = std::filesystem::temp_directory_path() / ("lifter_compile_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  ASSERT_GT(write_lifts(dir / "lifted.c", words), 12000u);
  const std::string diag = compile_and_link(dir / "lifted.c", lift_rt::sources());
  EXPECT_EQ(diag, "") << diag.substr(0, 4000);
  std::filesystem::remove_all(dir);
}

// The link check above must notice what it exists for: lifts that reach a helper the run-time
// lacks do not link.
TEST(LifterCompile, LinkCheckRejectsAMissingHelper) {
  int st = 0;
  run("clang-16 --version >/dev/null 2>&1", st);
  if (st != 0) GTEST_SKIP() << "clang-16 not available";
  const auto dir = std::filesystem::temp_directory_path() / ("lifter_link_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  write_lifts(dir / "crypto.c", {AS("aese v0.16b, v1.16b"), AS("sha1h s0, s1")});
  std::vector<std::string> without_crypto;
  for (const std::string& s : lift_rt::sources())
    if (s.find("rt_crypto.c") == std::string::npos) without_crypto.push_back(s);
  ASSERT_LT(without_crypto.size(), lift_rt::sources().size());
  const std::string diag = compile_and_link(dir / "crypto.c", without_crypto);
  EXPECT_NE(diag.find("sv_aes"), std::string::npos) << diag;
  EXPECT_NE(diag.find("sv_sha_misc"), std::string::npos) << diag;
  EXPECT_EQ(compile_and_link(dir / "crypto.c", lift_rt::sources()), "");
  std::filesystem::remove_all(dir);
}

// The compile check must notice what it exists for: a 32-bit shift by the width is rejected.
TEST(LifterCompile, CompilerCheckRejectsOversizedShifts) {
  int st = 0;
  run("clang-16 --version >/dev/null 2>&1", st);
  if (st != 0) GTEST_SKIP() << "clang-16 not available";
  auto file = std::filesystem::temp_directory_path() / ("lifter_bad_" + std::to_string(getpid()) + ".c");
  {
    std::ofstream out(file);
    out << "#include \"cpu.h\"\nvoid f(RT_CPU c) { c->x[0] = (uint32_t)((uint32_t)c->x[1] << 32); }\n";
  }
  run("clang-16 -fsyntax-only -std=gnu11 -Wall -Werror -I" + lift_rt::dir() + " " + file.string() + " >/dev/null 2>&1",
      st);
  EXPECT_NE(st, 0);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace lifter_test
