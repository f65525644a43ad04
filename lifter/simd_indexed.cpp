// Advanced SIMD vector by indexed element, vector and scalar forms.
#include "lifter/simd.h"
#include "lifter/simd_text.h"

namespace lifter {

using namespace simd_c;

namespace {

// All forms share these fields. Where idx and m come from depends on size, so fields() resolves
// both once and the lifting functions never look at the raw bits.
struct Fields {
  unsigned q, u, size, l, opcode, n, d;
  unsigned idx, m;  // element index and register of the second source
};

Fields fields(uint32_t w) {
  Fields f{};
  f.q = bits(w, 30, 30);
  f.u = bits(w, 29, 29);
  f.size = bits(w, 23, 22);
  f.l = bits(w, 21, 21);
  f.opcode = bits(w, 15, 12);
  f.n = bits(w, 9, 5);
  f.d = bits(w, 4, 0);
  const unsigned h = bits(w, 11, 11), mbit = bits(w, 20, 20), rm = bits(w, 19, 16);
  // Smaller lanes need more index bits, and halfwords take one from the register number, leaving
  // registers 0 to 15. With H = 1, L = 0, M = 1 and rm = 3, size 1 gives element 5 of register 3,
  // while size 2 gives element 2 of register 19.
  if (f.size == 1) {
    f.idx = (h << 2) | (f.l << 1) | mbit;
    f.m = rm;
  } else if (f.size == 2) {
    f.idx = (h << 1) | f.l;
    f.m = (mbit << 4) | rm;
  } else {
    f.idx = h;
    f.m = (mbit << 4) | rm;
  }
  return f;
}

// Opcode 9 is floating point with either U: FMUL when clear, FMULX when set. Opcodes 1 and 5 are
// so only with U clear.
bool is_fp(const Fields& f) {
  return (f.u == 0 && (f.opcode == 1 || f.opcode == 5 || f.opcode == 9)) || (f.u == 1 && f.opcode == 9);
}

Text vector_fp(const Fields& f) {
  if (f.size < 2) return err("fp16 indexed");
  // A double index has just the H bit, so L must be clear. With Q clear there would be a single
  // double lane, which the vector form does not allow.
  if (f.size == 3 && f.l == 1) return err("indexed L");
  if (f.size == 3 && f.q == 0) return err("indexed 2d Q");
  const Prec& pr = prec(f.size == 3);
  const std::string an = vq(pr.F, f.q, f.n), dd = vq(pr.F, f.q, f.d);
  const std::string splat = cat("vsplat_", pr.p, "(", vr(pr.F, f.m), ", ", dec(f.idx), ", ", dec(f.q), ")");
  // Multiply-add takes the accumulator as its first operand, then the two factors. Plain
  // multiplies fill the third slot with a zero vector.
  auto fop = [&](std::string_view op, std::string_view x, std::string_view y, std::string_view z) {
    return cat("SV_FOP_", pr.P, "(", op, ", ", dec(f.q), ", ", dec(f.d), ", ", x, ", ", y, ", ", z, ");");
  };
  const std::string zero = cat("(", pr.F, "){}");
  if (f.u == 1) return fop("FOP_MULX", an, splat, zero);
  if (f.opcode == 1) return fop("FOP_MADD", dd, an, splat);
  // Multiply-subtract negates a factor and reuses the multiply-add, so the operation remains fused
  // with a single rounding.
  if (f.opcode == 5) return fop("FOP_MADD", dd, cat("vneg_", pr.p, "(", an, ")"), splat);
  return fop("FOP_MUL", an, splat, zero);
}

Text vector_int(const Fields& f) {
  if (f.size == 0 || f.size == 3) return err("indexed size");
  const std::string_view t = vu(f.size);
  const unsigned lanes = (f.q ? 16u : 8u) >> f.size;
  // Widening forms read half a register: l8 lanes, starting at h8. For halfwords with Q set that
  // is 4 lanes from lane 4; with Q clear, 4 lanes from lane 0.
  const unsigned l8 = 8u >> f.size, h8 = f.q ? l8 : 0;
  const std::string vm = vr(t, f.m);
  const std::string splat = shuf(vm, vm, std::vector<unsigned>(16u >> f.size, f.idx));
  const std::string prod = cat(vr(t, f.n), " * ", splat);
  // The destination lanes are one size step wider than the sources, so l8 results fill a full
  // register whatever Q is.
  auto long_ = [&](std::string_view op) {
    return gen(op, f.size, l8, f.d, f.size + 1, 0, 0, f.n, f.size, h8, f.m, f.size, 0, f.idx, 0);
  };
  auto high = [&](std::string_view op) {
    return gen(op, f.size, lanes, f.d, f.size, 0, 0, f.n, f.size, 0, f.m, f.size, 0, f.idx, 0);
  };
  // U sits above the four opcode bits, so 16 | n means opcode n with U set. The saturating
  // doubling forms are listed with U clear only.
  switch ((f.u << 4) | f.opcode) {
    case 8: return vwr(t, f.q, f.d, prod);
    case 16 | 0: return vwr(t, f.q, f.d, cat(vr(t, f.d), " + ", prod));
    case 16 | 4: return vwr(t, f.q, f.d, cat(vr(t, f.d), " - ", prod));
    case 2:
    case 16 | 2: return long_(lop("MLAL", f.u));
    case 6:
    case 16 | 6: return long_(lop("MLSL", f.u));
    case 10:
    case 16 | 10: return long_(lop("MULL", f.u));
    case 3: return long_("LOP_SQDMLAL");
    case 7: return long_("LOP_SQDMLSL");
    case 11: return long_("LOP_SQDMULL");
    case 12: return high("LOP_SQDMULH");
    case 13: return high("LOP_SQRDMULH");
    default: return err("indexed opcode");
  }
}

// Same operations as vector_fp on one lane. The element is read by subscript, so no splat and no Q
// check are needed.
Text scalar_fp(const Fields& f) {
  if (f.size < 2) return err("fp16 indexed");
  if (f.size == 3 && f.l == 1) return err("indexed L");
  const Prec& pr = prec(f.size == 3);
  const std::string rn = cat(pr.R, "(", dec(f.n), ")"), rd = cat(pr.R, "(", dec(f.d), ")");
  const std::string e = cat(vr(pr.F, f.m), "[", dec(f.idx), "]");
  auto op = [&](std::string_view fop, std::string_view x, std::string_view y, std::string_view z) {
    return cat(pr.G, "(", dec(f.d), ", op_", pr.p, "(c, ", fop, ", ", x, ", ", y, ", ", z, "));");
  };
  if (f.u == 1) return op("FOP_MULX", rn, e, "0");
  if (f.opcode == 1) return op("FOP_MADD", rd, rn, e);
  if (f.opcode == 5) return op("FOP_MADD", rd, cat("neg_", pr.p, "(", rn, ")"), e);
  return op("FOP_MUL", rn, e, "0");
}

Text scalar_int(const Fields& f) {
  if (f.size == 0 || f.size == 3) return err("indexed size");
  // Only the signed saturating doubling multiplies have a scalar form, and these have U clear.
  if (f.u != 0) return err("scalar indexed");
  std::string_view op;
  bool widening = true;
  switch (f.opcode) {
    case 3: op = "LOP_SQDMLAL"; break;
    case 7: op = "LOP_SQDMLSL"; break;
    case 11: op = "LOP_SQDMULL"; break;
    case 12:
      op = "LOP_SQDMULH";
      widening = false;
      break;
    case 13:
      op = "LOP_SQRDMULH";
      widening = false;
      break;
    default: return err("scalar indexed");
  }
  // The accumulating and long forms write a lane twice as wide: size 1 reads halfwords and writes
  // a word. The high-half forms keep the source size.
  const unsigned dsize = widening ? f.size + 1 : f.size;
  return gen(op, f.size, 1, f.d, dsize, 0, 0, f.n, f.size, 0, f.m, f.size, 0, f.idx, 0);
}

}  // namespace

Text SimdC::indexed(uint32_t word, bool scalar) {
  const Fields f = fields(word);
  // Floating-point opcodes must be split off first, since the integer functions would refuse them
  // and read size as an integer lane size.
  if (is_fp(f)) return scalar ? scalar_fp(f) : vector_fp(f);
  return scalar ? scalar_int(f) : vector_int(f);
}

}  // namespace lifter
