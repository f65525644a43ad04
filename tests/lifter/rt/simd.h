/* Test stand-in for the SIMD run-time header: the register views and
   structure helpers the lifted loads and stores use. */
#ifndef LIFTER_TEST_RT_SIMD_H
#define LIFTER_TEST_RT_SIMD_H

#include "cpu.h"

#define VS8(r) ((uint8_t)c->v[r])
#define VS16(r) ((uint16_t)c->v[r])
#define VS32(r) ((uint32_t)c->v[r])
#define VS64(r) ((uint64_t)c->v[r])

void sl_ldm(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned interleave, unsigned t, uint64_t ea);
void sl_stm(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned interleave, unsigned t, uint64_t ea);
void sl_lds(RT_CPU c, unsigned scale, unsigned selem, unsigned index, unsigned t, uint64_t ea);
void sl_sts(RT_CPU c, unsigned scale, unsigned selem, unsigned index, unsigned t, uint64_t ea);
void sl_ldr(RT_CPU c, unsigned q, unsigned size, unsigned selem, unsigned t, uint64_t ea);

#endif
