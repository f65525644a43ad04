// Advanced SIMD shift by immediate, vector and scalar forms.
//
// A right shift may equal the element width (SSHR #32 on 32-bit lanes); C
// does not define a shift by the full width, so the plain shifts handle it
// here: the signed forms shift by width - 1 (every bit becomes the sign),
// USHR gives zero and USRA adds nothing.
#include "lifter/simd.h"
#include "lifter/simd_text.h"

namespace lifter {

using namespace simd_c;

namespace {

// Holds the decoded fields with both readings of the shift amount; the opcode decides whether r or
// l applies.
struct Fields {
  unsigned q, u, immh, opcode, n, d;
  unsigned size, e;  // element size code and width in bits
  unsigned r, l;     // right shift (also the fraction bits), left shift
};

Fields fields(uint32_t w) {
  Fields f{};
  f.q = bits(w, 30, 30);
  f.u = bits(w, 29, 29);
  f.immh = bits(w, 22, 19);
  f.opcode = bits(w, 15, 11);
  f.n = bits(w, 9, 5);
  f.d = bits(w, 4, 0);
  // The highest set bit of immh gives the element size, and the bits below it belong to the shift
  // amount.
  f.size = f.immh >= 8 ? 3 : f.immh >= 4 ? 2 : f.immh >= 2 ? 1 : 0;
  f.e = 8u << f.size;
  const unsigned v = bits(w, 22, 16);
  // For a nonzero immh, v lies in e to 2e - 1, so r runs from 1 to e and l from 0 to e - 1. With v
  // = 44 the element is 32 bits wide, r is 20 and l is 12. With immh zero, l would wrap, but
  // shift_imm rejects that word before using it.
  f.r = 2 * f.e - v;
  f.l = v - f.e;
  return f;
}

std::string op_u(std::string_view name, unsigned u) { return lop(name, u != 0); }

// SSHR, USHR, SSRA, USRA on vectors.
std::string plain_right(const Fields& f, bool accumulate) {
  const std::string_view t = vu(f.size);
  std::string shifted;
  if (f.u == 0) {
    const unsigned r = f.r == f.e ? f.e - 1 : f.r;
    shifted = cat("(", t, ")(", vr(vs(f.size), f.n), " >> ", dec(r), ")");
  } else if (f.r == f.e) {
    shifted = cat("(", t, "){}");
  } else {
    shifted = cat("(", vr(t, f.n), " >> ", dec(f.r), ")");
  }
  if (!accumulate) return vwr(t, f.q, f.d, shifted);
  // The value does not change, but the write must stay: an AArch64 vector write with Q 0 clears
  // the upper half of the register.
  if (f.u == 1 && f.r == f.e) return vwr(t, f.q, f.d, vr(t, f.d));
  return vwr(t, f.q, f.d, cat(vr(t, f.d), " + ", shifted));
}

// The same on one 64-bit element.
std::string scalar_right(const Fields& f, bool accumulate) {
  const std::string dst = cat("c->v[", dec(f.d), "] = ");
  const std::string vd = vr("vu64", f.d);
  if (f.u == 1 && f.r == 64) {
    if (!accumulate) return cat(dst, "0x0ull;");
    return cat(dst, "(uint64_t)((", vd, ")[0]);");
  }
  std::string shifted;
  if (f.u == 0) {
    const unsigned r = f.r == 64 ? 63 : f.r;
    shifted = cat("(vu64)(", vr("vs64", f.n), " >> ", dec(r), ")");
  } else {
    shifted = cat("(", vr("vu64", f.n), " >> ", dec(f.r), ")");
  }
  if (!accumulate) return cat(dst, "(uint64_t)((", shifted, ")[0]);");
  return cat(dst, "(uint64_t)((", vd, " + ", shifted, ")[0]);");
}

Text vector(const Fields& f) {
  // These opcodes make their own check for 64-bit elements further down, so they skip the general
  // one and report a more specific error.
  const bool own_size = (f.opcode >= 16 && f.opcode <= 20) || f.opcode == 28 || f.opcode == 31;
  if (f.size == 3 && f.q == 0 && !own_size) return err("shift 1d");

  const unsigned lanes = (f.q ? 16u : 8u) >> f.size;
  // nl is the number of lanes in half a register and h the first lane of the half that Q selects:
  // for 16-bit lanes nl is 4, and h is 4 with Q 1.
  const unsigned nl = 8u >> f.size, h = f.q ? nl : 0;
  // Source and destination share one lane width here; m is -1 because there is no second source
  // register.
  auto g = [&](std::string_view op, unsigned k) {
    return gen(op, f.size, lanes, f.d, f.size, 0, 0, f.n, f.size, 0, -1, f.size, 0, -1, k);
  };
  // The source lanes are twice as wide as the result. With Q 1 the result starts at lane h and
  // dkeep is 1, since the "2" forms leave the lower half of the destination as it was. The size
  // code describes the narrow lane, so f.r runs from 1 to the narrow width.
  auto narrow = [&](std::string_view op) {
    if (f.size == 3) return Text(err("narrow shift size"));
    return Text(gen(op, f.size, nl, f.d, f.size, h, f.q, f.n, f.size + 1, 0, -1, 0, 0, -1, f.r));
  };
  // Fixed-point conversion takes f.r as the count of fraction bits, so a 32-bit lane can have 1 to
  // 32 of them.
  auto fixed = [&]() -> Text {
    if (f.size < 2) return err("fp16 fixed");
    if (f.size == 3 && f.q == 0) return err("fixed 1d");
    const Prec& pr = prec(f.size == 3);
    if (f.opcode == 28)
      return vwr(pr.F, f.q, f.d, cat("vfromint_", pr.p, "(c, ", vr(pr.V, f.n), ", ", dec(f.r), ", ", dec(f.u), ")"));
    return vwr(pr.V, f.q, f.d,
               cat("vtoint_", pr.p, "(c, ", vq(pr.F, f.q, f.n), ", 3, ", dec(f.r), ", ", dec(f.u), ")"));
  };

  switch (f.opcode) {
    case 0: return plain_right(f, false);
    case 2: return plain_right(f, true);
    case 4: return g(op_u("RSHRI", f.u), f.r);
    case 6: return g(op_u("RSRAI", f.u), f.r);
    case 8:
      if (f.u == 0) return err("sri U");
      return g("LOP_SRI", f.r);
    case 10:
      if (f.u) return g("LOP_SLI", f.l);
      return vwr(vu(f.size), f.q, f.d, cat(vr(vu(f.size), f.n), " << ", dec(f.l)));
    case 12:
      if (f.u == 0) return err("sqshlu U");
      return g("LOP_QSHLUI", f.l);
    case 14: return g(op_u("QSHLI", f.u), f.l);
    // For opcodes 16 and 17, U selects a different operation, not the unsigned variant, so op_u
    // does not fit; 18 and 19 do use it.
    case 16: return narrow(f.u ? "LOP_QSHRUN" : "LOP_SHRN");
    case 17: return narrow(f.u ? "LOP_QRSHRUN" : "LOP_RSHRN");
    case 18: return narrow(op_u("QSHRN", f.u));
    case 19: return narrow(op_u("QRSHRN", f.u));
    case 20:
      if (f.size == 3) return err("sshll");
      // Widening reads the half that starts at h and fills a whole register of double-width lanes.
      // A shift of 0 is valid and gives the plain extension (SXTL, UXTL).
      return gen(op_u("SHLLI", f.u), f.size, nl, f.d, f.size + 1, 0, 0, f.n, f.size, h, -1, 0, 0, -1, f.l);
    case 28:
    case 31: return fixed();
    default: return err("shift imm opcode");
  }
}

Text scalar(const Fields& f) {
  static constexpr int listed[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 17, 18, 19, 20, 28, 31};
  bool in_table = false;
  for (int o : listed) in_table = in_table || unsigned(o) == f.opcode;
  // Opcodes up to 10 exist in scalar form for 64 bits only. Unlisted opcodes are held to the same
  // size first, so opcode 5 reports the size on 32-bit elements and the opcode on 64-bit ones.
  const bool needs_1d = !in_table || f.opcode <= 10;
  if (needs_1d && f.size != 3) return err("scalar shift size");
  if (!in_table) return err("shift imm opcode");

  auto g = [&](std::string_view op, unsigned k) {
    return gen(op, f.size, 1, f.d, f.size, 0, 0, f.n, f.size, 0, -1, f.size, 0, -1, k);
  };
  auto narrow = [&](std::string_view op) {
    return gen(op, f.size, 1, f.d, f.size, 0, 0, f.n, f.size + 1, 0, -1, 0, 0, -1, f.r);
  };
  // Sizes 0 and 1 also get the single-precision names here, but the two conversion cases reject
  // them before pr is used.
  const Prec& pr = prec(f.size == 3);
  switch (f.opcode) {
    case 0: return scalar_right(f, false);
    case 2: return scalar_right(f, true);
    case 4: return g(op_u("RSHRI", f.u), f.r);
    case 6: return g(op_u("RSRAI", f.u), f.r);
    case 8:
      if (f.u == 0) return err("sri U");
      return g("LOP_SRI", f.r);
    case 10:
      if (f.u) return g("LOP_SLI", f.l);
      return cat("c->v[", dec(f.d), "] = (uint64_t)((", vr("vu64", f.n), " << ", dec(f.l), ")[0]);");
    case 12:
      if (f.u == 0) return err("sqshlu U");
      return g("LOP_QSHLUI", f.l);
    case 14: return g(op_u("QSHLI", f.u), f.l);
    case 16:
    case 17:
    case 18:
    case 19:
      if (f.size == 3) return err("narrow shift size");
      // Scalar narrowing exists only with saturation, so the plain SHRN and RSHRN encodings, U 0,
      // are refused.
      if (f.opcode <= 17 && f.u == 0) return err("scalar shrn");
      if (f.opcode == 16) return narrow("LOP_QSHRUN");
      if (f.opcode == 17) return narrow("LOP_QRSHRUN");
      return narrow(op_u(f.opcode == 18 ? "QSHRN" : "QRSHRN", f.u));
    case 20: return err("sshll");
    case 28:
      if (f.size < 2) return err("fp16 fixed");
      return cat(pr.G, "(", dec(f.d), ", fromint_", pr.p, "(c, ", pr.B, "(", dec(f.n), "), ", dec(pr.width), ", ",
                 dec(f.u), ", ", dec(f.r), "));");
    // The table check above leaves opcode 31 as the one value that can arrive here.
    default:  // 31
      if (f.size < 2) return err("fp16 fixed");
      return cat("c->v[", dec(f.d), "] = (", pr.W, ")toint_", pr.p, "(c, ", pr.R, "(", dec(f.n), "), 3, ", dec(f.r),
                 ", ", dec(pr.width), ", ", dec(f.u), ");");
  }
}

}  // namespace

Text SimdC::shift_imm(uint32_t word, bool scalar_form) {
  const Fields f = fields(word);
  // Both forms rely on this check: without a set bit in immh there is no element size, and the
  // shift amounts derived from it are meaningless.
  if (f.immh == 0) return err("shift immh");
  return scalar_form ? scalar(f) : vector(f);
}

}  // namespace lifter
