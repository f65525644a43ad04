// Advanced SIMD three registers of the same type, vector and scalar forms.
#include "lifter/simd.h"
#include "lifter/simd_text.h"

namespace lifter {

using namespace simd_c;

namespace {

// The initialiser in fields is positional, so the member order here and the order of the bit
// ranges there must change together.
struct Fields {
  unsigned q, u, size, m, opcode, n, d;
};

Fields fields(uint32_t w) {
  return {bits(w, 30, 30), bits(w, 29, 29), bits(w, 23, 22), bits(w, 20, 16),
          bits(w, 15, 11), bits(w, 9, 5),   bits(w, 4, 0)};
}

// Logical operations on whole 64-bit lanes; size selects the operation.
std::string logical(const Fields& f) {
  const std::string n = vr("vu64", f.n), m = vr("vu64", f.m), d = vr("vu64", f.d);
  std::string e;
  if (f.u == 0) {
    static constexpr std::string_view ops[] = {" & ", " & ~", " | ", " | ~"};
    e = cat(n, ops[f.size], m);
  } else if (f.size == 0) {
    e = cat(n, " ^ ", m);
  } else if (f.size == 1) {  // BSL
    // The three selects differ in which register is the mask. BSL uses the old destination and
    // takes n where it has ones; BIT and BIF use m and replace destination bits with n where m has
    // ones or zeros respectively.
    e = cat("(", d, " & ", n, ") | (~", d, " & ", m, ")");
  } else if (f.size == 2) {  // BIT
    e = cat("(", d, " & ~", m, ") | (", n, " & ", m, ")");
  } else {  // BIF
    e = cat("(", d, " & ", m, ") | (", n, " & ~", m, ")");
  }
  return vwr("vu64", f.q, f.d, e);
}

Text vector_int(const Fields& f) {
  // 64-bit lanes with Q 0 would be a single lane, which the vector form does not have. Opcode 3 is
  // exempt because its size field selects the logical operation.
  if (f.size == 3 && f.q == 0 && f.opcode != 3) return err("3same 1d");
  if (f.opcode == 3) return logical(f);
  // Indexed by opcode, true where 64-bit lanes exist. The index stays below 24 because three_same
  // sends the higher opcodes to vector_fp.
  static constexpr bool allows_1d[24] = {false, true, false, true,  false, true,  true,  true,
                                         true,  true, true,  true,  false, false, false, false,
                                         true,  true, false, false, false, false, false, true};
  if (f.size == 3 && !allows_1d[f.opcode]) return err("3same size");

  const std::string_view t = vu(f.size);
  // x carries the signedness, so one expression text serves both variants and the C type decides
  // how it compares, saturates or picks a maximum. t is unsigned for wrapping arithmetic and for
  // the store.
  const std::string_view x = f.u ? vu(f.size) : vs(f.size);
  const unsigned lanes = (f.q ? 16u : 8u) >> f.size;
  const std::string xn = vr(x, f.n), xm = vr(x, f.m);
  const std::string tn = vr(t, f.n), tm = vr(t, f.m), td = vr(t, f.d);
  auto same = [&](std::string_view name) { return same3(lop(name, f.u), f.size, lanes, f.d, f.n, f.m); };
  auto write = [&](std::string_view e) { return vwr(t, f.q, f.d, e); };
  auto builtin = [&](std::string_view fn) { return cat("(", t, ")", fn, "(", xn, ", ", xm, ")"); };
  // One shuffle gathers the even and one the odd lanes of a followed by b, so each adjacent pair
  // meets in one lane, with the results from a below those from b.
  auto pairwise = [&](std::string_view fn, std::string_view a, std::string_view b) {
    auto [evens, odds] = pair_idx(f.q, f.size);
    const std::string lo = shuf(a, b, evens), hi = shuf(a, b, odds);
    return cat(fn, "(", lo, ", ", hi, ")");
  };

  switch (f.opcode) {
    case 0: return same("HADD");
    case 1: return write(builtin("__builtin_elementwise_add_sat"));
    case 2: return same("RHADD");
    case 4: return same("HSUB");
    case 5: return write(builtin("__builtin_elementwise_sub_sat"));
    // A vector comparison gives -1 or 0 per lane, so the cast alone produces the all-ones mask the
    // instruction needs.
    case 6: return write(cat("(", t, ")(", xn, " > ", xm, ")"));
    case 7: return write(cat("(", t, ")(", xn, " >= ", xm, ")"));
    case 8: return same("SHL");
    case 9: return same("QSHL");
    case 10: return same("RSHL");
    case 11: return same("QRSHL");
    case 12: return write(builtin("__builtin_elementwise_max"));
    case 13: return write(builtin("__builtin_elementwise_min"));
    // Each builtin text begins with a cast to t, so the subtraction is unsigned and the full
    // distance fits: signed bytes 100 and -100 give 100 - 156, which wraps to 200.
    case 14: return write(cat(builtin("__builtin_elementwise_max"), " - ", builtin("__builtin_elementwise_min")));
    case 15: {
      const std::string abd = cat(builtin("__builtin_elementwise_max"), " - ", builtin("__builtin_elementwise_min"));
      return write(cat(td, " + (", abd, ")"));
    }
    // Wrapping addition and subtraction give the same bits for signed and unsigned lanes, which
    // leaves U free to choose between the two.
    case 16: return write(cat(tn, f.u ? " - " : " + ", tm));
    case 17:
      if (f.u) return write(cat("(", t, ")(", tn, " == ", tm, ")"));
      return write(cat("(", t, ")((", tn, " & ", tm, ") != 0)"));
    case 18: return write(cat(td, f.u ? " - " : " + ", tn, " * ", tm));
    case 19:
      if (f.u == 0) return write(cat(tn, " * ", tm));
      // The polynomial multiply exists for byte lanes only; U 0 with the same opcode is the
      // ordinary multiply for the other sizes too.
      if (f.size != 0) return err("pmul size");
      return same3("LOP_PMUL", f.size, lanes, f.d, f.n, f.m);
    case 20: return write(cat("(", t, ")", pairwise("__builtin_elementwise_max", xn, xm)));
    case 21: return write(cat("(", t, ")", pairwise("__builtin_elementwise_min", xn, xm)));
    case 22:
      // Size 3 was already refused through the table, so only 16-bit and 32-bit lanes get past
      // this line.
      if (f.size == 0) return err("sqdmulh size");
      return same3(f.u ? "LOP_SQRDMULH" : "LOP_SQDMULH", f.size, lanes, f.d, f.n, f.m);
    default: {  // 23
      if (f.u) return err("addp U");
      auto [evens, odds] = pair_idx(f.q, f.size);
      const std::string lo = shuf(tn, tm, evens), hi = shuf(tn, tm, odds);
      return write(cat("(", t, ")(", lo, " + ", hi, ")"));
    }
  }
}

Text vector_fp(const Fields& f) {
  // For floating point the size field splits in two: the low bit is the precision and the high bit
  // extends the opcode.
  const unsigned sz = f.size & 1, a = f.size >> 1;
  if (sz == 1 && f.q == 0) return err("fp 2d Q");
  const Prec& pr = prec(sz);
  const std::string an = vq(pr.F, f.q, f.n), bm = vq(pr.F, f.q, f.m), dd = vq(pr.F, f.q, f.d);
  const std::string zero = cat("(", pr.F, "){}");
  // Yields a complete statement rather than an expression, so its result is returned directly and
  // must not be wrapped in vwr. Operations with two inputs pass the zero vector in the unused
  // third place.
  auto fop = [&](std::string_view op, std::string_view x, std::string_view y, std::string_view z) {
    return cat("SV_FOP_", pr.P, "(", op, ", ", dec(f.q), ", ", dec(f.d), ", ", x, ", ", y, ", ", z, ");");
  };
  auto plain = [&](std::string_view op) { return fop(op, an, bm, zero); };
  auto pairwise = [&](std::string_view op) {
    // sz | 2 turns the precision bit into the lane size code pair_idx expects: 2 for single, 3 for
    // double.
    auto [evens, odds] = pair_idx(f.q, sz | 2);
    const std::string lo = shuf(an, bm, evens), hi = shuf(an, bm, odds);
    return fop(op, lo, hi, zero);
  };
  // k selects the relation inside the helper. scalar_fp passes the same numbers for the same
  // encodings, so the two tables must stay in step.
  auto compare = [&](unsigned k) {
    return vwr(pr.V, f.q, f.d, cat("vcmp_", pr.p, "(c, ", dec(k), ", ", an, ", ", bm, ")"));
  };
  // FMLS negates the factor n and reuses the multiply-add, so the product is subtracted without an
  // operation of its own. The two step operations, RECPS and RSQRTS, also take n negated.
  const std::string neg_a = cat("vneg_", pr.p, "(", an, ")");

  // The key holds U in bit 6, a in bit 5 and the opcode in the low five bits. FSUB has U 0, a 1
  // and opcode 26, which makes 58. Both precisions share a key because sz is left out.
  switch ((f.u << 6) | (a << 5) | f.opcode) {
    case (0 << 6) | (0 << 5) | 24: return plain("FOP_MAXNM");
    case (0 << 6) | (1 << 5) | 24: return plain("FOP_MINNM");
    case (1 << 6) | (0 << 5) | 24: return pairwise("FOP_MAXNM");
    case (1 << 6) | (1 << 5) | 24: return pairwise("FOP_MINNM");
    case (0 << 6) | (0 << 5) | 25: return fop("FOP_MADD", dd, an, bm);
    case (0 << 6) | (1 << 5) | 25: return fop("FOP_MADD", dd, neg_a, bm);
    case (0 << 6) | (0 << 5) | 26: return plain("FOP_ADD");
    case (0 << 6) | (1 << 5) | 26: return plain("FOP_SUB");
    case (1 << 6) | (0 << 5) | 26: return pairwise("FOP_ADD");
    case (1 << 6) | (1 << 5) | 26: return plain("FOP_ABD");
    case (0 << 6) | (0 << 5) | 27: return plain("FOP_MULX");
    case (1 << 6) | (0 << 5) | 27: return plain("FOP_MUL");
    case (0 << 6) | (0 << 5) | 28: return compare(0);
    case (1 << 6) | (0 << 5) | 28: return compare(1);
    case (1 << 6) | (1 << 5) | 28: return compare(2);
    case (1 << 6) | (0 << 5) | 29: return compare(3);
    case (1 << 6) | (1 << 5) | 29: return compare(4);
    case (0 << 6) | (0 << 5) | 30: return plain("FOP_MAX");
    case (0 << 6) | (1 << 5) | 30: return plain("FOP_MIN");
    case (1 << 6) | (0 << 5) | 30: return pairwise("FOP_MAX");
    case (1 << 6) | (1 << 5) | 30: return pairwise("FOP_MIN");
    case (0 << 6) | (0 << 5) | 31: return fop("FOP_RECPS", neg_a, bm, zero);
    case (0 << 6) | (1 << 5) | 31: return fop("FOP_RSQRTS", neg_a, bm, zero);
    case (1 << 6) | (0 << 5) | 31: return plain("FOP_DIV");
    default: return err("fp 3same opcode");
  }
}

Text scalar_int(const Fields& f) {
  bool ok = false;
  // The saturating operations accept every element size, opcode 22 only 16 and 32 bits, and the
  // second group only 64 bits, as its cases below work on the full register value.
  switch (f.opcode) {
    case 1:
    case 5:
    case 9:
    case 11: ok = true; break;
    case 22:
      if (f.size == 0 || f.size == 3) return err("sqdmulh size");
      ok = true;
      break;
    case 6:
    case 7:
    case 8:
    case 10:
    case 16:
    case 17: ok = f.size == 3; break;
    default: break;
  }
  // Opcodes without a scalar form keep ok false and end here too; the size alone decides which
  // message they get.
  if (!ok) return err(f.size < 3 ? "scalar 3same size" : "scalar 3same opcode");

  auto gen1 = [&](std::string_view op) { return same3(op, f.size, 1, f.d, f.n, f.m); };
  const std::string n = cat("VS64(", dec(f.n), ")"), m = cat("VS64(", dec(f.m), ")");
  const std::string dst = cat("c->v[", dec(f.d), "] = ");
  auto mask = [&](std::string_view cond) { return cat(dst, "(", cond, ") ? ~0ull : 0;"); };
  // Both operands need the cast when U is 0: with just one signed side, C would convert it back to
  // unsigned and -1 would compare as the largest value.
  auto cmp = [&](std::string_view rel) {
    if (f.u) return mask(cat(n, " ", rel, " ", m));
    return mask(cat("(int64_t)", n, " ", rel, " (int64_t)", m));
  };
  switch (f.opcode) {
    // Saturating add and subtract have separate names for the unsigned variant, unlike the shifts
    // below, which add the flag through lop.
    case 1: return gen1(f.u ? "LOP_UQADD" : "LOP_SQADD");
    case 5: return gen1(f.u ? "LOP_UQSUB" : "LOP_SQSUB");
    case 6: return cmp(">");
    case 7: return cmp(">=");
    case 8: return gen1(lop("SHL", f.u));
    case 9: return gen1(lop("QSHL", f.u));
    case 10: return gen1(lop("RSHL", f.u));
    case 11: return gen1(lop("QRSHL", f.u));
    case 16: return cat(dst, "(uint64_t)(", n, f.u ? " - " : " + ", m, ");");
    case 17:
      if (f.u) return mask(cat(n, " == ", m));
      // The conditional operator tests for nonzero by itself, so any common set bit yields the
      // all-ones mask.
      return cat(dst, "(", n, " & ", m, ") ? ~0ull : 0;");
    // The check above lets no other opcode through, so this is opcode 22 alone.
    default: return gen1(f.u ? "LOP_SQRDMULH" : "LOP_SQDMULH");  // 22
  }
}

Text scalar_fp(const Fields& f) {
  const unsigned sz = f.size & 1, a = f.size >> 1;
  const Prec& pr = prec(sz);
  const std::string rn = cat(pr.R, "(", dec(f.n), ")"), rm = cat(pr.R, "(", dec(f.m), ")");
  // Only the first operand varies, so that the step operations can pass n negated; the third is a
  // constant 0.
  auto op = [&](std::string_view fop, std::string_view x) {
    return cat(pr.G, "(", dec(f.d), ", op_", pr.p, "(c, ", fop, ", ", x, ", ", rm, ", 0));");
  };
  // Reuses the vector comparison by placing each scalar in lane 0 of a vector literal, whose
  // remaining lanes C sets to zero. The index binds before the cast, so lane 0 of the result is
  // what becomes the unsigned value stored in the register.
  auto compare = [&](unsigned k) {
    return cat("c->v[", dec(f.d), "] = (", pr.W, ")vcmp_", pr.p, "(c, ", dec(k), ", (", pr.F, "){", rn, "}, (", pr.F,
               "){", rm, "})[0];");
  };
  const std::string neg_n = cat("neg_", pr.p, "(", rn, ")");
  // Uses the same key as vector_fp but accepts fewer encodings: vector FADD, key 26, has no entry
  // here and gives an error.
  switch ((f.u << 6) | (a << 5) | f.opcode) {
    case (0 << 6) | (0 << 5) | 27: return op("FOP_MULX", rn);
    case (0 << 6) | (0 << 5) | 28: return compare(0);
    case (0 << 6) | (0 << 5) | 31: return op("FOP_RECPS", neg_n);
    case (0 << 6) | (1 << 5) | 31: return op("FOP_RSQRTS", neg_n);
    case (1 << 6) | (1 << 5) | 26: return op("FOP_ABD", rn);
    case (1 << 6) | (0 << 5) | 28: return compare(1);
    case (1 << 6) | (1 << 5) | 28: return compare(2);
    case (1 << 6) | (0 << 5) | 29: return compare(3);
    case (1 << 6) | (1 << 5) | 29: return compare(4);
    default: return err("scalar fp 3same");
  }
}

}  // namespace

Text SimdC::three_same(uint32_t word, bool scalar) {
  const Fields f = fields(word);
  // The split at 24 is a precondition for the callees: the integer functions do not expect higher
  // opcodes, and the floating-point ones read the size field differently.
  if (f.opcode >= 24) return scalar ? scalar_fp(f) : vector_fp(f);
  return scalar ? scalar_int(f) : vector_int(f);
}

}  // namespace lifter
