/* Test run-time: the jump buffer of setjmp-like call sites. */
#ifndef LIFT_DIFF_RT_PLATFORM_H
#define LIFT_DIFF_RT_PLATFORM_H

#include <setjmp.h>

typedef struct PlatJmp {
  jmp_buf buf;
} PlatJmp;
#define plat_jmp_save(j) setjmp((j)->buf)

#endif
