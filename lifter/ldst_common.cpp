/*
 * Builds the address text and statement lists shared by the load and store families. An address
 * decoder supplies the ea expression and any write-back, access_list places them around the
 * access, and block joins the result in braces. ea is computed before the base changes, so
 * write-back text may refer to it.
 */
#include "lifter/ldst_common.h"

namespace lifter::detail {

std::string block(const std::vector<std::string>& stmts) {
  // Three characters cover the braces and the closing blank; an empty list gives "{ }".
  size_t size = 3;
  for (const std::string& st : stmts) size += 1 + st.size();
  std::string s;
  s.reserve(size);
  s += '{';
  for (const std::string& st : stmts) {
    s += ' ';
    s += st;
  }
  s += " }";
  return s;
}

namespace {

std::string signed_offset(int64_t off) {
  // Negating in unsigned arithmetic cannot overflow: -8 becomes "- 8".
  return off < 0 ? cat("- ", dec(0 - (uint64_t)off)) : cat("+ ", dec((uint64_t)off));
}

}  // namespace

Address imm9_address(uint32_t word, unsigned rn) {
  std::string base = base_text(rn);
  std::string off = signed_offset(sext(bits(word, 20, 12), 9));
  switch (bits(word, 11, 10)) {
    // Post-index accesses the old base, so the offset appears only in the write-back.
    case 1: return {base, cat(base, " = ", base, " ", off, ";")};
    case 3: return {cat(base, " ", off), cat(base, " = ea;")};
    default: return {cat(base, " ", off), ""};
  }
}

Address pair_address(uint32_t word, unsigned rn, unsigned elem) {
  std::string base = base_text(rn);
  std::string off = signed_offset(sext(bits(word, 21, 15), 7) * (int64_t)elem);
  switch (bits(word, 24, 23)) {
    case 1: return {base, cat(base, " = ea ", off, ";")};
    case 3: return {cat(base, " ", off), cat(base, " = ea;")};
    default: return {cat(base, " ", off), ""};
  }
}

std::vector<std::string> access_list(const Address& a, std::string access) {
  std::vector<std::string> list;
  list.reserve(5);  // the callers add up to two register writes
  list.push_back(cat("uint64_t ea = ", a.ea, ";"));
  list.push_back(std::move(access));
  if (!a.writeback.empty()) list.push_back(a.writeback);
  return list;
}

}  // namespace lifter::detail
