// Advanced SIMD three registers of different types (long, wide, narrow-high),
// and EXT.
#include "lifter/simd.h"
#include "lifter/simd_text.h"

namespace lifter {

using namespace simd_c;

namespace {

// Says which operands have double-width lanes: the destination for long_, the destination and
// first source for wide, both sources for narrow.
enum class Shape { long_, wide, narrow };

struct Row {
  std::string_view op;   // operation code for U = 0
  std::string_view uop;  // for U = 1: "" adds " | LOP_U" to op
  Shape shape;
};

// By opcode 0..14.
constexpr Row rows[15] = {
    {"LOP_ADDL", "", Shape::long_},
    {"LOP_ADDW", "", Shape::wide},
    {"LOP_SUBL", "", Shape::long_},
    {"LOP_SUBW", "", Shape::wide},
    {"LOP_ADDHN", "LOP_RADDHN", Shape::narrow},
    {"LOP_ABAL", "", Shape::long_},
    {"LOP_SUBHN", "LOP_RSUBHN", Shape::narrow},
    {"LOP_ABDL", "", Shape::long_},
    {"LOP_MLAL", "", Shape::long_},
    {"LOP_SQDMLAL", "", Shape::long_},
    {"LOP_MLSL", "", Shape::long_},
    {"LOP_SQDMLSL", "", Shape::long_},
    {"LOP_MULL", "", Shape::long_},
    {"LOP_SQDMULL", "", Shape::long_},
    {"LOP_PMULL", "", Shape::long_},
};

}  // namespace

Text SimdC::three_diff(uint32_t word, bool scalar) {
  const unsigned q = bits(word, 30, 30), u = bits(word, 29, 29), size = bits(word, 23, 22);
  const unsigned m = bits(word, 20, 16), opcode = bits(word, 15, 12), n = bits(word, 9, 5), d = bits(word, 4, 0);

  if (scalar) {
    const bool doubling = opcode == 9 || opcode == 11 || opcode == 13;
    // Only the doubling multiplies have a scalar form, on 16-bit and 32-bit sources. This also
    // keeps the row index below in range.
    if (!doubling || u != 0 || size == 0 || size == 3) return err("scalar 3diff");
    return gen(rows[opcode].op, size, 1, d, size + 1, 0, 0, n, size, 0, m, size, 0, -1, 0);
  }

  if (opcode == 14 && u == 1) return err("pmull U");
  // The 64-bit polynomial product is 128 bits wide, beyond the lane size codes, so it has its own
  // call and must be handled before size 3 is refused.
  if (opcode == 14 && size == 3) return cat("sl_pmull64(c, ", dec(q), ", ", dec(d), ", ", dec(n), ", ", dec(m), ");");
  // Opcode 15 has no row, so it must stop here before the table is indexed.
  if (size == 3 || opcode == 15) return err("3diff size");
  if ((opcode == 9 || opcode == 11 || opcode == 13) && (u == 1 || size == 0)) return err("sqdmull");
  if (opcode == 14 && size != 0) return err("pmull size");

  const Row& row = rows[opcode];
  std::string op;
  // U 1 picks the rounding operation for ADDHN and SUBHN; the other rows take the unsigned flag.
  if (u == 0)
    op = row.op;
  else if (row.uop.empty())
    op = cat(row.op, " | LOP_U");
  else
    op = row.uop;
  // One half register of narrow lanes is processed, and Q moves the start to the upper half: size
  // 1 gives 4 lanes, with h 4 when Q is 1.
  const unsigned lanes = 8u >> size, h = q ? lanes : 0;
  switch (row.shape) {
    case Shape::long_: return gen(op, size, lanes, d, size + 1, 0, 0, n, size, h, m, size, h, -1, 0);
    case Shape::wide: return gen(op, size, lanes, d, size + 1, 0, 0, n, size + 1, 0, m, size, h, -1, 0);
    // Here h and q apply to the destination, because the wide sources are read in full and the
    // result fills one half.
    default: return gen(op, size, lanes, d, size, h, q, n, size + 1, 0, m, size + 1, 0, -1, 0);
  }
}

Text SimdC::ext(uint32_t word) {
  const unsigned q = bits(word, 30, 30), op2 = bits(word, 23, 22), m = bits(word, 20, 16);
  const unsigned imm4 = bits(word, 14, 11), n = bits(word, 9, 5), d = bits(word, 4, 0);
  // With Q 0 the vectors have 8 bytes, so a start position of 8 or more is invalid.
  if (op2 != 0 || (q == 0 && (imm4 & 8) != 0)) return err("ext");
  std::vector<unsigned> idx;
  if (q) {
    // Indices from 16 on address the second source: imm4 3 gives 3 to 18, ending with bytes 0 to 2
    // of m.
    for (unsigned i = 0; i < 16; ++i) idx.push_back(imm4 + i);
  } else {
    // The upper half of n must be skipped, so indices from 8 on move up by 8: imm4 3 gives 3 to 7,
    // then 16 to 18.
    for (unsigned i = 0; i < 8; ++i) idx.push_back(imm4 + i < 8 ? imm4 + i : imm4 + i + 8);
    // The byte shuffle still needs 16 indices; these eight only fill the half that lies outside a
    // Q 0 result.
    for (unsigned i = 0; i < 8; ++i) idx.push_back(0);
  }
  const std::string a = vr("vu8", n), b = vr("vu8", m);
  return vwr("vu8", q, d, shuf(a, b, idx));
}

}  // namespace lifter
