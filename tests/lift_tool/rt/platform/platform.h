/* Test stand-in for the platform header of chunks with setjmp-guarded calls. */
#ifndef LIFT_TOOL_TEST_RT_PLATFORM_H
#define LIFT_TOOL_TEST_RT_PLATFORM_H

#include "../cpu.h"

typedef struct PlatJmp {
  uint64_t regs[32];
} PlatJmp;

/* 0 when the buffer was just saved, non-zero when control came back through it. */
int plat_jmp_save(PlatJmp *j);

#endif
