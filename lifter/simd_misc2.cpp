// Advanced SIMD two-register miscellaneous, vector and scalar forms, and its
// half-precision class.
#include "lifter/simd.h"
#include "lifter/simd_text.h"

namespace lifter {

using namespace simd_c;

namespace {

// a and sz are the two bits of size. Integer opcodes read size as a lane size; floating-point ones
// use a (bit 23) as an extra opcode bit and sz (bit 22) as the precision, set for double.
struct Fields {
  unsigned q, u, size, opcode, n, d;
  unsigned a, sz;  // floating-point opcodes
};

Fields fields(uint32_t w) {
  return {bits(w, 30, 30), bits(w, 29, 29), bits(w, 23, 22), bits(w, 16, 12),
          bits(w, 9, 5),   bits(w, 4, 0),   bits(w, 23, 23), bits(w, 22, 22)};
}

// This range decides how size is read, so it has to agree with the cases in the functions behind
// it.
bool is_fp(unsigned opcode) { return (opcode >= 12 && opcode <= 15) || opcode >= 22; }

// The narrowing move: lower half, or upper half keeping the lower one.
std::string narrow(std::string_view op, const Fields& f) {
  // The source lanes are twice as wide, so a full register yields 8 >> size results. For bytes
  // with Q set, eight halfwords become bytes 8 to 15 of the destination, and passing Q keeps bytes
  // 0 to 7.
  const unsigned lanes = 8u >> f.size, h = f.q ? lanes : 0;
  return gen(op, f.size, lanes, f.d, f.size, h, f.q, f.n, f.size + 1, 0, -1, 0, 0, -1, 0);
}

// Byte shuffle reversing elements of 1 << size bytes inside containers of `container` bytes.
std::string rev(const Fields& f, unsigned container) {
  std::vector<unsigned> idx;
  // Both sizes are powers of two, so XOR with their difference reverses the elements and leaves
  // the bytes inside each in order. For halfwords in 8 bytes x = 6, and bytes 0, 1, 2 come from 6,
  // 7, 4. The element must be smaller than the container, which the callers check.
  const unsigned x = container - (1u << f.size);
  for (unsigned i = 0; i < 16; ++i) idx.push_back(i ^ x);
  const std::string v = vr("vu8", f.n);
  return vwr("vu8", f.q, f.d, shuf(v, v, idx));
}

Text vector_int(const Fields& f) {
  const bool checks_1d = (f.opcode >= 2 && f.opcode <= 11) || f.opcode == 16 || f.opcode == 17 || f.opcode == 21 ||
                         (f.u == 1 && f.opcode == 1);
  // One 64-bit lane in a 64-bit register is not a vector arrangement; those operations have scalar
  // encodings.
  if (checks_1d && f.size == 3 && f.q == 0) return err("misc 1d");

  const std::string_view t = vu(f.size), s = vs(f.size);
  const unsigned lanes = (f.q ? 16u : 8u) >> f.size;
  auto one = [&](std::string_view op) { return same1(op, f.size, lanes, f.d, f.n); };
  // A vector comparison gives lanes of all ones or all zeros, which is the result the instruction
  // needs. It compares as signed and casts back to the unsigned lane type to store.
  auto cmp0 = [&](std::string_view rel) { return vwr(t, f.q, f.d, cat("(", t, ")(", vr(s, f.n), " ", rel, " 0)")); };
  // Adds neighbouring lanes into lanes twice as wide, so 64-bit sources are refused. acc adds the
  // sums to the old destination. Both returns are wrapped in Text to give the lambda one return
  // type.
  auto addlp = [&](unsigned acc) {
    if (f.size == 3) return Text(err("addlp size"));
    return Text(cat("sl_addlp(c, ", dec(f.u), ", ", dec(acc), ", ", dec(f.q), ", ", dec(f.size), ", ", dec(f.d), ", ",
                    dec(f.n), ");"));
  };

  // U sits above the five opcode bits, so 32 | n means opcode n with U set.
  switch ((f.u << 5) | f.opcode) {
    case 0:  // REV64
      if (f.size == 3) return err("rev");
      return rev(f, 8);
    case 32 | 0:  // REV32
      if (f.size > 1) return err("rev");
      return rev(f, 4);
    case 1:  // REV16
      if (f.size != 0) return err("rev");
      return rev(f, 2);
    case 2:
    case 32 | 2: return addlp(0);
    case 6:
    case 32 | 6: return addlp(1);
    case 3: return one("LOP_SUQADD");
    case 32 | 3: return one("LOP_USQADD");
    case 4:
    case 32 | 4:
      if (f.size == 3) return err("clz size");
      return one(f.u ? "LOP_CLZ" : "LOP_CLS");
    case 5:
      if (f.size != 0) return err("cnt size");
      return one("LOP_CNT");
    case 32 | 5:
      // NOT and RBIT share an opcode and both work on bytes, so size tells them apart: 0 is NOT, 1
      // is RBIT. NOT can use 64-bit lanes because lane width does not matter to a bitwise
      // operation, while RBIT passes lane size 0 explicitly.
      if (f.size == 0) return vwr("vu64", f.q, f.d, cat("~", vr("vu64", f.n)));
      if (f.size == 1) return gen("LOP_RBIT", 0, f.q ? 16 : 8, f.d, 0, 0, 0, f.n, 0, 0, -1, 0, 0, -1, 0);
      return err("not/rbit size");
    case 7: return one("LOP_SQABS");
    case 32 | 7: return one("LOP_SQNEG");
    case 8: return cmp0(">");
    case 32 | 8: return cmp0(">=");
    case 9: return cmp0("==");
    case 32 | 9: return cmp0("<=");
    case 10: return cmp0("<");
    case 11: {
      // The arithmetic shift yields all ones for a negative lane, and (x ^ sign) - sign then
      // negates it. For the byte -5, 0xfb ^ 0xff = 4, and 4 - (-1) = 5. The subtraction is done on
      // unsigned lanes, so the most negative value wraps to itself.
      const std::string sn = vr(s, f.n);
      const std::string sign = cat("(", t, ")(", sn, " >> ", dec((8u << f.size) - 1), ")");
      return vwr(t, f.q, f.d, cat("((", t, ")", sn, " ^ ", sign, ") - ", sign));
    }
    case 32 | 11: return vwr(t, f.q, f.d, cat("-", vr(t, f.n)));
    case 18:
    case 32 | 18:
      if (f.size == 3) return err("xtn size");
      return narrow(f.u ? "LOP_SQXTUN" : "LOP_XTN", f);
    case 32 | 19: {
      if (f.size == 3) return err("shll size");
      // Q picks the half of the source to widen; the destination is written in full either way.
      const unsigned l = 8u >> f.size, h = f.q ? l : 0;
      return gen("LOP_SHLL", f.size, l, f.d, f.size + 1, 0, 0, f.n, f.size, h, -1, 0, 0, -1, 0);
    }
    case 20:
    case 32 | 20:
      if (f.size == 3) return err("xtn size");
      return narrow(f.u ? "LOP_UQXTN" : "LOP_SQXTN", f);
    default: return err("misc2 opcode");
  }
}

// FCVTN, FCVTXN, FCVTL (opcodes 22 and 23), vector form.
Text vector_fcvt(const Fields& f) {
  if (f.a) return err("fcvtn a");
  // sz selects the pair of formats: 0 for single to half, 1 for double to single.
  if (f.opcode == 22 && f.u == 0)
    return cat("sv_fcvtn(c, ", dec(f.sz), ", ", dec(f.q), ", 0, ", dec(f.d), ", ", dec(f.n), ");");
  if (f.opcode == 22) {
    // FCVTXN exists for double to single alone. The flag after Q is 1 here and 0 above, and marks
    // rounding to odd.
    if (f.sz == 0) return err("fcvtxn size");
    return cat("sv_fcvtn(c, 1, ", dec(f.q), ", 1, ", dec(f.d), ", ", dec(f.n), ");");
  }
  if (f.u == 0) return cat("sv_fcvtl(c, ", dec(f.sz), ", ", dec(f.q), ", ", dec(f.d), ", ", dec(f.n), ");");
  return err("fcvtn/l");
}

Text vector_fp(const Fields& f) {
  // These two must leave before the next check: for them Q selects the upper or lower half, so sz
  // = 1 with Q clear is valid.
  if (f.opcode == 22 || f.opcode == 23) return vector_fcvt(f);
  if (f.sz == 1 && f.q == 0) return err("fp misc 2d Q");
  const Prec& pr = prec(f.sz);
  const std::string an = vq(pr.F, f.q, f.n), zero = cat("(", pr.F, "){}");
  // Comparison masks and converted integers are stored through the integer lane type, not the
  // floating-point one.
  auto mask = [&](std::string_view e) { return vwr(pr.V, f.q, f.d, e); };
  // k is 0 for equal, 1 for greater or equal, 2 for greater. The less-than forms swap the operands
  // instead of inverting the result, so a NaN lane still compares false.
  auto vcmp = [&](unsigned k, std::string_view x, std::string_view y) {
    return mask(cat("vcmp_", pr.p, "(c, ", dec(k), ", ", x, ", ", y, ")"));
  };
  auto round = [&](unsigned k) { return vwr(pr.F, f.q, f.d, cat("vfrint_", pr.p, "(c, ", an, ", ", dec(k), ")")); };
  // k is the rounding mode, numbered as for the scalar conversions: 0 nearest, 1 up, 2 down, 3
  // toward zero, 4 ties away. The 0 after it is the count of fraction bits.
  auto convert = [&](unsigned k) {
    return mask(cat("vtoint_", pr.p, "(c, ", an, ", ", dec(k), ", 0, ", dec(f.u), ")"));
  };
  // The integer estimates exist for 32-bit lanes only, so the lane size is fixed at 2 and Q
  // chooses between four and two lanes.
  auto urecpe = [&](std::string_view op) {
    if (f.sz != 0) return Text(err("urecpe"));
    return Text(gen(op, 2, f.q ? 4 : 2, f.d, 2, 0, 0, f.n, 2, 0, -1, 2, 0, -1, 0));
  };

  // Opcodes 12 to 15 need a set, so the switch lists only their odd keys.
  if (f.opcode >= 12 && f.opcode <= 15 && f.a == 0) return err("fp16 misc");
  // The key is opcode, U, a from high to low. FRINTP has opcode 24, U = 0 and a = 1, giving 97.
  switch ((f.opcode << 2) | (f.u << 1) | f.a) {
    case (12 << 2) | 1: return vcmp(2, an, zero);
    case (12 << 2) | 3: return vcmp(1, an, zero);
    case (13 << 2) | 1: return vcmp(0, an, zero);
    case (13 << 2) | 3: return vcmp(1, zero, an);
    case (14 << 2) | 1: return vcmp(2, zero, an);
    case (14 << 2) | 3: return err("fcm zero");
    // Absolute value and negate touch just the sign bit of the integer lanes, so NaN payloads
    // survive.
    case (15 << 2) | 1: return mask(cat(vr(pr.V, f.n), " & ~", pr.SIGN));
    case (15 << 2) | 3: return mask(cat(vr(pr.V, f.n), " ^ ", pr.SIGN));
    case (24 << 2) | 0: return round(0);
    case (24 << 2) | 1: return round(1);
    case (24 << 2) | 2: return round(4);
    case (24 << 2) | 3: return err("frint");
    case (25 << 2) | 0: return round(2);
    case (25 << 2) | 1: return round(3);
    case (25 << 2) | 2: return round(5);
    case (25 << 2) | 3: return round(6);
    case (26 << 2) | 0:
    case (26 << 2) | 2: return convert(0);
    case (26 << 2) | 1:
    case (26 << 2) | 3: return convert(1);
    case (27 << 2) | 0:
    case (27 << 2) | 2: return convert(2);
    case (27 << 2) | 1:
    case (27 << 2) | 3: return convert(3);
    case (28 << 2) | 0:
    case (28 << 2) | 2: return convert(4);
    case (28 << 2) | 1: return urecpe("LOP_URECPE");
    case (28 << 2) | 3: return urecpe("LOP_URSQRTE");
    case (29 << 2) | 0:
    case (29 << 2) | 2:
      // The source is read as integer lanes, and U tells the helper whether they are unsigned.
      return vwr(pr.F, f.q, f.d, cat("vfromint_", pr.p, "(c, ", vr(pr.V, f.n), ", 0, ", dec(f.u), ")"));
    case (29 << 2) | 1: return vwr(pr.F, f.q, f.d, cat("vrecpe_", pr.p, "(c, ", an, ")"));
    case (29 << 2) | 3: return vwr(pr.F, f.q, f.d, cat("vrsqrte_", pr.p, "(c, ", an, ")"));
    case (31 << 2) | 0:
    case (31 << 2) | 2: return err("fp misc 11111");
    case (31 << 2) | 1: return err("vector frecpx");
    case (31 << 2) | 3:
      return cat("SV_FOP_", pr.P, "(FOP_SQRT, ", dec(f.q), ", ", dec(f.d), ", ", an, ", ", an, ", ", zero, ");");
    default: return err("fp misc opcode");  // 30
  }
}

Text scalar_int(const Fields& f) {
  // Validity is settled before any text is built, because the second switch relies on it: its
  // default stands for one instruction.
  bool ok = false;
  switch (f.opcode) {
    case 3:
    case 7: ok = true; break;
    case 8:
    // Comparisons, absolute value and negate have a scalar form for 64-bit values only. The
    // saturating operations above accept every size.
    case 9:
    case 10:
    case 11: ok = f.size == 3; break;
    case 18:
    case 20:
      // The source is one size step wider than the result, so size 3 is impossible. The plain
      // narrowing move (opcode 18 with U clear) has no scalar form.
      if (f.size == 3 || (f.opcode == 18 && f.u == 0)) return err("scalar xtn");
      ok = true;
      break;
    default: break;
  }
  if (!ok) return err(f.size < 3 ? "scalar misc size" : "scalar misc opcode");

  const std::string n = cat("VS64(", dec(f.n), ")"), dst = cat("c->v[", dec(f.d), "] = ");
  // Yields a full 64-bit mask, matching what a lane of the vector comparison would hold.
  auto cmp0 = [&](std::string_view rel) { return cat(dst, "((int64_t)", n, " ", rel, " 0) ? ~0ull : 0;"); };
  auto narrow1 = [&](std::string_view op) {
    return gen(op, f.size, 1, f.d, f.size, 0, 0, f.n, f.size + 1, 0, -1, 0, 0, -1, 0);
  };
  switch ((f.u << 5) | f.opcode) {
    case 3: return same1("LOP_SUQADD", f.size, 1, f.d, f.n);
    case 32 | 3: return same1("LOP_USQADD", f.size, 1, f.d, f.n);
    case 7: return same1("LOP_SQABS", f.size, 1, f.d, f.n);
    case 32 | 7: return same1("LOP_SQNEG", f.size, 1, f.d, f.n);
    case 8: return cmp0(">");
    case 32 | 8: return cmp0(">=");
    case 9: return cmp0("==");
    case 32 | 9: return cmp0("<=");
    case 10: return cmp0("<");
    // Less than zero exists with U clear only. Without this case the word would reach the default
    // and be lifted as a narrowing.
    case 32 | 10: return err("scalar misc opcode");
    case 11: return cat(dst, "((int64_t)", n, " < 0) ? (uint64_t)-", n, " : ", n, ";");
    case 32 | 11: return cat(dst, "(uint64_t)-", n, ";");
    case 32 | 18: return narrow1("LOP_SQXTUN");
    case 20: return narrow1("LOP_SQXTN");
    default: return narrow1("LOP_UQXTN");  // U = 1, opcode 20
  }
}

Text scalar_fp(const Fields& f) {
  const Prec& pr = prec(f.sz);
  const std::string rn = cat(pr.R, "(", dec(f.n), ")"), dst = cat("c->v[", dec(f.d), "] = ");
  // The scalar is placed in lane 0 of a vector so that the vector comparison helper can be reused.
  const std::string x = cat("(", pr.F, "){", rn, "}"), zero = cat("(", pr.F, "){}");
  auto vcmp = [&](unsigned k, std::string_view l, std::string_view r) {
    // The subscript binds tighter than the cast, so lane 0 is taken first and then converted.
    return cat(dst, "(", pr.W, ")vcmp_", pr.p, "(c, ", dec(k), ", ", l, ", ", r, ")[0];");
  };
  // The integer result stays in the SIMD register and has the width of the source format, unlike
  // SimdC::fp_int, which writes a general register.
  auto convert = [&](unsigned k) {
    return cat(dst, "(", pr.W, ")toint_", pr.p, "(c, ", rn, ", ", dec(k), ", 0, ", dec(pr.width), ", ", dec(f.u), ");");
  };
  auto unary = [&](std::string_view fn) { return cat(pr.G, "(", dec(f.d), ", ", fn, pr.p, "(c, ", rn, "));"); };

  if (f.opcode >= 12 && f.opcode <= 15 && f.a == 0) return err("fp16 misc");
  // For the precision conversions bit 23 must be clear, so the switch has no odd keys for 22 and
  // 23.
  if ((f.opcode == 22 || f.opcode == 23) && f.a == 1) return err("fcvtn a");
  switch ((f.opcode << 2) | (f.u << 1) | f.a) {
    case (12 << 2) | 1: return vcmp(2, x, zero);
    case (12 << 2) | 3: return vcmp(1, x, zero);
    case (13 << 2) | 1: return vcmp(0, x, zero);
    case (13 << 2) | 3: return vcmp(1, zero, x);
    case (14 << 2) | 1: return vcmp(2, zero, x);
    case (14 << 2) | 3: return err("fcm zero");
    case (15 << 2) | 1:
    // Scalar absolute value, negate, square root and rounding are encoded in the scalar
    // floating-point class and lifted by SimdC::fp_dp1, so they are refused here.
    case (15 << 2) | 3: return err("scalar fabs");
    case (22 << 2) | 2:
      if (f.sz == 0) return err("fcvtxn size");
      // Scalar FCVTXN: double to single with rounding to odd, which avoids a double rounding error
      // if the result is narrowed again.
      return cat("FP_SETS(", dec(f.d), ", simd_d2s_odd(c, VSF64(", dec(f.n), ")));");
    case (22 << 2) | 0:
    case (23 << 2) | 0:
    case (23 << 2) | 2: return err("fcvtn/l");
    case (26 << 2) | 0:
    case (26 << 2) | 2: return convert(0);
    case (26 << 2) | 1:
    case (26 << 2) | 3: return convert(1);
    case (27 << 2) | 0:
    case (27 << 2) | 2: return convert(2);
    case (27 << 2) | 1:
    case (27 << 2) | 3: return convert(3);
    case (28 << 2) | 0:
    case (28 << 2) | 2: return convert(4);
    case (28 << 2) | 1:
    case (28 << 2) | 3: return err("urecpe");
    case (29 << 2) | 0:
    case (29 << 2) | 2:
      // The integer operand lies in the SIMD register, so it is read through the raw bit view. The
      // final 0 means no fraction bits.
      return cat(pr.G, "(", dec(f.d), ", fromint_", pr.p, "(c, ", pr.B, "(", dec(f.n), "), ", dec(pr.width), ", ",
                 dec(f.u), ", 0));");
    case (29 << 2) | 1: return unary("recpe_");
    case (29 << 2) | 3: return unary("rsqrte_");
    case (31 << 2) | 0:
    case (31 << 2) | 2: return err("fp misc 11111");
    case (31 << 2) | 1: return unary("recpx_");
    case (31 << 2) | 3: return err("scalar fsqrt");
    default:
      if (f.opcode == 24 || f.opcode == 25) return err("scalar frint");
      return err("fp misc opcode");  // 30
  }
}

}  // namespace

Text SimdC::misc2(uint32_t word, bool scalar) {
  const Fields f = fields(word);
  // The opcode alone decides between integer and floating point, and this has to happen first
  // because the two sides read size differently.
  if (is_fp(f.opcode)) return scalar ? scalar_fp(f) : vector_fp(f);
  return scalar ? scalar_int(f) : vector_int(f);
}

Text SimdC::misc2_fp16(uint32_t word) {
  const unsigned q = bits(word, 30, 30), u = bits(word, 29, 29), opcode = bits(word, 16, 12);
  const unsigned n = bits(word, 9, 5), d = bits(word, 4, 0);
  // Absolute value and negate are lifted because they need no half-precision arithmetic: clearing
  // or flipping bit 15 of each halfword is enough. Other words are reported with their encoding.
  if (bits(word, 23, 23) == 1 && opcode == 15) {
    if (u == 0) return vwr("vu16", q, d, cat(vr("vu16", n), " & (uint16_t)0x7fff"));
    return vwr("vu16", q, d, cat(vr("vu16", n), " ^ (uint16_t)0x8000"));
  }
  return err(cat("fp16 misc ", word_hex(word)));
}

}  // namespace lifter
