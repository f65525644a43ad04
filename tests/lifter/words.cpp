#include "words.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <vector>

#include "lifter/lifter.h"
#include "lifter/text.h"

namespace lifter_test {

namespace {

struct Words {
  std::map<std::string, uint32_t, std::less<>> by_text;
  std::vector<uint32_t> in_order;
};

Words load_words() {
  std::string dir = LIFTER_WORDS_DIR;
  std::ifstream names(dir + "/words.txt");
  std::ifstream bin(dir + "/words.bin", std::ios::binary);
  if (!names || !bin) throw std::runtime_error("missing assembled words in " + dir);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
  Words words;
  std::string line;
  size_t i = 0;
  while (std::getline(names, line)) {
    if (4 * i + 4 > bytes.size()) throw std::runtime_error("fewer words than texts");
    uint32_t w = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 | (uint32_t)bytes[4 * i + 3] << 24;
    words.by_text.emplace(line, w);
    words.in_order.push_back(w);
    ++i;
  }
  if (4 * i != bytes.size()) throw std::runtime_error("a text assembled to more than one word");
  return words;
}

const Words& words() {
  static const Words w = load_words();
  return w;
}

}  // namespace

const std::vector<uint32_t>& all_words() { return words().in_order; }

Word AS(std::string_view text) {
  auto it = words().by_text.find(text);
  if (it == words().by_text.end()) throw std::runtime_error("not assembled: " + std::string(text));
  return Word{it->second, it->first};
}

std::string show(const lifter::Lifted& r) {
  if (!r) return "! " + r.error();
  const lifter::Insn& i = *r;
  if (i.kind == lifter::InsnKind::op && i.target.kind == lifter::InsnTarget::None && !i.cond) return i.code;
  std::string target;
  if (i.target.kind == lifter::InsnTarget::Direct) target = lifter::hex(i.target.addr);
  if (i.target.kind == lifter::InsnTarget::Reg) target = i.target.reg;
  return std::string(lifter::kind_name(i.kind)) + "|" + i.code + "|" + target + "|" + i.cond.value_or("");
}

void check_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(show(lifter::Lifter::lift(c.as, kAddr)), c.expect) << c.as.text << " (" << lifter::word_hex(c.as) << ")";
  }
}

}  // namespace lifter_test
