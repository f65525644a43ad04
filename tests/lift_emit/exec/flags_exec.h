/* Working local flag forms for running emitted functions. Each lazy form keeps only the
   operands of its operation, so a reader that picks the wrong form, or a packed read whose
   definition did not pack, computes wrong flags. Include in exactly one C file. */
#ifndef LIFT_EMIT_FLAGS_EXEC_H
#define LIFT_EMIT_FLAGS_EXEC_H

#include "cpu.h"

/* N, Z, C and V go to bits 31 to 28. Each argument must be 0 or 1, or it would spill into its
   neighbours. */
static uint64_t pack(unsigned n, unsigned z, unsigned c, unsigned v) {
  return ((uint64_t)n << 31) | ((uint64_t)z << 30) | ((uint64_t)c << 29) | ((uint64_t)v << 28);
}
/* The sum is formed in 64 bits, so bit 32 is the carry out. V is set when both operands differ in
   sign from the result: 0x7fffffff + 1 gives 0x80000000, so N and V are set and the word is
   0x90000000. */
static uint64_t nz_adc32(uint32_t a, uint32_t b, unsigned cin) {
  uint64_t wide = (uint64_t)a + b + cin;
  uint32_t r = (uint32_t)wide;
  return pack(r >> 31, r == 0, (unsigned)(wide >> 32), ((a ^ r) & (b ^ r)) >> 31);
}
/* Same scheme one size up: the 128-bit sum keeps the carry in bit 64. */
static uint64_t nz_adc64(uint64_t a, uint64_t b, unsigned cin) {
  unsigned __int128 wide = (unsigned __int128)a + b + cin;
  uint64_t r = (uint64_t)wide;
  return pack((unsigned)(r >> 63), r == 0, (unsigned)(wide >> 64), (unsigned)(((a ^ r) & (b ^ r)) >> 63));
}
/* Subtraction is a + ~b + 1, so C means no borrow: 5 - 5 sets Z and C (0x60000000), while 3 - 5
   sets only N (0x80000000). */
uint64_t nz_sub32(uint32_t a, uint32_t b) { return nz_adc32(a, ~b, 1); }
uint64_t nz_sub64(uint64_t a, uint64_t b) { return nz_adc64(a, ~b, 1); }
uint64_t nz_add32(uint32_t a, uint32_t b) { return nz_adc32(a, b, 0); }
uint64_t nz_add64(uint64_t a, uint64_t b) { return nz_adc64(a, b, 0); }

/* Only the carry-taking operations below fill nz, so this form is valid only after one of them. */
uint64_t fnz_nz(const Flags *f) { return f->nz; }
uint64_t fnz_sub32(const Flags *f) { return nz_sub32((uint32_t)f->a, (uint32_t)f->b); }
uint64_t fnz_sub64(const Flags *f) { return nz_sub64(f->a, f->b); }
uint64_t fnz_add32(const Flags *f) { return nz_add32((uint32_t)f->a, (uint32_t)f->b); }
uint64_t fnz_add64(const Flags *f) { return nz_add64(f->a, f->b); }
/* Logic results clear C and V, and only a is read because flogic32 leaves b stale. */
uint64_t fnz_logic32(const Flags *f) { return pack((uint32_t)f->a >> 31, (uint32_t)f->a == 0, 0, 0); }
uint64_t fnz_logic64(const Flags *f) { return pack((unsigned)(f->a >> 63), f->a == 0, 0, 0); }
/* Each fc_ reader rebuilds the flag word through the matching fnz_ form, then tests the condition
   code on it. */
#define RT_FC(form) \
  int fc_##form(const Flags *f, int cc) { return rt_cond_nz(fnz_##form(f), cc); }
RT_FC(nz)
RT_FC(sub32)
RT_FC(sub64)
RT_FC(add32)
RT_FC(add64)
RT_FC(logic32)
RT_FC(logic64)

uint32_t fsub32(Flags *f, uint32_t a, uint32_t b) { f->a = a; f->b = b; return a - b; }
/* Only the operands are saved; the flags are worked out when a reader asks, and nz keeps its
   earlier value. */
uint64_t fsub64(Flags *f, uint64_t a, uint64_t b) { f->a = a; f->b = b; return a - b; }
uint32_t fadd32(Flags *f, uint32_t a, uint32_t b) { f->a = a; f->b = b; return a + b; }
uint64_t fadd64(Flags *f, uint64_t a, uint64_t b) { f->a = a; f->b = b; return a + b; }
uint32_t flogic32(Flags *f, uint32_t v) { f->a = v; return v; }
uint64_t flogic64(Flags *f, uint64_t v) { f->a = v; return v; }

/* Flags are packed at once, since a and b alone could not reproduce them without the carry. The
   carry must be 0 or 1. */
uint32_t adcs32f(Flags *f, int carry, uint32_t a, uint32_t b) { f->nz = nz_adc32(a, b, (unsigned)carry); return a + b + (unsigned)carry; }
uint64_t adcs64f(Flags *f, int carry, uint64_t a, uint64_t b) { f->nz = nz_adc64(a, b, (unsigned)carry); return a + b + (unsigned)carry; }
/* With carry 1 this is a - b, with carry 0 it is a - b - 1: 10, 3 and carry 0 give 6. */
uint32_t sbcs32f(Flags *f, int carry, uint32_t a, uint32_t b) { f->nz = nz_adc32(a, ~b, (unsigned)carry); return a + ~b + (unsigned)carry; }
uint64_t sbcs64f(Flags *f, int carry, uint64_t a, uint64_t b) { f->nz = nz_adc64(a, ~b, (unsigned)carry); return a + ~b + (unsigned)carry; }
/* The forms without a Flags argument leave the saved flags alone, so an earlier definition stays
   readable. */
uint32_t adc32f(int carry, uint32_t a, uint32_t b) { return a + b + (unsigned)carry; }
uint64_t adc64f(int carry, uint64_t a, uint64_t b) { return a + b + (unsigned)carry; }
uint32_t sbc32f(int carry, uint32_t a, uint32_t b) { return a + ~b + (unsigned)carry; }
uint64_t sbc64f(int carry, uint64_t a, uint64_t b) { return a + ~b + (unsigned)carry; }

#endif
