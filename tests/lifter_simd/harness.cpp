/*
 * Turns a table of assembly lines into instruction words, lifts each word and compares the
 * resulting text. check gathers the source lines, assemble runs the cross assembler and objcopy
 * through the shell in a scratch directory, and lifted formats the lifter's answer. Rows and words
 * are paired by position, so the output must be four bytes per line. A toolchain failure is
 * recorded in the current test and yields no words, so check returns before comparing.
 */
#include "harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "lifter/lifter.h"

namespace simd_test {

namespace fs = std::filesystem;

std::string scratch_dir(const std::string& tag) {
  // The process id separates parallel test programs and the atomic counter separates calls within
  // one. The caller has to remove the directory.
  static std::atomic<unsigned> counter{0};
  const fs::path dir = fs::temp_directory_path() /
                       ("lifter_simd_" + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
  fs::create_directories(dir);
  return dir.string();
}

static std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint32_t> assemble(const std::vector<std::string>& lines) {
  const fs::path dir = scratch_dir("as");
  {
    std::ofstream s(dir / "in.s");
    for (const auto& l : lines) s << l << "\n";
  }
  const std::string d = dir.string();
  const std::string cmd = "aarch64-linux-gnu-as -march=armv8.2-a+crypto+fp16+dotprod+rdma -o " + d + "/in.o " + d +
                          "/in.s 2>" + d + "/err.txt && aarch64-linux-gnu-objcopy -O binary -j .text " + d + "/in.o " +
                          d + "/in.bin 2>>" + d + "/err.txt";
  std::vector<uint32_t> words;
  if (std::system(cmd.c_str()) != 0) {
    ADD_FAILURE() << "assembler failed:\n" << read_file(dir / "err.txt");
    fs::remove_all(dir);
    return words;
  }
  const std::string bin = read_file(dir / "in.bin");
  fs::remove_all(dir);
  // A label or directive that emits no word, or more than one, would shift all later rows against
  // their expectations.
  if (bin.size() != lines.size() * 4) {
    ADD_FAILURE() << "expected one word per line, got " << bin.size() << " bytes for " << lines.size() << " lines";
    return words;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    uint32_t w = 0;
    // Instruction words are stored little-endian, so the highest byte is taken first: 20 28 22 1e
    // becomes 0x1e222820.
    for (int b = 3; b >= 0; --b) w = (w << 8) | uint8_t(bin[i * 4 + b]);
    words.push_back(w);
  }
  return words;
}

std::string lifted(uint32_t word) {
  const lifter::Lifted r = lifter::Lifter::lift(word, 0x80000);
  // Refusals become ordinary text, so a table can expect them like any other result.
  if (!r.ok()) return "error: " + r.error();
  EXPECT_EQ(r->kind, lifter::InsnKind::op);
  EXPECT_EQ(r->target.kind, lifter::InsnTarget::None);
  EXPECT_FALSE(r->cond.has_value());
  return r->code;
}

void check(const std::vector<Case>& table) {
  std::vector<std::string> lines;
  for (const auto& c : table) lines.push_back(c.src);
  const std::vector<uint32_t> words = assemble(lines);
  if (words.size() != table.size()) return;
  for (size_t i = 0; i < table.size(); ++i) {
    std::ostringstream where;
    where << table[i].src << " (" << std::hex << words[i] << ")";
    EXPECT_EQ(lifted(words[i]), table[i].want) << where.str();
  }
}

}  // namespace simd_test
