/* Run-time of lifted code for the tests: the jump buffer of setjmp-guarded call sites. */
#ifndef LIFT_RT_PLATFORM_H
#define LIFT_RT_PLATFORM_H

#include <setjmp.h>

typedef struct PlatJmp {
  jmp_buf buf;
} PlatJmp;
/* 0 when the buffer was just saved, non-zero when control came back through it. */
#define plat_jmp_save(j) setjmp((j)->buf)

#endif
