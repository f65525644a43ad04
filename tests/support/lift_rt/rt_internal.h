/* What the run-time's own files share; chunks never include this. */
#ifndef LIFT_RT_INTERNAL_H
#define LIFT_RT_INTERNAL_H

#include <stdint.h>

/* Reports what went wrong with a value and aborts. */
__attribute__((noreturn)) void rt_fail(const char* what, uint64_t value);

/* URECPE and URSQRTE of one 32-bit lane. */
uint32_t rt_urecpe(uint32_t v);
uint32_t rt_ursqrte(uint32_t v);

#endif
