/* Test stand-in for the run-time header of lifted code: declarations only,
   enough for a C compiler to check the lifted statements' syntax and types. */
#ifndef LIFTER_TEST_RT_CPU_H
#define LIFTER_TEST_RT_CPU_H

#include <stdint.h>
#include <string.h>

#include "cpu_context.h"

/* Traps and system. */
void rt_svc(RT_CPU c, uint32_t imm, uint64_t addr);
/* Trap records must start with a call to this function or to rt_udf; random_test.cpp checks the
   text up to the first argument. */
void rt_brk(RT_CPU c, uint32_t imm, uint64_t addr);
void rt_udf(RT_CPU c, uint64_t addr);
uint64_t rt_ticks(void);
void rt_fpcr_sync(RT_CPU c);

/* Memory. */
uint8_t LD8(uint64_t a);
uint16_t LD16(uint64_t a);
uint32_t LD32(uint64_t a);
uint64_t LD64(uint64_t a);
u128 LD128(uint64_t a);
void ST8(uint64_t a, uint8_t v);
void ST16(uint64_t a, uint16_t v);
void ST32(uint64_t a, uint32_t v);
void ST64(uint64_t a, uint64_t v);
void ST128(uint64_t a, u128 v);
/* The STS names take the same arguments as the ST ones, and the executable run-time forwards each
   to its ST counterpart. */
void STS8(uint64_t a, uint8_t v);
void STS16(uint64_t a, uint16_t v);
void STS32(uint64_t a, uint32_t v);
void STS64(uint64_t a, uint64_t v);
void STS128(uint64_t a, u128 v);
/* v1 goes to a and v2 directly after it, at a plus the size of one value. */
void STP32(uint64_t a, uint32_t v1, uint32_t v2);
void STP64(uint64_t a, uint64_t v1, uint64_t v2);
void STP128(uint64_t a, u128 v1, u128 v2);
void OVL_MARK(uint64_t a, uint64_t bytes);

/* The exclusive loads return 64 bits at the narrower widths too, with the upper bits zero, and
   record the address in the context for the matching store. */
uint64_t ldx8(RT_CPU c, uint64_t a);
uint64_t ldx16(RT_CPU c, uint64_t a);
uint64_t ldx32(RT_CPU c, uint64_t a);
uint64_t ldx64(RT_CPU c, uint64_t a);
/* Returns a status, not data: 0 if the value was stored, 1 if the address was no longer held. */
uint32_t stx8(RT_CPU c, uint64_t a, uint64_t v);
uint32_t stx16(RT_CPU c, uint64_t a, uint64_t v);
uint32_t stx32(RT_CPU c, uint64_t a, uint64_t v);
uint32_t stx64(RT_CPU c, uint64_t a, uint64_t v);
u128 ldxp128(RT_CPU c, uint64_t a);
/* The pair arrives as two 64-bit halves, while ldxp128 returns both in one 128-bit value with the
   lower address in the low half. */
uint32_t stxp128(RT_CPU c, uint64_t a, uint64_t lo, uint64_t hi);
uint64_t lda8(uint64_t a);
uint64_t lda16(uint64_t a);
uint64_t lda32(uint64_t a);
uint64_t lda64(uint64_t a);
void stl8(uint64_t a, uint64_t v);
void stl16(uint64_t a, uint64_t v);
void stl32(uint64_t a, uint64_t v);
void stl64(uint64_t a, uint64_t v);

/* Declares one operation at four widths by token pasting: smax gives atomic_smax8 up to
   atomic_smax64. Each returns the value that memory held before. */
#define RT_ATOMIC_MINMAX(op)                     \
  uint8_t atomic_##op##8(uint64_t a, uint8_t v);    \
  uint16_t atomic_##op##16(uint64_t a, uint16_t v); \
  uint32_t atomic_##op##32(uint64_t a, uint32_t v); \
  uint64_t atomic_##op##64(uint64_t a, uint64_t v);
RT_ATOMIC_MINMAX(smax)
RT_ATOMIC_MINMAX(smin)
RT_ATOMIC_MINMAX(umax)
RT_ATOMIC_MINMAX(umin)

/* Flags. */
uint32_t adds32(RT_CPU c, uint32_t a, uint32_t b);
uint64_t adds64(RT_CPU c, uint64_t a, uint64_t b);
uint32_t subs32(RT_CPU c, uint32_t a, uint32_t b);
uint64_t subs64(RT_CPU c, uint64_t a, uint64_t b);
/* adc and sbc only read the carry; the names ending in s also write all four flags. */
uint32_t adc32(RT_CPU c, uint32_t a, uint32_t b);
uint64_t adc64(RT_CPU c, uint64_t a, uint64_t b);
uint32_t adcs32(RT_CPU c, uint32_t a, uint32_t b);
uint64_t adcs64(RT_CPU c, uint64_t a, uint64_t b);
uint32_t sbc32(RT_CPU c, uint32_t a, uint32_t b);
uint64_t sbc64(RT_CPU c, uint64_t a, uint64_t b);
uint32_t sbcs32(RT_CPU c, uint32_t a, uint32_t b);
uint64_t sbcs64(RT_CPU c, uint64_t a, uint64_t b);
/* Takes the finished result of a logical operation, sets the flags from it and returns it, so it
   can wrap an expression. */
uint32_t logic32(RT_CPU c, uint32_t v);
uint64_t logic64(RT_CPU c, uint64_t v);

/* Bits 1 to 3 of the code select a test and bit 0 inverts it, so the macros below come in opposite
   pairs: 0 is Z set and 1 is Z clear. */
int rt_cond(RT_CPU c, int code);
#define COND_EQ(c) rt_cond((c), 0)
#define COND_NE(c) rt_cond((c), 1)
#define COND_CS(c) rt_cond((c), 2)
#define COND_CC(c) rt_cond((c), 3)
#define COND_MI(c) rt_cond((c), 4)
#define COND_PL(c) rt_cond((c), 5)
#define COND_VS(c) rt_cond((c), 6)
#define COND_VC(c) rt_cond((c), 7)
#define COND_HI(c) rt_cond((c), 8)
#define COND_LS(c) rt_cond((c), 9)
#define COND_GE(c) rt_cond((c), 10)
#define COND_LT(c) rt_cond((c), 11)
#define COND_GT(c) rt_cond((c), 12)
/* The list ends at 13 because codes 14 and 15 both hold unconditionally. */
#define COND_LE(c) rt_cond((c), 13)

/* Integer helpers. */
uint32_t ROR32(uint32_t v, unsigned n);
uint64_t ROR64(uint64_t v, unsigned n);
uint32_t rbit32(uint32_t v);
uint64_t rbit64(uint64_t v);
uint32_t rev16_32(uint32_t v);
uint64_t rev16_64(uint64_t v);
uint64_t rev32_64(uint64_t v);
uint32_t clz32(uint32_t v);
uint64_t clz64(uint64_t v);
uint32_t cls32(uint32_t v);
uint64_t cls64(uint64_t v);
uint32_t udiv32(uint32_t a, uint32_t b);
uint64_t udiv64(uint64_t a, uint64_t b);
uint32_t sdiv32(uint32_t a, uint32_t b);
uint64_t sdiv64(uint64_t a, uint64_t b);
/* bytes says how many low bytes of v enter the checksum, starting with the lowest. */
uint32_t CRC32(uint32_t acc, uint64_t v, unsigned bytes);
uint32_t CRC32C(uint32_t acc, uint64_t v, unsigned bytes);

#endif
