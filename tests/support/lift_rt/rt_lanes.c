/* Run-time of lifted code for the tests: integer lane operations, table lookups, dot products,
   polynomial multiplies and the structure loads and stores. */
#include "cpu.h"
#include "rt_internal.h"
#include "simd.h"

/* size is the log2 of the lane width in bytes and must be at most 3, as the copy lands in a 64-bit
   variable. A lane that would end past byte 16 reads as 0; for size 2, lane 3 is the last that
   fits. */
static uint64_t lane_get(const u128* r, unsigned size, unsigned lane) {
  uint64_t v = 0;
  unsigned bytes = 1u << size;
  if ((lane + 1) * bytes <= 16) memcpy(&v, (const uint8_t*)r + lane * bytes, bytes);
  return v;
}
/* Stores only the low bytes of v, so callers may pass results with carry or sign bits above the
   lane and rely on them being cut off here. A lane past the register is dropped. */
static void lane_set(u128* r, unsigned size, unsigned lane, uint64_t v) {
  unsigned bytes = 1u << size;
  if ((lane + 1) * bytes <= 16) memcpy((uint8_t*)r + lane * bytes, &v, bytes);
}
/* Moves the lane's top bit up to bit 63 so that the arithmetic shift back copies it downwards: the
   byte 0xFF becomes 0xFF00000000000000 and then -1. */
static __int128 sext(uint64_t v, unsigned size) {
  unsigned bits = 8u << size;
  if (bits == 64) return (__int128)(int64_t)v;
  return (__int128)(int64_t)(v << (64 - bits)) >> (64 - bits);
}
static __int128 lane_val(uint64_t v, unsigned size, int uns) { return uns ? (__int128)v : sext(v, size); }
/* Shifts as unsigned because a left shift of a negative signed value is undefined in C; the mask
   keeps the count below the 128-bit width. */
static __int128 shl(__int128 v, unsigned s) { return (__int128)((u128)v << (s & 127)); }
/* Clamps to the range of a lane of the given size: for size 0 that is -128..127, or 0..255 with
   uns. The value must arrive in full width, since an already truncated one would look in range. */
static __int128 sat(__int128 v, unsigned size, int uns) {
  unsigned bits = 8u << size;
  __int128 lo = uns ? 0 : -((__int128)1 << (bits - 1));
  __int128 hi = uns ? ((__int128)1 << bits) - 1 : ((__int128)1 << (bits - 1)) - 1;
  return v < lo ? lo : v > hi ? hi : v;
}
/* Shift by a signed amount: left for positive, right (arithmetic on the value's sign) for
   negative, with rounding of the bits shifted out when round is set. */
static __int128 shift_by(__int128 v, int s, int round) {
  /* A count of 100 or more turns a nonzero value into plus or minus 2^120: its low 64 bits are 0
     for a plain shift, and it lies outside every lane range, so sat clamps it to the right end. */
  if (s >= 0) return s >= 100 ? (v ? (v < 0 ? -((__int128)1 << 120) : ((__int128)1 << 120)) : 0) : shl(v, (unsigned)s);
  int r = -s;
  if (r > 120) return round ? 0 : (v < 0 ? -1 : 0);
  /* Adding half of the last place before the shift rounds to nearest, with ties going up: 5 by -1
     gives (5 + 1) >> 1 = 3, and -5 gives (-5 + 1) >> 1 = -2. */
  __int128 add = round ? ((__int128)1 << (r - 1)) : 0;
  return (v + add) >> r;
}
/* Carry-less product: the partial products are combined with XOR instead of addition, so 3 times 3
   is 0b11 ^ 0b110 = 5. The result is limited to 64 bits, enough for factors of up to 32 bits. */
static uint64_t pmul(uint64_t a, uint64_t b, unsigned bits) {
  uint64_t r = 0;
  for (unsigned i = 0; i < bits; ++i)
    if ((b >> i) & 1) r ^= a << i;
  return r;
}

/* Computes each destination lane in 128-bit arithmetic and lets lane_set truncate it. A negative n
   or m means that operand is absent and reads as 0. The sizes are separate for d, n and m, which
   lets one loop serve widening, narrowing and same-size operations, while noff, moff and doff
   select where in each register the lanes start. */
void sl_gen(RT_CPU c, unsigned op, unsigned esize, unsigned lanes, unsigned d, unsigned dsize, unsigned doff,
            unsigned dkeep, int64_t n, unsigned nsize, unsigned noff, int64_t m, unsigned msize, unsigned moff,
            int64_t idx, uint64_t imm) {
  const int uns = (op & LOP_U) != 0;
  const unsigned code = op & ~(unsigned)LOP_U;
  /* Copies are taken before anything is written, so d may be the same register as n or m. */
  const u128 old_d = c->v[d], vn = n >= 0 ? c->v[n] : 0, vm = m >= 0 ? c->v[m] : 0;
  const unsigned ebits = 8u << esize, dbits = 8u << dsize;
  /* With dkeep the lanes not written keep their old contents, as when a narrowing result fills
     only the upper half; otherwise they become 0. */
  u128 out = dkeep ? old_d : 0;
  for (unsigned i = 0; i < lanes; ++i) {
    const uint64_t rn = lane_get(&vn, nsize, noff + i);
    /* An idx of 0 or more pairs every lane of n with that single lane of m. */
    const uint64_t rm = m >= 0 ? lane_get(&vm, msize, idx >= 0 ? (unsigned)idx : moff + i) : 0;
    const uint64_t rd = lane_get(&old_d, dsize, doff + i);
    const __int128 a = lane_val(rn, nsize, uns), b = lane_val(rm, msize, uns), acc = lane_val(rd, dsize, uns);
    /* The shift count is the signed low byte of the lane of m; the higher bits are ignored. */
    const int sh = (int)(int8_t)(uint8_t)rm;
    __int128 r = 0;
    switch (code) {
      /* The 128-bit sum keeps the carry: for unsigned bytes 255 and 255 it is 510, halved to 255. */
      case LOP_HADD: r = (a + b) >> 1; break;
      case LOP_RHADD: r = (a + b + 1) >> 1; break;
      case LOP_HSUB: r = (a - b) >> 1; break;
      case LOP_SHL: r = shift_by(a, sh, 0); break;
      case LOP_QSHL: r = sat(shift_by(a, sh, 0), dsize, uns); break;
      case LOP_RSHL: r = shift_by(a, sh, 1); break;
      case LOP_QRSHL: r = sat(shift_by(a, sh, 1), dsize, uns); break;
      case LOP_PMUL: r = pmul(rn, rm, 8); break;
      /* Only the product of two minimum values saturates: for 16 bits, 2 * 32768 * 32768 >> 16 is
         32768, clamped to 32767. */
      case LOP_SQDMULH: r = sat((2 * sext(rn, nsize) * sext(rm, msize)) >> ebits, dsize, 0); break;
      case LOP_SQRDMULH:
        r = sat((2 * sext(rn, nsize) * sext(rm, msize) + ((__int128)1 << (ebits - 1))) >> ebits, dsize, 0);
        break;
      case LOP_SQADD: r = sat(sext(rn, nsize) + sext(rm, msize), dsize, 0); break;
      case LOP_UQADD: r = sat((__int128)rn + rm, dsize, 1); break;
      case LOP_SQSUB: r = sat(sext(rn, nsize) - sext(rm, msize), dsize, 0); break;
      case LOP_UQSUB: r = sat((__int128)rn - rm, dsize, 1); break;
      case LOP_ADDL:
      case LOP_ADDW: r = a + b; break;
      case LOP_SUBL:
      case LOP_SUBW: r = a - b; break;
      /* Keeps the high half of the wide sum: 0x1234 + 0x0100 = 0x1334 narrows to 0x13. A carry
         beyond the wide lane is cut off by lane_set. */
      case LOP_ADDHN: r = ((__int128)rn + rm) >> dbits; break;
      case LOP_RADDHN: r = ((__int128)rn + rm + ((__int128)1 << (dbits - 1))) >> dbits; break;
      case LOP_SUBHN: r = ((__int128)rn - rm) >> dbits; break;
      case LOP_RSUBHN: r = ((__int128)rn - rm + ((__int128)1 << (dbits - 1))) >> dbits; break;
      case LOP_ABAL: r = acc + (a > b ? a - b : b - a); break;
      case LOP_ABDL: r = a > b ? a - b : b - a; break;
      case LOP_MLAL: r = acc + a * b; break;
      case LOP_MLSL: r = acc - a * b; break;
      case LOP_MULL: r = a * b; break;
      case LOP_SQDMLAL:
        /* The doubled product saturates before it is accumulated, and the order shows: for 16-bit
           -32768 times -32768 with -1 in d, the product clamps to 2^31 - 1 and the result is 2^31
           - 2, not 2^31 - 1. */
        r = sat(sext(rd, dsize) + sat(2 * sext(rn, nsize) * sext(rm, msize), dsize, 0), dsize, 0);
        break;
      case LOP_SQDMLSL:
        r = sat(sext(rd, dsize) - sat(2 * sext(rn, nsize) * sext(rm, msize), dsize, 0), dsize, 0);
        break;
      case LOP_SQDMULL: r = sat(2 * sext(rn, nsize) * sext(rm, msize), dsize, 0); break;
      case LOP_PMULL: r = pmul(rn, rm, 8u << nsize); break;
      /* d is signed and n unsigned here; the next case has them the other way round, and each
         clamps to the range of d. */
      case LOP_SUQADD: r = sat(sext(rd, dsize) + (__int128)rn, dsize, 0); break;
      case LOP_USQADD: r = sat((__int128)rd + sext(rn, nsize), dsize, 1); break;
      case LOP_CLS: {
        uint64_t v = rn << (64 - ebits);
        /* After the XOR a set bit marks where neighbouring bits differ, so the leading zeros less
           one count the copies of the sign bit. Byte 0xF0 gives 0x08 on top: 4 zeros, result 3.
           The ones filled in below the lane stop the count there. */
        uint64_t x = (v ^ (uint64_t)((int64_t)v >> 1)) | ((1ull << (64 - ebits)) - 1) >> 0;
        /* If no bits differ, as in 0x00 or 0xFF, the result is ebits - 1. For 64-bit lanes x | 1
           keeps the builtin from getting 0, for which it is undefined. */
        r = x >> (64 - ebits) == 0 && ebits < 64 ? ebits - 1 : (__int128)__builtin_clzll(x | 1) - 1;
        break;
      }
      /* The builtin counts over 64 bits, so the excess is subtracted: byte 1 gives 63 - 56 = 7.
         Zero is handled apart because the builtin is undefined for it. */
      case LOP_CLZ: r = rn ? __builtin_clzll(rn) - (64 - ebits) : ebits; break;
      case LOP_CNT: r = __builtin_popcountll(rn); break;
      case LOP_RBIT: {
        uint64_t v = 0;
        for (unsigned k = 0; k < ebits; ++k) v |= ((rn >> k) & 1) << (ebits - 1 - k);
        r = v;
        break;
      }
      case LOP_SQABS: r = sat(a < 0 ? -a : a, dsize, 0); break;
      case LOP_SQNEG: r = sat(-a, dsize, 0); break;
      case LOP_XTN: r = rn; break;
      case LOP_SQXTUN: r = sat(sext(rn, nsize), dsize, 1); break;
      case LOP_SQXTN: r = sat(sext(rn, nsize), dsize, 0); break;
      case LOP_UQXTN: r = sat((__int128)rn, dsize, 1); break;
      case LOP_SHLL: r = shl(a, 8u << nsize); break;
      case LOP_URECPE: r = rt_urecpe((uint32_t)rn); break;
      case LOP_URSQRTE: r = rt_ursqrte((uint32_t)rn); break;
      case LOP_RSHRI: r = shift_by(a, -(int)imm, 1); break;
      case LOP_RSRAI: r = acc + shift_by(a, -(int)imm, 1); break;
      case LOP_SRI: {
        /* The mask covers the bits the shifted value may replace: for bytes and imm 3 it is 0x1F,
           so the top 3 bits of d stay. A shift by the full width gives mask 0 and leaves the lane
           unchanged, without a 64-bit shift by 64. */
        uint64_t mask = imm >= ebits ? 0 : (ebits == 64 ? ~0ull : (1ull << ebits) - 1) >> imm;
        r = (rd & ~mask) | ((imm >= ebits ? 0 : rn >> imm) & mask);
        break;
      }
      case LOP_SLI: {
        /* For bytes and imm 3 the low 3 bits of d survive; mask bits above the lane vanish in
           lane_set. */
        uint64_t mask = (ebits == 64 ? ~0ull : (1ull << ebits) - 1) << imm;
        r = (rd & ~mask) | ((rn << imm) & mask);
        break;
      }
      case LOP_QSHLUI: r = sat(shl(sext(rn, nsize), (unsigned)imm), dsize, 1); break;
      case LOP_QSHLI: r = sat(shl(a, (unsigned)imm), dsize, uns); break;
      case LOP_SHRN: r = (__int128)rn >> imm; break;
      case LOP_QSHRUN: r = sat(sext(rn, nsize) >> imm, dsize, 1); break;
      case LOP_RSHRN: r = shift_by((__int128)rn, -(int)imm, 1); break;
      case LOP_QRSHRUN: r = sat(shift_by(sext(rn, nsize), -(int)imm, 1), dsize, 1); break;
      case LOP_QSHRN: r = sat(a >> imm, dsize, uns); break;
      case LOP_QRSHRN: r = sat(shift_by(a, -(int)imm, 1), dsize, uns); break;
      case LOP_SHLLI: r = shl(a, (unsigned)imm); break;
      default: rt_fail("lane operation", code); break;
    }
    /* Results are gathered in out, so no lane sees another lane's result. */
    lane_set(&out, dsize, doff + i, (uint64_t)r);
  }
  c->v[d] = out;
}

/* Adds neighbouring pairs of lanes into lanes of twice the width, so size must be at most 2. With
   q and size 0, 16 bytes become 8 sums. */
void sl_addlp(RT_CPU c, unsigned u, unsigned acc, unsigned q, unsigned size, unsigned d, unsigned n) {
  const u128 vn = c->v[n], vd = c->v[d];
  u128 out = 0;
  const unsigned lanes = (8u << q) >> (size + 1);
  for (unsigned i = 0; i < lanes; ++i) {
    __int128 s =
        lane_val(lane_get(&vn, size, 2 * i), size, (int)u) + lane_val(lane_get(&vn, size, 2 * i + 1), size, (int)u);
    /* Reading d as unsigned is enough even for signed sums, since the result is kept modulo the
       lane width. */
    if (acc) s += (__int128)lane_get(&vd, size + 1, i);
    lane_set(&out, size + 1, i, (uint64_t)s);
  }
  c->v[d] = out;
}

/* Folds all lanes into lane 0 and clears the rest of d. Kinds 0 and 1 add, 2 takes the maximum and
   anything else the minimum. */
void sl_across(RT_CPU c, unsigned kind, unsigned u, unsigned q, unsigned size, unsigned d, unsigned n) {
  const u128 vn = c->v[n];
  const unsigned lanes = (8u << q) >> size;
  __int128 r = lane_val(lane_get(&vn, size, 0), size, (int)u);
  for (unsigned i = 1; i < lanes; ++i) {
    __int128 v = lane_val(lane_get(&vn, size, i), size, (int)u);
    if (kind <= 1)
      r += v;
    else if (kind == 2)
      r = v > r ? v : r;
    else
      r = v < r ? v : r;
  }
  u128 out = 0;
  /* Kind 1 stores a lane of twice the width: sixteen unsigned bytes of 255 sum to 4080, stored as
     0x0FF0, where kind 0 keeps only 0xF0. */
  lane_set(&out, kind == 1 ? size + 1 : size, 0, (uint64_t)r);
  c->v[d] = out;
}

void sv_tbl(RT_CPU c, unsigned q, unsigned len, unsigned tbx, unsigned d, unsigned n, unsigned m) {
  uint8_t table[64];
  /* Takes len + 1 registers, wrapping from 31 to 0; len must be at most 3 to fit the table. */
  for (unsigned k = 0; k <= len; ++k) memcpy(table + 16 * k, &c->v[(n + k) % 32], 16);
  const u128 idx = c->v[m], old = c->v[d];
  u128 out = 0;
  for (unsigned i = 0; i < (q ? 16u : 8u); ++i) {
    unsigned x = (unsigned)lane_get(&idx, 0, i);
    /* An index past the loaded bytes gives 0, or the old byte of d with tbx. The check also keeps
       the unset tail of the table from being read. */
    uint64_t v = x < 16 * (len + 1) ? table[x] : tbx ? lane_get(&old, 0, i) : 0;
    lane_set(&out, 0, i, v);
  }
  c->v[d] = out;
}

/* SDOT (u = 0), UDOT (u = 1): each 32-bit lane of d adds four byte products. */
void sl_dot(RT_CPU c, unsigned u, unsigned q, unsigned d, unsigned n, unsigned m) {
  const u128 vn = c->v[n], vm = c->v[m], vd = c->v[d];
  u128 out = 0;
  for (unsigned i = 0; i < (q ? 4u : 2u); ++i) {
    /* The sum wraps modulo 2^32, so signed and unsigned products can share one unsigned
       accumulator. */
    uint32_t acc = (uint32_t)lane_get(&vd, 2, i);
    for (unsigned k = 0; k < 4; ++k)
      acc += (uint32_t)(lane_val(lane_get(&vn, 0, 4 * i + k), 0, (int)u) *
                        lane_val(lane_get(&vm, 0, 4 * i + k), 0, (int)u));
    lane_set(&out, 2, i, acc);
  }
  c->v[d] = out;
}

/* Here q selects the upper or lower 64-bit half of both sources, not the vector length; the whole
   carry-less product goes to d. */
void sl_pmull64(RT_CPU c, unsigned q, unsigned d, unsigned n, unsigned m) {
  uint64_t a = (uint64_t)(c->v[n] >> (64 * q)), b = (uint64_t)(c->v[m] >> (64 * q));
  u128 r = 0;
  for (unsigned i = 0; i < 64; ++i)
    if ((b >> i) & 1) r ^= (u128)a << i;
  c->v[d] = r;
}

/* esize is a byte count here and in the helpers below, not a log2 as in lane_get. The address is
   used directly as a host pointer, and memcpy allows it to be unaligned. */
static uint64_t mem_get(uint64_t a, unsigned esize) {
  uint64_t value = 0;
  memcpy(&value, (void*)(uintptr_t)a, esize);
  return value;
}
static void mem_set(uint64_t a, unsigned esize, uint64_t value) { memcpy((void*)(uintptr_t)a, &value, esize); }
/* Leaves the other lanes alone and wraps the register number at 32. Unlike lane_set it checks no
   bounds, so the lane must lie within the 16 bytes. */
static void reg_lane_set(RT_CPU c, unsigned r, unsigned esize, unsigned lane, uint64_t value) {
  memcpy((uint8_t*)&c->v[r % 32] + lane * esize, &value, esize);
}
static uint64_t reg_lane_get(RT_CPU c, unsigned r, unsigned esize, unsigned lane) {
  uint64_t value = 0;
  memcpy(&value, (uint8_t*)&c->v[r % 32] + lane * esize, esize);
  return value;
}
/* Element e of register t + s comes from position e * selem + s: with three registers of bytes, t
   gets bytes 0, 3, 6 and so on. */
void sl_ldm(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned interleave, unsigned t, uint64_t ea) {
  unsigned esize = 1u << size, lanes = (8u << q) / esize;
  (void)interleave;
  /* The loop below fills only the low 64 bits when q is 0, so the upper half is cleared here. */
  for (unsigned s = 0; s < selem; ++s)
    if (!q) c->v[(t + s) % 32] = (uint64_t)c->v[(t + s) % 32];
  for (unsigned e = 0; e < lanes; ++e)
    for (unsigned s = 0; s < selem; ++s) reg_lane_set(c, t + s, esize, e, mem_get(ea + (e * selem + s) * esize, esize));
}
/* The inverse of sl_ldm, with the same element order; with q 0 only the low halves are stored. */
void sl_stm(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned interleave, unsigned t, uint64_t ea) {
  unsigned esize = 1u << size, lanes = (8u << q) / esize;
  (void)interleave;
  for (unsigned e = 0; e < lanes; ++e)
    for (unsigned s = 0; s < selem; ++s) mem_set(ea + (e * selem + s) * esize, esize, reg_lane_get(c, t + s, esize, e));
}
/* Loads one lane of each register from consecutive elements; all other lanes keep their values. */
void sl_lds(RT_CPU c, unsigned scale, unsigned selem, unsigned index, unsigned t, uint64_t ea) {
  unsigned esize = 1u << scale;
  for (unsigned s = 0; s < selem; ++s) reg_lane_set(c, t + s, esize, index, mem_get(ea + s * esize, esize));
}
void sl_sts(RT_CPU c, unsigned scale, unsigned selem, unsigned index, unsigned t, uint64_t ea) {
  unsigned esize = 1u << scale;
  for (unsigned s = 0; s < selem; ++s) mem_set(ea + s * esize, esize, reg_lane_get(c, t + s, esize, index));
}
void sl_ldr(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned t, uint64_t ea) {
  unsigned esize = 1u << size;
  for (unsigned s = 0; s < selem; ++s) {
    uint64_t value = mem_get(ea + s * esize, esize);
    /* Fills all 16 bytes whatever q is, so the clearing of the upper half has to come after it. */
    for (unsigned e = 0; e < 16 / esize; ++e) reg_lane_set(c, t + s, esize, e, value);
    if (!q) c->v[(t + s) % 32] = (uint64_t)c->v[(t + s) % 32];
  }
}
