/* Test implementation of the integer run-time names of cpu.h, so that
   lifted data-processing statements can run natively and be compared with
   the instructions themselves. Include in exactly one C file. */
#ifndef LIFTER_TEST_RT_EXEC_H
#define LIFTER_TEST_RT_EXEC_H

#include "cpu.h"

/* Packs the flags into bits 31 to 28, where rt_cond_nz reads them. The arguments are not masked,
   so each must be 0 or 1; a larger value would spill into the neighbouring flag. */
static void set_nzcv(RT_CPU c, unsigned n, unsigned z, unsigned cf, unsigned v) {
  c->nzcv = ((uint64_t)n << 31) | ((uint64_t)z << 30) | ((uint64_t)cf << 29) | ((uint64_t)v << 28);
}
static unsigned carry_in(RT_CPU c) { return (unsigned)(c->nzcv >> 29) & 1; }

/* The one adder behind the 32-bit add and subtract functions; subtraction passes ~b. For
   0x7fffffff + 1 the result is 0x80000000: N is 1, C is 0, and V is 1 because both operands differ
   from the result in the sign bit. */
static uint32_t add_with_carry32(RT_CPU c, uint32_t a, uint32_t b, unsigned cin, int flags) {
  /* The cast widens the whole sum to 64 bits, so the carry out survives as bit 32. */
  uint64_t wide = (uint64_t)a + b + cin;
  uint32_t r = (uint32_t)wide;
  if (flags) set_nzcv(c, r >> 31, r == 0, (unsigned)(wide >> 32), ((a ^ r) & (b ^ r)) >> 31);
  return r;
}
static uint64_t add_with_carry64(RT_CPU c, uint64_t a, uint64_t b, unsigned cin, int flags) {
  /* A 64-bit sum needs a wider type for its carry, which lands in bit 64. */
  unsigned __int128 wide = (unsigned __int128)a + b + cin;
  uint64_t r = (uint64_t)wide;
  if (flags) set_nzcv(c, (unsigned)(r >> 63), r == 0, (unsigned)(wide >> 64), (unsigned)(((a ^ r) & (b ^ r)) >> 63));
  return r;
}

uint32_t adds32(RT_CPU c, uint32_t a, uint32_t b) { return add_with_carry32(c, a, b, 0, 1); }
uint64_t adds64(RT_CPU c, uint64_t a, uint64_t b) { return add_with_carry64(c, a, b, 0, 1); }
/* a - b is computed as a + ~b + 1, so C means "no borrow". 5 - 5 gives 0 with Z and C set; 3 - 5
   gives 0xfffffffe with C clear and N set. */
uint32_t subs32(RT_CPU c, uint32_t a, uint32_t b) { return add_with_carry32(c, a, ~b, 1, 1); }
uint64_t subs64(RT_CPU c, uint64_t a, uint64_t b) { return add_with_carry64(c, a, ~b, 1, 1); }
uint32_t adc32(RT_CPU c, uint32_t a, uint32_t b) { return add_with_carry32(c, a, b, carry_in(c), 0); }
uint64_t adc64(RT_CPU c, uint64_t a, uint64_t b) { return add_with_carry64(c, a, b, carry_in(c), 0); }
/* carry_in is evaluated as an argument, so the old carry is read before the adder overwrites the
   flags. Chained multi-word additions depend on this. */
uint32_t adcs32(RT_CPU c, uint32_t a, uint32_t b) { return add_with_carry32(c, a, b, carry_in(c), 1); }
uint64_t adcs64(RT_CPU c, uint64_t a, uint64_t b) { return add_with_carry64(c, a, b, carry_in(c), 1); }
/* With the carry clear this gives a - b - 1, so a borrow from the lower word is passed on; with it
   set, a - b. */
uint32_t sbc32(RT_CPU c, uint32_t a, uint32_t b) { return add_with_carry32(c, a, ~b, carry_in(c), 0); }
uint64_t sbc64(RT_CPU c, uint64_t a, uint64_t b) { return add_with_carry64(c, a, ~b, carry_in(c), 0); }
uint32_t sbcs32(RT_CPU c, uint32_t a, uint32_t b) { return add_with_carry32(c, a, ~b, carry_in(c), 1); }
uint64_t sbcs64(RT_CPU c, uint64_t a, uint64_t b) { return add_with_carry64(c, a, ~b, carry_in(c), 1); }
uint32_t logic32(RT_CPU c, uint32_t v) {
  /* Logical operations clear C and V; nothing of the previous flags is kept. */
  set_nzcv(c, v >> 31, v == 0, 0, 0);
  return v;
}
uint64_t logic64(RT_CPU c, uint64_t v) {
  set_nzcv(c, (unsigned)(v >> 63), v == 0, 0, 0);
  return v;
}

int rt_cond(RT_CPU c, int code) { return rt_cond_nz(c->nzcv, code); }

uint32_t ROR32(uint32_t v, unsigned n) {
  /* The count wraps at the width, and a count of 0 returns v directly because shifting a 32-bit
     value by 32 is undefined in C. */
  n &= 31;
  return n ? (v >> n) | (v << (32 - n)) : v;
}
uint64_t ROR64(uint64_t v, unsigned n) {
  n &= 63;
  return n ? (v >> n) | (v << (64 - n)) : v;
}
uint64_t rbit64(uint64_t v) {
  uint64_t r = 0;
  for (int i = 0; i < 64; ++i) r |= ((v >> i) & 1) << (63 - i);
  return r;
}
/* Widening puts v in the low half, so its reversed bits end up in the high half. 1 becomes bit 63
   and, after the shift, 0x80000000. */
uint32_t rbit32(uint32_t v) { return (uint32_t)(rbit64(v) >> 32); }
/* Swaps the two bytes inside each halfword: 0x11223344 becomes 0x22114433. */
uint32_t rev16_32(uint32_t v) { return ((v & 0x00ff00ffu) << 8) | ((v >> 8) & 0x00ff00ffu); }
uint64_t rev16_64(uint64_t v) { return ((v & 0x00ff00ff00ff00ffull) << 8) | ((v >> 8) & 0x00ff00ff00ff00ffull); }
/* Reverses the bytes of each 32-bit half and leaves the halves in place: 0x1122334455667788
   becomes 0x4433221188776655. */
uint64_t rev32_64(uint64_t v) {
  return (uint64_t)__builtin_bswap32((uint32_t)v) | ((uint64_t)__builtin_bswap32((uint32_t)(v >> 32)) << 32);
}
/* The builtin is undefined for 0, so that case returns the full width. */
uint32_t clz32(uint32_t v) { return v ? (uint32_t)__builtin_clz(v) : 32; }
uint64_t clz64(uint64_t v) { return v ? (uint64_t)__builtin_clzll(v) : 64; }
/* Counts the bits below the sign bit that repeat it. The xor marks each bit that differs from the
   one above, and its top bit is always 0, so clz32 is at least 1 and the subtraction cannot wrap.
   0xf0000000 gives 0x08000000, a count of 4 and a result of 3; 0 gives 31. */
uint32_t cls32(uint32_t v) { return clz32(v ^ (uint32_t)((int32_t)v >> 1)) - 1; }
uint64_t cls64(uint64_t v) { return clz64(v ^ (uint64_t)((int64_t)v >> 1)) - 1; }
/* Division by zero yields 0 as on the processor, where C would leave it undefined. */
uint32_t udiv32(uint32_t a, uint32_t b) { return b ? a / b : 0; }
uint64_t udiv64(uint64_t a, uint64_t b) { return b ? a / b : 0; }
uint32_t sdiv32(uint32_t a, uint32_t b) {
  if (b == 0) return 0;
  /* The most negative value divided by -1 does not fit and is undefined in C; the processor's
     result is the dividend unchanged. */
  if (a == 0x80000000u && b == 0xffffffffu) return a;
  return (uint32_t)((int32_t)a / (int32_t)b);
}
uint64_t sdiv64(uint64_t a, uint64_t b) {
  if (b == 0) return 0;
  if (a == 0x8000000000000000ull && b == ~0ull) return a;
  return (uint64_t)((int64_t)a / (int64_t)b);
}
/* Bitwise, low bit first, with the lowest byte of v taken first. acc is neither inverted on entry
   nor on return, so calls can be chained. bytes must be at most 8, or the shift would pass the
   width of v. */
static uint32_t crc_bytes(uint32_t acc, uint64_t v, unsigned bytes, uint32_t poly) {
  for (unsigned i = 0; i < bytes; ++i) {
    acc ^= (uint32_t)((v >> (8 * i)) & 0xff);
    /* 0u - (acc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
       applied without a branch. */
    for (int k = 0; k < 8; ++k) acc = (acc >> 1) ^ (poly & (0u - (acc & 1)));
  }
  return acc;
}
uint32_t CRC32(uint32_t acc, uint64_t v, unsigned bytes) { return crc_bytes(acc, v, bytes, 0xedb88320u); }
uint32_t CRC32C(uint32_t acc, uint64_t v, unsigned bytes) { return crc_bytes(acc, v, bytes, 0x82f63b78u); }

#endif

#ifndef LIFTER_TEST_RT_EXEC_MEM_H
#define LIFTER_TEST_RT_EXEC_MEM_H

/* Memory: guest addresses are host addresses (the tests map the region
   they use at the same address on both sides). */
#define RT_MEM(bits)                                                                         \
  uint##bits##_t LD##bits(uint64_t a) { uint##bits##_t v; memcpy(&v, (void *)(uintptr_t)a, sizeof v); return v; } \
  void ST##bits(uint64_t a, uint##bits##_t v) { memcpy((void *)(uintptr_t)a, &v, sizeof v); }                   \
  void STS##bits(uint64_t a, uint##bits##_t v) { ST##bits(a, v); }
/* Each use defines a load, a store and an STS store for one width. memcpy allows unaligned
   addresses and uses the host's byte order. */
RT_MEM(8)
RT_MEM(16)
RT_MEM(32)
RT_MEM(64)
u128 LD128(uint64_t a) { u128 v; memcpy(&v, (void *)(uintptr_t)a, sizeof v); return v; }
void ST128(uint64_t a, u128 v) { memcpy((void *)(uintptr_t)a, &v, sizeof v); }
void STS128(uint64_t a, u128 v) { ST128(a, v); }
void STP32(uint64_t a, uint32_t v1, uint32_t v2) { ST32(a, v1); ST32(a + 4, v2); }
/* Two separate stores, v1 first, with v2 at the next 8 bytes. */
void STP64(uint64_t a, uint64_t v1, uint64_t v2) { ST64(a, v1); ST64(a + 8, v2); }
void STP128(uint64_t a, u128 v1, u128 v2) { ST128(a, v1); ST128(a + 16, v2); }
/* Does nothing here; the casts only keep the compiler from warning about unused parameters. */
void OVL_MARK(uint64_t a, uint64_t bytes) { (void)a; (void)bytes; }

/* An exclusive load records its address and a store succeeds only at that same address. The mark
   is dropped before the check is acted on, so success and failure both use it up and a second
   store returns 1. ~0ull stands for "nothing held". The lda and stl functions are plain loads and
   stores. */
#define RT_EXCL(bits)                                                                          \
  uint64_t ldx##bits(RT_CPU c, uint64_t a) { c->excl_addr = a; return LD##bits(a); }           \
  uint32_t stx##bits(RT_CPU c, uint64_t a, uint64_t v) {                                      \
    int held = c->excl_addr == a;                                                              \
    c->excl_addr = ~0ull;                                                                      \
    if (!held) return 1;                                                                       \
    ST##bits(a, (uint##bits##_t)v);                                                            \
    return 0;                                                                                  \
  }                                                                                            \
  uint64_t lda##bits(uint64_t a) { return LD##bits(a); }                                      \
  void stl##bits(uint64_t a, uint64_t v) { ST##bits(a, (uint##bits##_t)v); }
RT_EXCL(8)
RT_EXCL(16)
RT_EXCL(32)
RT_EXCL(64)
u128 ldxp128(RT_CPU c, uint64_t a) { c->excl_addr = a; return LD128(a); }
/* Shares the excl_addr mark with the single-register forms; lo goes to a and hi to a + 8. */
uint32_t stxp128(RT_CPU c, uint64_t a, uint64_t lo, uint64_t hi) {
  int held = c->excl_addr == a;
  c->excl_addr = ~0ull;
  if (!held) return 1;
  STP64(a, lo, hi);
  return 0;
}

/* Each function returns the old value and stores the chosen one even when nothing changes. The
   signed forms cast only for the comparison: with 0xff in memory and v = 1, smax8 compares -1 with
   1 and stores 1, while umax8 keeps 0xff. */
#define RT_MINMAX(bits)                                                                                   \
  uint##bits##_t atomic_smax##bits(uint64_t a, uint##bits##_t v) {                                        \
    uint##bits##_t o = LD##bits(a);                                                                       \
    ST##bits(a, (int##bits##_t)o > (int##bits##_t)v ? o : v);                                             \
    return o;                                                                                             \
  }                                                                                                       \
  uint##bits##_t atomic_smin##bits(uint64_t a, uint##bits##_t v) {                                        \
    uint##bits##_t o = LD##bits(a);                                                                       \
    ST##bits(a, (int##bits##_t)o < (int##bits##_t)v ? o : v);                                             \
    return o;                                                                                             \
  }                                                                                                       \
  uint##bits##_t atomic_umax##bits(uint64_t a, uint##bits##_t v) {                                        \
    uint##bits##_t o = LD##bits(a);                                                                       \
    ST##bits(a, o > v ? o : v);                                                                           \
    return o;                                                                                             \
  }                                                                                                       \
  uint##bits##_t atomic_umin##bits(uint64_t a, uint##bits##_t v) {                                        \
    uint##bits##_t o = LD##bits(a);                                                                       \
    ST##bits(a, o < v ? o : v);                                                                           \
    return o;                                                                                             \
  }
RT_MINMAX(8)
RT_MINMAX(16)
RT_MINMAX(32)
RT_MINMAX(64)

#endif
