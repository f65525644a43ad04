/* Shared by the case sources: every case is a separate, never inlined function. The name's
   prefix tells the driver the signature:
     i_: uint64_t (uint64_t a, uint64_t b, uint64_t c)
     d_: double (double a, double b, double c)
     s_: float (float a, float b, float c)
     p_: void (uint8_t *out, const uint8_t *a, const uint8_t *b, uint64_t n)
   h_ functions are helpers the cases call; the driver never calls them itself. */
#ifndef LIFT_DIFF_CASES_H
#define LIFT_DIFF_CASES_H

#include <stdint.h>

typedef uint64_t u64;
typedef int64_t s64;
typedef uint32_t u32;
typedef int32_t s32;
typedef uint16_t u16;
typedef int16_t s16;
typedef uint8_t u8;
typedef int8_t s8;
typedef unsigned __int128 u128;
typedef __int128 s128;

#define CASE __attribute__((noinline, noclone))
#define HELPER __attribute__((noinline, noclone))

#define ICASE(name, expr)                                                                                              \
    CASE u64 i_##name(u64 a, u64 b, u64 c) {                                                                           \
        (void)a;                                                                                                       \
        (void)b;                                                                                                       \
        (void)c;                                                                                                       \
        return (u64)(expr);                                                                                            \
    }
#define DCASE(name, expr)                                                                                              \
    CASE double d_##name(double a, double b, double c) {                                                               \
        (void)a;                                                                                                       \
        (void)b;                                                                                                       \
        (void)c;                                                                                                       \
        return (expr);                                                                                                 \
    }
#define SCASE(name, expr)                                                                                              \
    CASE float s_##name(float a, float b, float c) {                                                                   \
        (void)a;                                                                                                       \
        (void)b;                                                                                                       \
        (void)c;                                                                                                       \
        return (expr);                                                                                                 \
    }
#define PCASE(name) CASE void p_##name(u8* out, const u8* a, const u8* b, u64 n)

#endif
