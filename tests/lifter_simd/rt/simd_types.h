/* Test stand-in: the vector and lane storage types of the SIMD run-time. */
#ifndef LIFTER_TEST_RT_SIMD_TYPES_H
#define LIFTER_TEST_RT_SIMD_TYPES_H

#include <stdint.h>

typedef uint8_t vu8 __attribute__((vector_size(16)));
typedef uint16_t vu16 __attribute__((vector_size(16)));
typedef uint32_t vu32 __attribute__((vector_size(16)));
typedef uint64_t vu64 __attribute__((vector_size(16)));
typedef int8_t vs8 __attribute__((vector_size(16)));
typedef int16_t vs16 __attribute__((vector_size(16)));
typedef int32_t vs32 __attribute__((vector_size(16)));
typedef int64_t vs64 __attribute__((vector_size(16)));
typedef float vf32 __attribute__((vector_size(16)));
typedef double vf64 __attribute__((vector_size(16)));

/* Unaligned, aliasing lane storage types. */
typedef uint16_t sa16 __attribute__((aligned(1), may_alias));
typedef uint32_t sa32 __attribute__((aligned(1), may_alias));
typedef uint64_t sa64 __attribute__((aligned(1), may_alias));

#endif
