// Advanced SIMD modified immediate: MOVI, MVNI, ORR, BIC and vector FMOV.
// The immediate is expanded to its 64-bit lane pattern here, so the C text
// holds only a constant.
#include "lifter/simd.h"
#include "lifter/simd_text.h"

namespace lifter {

using namespace simd_c;

namespace {

// The mask leaves one 32-bit value and the multiplier copies it into both halves without a carry,
// so 0xab becomes 0x000000ab000000ab.
uint64_t rep32(uint64_t v) { return (v & 0xffffffffull) * 0x100000001ull; }
uint64_t rep16(uint64_t v) { return (v & 0xffffull) * 0x0001000100010001ull; }

// AdvSIMDExpandImm(op, cmode, imm8).
uint64_t expand(unsigned op, unsigned cmode, uint64_t imm8) {
  switch (cmode >> 1) {
    case 0: return rep32(imm8);
    case 1: return rep32(imm8 << 8);
    case 2: return rep32(imm8 << 16);
    case 3: return rep32(imm8 << 24);
    case 4: return rep16(imm8);
    case 5: return rep16(imm8 << 8);
    // The vacated low bits fill with ones: imm8 0x12 gives 0x12ff per lane for cmode 12 and
    // 0x12ffff for cmode 13.
    case 6: return rep32((cmode & 1) ? ((imm8 << 16) | 0xffff) : ((imm8 << 8) | 0xff));
    default: break;
  }
  const uint64_t a = (imm8 >> 7) & 1, b = (imm8 >> 6) & 1, cdefgh = imm8 & 0x3f;
  if ((cmode & 1) == 0) {
    if (op == 0) return imm8 * 0x0101010101010101ull;
    uint64_t p = 0;
    // Each immediate bit widens to a whole byte, so 0x81 gives 0xff000000000000ff.
    for (unsigned i = 0; i < 8; ++i)
      if ((imm8 >> i) & 1) p |= 0xffull << (8 * i);
    return p;
  }
  if (op == 0) {
    // Bit b goes in once inverted, then five times as it is: imm8 0x70 gives 0x3f800000, which is
    // 1.0f.
    const uint64_t s = (a << 31) | ((b ^ 1) << 30) | ((b * 0x1f) << 25) | (cdefgh << 19);
    return rep32(s);
  }
  return (a << 63) | ((b ^ 1) << 62) | ((b * 0xff) << 54) | (cdefgh << 48);
}

}  // namespace

Text SimdC::modimm(uint32_t word) {
  const unsigned q = bits(word, 30, 30), op = bits(word, 29, 29), cmode = bits(word, 15, 12);
  const unsigned d = bits(word, 4, 0);
  const uint64_t imm8 = (bits(word, 18, 16) << 5) | bits(word, 9, 5);
  if (bits(word, 11, 11) == 1) return err("fmov half imm");
  if (op == 1 && cmode == 15 && q == 0) return err("fmov 1d");
  uint64_t p = expand(op, cmode, imm8);

  // These forms combine with the old register and return before the MVNI inversion below, so BIC
  // complements its mask exactly once.
  const bool orr_bic = (cmode < 8 && (cmode & 1)) || cmode == 9 || cmode == 11;
  if (orr_bic) {
    const std::string vd = vr("vu64", d);
    if (op == 0) return vwr("vu64", q, d, cat(vd, " | ", lit(p)));
    return vwr("vu64", q, d, cat(vd, " & ", lit(~p)));
  }
  // With op 1, cmode 14 and 15 already hold their final pattern from expand and must not be
  // inverted.
  if (op == 1 && cmode < 14) p = ~p;
  const std::string k = lit(p);
  // The plain 64-bit assignment leaves the upper half zero, which fits Q 0 and also a zero pattern
  // with Q 1.
  if (q == 1 && p != 0) return cat("c->v[", dec(d), "] = ((u128)", k, " << 64 | ", k, ");");
  return cat("c->v[", dec(d), "] = ", k, ";");
}

}  // namespace lifter
