/* Test stand-in for the SIMD run-time header of chunk files. */
#ifndef LIFT_TOOL_TEST_RT_SIMD_H
#define LIFT_TOOL_TEST_RT_SIMD_H

#include "cpu.h"
#include "../../lifter/rt/simd.h"
/* The SIMD and floating-point vocabulary of lifted statements. */
#include "../../lifter_simd/rt/simd_ops.h"

#endif
