#pragma once
// Small text builders shared by the SIMD and floating-point families
// (module simd_c). Every function is pure and returns a fresh string; the
// number formatters and field extraction come from lifter/text.h.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lifter/text.h"

namespace lifter::simd_c {

// Vector type names by element size code 0..3.
std::string_view vu(unsigned size);  // "vu8" .. "vu64"
std::string_view vs(unsigned size);  // "vs8" .. "vs64"

// Names of one floating-point precision (single or double).
struct Prec {
  std::string_view p;     // helper suffix "s" / "d"
  std::string_view P;     // macro suffix "S" / "D"
  std::string_view F;     // float vector type "vf32" / "vf64"
  std::string_view V;     // unsigned vector type of the same width "vu32" / "vu64"
  std::string_view R;     // scalar float read "VSF32" / "VSF64"
  std::string_view B;     // scalar bits read "VS32" / "VS64"
  std::string_view G;     // scalar float write "FP_SETS" / "FP_SETD"
  std::string_view W;     // scalar integer type "uint32_t" / "uint64_t"
  std::string_view SIGN;  // sign-bit constant
  unsigned width;         // 32 / 64
};
// The name set for dbl false (single) or true (double).
const Prec& prec(bool dbl);

// "VREG(T, r)".
std::string vr(std::string_view t, unsigned r);
// full: "VREG(T, r)"; else "VQ(T, 0, r)".
std::string vq(std::string_view t, bool full, unsigned r);
// "VW(T, Q, d, e);".
std::string vwr(std::string_view t, unsigned q, unsigned d, std::string_view e);
// "LOP_N", with " | LOP_U" when uns.
std::string lop(std::string_view name, bool uns);
// Indices in decimal joined by ", ".
std::string join(const std::vector<unsigned>& idx);
// "SHUF(a, b, i0, i1, ...)".
std::string shuf(std::string_view a, std::string_view b, const std::vector<unsigned>& idx);

// One "sl_gen" statement; operands in the run-time's order.
std::string gen(std::string_view op, unsigned esize, unsigned lanes, unsigned d, unsigned dsize, unsigned doff,
                unsigned dkeep, int64_t n, unsigned nsize, unsigned noff, int64_t m, unsigned msize, unsigned moff,
                int64_t idx, uint64_t imm);
// One-source lane operation over `lanes` lanes of element size e.
std::string same1(std::string_view op, unsigned e, unsigned lanes, unsigned d, unsigned n);
// Two-source lane operation.
std::string same3(std::string_view op, unsigned e, unsigned lanes, unsigned d, unsigned n, unsigned m);

// Even and odd index lists of a pairwise operation on vectors of Q and size code `size`,
// each padded to a full register's lane count.
std::pair<std::vector<unsigned>, std::vector<unsigned>> pair_idx(unsigned q, unsigned size);

}  // namespace lifter::simd_c
