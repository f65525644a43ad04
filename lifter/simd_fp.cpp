// Scalar floating point: one-, two- and three-source data processing,
// compare, conditional compare, conditional select and immediate move.
#include "lifter/simd.h"
#include "lifter/simd_text.h"

namespace lifter {

using namespace simd_c;

namespace {

// Common register positions. Some forms use bits 20..16 or 4..0 for an opcode, flags or an
// immediate; m or d then holds those bits and must not be used as a register.
struct Regs {
  unsigned ftype, m, n, d;
};

Regs regs(uint32_t w) { return {bits(w, 23, 22), bits(w, 20, 16), bits(w, 9, 5), bits(w, 4, 0)}; }

// Single (ftype 0) and double (1) only.
bool sd(unsigned ftype) { return ftype < 2; }

std::string call(std::string_view fn, unsigned r) { return cat(fn, "(", dec(r), ")"); }

// VFPExpandImm of imm8 for 32- or 64-bit values.
uint64_t expand_imm(unsigned imm8, bool dbl) {
  const uint64_t sign = (imm8 >> 7) & 1, b6 = (imm8 >> 6) & 1;
  // The exponent is the inverted bit 6, then copies of bit 6, then two bits of imm8: 1 + 5 + 2 = 8
  // bits for single and 1 + 8 + 2 = 11 for double. For 0x70 as single this gives 0, 11111, 11 =
  // 127, so the result is 0x3f800000, which is 1.0.
  const unsigned reps = dbl ? 8 : 5;
  uint64_t exp = b6 ^ 1;
  for (unsigned i = 0; i < reps; ++i) exp = (exp << 1) | b6;
  exp = (exp << 2) | ((imm8 >> 4) & 3);
  const uint64_t frac = imm8 & 15;
  if (dbl) return (sign << 63) | (exp << 52) | (frac << 48);
  return (sign << 31) | (exp << 23) | (frac << 19);
}

}  // namespace

Text SimdC::fp_dp2(uint32_t word) {
  const Regs r = regs(word);
  if (!sd(r.ftype)) return err("fp type");
  const unsigned opcode = bits(word, 15, 12);
  static constexpr std::string_view fops[] = {"FOP_MUL", "FOP_DIV",   "FOP_ADD",   "FOP_SUB", "FOP_MAX",
                                              "FOP_MIN", "FOP_MAXNM", "FOP_MINNM", "FOP_NMUL"};
  // The opcode indexes the table directly, so this check must stay ahead of the lookup, and the
  // table order is the encoding order.
  if (opcode > 8) return err("fp dp2");
  return cat("fp_op_", prec(r.ftype).p, "(c, ", fops[opcode], ", ", dec(r.d), ", ", dec(r.n), ", ", dec(r.m), ");");
}

Text SimdC::fp_dp3(uint32_t word) {
  const Regs r = regs(word);
  if (!sd(r.ftype)) return err("fp type");
  const unsigned o1 = bits(word, 21, 21), o0 = bits(word, 15, 15), a = bits(word, 14, 10);
  // The first flag negates the accumulator and the second the product. FMSUB (o1 = 0, o0 = 1)
  // gives 0 and 1, a - n * m; FNMADD (1, 0) gives 1 and 1, -a - n * m.
  return cat("fp_fma_", prec(r.ftype).p, "(c, ", dec(o1), ", ", dec(o1 ^ o0), ", ", dec(r.d), ", ", dec(r.n), ", ",
             dec(r.m), ", ", dec(a), ");");
}

// Here ftype is the source format, while the opcode names the target of a conversion: 4 single, 5
// double, 7 half.
Text SimdC::fp_dp1(uint32_t word) {
  const Regs r = regs(word);
  const unsigned opcode = bits(word, 20, 15);
  if (r.ftype == 2) return err("fp type");
  // A half-precision source is accepted for the two widening conversions alone, and must be
  // handled before prec, which knows just single and double.
  if (r.ftype == 3) {
    if (opcode == 4) return cat("FP_SETS(", dec(r.d), ", simd_h2s(c, VS16(", dec(r.n), ")));");
    if (opcode == 5) return cat("FP_SETD(", dec(r.d), ", simd_h2d(c, VS16(", dec(r.n), ")));");
    return err("fp16 dp1");
  }
  const Prec& pr = prec(r.ftype == 1);
  const std::string dst = cat("c->v[", dec(r.d), "] = ");
  const std::string bn = call(pr.B, r.n);
  auto frint = [&](unsigned mode) {
    return cat(pr.G, "(", dec(r.d), ", frint_", pr.p, "(c, ", call(pr.R, r.n), ", ", dec(mode), "));");
  };
  switch (opcode) {
    // Move, absolute value and negate work on the raw bits, so a NaN keeps its payload and no
    // floating-point operation takes place.
    case 0: return cat(dst, bn, ";");
    case 1: return cat(dst, bn, " & ~", pr.SIGN, ";");
    case 2: return cat(dst, bn, " ^ ", pr.SIGN, ";");
    // The source is passed twice because the helper has two operand slots.
    case 3: return cat("fp_op_", pr.p, "(c, FOP_SQRT, ", dec(r.d), ", ", dec(r.n), ", ", dec(r.n), ");");
    case 4:
      if (r.ftype == 0) return err("fcvt same");
      return cat("FP_SETS(", dec(r.d), ", simd_d2s(c, VSF64(", dec(r.n), ")));");
    case 5:
      if (r.ftype == 1) return err("fcvt same");
      return cat("FP_SETD(", dec(r.d), ", simd_s2d(c, VSF32(", dec(r.n), ")));");
    case 7:
      if (r.ftype == 0) return cat(dst, "simd_s2h(c, VSF32(", dec(r.n), "));");
      return cat(dst, "simd_dd2h(c, VSF64(", dec(r.n), "));");
    // Rounding opcodes 8 to 12 map to modes 0 to 4. Opcode 13 is unallocated, so 14 and 15 become
    // 5 and 6. The vector forms in SimdC::misc2 use the same mode numbers.
    case 8: return frint(0);
    case 9: return frint(1);
    case 10: return frint(2);
    case 11: return frint(3);
    case 12: return frint(4);
    case 14: return frint(5);
    case 15: return frint(6);
    default: return err("fp dp1 opcode");
  }
}

Text SimdC::fp_cmp(uint32_t word) {
  const Regs r = regs(word);
  if (!sd(r.ftype)) return err("fp type");
  const unsigned op = bits(word, 15, 14), opcode2 = bits(word, 4, 0);
  if (op != 0 || (opcode2 & 7) != 0) return err("fcmp op");
  const Prec& pr = prec(r.ftype == 1);
  // Bit 3 selects the comparison with zero, and the m field is then ignored.
  const std::string right = (opcode2 & 8) ? std::string("0") : call(pr.R, r.m);
  return cat("c->nzcv = cmp_", pr.p, "(c, ", call(pr.R, r.n), ", ", right, ");");
}

Text SimdC::fp_ccmp(uint32_t word) {
  const Regs r = regs(word);
  if (!sd(r.ftype)) return err("fp type");
  const Prec& pr = prec(r.ftype == 1);
  // The immediate flags move to bits 31..28, where N, Z, C and V sit: 0100 becomes 0x40000000,
  // just Z set. They are used when the condition fails.
  const uint64_t flags = uint64_t(bits(word, 3, 0)) << 28;
  return cat("c->nzcv = ", cond_expr(bits(word, 15, 12)), " ? cmp_", pr.p, "(c, ", call(pr.R, r.n), ", ",
             call(pr.R, r.m), ") : ", lit(flags), ";");
}

Text SimdC::fp_csel(uint32_t word) {
  const Regs r = regs(word);
  if (!sd(r.ftype)) return err("fp type");
  const Prec& pr = prec(r.ftype == 1);
  // Both arms are raw bit views, so the selected value is copied without a floating-point
  // operation.
  return cat("c->v[", dec(r.d), "] = ", cond_expr(bits(word, 15, 12)), " ? ", call(pr.B, r.n), " : ", call(pr.B, r.m),
             ";");
}

Text SimdC::fp_imm(uint32_t word) {
  const Regs r = regs(word);
  if (!sd(r.ftype)) return err("fp type");
  if (bits(word, 9, 5) != 0) return err("fmov imm5");
  // The constant is expanded while lifting, so the emitted statement just stores its bit pattern.
  return cat("c->v[", dec(r.d), "] = ", lit(expand_imm(bits(word, 20, 13), r.ftype == 1)), ";");
}

}  // namespace lifter
