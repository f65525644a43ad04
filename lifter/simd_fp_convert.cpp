// Conversions between floating point and integer or fixed point, and the
// bit moves between general and SIMD registers.
#include "lifter/simd.h"
#include "lifter/simd_text.h"

namespace lifter {

using namespace simd_c;

namespace {

// One layout for both conversion groups. scale matters to fp_fixed alone; the dispatcher sends
// words to fp_int when those bits are zero.
struct Fields {
  unsigned sf, ftype, rmode, opcode, scale, n, d;
};

Fields fields(uint32_t w) {
  return {bits(w, 31, 31), bits(w, 23, 22), bits(w, 20, 19), bits(w, 18, 16),
          bits(w, 15, 10), bits(w, 9, 5),   bits(w, 4, 0)};
}

// The general-register source: 64-bit or W view (register 31 reads zero).
std::string src(const Fields& f) { return f.sf ? x(f.n) : w32(f.n); }

// The low opcode bit marks an unsigned integer, here and in toint. An fbits of 0 means a plain
// integer.
std::string fromint(const Fields& f, unsigned fbits) {
  const Prec& pr = prec(f.ftype == 1);
  return cat(pr.G, "(", dec(f.d), ", fromint_", pr.p, "(c, ", src(f), ", ", f.sf ? "64" : "32", ", ", dec(f.opcode & 1),
             ", ", dec(fbits), "));");
}

std::string toint(const Fields& f, unsigned mode, unsigned fbits) {
  const Prec& pr = prec(f.ftype == 1);
  const std::string e = cat("toint_", pr.p, "(c, ", pr.R, "(", dec(f.n), "), ", dec(mode), ", ", dec(fbits), ", ",
                            f.sf ? "64" : "32", ", ", dec(f.opcode & 1), ")");
  return set_reg(f.sf, f.d, e, false);
}

Text fmov(const Fields& f) {
  // The move to or from the upper half is the one use of ftype 2. Opcode 7 writes that half and
  // leaves the lower one alone.
  if (f.sf == 1 && f.ftype == 2) {
    if (f.rmode != 1) return err("fmov general");
    if (f.opcode == 7) return cat("VHI64(", dec(f.d), ") = ", x(f.n), ";");
    return set_reg(true, f.d, cat("VHI64(", dec(f.n), ")"), false);
  }
  // Requiring ftype to equal sf pairs W with single and X with double, so no bits are lost or
  // invented.
  if (f.rmode == 0 && f.ftype == f.sf) {
    if (f.opcode == 6) return set_reg(f.sf, f.d, cat(f.sf ? "VS64(" : "VS32(", dec(f.n), ")"), false);
    return cat("c->v[", dec(f.d), "] = ", src(f), ";");
  }
  return err("fmov general");
}

}  // namespace

Text SimdC::fp_int(uint32_t word) {
  const Fields f = fields(word);
  // Bit moves go first because they accept ftype 2, which the next check refuses.
  if (f.opcode >= 6) return fmov(f);
  if (f.ftype >= 2) return err("fp int type");
  if (f.opcode == 2 || f.opcode == 3) {
    if (f.rmode != 0) return err("cvtf rmode");
    return fromint(f, 0);
  }
  if (f.opcode >= 4) {
    if (f.rmode != 0) return err("fcvta rmode");
    // Opcodes 4 and 5 round ties away from zero, a mode that rmode cannot express, hence the
    // separate number 4. Opcodes 0 and 1 use rmode itself as the mode.
    return toint(f, 4, 0);
  }
  return toint(f, f.rmode, 0);
}

Text SimdC::fp_fixed(uint32_t word) {
  const Fields f = fields(word);
  if (f.ftype >= 2) return err("fixed type");
  // A 32-bit integer has at most 32 fraction bits, so scale must be 32 or more. A scale of 48
  // gives 64 - 48 = 16 fraction bits.
  if (f.sf == 0 && (f.scale & 32) == 0) return err("fixed scale");
  const unsigned fbits = 64 - f.scale;
  if (f.rmode == 0 && (f.opcode == 2 || f.opcode == 3)) return fromint(f, fbits);
  if (f.rmode == 3 && f.opcode <= 1) return toint(f, 3, fbits);
  return err("fixed opcode");
}

}  // namespace lifter
