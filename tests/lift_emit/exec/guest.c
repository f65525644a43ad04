/* Functions compiled by the cross compiler, run under qemu-aarch64 and, lifted, natively. */
typedef unsigned long u64;
typedef long i64;
/* Keeps every function a real call with its own symbol, which the test looks up by name; noipa
   also stops GCC from tailoring callers to a callee's body. */
#define NI __attribute__((noinline, noipa))

/* Counts steps down to 1; 6 takes 8, and anything at or below 1 takes none. */
NI i64 collatz(i64 n) {
    i64 s = 0;
    while (n > 1) {
        n = (n & 1) ? 3 * n + 1 : n / 2;
        ++s;
    }
    return s;
}
/* The range excludes b, so 1 and 4 give 1 + 4 + 9 = 14, and a >= b gives 0. */
NI u64 sumsq(u64 a, u64 b) {
    u64 t = 0;
    for (u64 i = a; i < b; ++i) t += i * i;
    return t;
}
NI i64 clamp3(i64 a, i64 b, i64 c) {
    i64 m = a < b ? a : b;
    if (m < c) m = c;
    return a == b ? -m : m;
}
/* A carry out of b + d must reach the high half; folding both halves together lets one word show
   it. */
NI u64 add128(u64 a, u64 b, u64 c, u64 d) {
    unsigned __int128 x = ((unsigned __int128)a << 64 | b) + ((unsigned __int128)c << 64 | d);
    return (u64)(x >> 64) ^ (u64)x;
}
NI i64 ccmp_test(i64 a, i64 b) { return ((a > 3 && b < 7) || a == b) ? a - b : a + b; }
NI u64 stack_work(u64 n) {
    volatile u64 v[12];
    for (int i = 0; i < 12; ++i) v[i] = n * (u64)(i + 1) ^ (n >> i);
    u64 t = 0;
    /* 5 and 12 share no factor, so the index visits every slot once, in the order 0, 5, 10, 3 and
       so on. */
    for (int i = 0; i < 12; ++i) t += v[(i * 5) % 12] * (u64)(i + 1);
    return t;
}
NI i64 mix(i64 a, i64 b) {
    i64 r = a < b ? collatz(a & 255) + (i64)sumsq((u64)a & 63, (u64)b & 63) : (i64)stack_work((u64)a) - clamp3(a, b, 5);
    return r + ccmp_test(a, b);
}
NI i64 fib(i64 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
/* Each bit records one kind of comparison. For 100 and -1, unsigned less (1) and a wrapped sum (4)
   hold, giving 5. */
NI u64 wide_cmp(unsigned a, unsigned b) {
    u64 r = 0;
    if (a < b) r |= 1;
    if ((int)a < (int)b) r |= 2;
    if (a + b < a) r |= 4;
    if (a == 0 || b == 0) r |= 8;
    return r;
}

#include "inputs.h"

static void sys_write(const void* p, u64 n) {
    register u64 x0 __asm__("x0") = 1;
    register const void* x1 __asm__("x1") = p;
    register u64 x2 __asm__("x2") = n;
    register u64 x8 __asm__("x8") = 64;
    /* The memory clobber makes the compiler finish its stores to the buffer before the system call
       reads it. */
    __asm__ volatile("svc #0" : "+r"(x0) : "r"(x1), "r"(x2), "r"(x8) : "memory");
}

void _start(void) {
    static u64 out[kInputs * kResults];
    for (int k = 0; k < kInputs; ++k) {
        const i64 a = kIn[k][0], b = kIn[k][1], c = kIn[k][2];
        u64* o = out + k * kResults;
        /* The masks here and below bound the loop counts and recursion depth. The slot order must
           match kFunctions and kCalls in the test. */
        o[0] = (u64)collatz(a & 1023);
        o[1] = sumsq((u64)a & 255, (u64)b & 255);
        o[2] = (u64)clamp3(a, b, c);
        o[3] = add128((u64)a, (u64)b, (u64)c, (u64)(a ^ b));
        o[4] = (u64)ccmp_test(a, b);
        o[5] = stack_work((u64)a);
        o[6] = (u64)mix(a, b);
        o[7] = (u64)fib(a & 15);
        o[8] = wide_cmp((unsigned)a, (unsigned)b);
    }
    sys_write(out, sizeof out);
    /* System call 93 ends the process with status 0; _start has no caller to return to. */
    register u64 x0 __asm__("x0") = 0;
    register u64 x8 __asm__("x8") = 93;
    __asm__ volatile("svc #0" : : "r"(x0), "r"(x8));
    for (;;) {
    }
}
