/*
 * Turns register numbers, lane sizes and operation names into fragments of C source that the
 * instruction translators paste together. Register reads from vr and vq and shuffles from shuf
 * serve as operands, and vwr wraps a finished expression into a store statement. Lane operations
 * instead go through gen, which writes a complete run-time call; same1 and same3 fill in its
 * arguments for the case where all operands share one lane width.
 */
#include "lifter/simd_text.h"

namespace lifter::simd_c {

std::string_view vu(unsigned size) {
  static constexpr std::string_view names[] = {"vu8", "vu16", "vu32", "vu64"};
  // The mask keeps the index inside the table, so an out-of-range code wraps: 4 yields the 8-bit
  // type.
  return names[size & 3];
}

std::string_view vs(unsigned size) {
  static constexpr std::string_view names[] = {"vs8", "vs16", "vs32", "vs64"};
  return names[size & 3];
}

const Prec& prec(bool dbl) {
  static constexpr Prec single{"s", "S", "vf32", "vu32", "VSF32", "VS32", "FP_SETS", "uint32_t", "0x80000000u", 32};
  // Both sets have static storage, so the returned reference stays valid for the whole run.
  static constexpr Prec dbl_set{
      "d", "D", "vf64", "vu64", "VSF64", "VS64", "FP_SETD", "uint64_t", "0x8000000000000000ull", 64};
  return dbl ? dbl_set : single;
}

std::string vr(std::string_view t, unsigned r) { return cat("VREG(", t, ", ", dec(r), ")"); }

std::string vq(std::string_view t, bool full, unsigned r) {
  if (full) return vr(t, r);
  return cat("VQ(", t, ", 0, ", dec(r), ")");
}

std::string vwr(std::string_view t, unsigned q, unsigned d, std::string_view e) {
  return cat("VW(", t, ", ", dec(q), ", ", dec(d), ", ", e, ");");
}

std::string lop(std::string_view name, bool uns) { return cat("LOP_", name, uns ? " | LOP_U" : ""); }

std::string join(const std::vector<unsigned>& idx) {
  std::string s;
  for (size_t i = 0; i < idx.size(); ++i) {
    if (i != 0) s += ", ";
    s += dec(idx[i]);
  }
  return s;
}

std::string shuf(std::string_view a, std::string_view b, const std::vector<unsigned>& idx) {
  return cat("SHUF(", a, ", ", b, ", ", join(idx), ")");
}

// n, m and idx are signed so that -1 can mark an operand that is not used, as same1 does for m and
// idx.
std::string gen(std::string_view op, unsigned esize, unsigned lanes, unsigned d, unsigned dsize, unsigned doff,
                unsigned dkeep, int64_t n, unsigned nsize, unsigned noff, int64_t m, unsigned msize, unsigned moff,
                int64_t idx, uint64_t imm) {
  std::string s = cat("sl_gen(c, ", op);
  auto num = [&s](std::string t) {
    s += ", ";
    s += t;
  };
  num(dec(esize));
  num(dec(lanes));
  num(dec(d));
  num(dec(dsize));
  num(dec(doff));
  num(dec(dkeep));
  num(sdec(n));
  num(dec(nsize));
  num(dec(noff));
  num(sdec(m));
  num(dec(msize));
  num(dec(moff));
  num(sdec(idx));
  num(lit(imm));
  s += ");";
  return s;
}

std::string same1(std::string_view op, unsigned e, unsigned lanes, unsigned d, unsigned n) {
  return gen(op, e, lanes, d, e, 0, 0, n, e, 0, -1, e, 0, -1, 0);
}

std::string same3(std::string_view op, unsigned e, unsigned lanes, unsigned d, unsigned n, unsigned m) {
  return gen(op, e, lanes, d, e, 0, 0, n, e, 0, m, e, 0, -1, 0);
}

std::pair<std::vector<unsigned>, std::vector<unsigned>> pair_idx(unsigned q, unsigned size) {
  // n counts the lanes in use and full those of a whole register, where the second shuffle source
  // begins. With q 0 and size 2, all is 0, 1, 4, 5, which splits into evens 0, 4 and odds 1, 5.
  const unsigned n = (8u << (q & 1)) >> (size & 3);
  const unsigned full = 16u >> (size & 3);
  std::vector<unsigned> all;
  for (unsigned i = 0; i < n; ++i) all.push_back(i);
  for (unsigned i = 0; i < n; ++i) all.push_back(full + i);
  std::vector<unsigned> evens, odds;
  for (size_t i = 0; i + 1 < all.size(); i += 2) {
    evens.push_back(all[i]);
    odds.push_back(all[i + 1]);
  }
  // Both lists are padded alike with index n, the first lane above the used part; in that example
  // evens ends as 0, 4, 2, 2. With q 1 nothing is added.
  while (evens.size() < full) {
    evens.push_back(n);
    odds.push_back(n);
  }
  return {evens, odds};
}

}  // namespace lifter::simd_c
