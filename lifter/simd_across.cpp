// Advanced SIMD across lanes (reductions) and scalar pairwise.
#include "lifter/simd.h"
#include "lifter/simd_text.h"

namespace lifter {

using namespace simd_c;

// Float reductions (opcodes 12 and 15) need U set and return early. The integer ones are reduced
// to a kind number and share one helper, which receives U, Q and the lane size as they stand in
// the word.
Text SimdC::across(uint32_t word) {
  const unsigned q = bits(word, 30, 30), u = bits(word, 29, 29), size = bits(word, 23, 22);
  const unsigned opcode = bits(word, 16, 12), n = bits(word, 9, 5), d = bits(word, 4, 0);

  if (opcode == 12 || opcode == 15) {
    if (u == 0) return err("fp16 across");
    // Single precision only (bit 22 = 0), four lanes; bit 23 picks max or min.
    if ((size & 1) != 0 || q == 0) return err("fp across size");
    const bool min = (size & 2) != 0;
    std::string_view fop;
    if (opcode == 12)
      fop = min ? "FOP_MINNM" : "FOP_MAXNM";
    else
      fop = min ? "FOP_MIN" : "FOP_MAX";
    return cat("sv_fred_s(c, ", fop, ", ", dec(d), ", ", dec(n), ");");
  }

  unsigned kind = 0;
  switch (opcode) {
    case 27:
      // Kind 0 exists only with U clear. The other kinds take either value and hand U to the
      // helper.
      if (u) return err("across");
      kind = 0;
      break;
    case 3: kind = 1; break;
    case 10: kind = 2; break;
    case 26: kind = 3; break;
    default: return err("across");
  }
  // A reduction needs more than two lanes: size 3 gives at most two, and size 2 with Q clear gives
  // 8 >> 2 = 2.
  if (size == 3 || (size == 2 && q == 0)) return err("across");
  return cat("sl_across(c, ", dec(kind), ", ", dec(u), ", ", dec(q), ", ", dec(size), ", ", dec(d), ", ", dec(n), ");");
}

Text SimdC::scalar_pairwise(uint32_t word) {
  const unsigned u = bits(word, 29, 29), size = bits(word, 23, 22), opcode = bits(word, 16, 12);
  const unsigned n = bits(word, 9, 5), d = bits(word, 4, 0);

  // With U clear just the 64-bit integer add of both register halves is accepted.
  if (u == 0) {
    if (size == 3 && opcode == 27)
      return cat("c->v[", dec(d), "] = (uint64_t)(VS64(", dec(n), ") + VHI64(", dec(n), "));");
    return err("scalar pairwise");
  }
  // The size field is split: bit 1 picks min over max, bit 0 picks double over single. Opcode 13
  // has no min form, so it refuses bit 1.
  const bool hi = (size & 2) != 0;
  std::string_view fop;
  switch (opcode) {
    case 12: fop = hi ? "FOP_MINNM" : "FOP_MAXNM"; break;
    case 13:
      if (hi) return err("scalar fp pairwise");
      fop = "FOP_ADD";
      break;
    case 15: fop = hi ? "FOP_MIN" : "FOP_MAX"; break;
    default: return err("scalar fp pairwise");
  }
  const Prec& pr = prec((size & 1) != 0);
  const std::string v = vr(pr.F, n);
  return cat(pr.G, "(", dec(d), ", pair_", pr.p, "(c, ", fop, ", ", v, "[0], ", v, "[1]));");
}

}  // namespace lifter
