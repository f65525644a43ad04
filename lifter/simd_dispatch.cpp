// SIMD and floating-point class: splits the encoding groups, lifts the
// cryptographic, table, permute, copy and dot-product groups itself and hands
// every other group to a SimdC family.
#include "lifter/simd_dispatch.h"

#include "lifter/simd.h"
#include "lifter/simd_text.h"
#include "lifter/text.h"

namespace lifter {

using namespace simd_c;

namespace {

// Lane storage, value and signed types by lane size code.
constexpr std::string_view storage_t[] = {"uint8_t", "sa16", "sa32", "sa64"};
// Casting to these cuts a general register to lane width before it is stored or broadcast.
constexpr std::string_view value_t[] = {"uint8_t", "uint16_t", "uint32_t", "uint64_t"};
constexpr std::string_view signed_t[] = {"int8_t", "int16_t", "int32_t", "int64_t"};

// Puts a comma before each number, so {1, 2} gives ", 1, 2". The text in front must therefore
// already end in a first argument.
std::string args(std::initializer_list<unsigned> v) {
  std::string s;
  for (unsigned a : v) {
    s += ", ";
    s += dec(a);
  }
  return s;
}

// Bits 16..14 equal to 001 leave opcodes 4 to 7, so bits 14..12 minus 4 gives a selector from 0 to
// 3 and the unsigned subtraction cannot wrap.
Text aes(uint32_t w) {
  if (bits(w, 23, 22) != 0) return err("aes size");
  if (bits(w, 16, 14) != 1) return err("aes opcode");
  return cat("sv_aes(c", args({bits(w, 14, 12) - 4, bits(w, 4, 0), bits(w, 9, 5)}), ");");
}

// Three-register hashes. Opcodes 3 and 6 use selectors 0 and 3 of sv_sha_misc; sha2 uses 4, 1 and
// 2 of the same helper, so the two sets must stay disjoint.
Text sha3(uint32_t w) {
  if (bits(w, 23, 22) != 0) return err("sha size");
  const unsigned op = bits(w, 14, 12), d = bits(w, 4, 0), n = bits(w, 9, 5), m = bits(w, 20, 16);
  switch (op) {
    case 0:
    case 1:
    case 2: return cat("sv_sha1hash(c", args({op, d, n, m}), ");");
    case 3: return cat("sv_sha_misc(c", args({0, d, n, m}), ");");
    case 4:
    case 5: return cat("sv_sha256hash(c", args({op == 4 ? 1u : 0u, d, n, m}), ");");
    case 6: return cat("sv_sha_misc(c", args({3, d, n, m}), ");");
    default: return err("sha3 opcode");
  }
}

Text sha2(uint32_t w) {
  if (bits(w, 23, 22) != 0) return err("sha size");
  // Indexed by opcode, so the range check below has to come before the lookup. The trailing 0 in
  // the call fills the slot for the second source, which these two-register forms lack.
  static constexpr unsigned selector[] = {4, 1, 2};
  const unsigned op = bits(w, 16, 12);
  if (op > 2) return err("sha2 opcode");
  return cat("sv_sha_misc(c", args({selector[op], bits(w, 4, 0), bits(w, 9, 5)}), ", 0);");
}

Text tbl(uint32_t w) {
  if (bits(w, 23, 22) != 0) return err("tbl op2");
  return cat("sv_tbl(c",
             args({bits(w, 30, 30), bits(w, 14, 13), bits(w, 12, 12), bits(w, 4, 0), bits(w, 9, 5), bits(w, 20, 16)}),
             ");");
}

// Builds UZP, TRN and ZIP as one shuffle over both sources. Index 0 to l - 1 names a lane of the
// first source and l upwards a lane of the second.
Text permute(uint32_t w) {
  const unsigned q = bits(w, 30, 30), size = bits(w, 23, 22), opcode = bits(w, 14, 12);
  if ((opcode & 3) == 0 || (size == 3 && q == 0)) return err("permute");
  // e counts the lanes in use and l the lanes of a full 128-bit register; they differ when Q is
  // clear, and the index list is then padded with zeros up to l. Bit 14 (part) tells the first
  // variant from the second.
  const unsigned e = (8u << q) >> size, l = 16u >> size, part = bits(w, 14, 14);
  std::vector<unsigned> idx;
  for (unsigned i = 0; i < e; ++i) {
    switch (opcode & 3) {
      // UZP runs past the first source once 2 * i + part reaches e, and adding l - e skips its
      // unused lanes. For bytes with Q clear, e = 8 and l = 16, so i = 4 with part 0 gives 8 + 16
      // - 8 = 16, lane 0 of the second source.
      case 1: idx.push_back(2 * i + part < e ? 2 * i + part : 2 * i + part + l - e); break;
      case 2: idx.push_back((i & 1) == 0 ? i + part : l + i - 1 + part); break;
      default: idx.push_back(part * e / 2 + i / 2 + ((i & 1) ? l : 0)); break;
    }
  }
  while (idx.size() < l) idx.push_back(0);
  const std::string_view t = vu(size);
  const std::string a = vr(t, bits(w, 9, 5)), b = vr(t, bits(w, 20, 16));
  return vwr(t, q, bits(w, 4, 0), shuf(a, b, idx));
}

// Lane size (trailing zeros of imm5) and index, or an error for imm5 = x0000.
struct Lane {
  unsigned size, index;
};

// The zero test comes first because it guarantees a set bit among the low four, which ends the
// loop with a size of at most 3. For imm5 = 10110 the lowest set bit is bit 1, giving size 1
// (halfwords) and index 22 >> 2 = 5. On failure out is left untouched.
bool lane_of(unsigned imm5, Lane& out) {
  if ((imm5 & 15) == 0) return false;
  unsigned s = 0;
  while (((imm5 >> s) & 1) == 0) ++s;
  out = {s, imm5 >> (s + 1)};
  return true;
}

// The text is an lvalue, so it serves as source and as destination. Size 1, register 3, index 5
// gives ((sa16 *)&c->v[3])[5].
std::string lane_ref(unsigned size, unsigned r, unsigned index) {
  return cat("((", storage_t[size], " *)&c->v[", dec(r), "])[", dec(index), "]");
}

Text scalar_copy(uint32_t w) {
  if (bit(w, 29) || bits(w, 14, 11) != 0) return err("scalar copy");
  Lane ln;
  if (!lane_of(bits(w, 20, 16), ln)) return err("copy imm5");
  return cat("c->v[", dec(bits(w, 4, 0)), "] = ", lane_ref(ln.size, bits(w, 9, 5), ln.index), ";");
}

Text vector_copy(uint32_t w) {
  const unsigned q = bits(w, 30, 30), d = bits(w, 4, 0), n = bits(w, 9, 5), imm4 = bits(w, 14, 11);
  Lane ln;
  if (!lane_of(bits(w, 20, 16), ln)) return err("copy imm5");
  if (bit(w, 29)) {  // INS (element)
    if (q == 0) return err("ins elem Q");
    // imm5 names the destination lane and imm4 the source lane, scaled by the lane size: for
    // words, imm4 = 1100 gives lane 3. Writing through a lane reference keeps the other lanes.
    return cat(lane_ref(ln.size, d, ln.index), " = ", lane_ref(ln.size, n, imm4 >> ln.size), ";");
  }
  const std::string_view t = vu(ln.size);
  switch (imm4) {
    case 0: {  // DUP (element)
      if (ln.size == 3 && q == 0) return err("dup 1d");
      const std::string v = vr(t, n);
      // Repeating one index for all lanes turns the shuffle into a broadcast.
      return vwr(t, q, d, shuf(v, v, std::vector<unsigned>(16u >> ln.size, ln.index)));
    }
    case 1:  // DUP (general)
      if (ln.size == 3 && q == 0) return err("dup 1d");
      // Adding a scalar to a zero vector broadcasts it. The cast is needed because vector
      // extensions reject a scalar wider than the lane.
      return vwr(t, q, d, cat("(", t, "){} + (", value_t[ln.size], ")", x(n)));
    case 3:  // INS (general)
      if (q == 0) return err("ins Q");
      return cat(lane_ref(ln.size, d, ln.index), " = (", value_t[ln.size], ")", x(n), ";");
    case 5:  // SMOV
      // The lane must be narrower than the target register: Q = 0 admits bytes and halfwords, Q =
      // 1 also words.
      if (ln.size >= q + 2) return err("smov size");
      // The first cast gives the lane its sign, the second widens it to 64 bits with that sign.
      return set_reg(q, d, cat("(uint64_t)(int64_t)(", signed_t[ln.size], ")", lane_ref(ln.size, n, ln.index)), false);
    case 7:  // UMOV
      // A 64-bit lane goes with the 64-bit register form and with no other.
      if ((ln.size == 3) != (q == 1)) return err("umov size");
      return set_reg(q, d, lane_ref(ln.size, n, ln.index), false);
    default: return err("copy imm4");
  }
}

Text dot(uint32_t w) {
  if (bits(w, 23, 22) == 2 && bits(w, 14, 11) == 2)
    return cat("sl_dot(c", args({bits(w, 29, 29), bits(w, 30, 30), bits(w, 4, 0), bits(w, 9, 5), bits(w, 20, 16)}),
               ");");
  return err_word("3ext", w);
}

// Scalar Advanced SIMD (F = 0101 or 0111).
Text scalar_simd(uint32_t w) {
  // The branches are told apart by bits 24 and 21 and the low pair 11..10. A word that matches
  // none is reported whole.
  const bool b24 = bit(w, 24), b21 = bit(w, 21), b10 = bit(w, 10);
  const unsigned b21_17 = bits(w, 21, 17), b11_10 = bits(w, 11, 10);
  if (bits(w, 24, 21) == 0 && !bit(w, 15) && b10) return scalar_copy(w);
  if (!b24 && b21_17 == 0x10 && b11_10 == 2) return SimdC::misc2(w, true);
  if (!b24 && b21_17 == 0x18 && b11_10 == 2) return SimdC::scalar_pairwise(w);
  if (!b24 && b21 && b11_10 == 0) return SimdC::three_diff(w, true);
  if (!b24 && b21 && b10) return SimdC::three_same(w, true);
  if (bits(w, 24, 23) == 2 && b10) return SimdC::shift_imm(w, true);
  if (b24 && !b10) return SimdC::indexed(w, true);
  return err_word("simd scalar", w);
}

// Vector Advanced SIMD (bits 31 and 28 both 0).
Text vector_simd(uint32_t w) {
  const bool b24 = bit(w, 24), b21 = bit(w, 21), b10 = bit(w, 10);
  const unsigned b21_17 = bits(w, 21, 17), b11_10 = bits(w, 11, 10);
  if (bits(w, 24, 21) == 0 && !bit(w, 15) && b10) return vector_copy(w);
  if (!b24 && !b21 && bit(w, 15) && b10) return dot(w);
  if (bit(w, 23) && bits(w, 22, 19) == 15 && bits(w, 18, 17) == 0 && b11_10 == 2) return SimdC::misc2_fp16(w);
  if (!b24 && b21 && b10) return SimdC::three_same(w, false);
  if (!b24 && b21 && b11_10 == 0) return SimdC::three_diff(w, false);
  if (!b24 && b21_17 == 0x10 && b11_10 == 2) return SimdC::misc2(w, false);
  if (!b24 && b21_17 == 0x18 && b11_10 == 2) return SimdC::across(w);
  if (bits(w, 24, 23) == 2 && b10) {
    // A shift encodes its lane size in the highest set bit of bits 22..19. All zero leaves no
    // size, and that space holds the modified immediates.
    if (bits(w, 22, 19) == 0) return SimdC::modimm(w);
    return SimdC::shift_imm(w, false);
  }
  if (b24 && !b10) return SimdC::indexed(w, false);
  return err_word("simd vector", w);
}

// Scalar floating point and conversions (bit 30 = 0, bit 28 = 1).
Text scalar_fp(uint32_t w) {
  if (bit(w, 29)) return err("fp M/S");
  // Bit 31 selects a 64-bit general register, so it may be set only for the conversions: bit 24
  // clear, and either bit 21 clear (fixed point) or bits 15..10 zero (integer).
  if (bit(w, 31) && (bit(w, 24) || (bit(w, 21) && bits(w, 15, 10) != 0))) return err("fp M/S");
  if (bit(w, 24)) return SimdC::fp_dp3(w);
  if (!bit(w, 21)) return SimdC::fp_fixed(w);
  if (bits(w, 15, 10) == 0) return SimdC::fp_int(w);
  // From here each group is marked by the position of the lowest set bit from bit 10 up: x10000,
  // xx1000, xxx100, then the last two bits. What reaches the default is 100000.
  if (bits(w, 14, 10) == 0x10) return SimdC::fp_dp1(w);
  if (bits(w, 13, 10) == 8) return SimdC::fp_cmp(w);
  if (bits(w, 12, 10) == 4) return SimdC::fp_imm(w);
  switch (bits(w, 11, 10)) {
    case 1: return SimdC::fp_ccmp(w);
    case 2: return SimdC::fp_dp2(w);
    case 3: return SimdC::fp_csel(w);
    default: return err("fp op3");
  }
}

}  // namespace

// Narrow encodings are tested before the wide classes that contain them. The crypto, table,
// permute and ext words would otherwise reach scalar_simd or vector_simd, which have no branch for
// them and would report an error.
Text simd_dispatch(uint32_t w) {
  const unsigned f = bits(w, 31, 28);
  const bool b24 = bit(w, 24), b21 = bit(w, 21);
  const unsigned b21_17 = bits(w, 21, 17), b11_10 = bits(w, 11, 10);

  if (f == 5) {
    if (!b24 && !b21 && !bit(w, 15) && b11_10 == 0) return sha3(w);
    if (!b24 && b21_17 == 0x14 && b11_10 == 2) return sha2(w);
  }
  if (f == 4 && !b24 && b21_17 == 0x14 && b11_10 == 2) return aes(w);
  if (f == 5 || f == 7) return scalar_simd(w);
  if ((f == 0 || f == 4) && !b24 && !b21) {
    // Packs bits 15, 11 and 10 into one number: 000 is a table lookup and 010 a permute. Other
    // values fall through to vector_simd, which handles copies and dot products.
    const unsigned sel = (bit(w, 15) << 2) | (bit(w, 11) << 1) | unsigned(bit(w, 10));
    if (sel == 0) return tbl(w);
    if (sel == 2) return permute(w);
  }
  if ((f == 2 || f == 6) && !b24 && !b21 && !bit(w, 15) && !bit(w, 10)) return SimdC::ext(w);
  if (!bit(w, 31) && !bit(w, 28)) return vector_simd(w);
  // f = 5 and 7 have already returned, so this takes 1, 3, 9 and 11; scalar_fp then refuses those
  // with bit 29 set.
  if (!bit(w, 30) && bit(w, 28)) return scalar_fp(w);
  return err_word("fp/simd", w);
}

}  // namespace lifter
