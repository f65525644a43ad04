/* Runs every case over the same inputs and prints one line per call. Built twice: for
   AArch64, calling the cases directly (GUEST), and natively, calling the lifted functions
   through the test run-time. The case list comes from the generated "case_list.h":
   CASE_I(name, address) and its kin, one per case; CASE_E and CASE_F are the floating-point
   edge cases over single and double bit patterns. */
#include <stdint.h>

/* Feeds every listed case a table of edge values followed by seeded random ones and prints the
   result bits, so that two builds give comparable text. main calls setup, then one run_ function
   per case, which picks the inputs, goes through a call_ wrapper and formats the result into obuf.
   The GUEST half and the native half supply the same wrapper names, setup and flush_out, so the
   rest is shared. The outputs stay comparable only while both builds draw the same random values
   in the same order. */
typedef uint64_t u64;

/* Output through a buffer: the guest has no C library. */
static char obuf[1 << 16];
static unsigned olen;
static void flush_out(void);
static void put_c(char ch) {
    if (olen == sizeof obuf) flush_out();
    obuf[olen++] = ch;
}
static void put_s(const char* s) {
    while (*s) put_c(*s++);
}
static void put_hex(u64 v, int digits) {
    for (int i = digits - 1; i >= 0; --i) put_c("0123456789abcdef"[(v >> (4 * i)) & 15]);
}
static void put_u(unsigned v) {
    char t[12];
    int k = 0;
    /* Digits come out lowest first, so 407 is stored as 7, 0, 4 and printed backwards. The do loop
       lets 0 print as one digit, and a 32-bit value needs at most 10 of the 12 places. */
    do t[k++] = (char)('0' + v % 10);
    while ((v /= 10) != 0);
    while (k) put_c(t[--k]);
}
static void copy_bytes(void* d, const void* s, unsigned n) {
    /* The volatile store keeps the compiler from replacing the loop with a call to memcpy, which
       the guest could not link. */
    for (unsigned i = 0; i < n; ++i) ((volatile char*)d)[i] = ((const char*)s)[i];
}
static void fill_bytes(uint8_t* d, uint8_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) ((volatile uint8_t*)d)[i] = v;
}

/* Edge values first, then a seeded generator. */
static const u64 edge_ints[] = {0,
                                1,
                                2,
                                3,
                                7,
                                0x7f,
                                0x80,
                                0xff,
                                0x7fff,
                                0x8000,
                                0xffff,
                                0x7fffffff,
                                0x80000000,
                                0xffffffff,
                                0x100000000ull,
                                0x7fffffffffffffffull,
                                0x8000000000000000ull,
                                0xffffffffffffffffull,
                                0xfffffffffffffffeull,
                                0x123456789abcdef0ull,
                                1000,
                                123456,
                                299,
                                10,
                                63,
                                64};
/* Ties such as 2.5 and 3.5 tell rounding modes apart (to even they give 2 and 4). -2147483649.0,
   4294967296.0 and 9.3e18 lie just outside the signed 32-bit, unsigned 32-bit and signed 64-bit
   ranges. */
static const double edge_doubles[] = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.0,
                                      0.5,
                                      2.5,
                                      -2.5,
                                      3.5,
                                      1e300,
                                      -1e300,
                                      1e-310,
                                      -4.9e-324,
                                      65536.5,
                                      -2147483649.0,
                                      4294967296.0,
                                      9.3e18,
                                      -9.3e18,
                                      1.0 / 3.0,
                                      7e-5,
                                      123456.789,
                                      __builtin_inf(),
                                      -__builtin_inf(),
                                      __builtin_nan(""),
                                      -__builtin_nan("")};
#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

/* Bit patterns of the edge cases: signed zeros, infinities, quiet and signalling NaNs with
   payloads, denormals (the reciprocal estimate's overflow boundary among them), the smallest
   normal, the reciprocal estimate's flush boundary, the largest finite value and ordinary
   values. */
static const u64 edge_singles[] = {0x00000000, 0x80000000, 0x7f800000, 0xff800000, 0x7fc00000, 0xffc12345, 0x7f812345,
                                   0xff800001, 0x00000001, 0x807fffff, 0x00200000, 0x001fffff, 0x00800000, 0x7e800000,
                                   0x7f7fffff, 0x3f800000, 0xbfc00000, 0x40400000, 0x3eaaaaab, 0x1f800000};
static const u64 edge_doubles_bits[] = {
    0x0000000000000000ull, 0x8000000000000000ull, 0x7ff0000000000000ull, 0xfff0000000000000ull, 0x7ff8000000000000ull,
    0xfff8000000012345ull, 0x7ff0000000012345ull, 0xfff0000000000001ull, 0x0000000000000001ull, 0x800fffffffffffffull,
    0x0004000000000000ull, 0x0003ffffffffffffull, 0x0010000000000000ull, 0x7fd0000000000000ull, 0x7fefffffffffffffull,
    0x3ff0000000000000ull, 0xbff8000000000000ull, 0x4008000000000000ull, 0x3fd5555555555555ull, 0x1ff0000000000000ull};
/* FPCR values of the edge cases: every rounding mode, each with flush to zero (bit 24) and
   default NaN (bit 25) off and on. */
static const u64 edge_fpcrs[] = {0x0000000, 0x0400000, 0x0800000, 0x0c00000, 0x1000000, 0x1400000,
                                 0x1800000, 0x1c00000, 0x2000000, 0x2400000, 0x2800000, 0x2c00000,
                                 0x3000000, 0x3400000, 0x3800000, 0x3c00000};
#define N_RANDOM 24

/* Restarted by run_i, run_d, run_s and run_p with a seed of their own, so a case's inputs do not
   depend on which cases ran before it. */
static u64 rng_state;
static u64 next_random(void) {
    rng_state += 0x9e3779b97f4a7c15ull;
    u64 z = rng_state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}
/* Random values spread over magnitudes: small, 32-bit, full 64-bit. */
static u64 random_int(void) {
    /* The low two bits pick the magnitude, and the value is taken from bit 8 up except in the
       default branch, which uses all of r. With r = 0x502 the choice is 2 and the result -5, as
       0xfffffffffffffffb. */
    u64 r = next_random();
    switch (r & 3) {
    case 0: return (r >> 8) & 0xff;
    case 1: return (r >> 8) & 0xffffffff;
    case 2: return -((r >> 8) & 0xffff);
    default: return r;
    }
}
static double random_double(void) {
    u64 r = next_random();
    /* r >> 11 leaves 53 bits, which a double holds exactly, and dividing by a power of two does
       not round here, so both sides compute the same input. For r = 0x1903 this is 3 / 8 = 0.375,
       and bit 8 then makes it -0.375. */
    double d = (double)(int64_t)(r >> 11) / (double)(1ull << (r & 31));
    return (r & 0x100) ? -d : d;
}

static u64 int_input(unsigned k, unsigned arg) {
    /* The step of 5 per argument gives one call different operands: k = 0 takes entries 0, 5 and
       10 (0, 0x7f, 0xffff). The remainder wraps near the end, so k = 25 with arg 1 takes entry 4,
       the value 7. */
    if (k < COUNT(edge_ints)) return edge_ints[(k + arg * 5) % COUNT(edge_ints)];
    return random_int();
}
static double double_input(unsigned k, unsigned arg) {
    if (k < COUNT(edge_doubles)) return edge_doubles[(k + arg * 7) % COUNT(edge_doubles)];
    return random_double();
}
/* Results are printed as bit patterns, which keeps the sign of zero, NaN payloads and the last bit
   visible. */
static u64 dbits(double d) {
    u64 u;
    copy_bytes(&u, &d, 8);
    return u;
}
static uint32_t fbits(float f) {
    uint32_t u;
    copy_bytes(&u, &f, 4);
    return u;
}

static uint8_t buf_out[256] __attribute__((aligned(16)));
static uint8_t buf_a[256 + 64] __attribute__((aligned(16)));
static uint8_t buf_b[256 + 64] __attribute__((aligned(16)));

#ifdef GUEST
typedef u64 (*fn_i)(u64, u64, u64);
typedef double (*fn_d)(double, double, double);
typedef float (*fn_s)(float, float, float);
typedef void (*fn_p)(uint8_t*, const uint8_t*, const uint8_t*, u64);
#define CASE_I(name, addr) u64 name(u64, u64, u64);
#define CASE_D(name, addr) double name(double, double, double);
#define CASE_S(name, addr) float name(float, float, float);
#define CASE_P(name, addr) void name(uint8_t*, const uint8_t*, const uint8_t*, u64);
#define CASE_E(name, addr) u64 name(u64, u64, u64);
#define CASE_F(name, addr) u64 name(u64, u64, u64);
#include "case_list.h"
#undef CASE_I
#undef CASE_D
#undef CASE_S
#undef CASE_P
#undef CASE_E
#undef CASE_F
static u64 call_i(const char* name, u64 addr, void* fn, u64 a, u64 b, u64 c) {
    (void)name;
    (void)addr;
    return ((fn_i)fn)(a, b, c);
}
static double call_d(const char* name, u64 addr, void* fn, double a, double b, double c) {
    (void)name;
    (void)addr;
    return ((fn_d)fn)(a, b, c);
}
static float call_s(const char* name, u64 addr, void* fn, float a, float b, float c) {
    (void)name;
    (void)addr;
    return ((fn_s)fn)(a, b, c);
}
static void call_p(const char* name, u64 addr, void* fn, uint8_t* out, const uint8_t* a, const uint8_t* b, u64 n) {
    (void)name;
    (void)addr;
    ((fn_p)fn)(out, a, b, n);
}
#define FN(name) ((void*)&name)
static void setup(void) {}
static void flush_out(void) {
    register u64 x0 __asm__("x0") = 1;
    register u64 x1 __asm__("x1") = (u64)obuf;
    register u64 x2 __asm__("x2") = olen;
    register u64 x8 __asm__("x8") = 64; /* write */
    /* The kernel gets only the address of obuf, so the memory clobber is needed to have the
       buffered bytes stored before the call. x0 is read and written because the result replaces
       the descriptor. */
    __asm__ volatile("svc #0" : "+r"(x0) : "r"(x1), "r"(x2), "r"(x8) : "memory");
    olen = 0;
}
int main(void);
/* Does the work of a C start-up: nothing else would end the process after main, so it exits by
   system call with status 0. main has already flushed, so the flush here has no bytes left to
   write. */
__attribute__((noreturn)) void guest_start(void) {
    main();
    flush_out();
    register u64 x0 __asm__("x0") = 0;
    register u64 x8 __asm__("x8") = 93; /* exit */
    __asm__ volatile("svc #0" : : "r"(x0), "r"(x8));
    __builtin_unreachable();
}
__asm__(".global _start\n_start:\n  bl guest_start\n");
#else
/* The native side: the lifted functions through the test run-time. */
u64 lifted_call_i(u64 addr, u64 a, u64 b, u64 c);
double lifted_call_d(u64 addr, double a, double b, double c);
float lifted_call_s(u64 addr, float a, float b, float c);
void lifted_call_p(u64 addr, uint8_t* out, const uint8_t* a, const uint8_t* b, u64 n);
void lifted_setup(void);
#define call_i(name, addr, fn, a, b, c) lifted_call_i(addr, a, b, c)
#define call_d(name, addr, fn, a, b, c) lifted_call_d(addr, a, b, c)
#define call_s(name, addr, fn, a, b, c) lifted_call_s(addr, a, b, c)
#define call_p(name, addr, fn, o, a, b, n) lifted_call_p(addr, o, a, b, n)
/* The native build has no symbol for a case, so the pointer is null; the call_ macros above drop
   both it and the name and go by address. */
#define FN(name) ((void*)0)
static void setup(void) { lifted_setup(); }
#include <stdio.h>
static void flush_out(void) {
    fwrite(obuf, 1, olen, stdout);
    olen = 0;
}
#endif

static void run_i(const char* name, u64 addr, void* fn) {
    rng_state = 1;
    for (unsigned k = 0; k < COUNT(edge_ints) + N_RANDOM; ++k) {
        /* Separate declarators are evaluated left to right, so a, b and c draw random values in a
           fixed order. As arguments of one call their order would be up to the compiler, and the
           two builds could test different inputs. */
        u64 a = int_input(k, 0), b = int_input(k, 1), c = int_input(k, 2);
        if (k % 5 == 4) b = a; /* equal operands */
        /* When both conditions hold, as for k = 34, all three operands are equal. The values were
           already drawn, so the random sequence does not shift. */
        if (k % 7 == 6) c = b;
        u64 r = call_i(name, addr, fn, a, b, c);
        put_s(name), put_c(' '), put_u(k), put_c(' '), put_hex(r, 16), put_c('\n');
    }
}
static void run_d(const char* name, u64 addr, void* fn) {
    rng_state = 2;
    for (unsigned k = 0; k < COUNT(edge_doubles) + N_RANDOM; ++k) {
        double a = double_input(k, 0), b = double_input(k, 1), c = double_input(k, 2);
        if (k % 5 == 4) b = a;
        u64 r = dbits(call_d(name, addr, fn, a, b, c));
        put_s(name), put_c(' '), put_u(k), put_c(' '), put_hex(r, 16), put_c('\n');
    }
}
static void run_s(const char* name, u64 addr, void* fn) {
    rng_state = 3;
    for (unsigned k = 0; k < COUNT(edge_doubles) + N_RANDOM; ++k) {
        float a = (float)double_input(k, 0), b = (float)double_input(k, 1), c = (float)double_input(k, 2);
        if (k % 5 == 4) b = a;
        uint32_t r = fbits(call_s(name, addr, fn, a, b, c));
        put_s(name), put_c(' '), put_u(k), put_c(' '), put_hex(r, 8), put_c('\n');
    }
}
static void run_p(const char* name, u64 addr, void* fn) {
    rng_state = 4;
    for (unsigned k = 0; k < 12; ++k) {
        for (unsigned i = 0; i < sizeof buf_a; ++i) {
            buf_a[i] = (uint8_t)next_random();
            buf_b[i] = (uint8_t)next_random();
        }
        if (k == 1) fill_bytes(buf_a, 0, sizeof buf_a);
        if (k == 2) fill_bytes(buf_b, 0xff, sizeof buf_b);
        if (k == 3) buf_a[37] = 0;
        /* Known contents in every round make untouched bytes print the same on both sides and let
           stray writes show. 37 is odd, so the 256 start values are all different. */
        for (unsigned i = 0; i < sizeof buf_out; ++i) buf_out[i] = (uint8_t)(i * 37 + k);
        /* The first rounds use n = 0, 127 and 254; later ones draw 0 to 255, which stays below the
           size of buf_out. */
        u64 n = k < 3 ? k * 127 : next_random() & 255;
        call_p(name, addr, fn, buf_out, buf_a, buf_b, n);
        put_s(name), put_c(' '), put_u(k), put_c(' ');
        for (unsigned i = 0; i < sizeof buf_out; ++i) put_hex(buf_out[i], 2);
        put_c('\n');
    }
}

/* Every pair of patterns under every FPCR value: the result, then the flags (bit 0 of the FPCR
   operand asks the case for FPSR). */
static void run_edges(const char* name, u64 addr, void* fn, const u64* table, unsigned n) {
    unsigned k = 0;
    for (unsigned f = 0; f < COUNT(edge_fpcrs); ++f)
        for (unsigned i = 0; i < n; ++i)
            for (unsigned j = 0; j < n; ++j, ++k) {
                u64 r = call_i(name, addr, fn, table[i], table[j], edge_fpcrs[f]);
                /* No table value has bit 0 set, so the or always changes the operand. The case
                   runs a second time on the same patterns, and only the low 32 bits of this answer
                   are printed. */
                u64 flags = call_i(name, addr, fn, table[i], table[j], edge_fpcrs[f] | 1);
                put_s(name), put_c(' '), put_u(k), put_c(' '), put_hex(r, 16), put_c(' '), put_hex(flags, 8),
                    put_c('\n');
            }
}

int main(void) {
    /* Must come first: on the native side it maps the images and registers the functions that the
       runs below need. */
    setup();
#define CASE_I(name, addr) run_i(#name, addr, FN(name));
#define CASE_D(name, addr) run_d(#name, addr, FN(name));
#define CASE_S(name, addr) run_s(#name, addr, FN(name));
#define CASE_P(name, addr) run_p(#name, addr, FN(name));
#define CASE_E(name, addr) run_edges(#name, addr, FN(name), edge_singles, COUNT(edge_singles));
#define CASE_F(name, addr) run_edges(#name, addr, FN(name), edge_doubles_bits, COUNT(edge_doubles_bits));
#include "case_list.h"
    /* put_c writes out only full buffers, so the native build would lose the remaining tail
       without this call. */
    flush_out();
    return 0;
}
