/* Run-time of lifted code for the tests: the CPU context, dispatch, traps, memory, flags and
   integer helpers that every chunk names. Guest addresses are host addresses: a test maps the
   guest's code and data at their guest addresses before it runs lifted code. The definitions
   that are not inline live in the rt_*.c files beside this header. */
#ifndef LIFT_RT_CPU_H
#define LIFT_RT_CPU_H

#include <stdint.h>
#include <string.h>

/* The 128-bit integer is a GCC and Clang extension; it holds a vector register and the wide sums
   from which the 64-bit carry is taken. */
typedef unsigned __int128 u128;
typedef u128 uint128_t;

/* Guest register state that lifted functions receive by pointer and change in place. */
typedef struct Cpu {
  /* Holds x0 to x30 only. Register number 31 means the zero register or the stack pointer,
     depending on the instruction, so it has no slot here. */
  uint64_t x[31];
  uint64_t sp;
  uint64_t pc;
  u128 v[32];
  /* N, Z, C and V sit in bits 31..28, as rt_pack lays them out; the helpers here that write it
     leave all other bits 0. */
  uint64_t nzcv;
  uint64_t fpcr;
  uint64_t fpsr;
  uint64_t tpidr;
  uint64_t tpidrro;
  /* Address of the last exclusive load. An exclusive store sets it to ~0, which stands for no
     reservation. */
  uint64_t excl_addr;
} Cpu;

typedef Cpu* RT_CPU;

/* Storage of the patch switches: one set of switches per thread. */
#define RT_LOCAL _Thread_local
extern RT_LOCAL uint8_t rt_patch_on[256];

/* Local flag state: nz holds N, Z, C, V in bits 31..28 like c->nzcv; a and b the operands of
   the last recorded subtraction or addition, a alone the result of a logical operation. Each
   lazy form reads only what its recorder kept, so a reader of the wrong form gets wrong flags. */
typedef struct Flags {
  /* Ready-made flags, written by the adcs and sbcs forms that take a Flags pointer and read
     through fnz_nz. */
  uint64_t nz;
  /* Operands of 32-bit operations are stored widened and cut back to 32 bits by the reader. A
     logical operation leaves b as it was, so b means nothing after one. */
  uint64_t a, b;
} Flags;

/* The lifted functions the dispatcher knows, ascending by address. */
typedef struct LiftedFn {
  uint64_t addr;
  void (*fn)(RT_CPU c);
} LiftedFn;
void rt_set_functions(const LiftedFn* fns, unsigned count);

/* Dispatch of guest code at c->pc (an address that is no known function aborts): call,
   register-indirect call, register-indirect jump. */
void rt_dispatch(RT_CPU c);
void rt_dispatch_call(RT_CPU c);
/* A guest jump must not return to the jumping function, so the call replaces the current frame and
   long jump chains don't grow the host stack. It works only inside functions with the same
   signature as rt_dispatch, and nothing after it in the caller runs. */
#define RT_DISPATCH_JUMP(c) __attribute__((musttail)) return rt_dispatch(c)

/* Entry hook of a lifted function. */
void rt_fn_enter(RT_CPU c, uint64_t addr);
/* Uses the name c directly, so the surrounding function must call its context parameter c. */
#define FN_ENTER(addr) rt_fn_enter(c, (addr))

void rt_spin_gate(RT_CPU c, uint64_t value);

/* After a setjmp-guarded call: the context is read again from memory. */
static inline void rt_cpu_fence(RT_CPU c) { __asm__ volatile("" : : "r"(c) : "memory"); }
/* The empty asm emits no instruction. Its memory clobber makes the compiler drop values it keeps
   in registers and reload them; it doesn't order accesses between processors. */
#define RT_CPU_FENCE(c) rt_cpu_fence(c)

/* Traps and system. */
void rt_svc(RT_CPU c, uint32_t imm, uint64_t addr);
void rt_brk(RT_CPU c, uint32_t imm, uint64_t addr);
void rt_udf(RT_CPU c, uint64_t addr);
uint64_t rt_ticks(void);
void rt_fpcr_sync(RT_CPU c);

/* Memory. */
#define RT_MEM(bits)                                                                                       \
  static inline uint##bits##_t LD##bits(uint64_t a) {                                                      \
    uint##bits##_t v;                                                                                      \
    memcpy(&v, (const void*)(uintptr_t)a, sizeof v);                                                       \
    return v;                                                                                              \
  }                                                                                                        \
  static inline void ST##bits(uint64_t a, uint##bits##_t v) { memcpy((void*)(uintptr_t)a, &v, sizeof v); } \
  static inline void STS##bits(uint64_t a, uint##bits##_t v) { ST##bits(a, v); }
/* Each width yields LD, ST and STS. Going through memcpy allows unaligned addresses and avoids
   aliasing trouble, and compilers turn it into a plain access. STS does exactly what ST does. */
RT_MEM(8)
RT_MEM(16)
RT_MEM(32)
RT_MEM(64)
RT_MEM(128)
#undef RT_MEM
static inline void STP32(uint64_t a, uint32_t v1, uint32_t v2) { ST32(a, v1), ST32(a + 4, v2); }
/* The first value goes to the lower address. These are two separate stores made in that order, the
   second 8 bytes further on. */
static inline void STP64(uint64_t a, uint64_t v1, uint64_t v2) { ST64(a, v1), ST64(a + 8, v2); }
static inline void STP128(uint64_t a, u128 v1, u128 v2) { ST128(a, v1), ST128(a + 16, v2); }
/* Does nothing; the casts only keep the compiler from warning about unused parameters. */
static inline void OVL_MARK(uint64_t a, uint64_t bytes) { (void)a, (void)bytes; }

/* Exclusive monitor: one address per context. Acquire and release forms are atomic accesses. */
#define RT_EXCL(bits)                                                                     \
  static inline uint64_t ldx##bits(RT_CPU c, uint64_t a) {                                \
    c->excl_addr = a;                                                                     \
    return LD##bits(a);                                                                   \
  }                                                                                       \
  static inline uint32_t stx##bits(RT_CPU c, uint64_t a, uint64_t v) {                    \
    int held = c->excl_addr == a;                                                         \
    c->excl_addr = ~0ull;                                                                 \
    if (!held) return 1;                                                                  \
    ST##bits(a, (uint##bits##_t)v);                                                       \
    return 0;                                                                             \
  }                                                                                       \
  static inline uint64_t lda##bits(uint64_t a) {                                          \
    return __atomic_load_n((uint##bits##_t*)(uintptr_t)a, __ATOMIC_ACQUIRE);              \
  }                                                                                       \
  static inline void stl##bits(uint64_t a, uint64_t v) {                                  \
    __atomic_store_n((uint##bits##_t*)(uintptr_t)a, (uint##bits##_t)v, __ATOMIC_RELEASE); \
  }
/* ldx notes the address, and stx stores only if its own address equals the noted one, returning 0
   for stored and 1 for refused. The note is cleared either way, so after one ldx32 at 0x1000 the
   first stx32 there returns 0 and a second returns 1. A retry therefore has to begin with a new
   ldx. The lda and stl forms are atomic accesses that leave the note alone. */
RT_EXCL(8)
RT_EXCL(16)
RT_EXCL(32)
RT_EXCL(64)
#undef RT_EXCL
static inline u128 ldxp128(RT_CPU c, uint64_t a) {
  /* Shares the one noted address with the narrower forms, so a pair load replaces any earlier
     reservation. */
  c->excl_addr = a;
  return LD128(a);
}
/* Follows the same protocol as stx, with lo at the address itself and hi 8 bytes above. On a
   little-endian host that matches the low and high halves of the value ldxp128 returned. */
static inline uint32_t stxp128(RT_CPU c, uint64_t a, uint64_t lo, uint64_t hi) {
  int held = c->excl_addr == a;
  /* Cleared before the result is decided, so a refused store uses up the reservation too. */
  c->excl_addr = ~0ull;
  if (!held) return 1;
  STP64(a, lo, hi);
  return 0;
}

/* Each function stores the larger or smaller value and returns what was there before. The s forms
   compare as signed, the u forms as unsigned: with 0xFF in memory and v = 1, atomic_smax8 sees -1
   and stores 1, while atomic_umax8 keeps 0xFF. The store happens even when the value stays the
   same. */
#define RT_MINMAX(bits)                                                          \
  static inline uint##bits##_t atomic_smax##bits(uint64_t a, uint##bits##_t v) { \
    uint##bits##_t o = LD##bits(a);                                              \
    ST##bits(a, (int##bits##_t)o > (int##bits##_t)v ? o : v);                    \
    return o;                                                                    \
  }                                                                              \
  static inline uint##bits##_t atomic_smin##bits(uint64_t a, uint##bits##_t v) { \
    uint##bits##_t o = LD##bits(a);                                              \
    ST##bits(a, (int##bits##_t)o < (int##bits##_t)v ? o : v);                    \
    return o;                                                                    \
  }                                                                              \
  static inline uint##bits##_t atomic_umax##bits(uint64_t a, uint##bits##_t v) { \
    uint##bits##_t o = LD##bits(a);                                              \
    ST##bits(a, o > v ? o : v);                                                  \
    return o;                                                                    \
  }                                                                              \
  static inline uint##bits##_t atomic_umin##bits(uint64_t a, uint##bits##_t v) { \
    uint##bits##_t o = LD##bits(a);                                              \
    ST##bits(a, o < v ? o : v);                                                  \
    return o;                                                                    \
  }
RT_MINMAX(8)
RT_MINMAX(16)
RT_MINMAX(32)
RT_MINMAX(64)
#undef RT_MINMAX

/* Flags: N, Z, C, V in bits 31..28. */
static inline uint64_t rt_pack(unsigned n, unsigned z, unsigned cf, unsigned v) {
  /* Every argument has to be 0 or 1, since a larger one would spill into the neighbouring flag. N
     and C set give 0xA0000000. */
  return ((uint64_t)n << 31) | ((uint64_t)z << 30) | ((uint64_t)cf << 29) | ((uint64_t)v << 28);
}
/* Evaluates a 4-bit condition code against packed flags. The upper three bits choose a test and
   the lowest one inverts it, so codes come in opposite pairs: 11 selects test 5, n == v, and turns
   it into n != v, which is signed less-than. */
static inline int rt_cond_nz(uint64_t nzcv, int code) {
  unsigned n = (nzcv >> 31) & 1, z = (nzcv >> 30) & 1, cf = (nzcv >> 29) & 1, v = (nzcv >> 28) & 1;
  int r;
  switch (code >> 1) {
    case 0: r = z; break;
    case 1: r = cf; break;
    case 2: r = n; break;
    case 3: r = v; break;
    case 4: r = cf && !z; break;
    case 5: r = n == v; break;
    case 6: r = n == v && !z; break;
    default: r = 1; break;
  }
  /* Code 15 is exempt from the inversion, so 14 and 15 both hold in all cases. */
  return (code & 1) && code != 15 ? !r : r;
}
/* Adds in 64 bits so that the carry appears as bit 32. Subtraction uses it as a + ~b + 1, which
   makes carry mean no borrow: 5 - 3 sums to 0x100000002 and sets C, while 3 - 5 sums to
   0xFFFFFFFE, clearing C and setting N. cin must be 0 or 1. */
static inline uint64_t rt_nz_add32(uint32_t a, uint32_t b, unsigned cin) {
  uint64_t wide = (uint64_t)a + b + cin;
  uint32_t r = (uint32_t)wide;
  /* Signed overflow means that the result's sign differs from the signs of both operands.
     0x7FFFFFFF + 1 gives 0x80000000, so both XORs have bit 31 set and V becomes 1. */
  return rt_pack(r >> 31, r == 0, (unsigned)(wide >> 32), ((a ^ r) & (b ^ r)) >> 31);
}
/* Same method with the carry taken from bit 64, which is why the sum needs 128 bits. */
static inline uint64_t rt_nz_add64(uint64_t a, uint64_t b, unsigned cin) {
  u128 wide = (u128)a + b + cin;
  uint64_t r = (uint64_t)wide;
  return rt_pack((unsigned)(r >> 63), r == 0, (unsigned)(wide >> 64), (unsigned)(((a ^ r) & (b ^ r)) >> 63));
}
/* Gives 0 or 1, ready to be used as a carry-in. */
static inline unsigned rt_carry(RT_CPU c) { return (unsigned)(c->nzcv >> 29) & 1; }

/* All context forms with a carry go through rt_awc, which replaces c->nzcv only when flags is set.
   Subtraction passes ~b, with carry-in 1 for subs and the stored carry for sbc, so a clear carry
   takes one more away: 10 - 3 then gives 6. In adcs and sbcs the old carry is read as an argument,
   before rt_awc overwrites the flags. logic clears C and V. */
#define RT_ARITH(bits)                                                                                               \
  static inline uint##bits##_t rt_awc##bits(RT_CPU c, uint##bits##_t a, uint##bits##_t b, unsigned cin, int flags) { \
    if (flags) c->nzcv = rt_nz_add##bits(a, b, cin);                                                                 \
    return (uint##bits##_t)(a + b + cin);                                                                            \
  }                                                                                                                  \
  static inline uint##bits##_t adds##bits(RT_CPU c, uint##bits##_t a, uint##bits##_t b) {                            \
    return rt_awc##bits(c, a, b, 0, 1);                                                                              \
  }                                                                                                                  \
  static inline uint##bits##_t subs##bits(RT_CPU c, uint##bits##_t a, uint##bits##_t b) {                            \
    return rt_awc##bits(c, a, (uint##bits##_t) ~b, 1, 1);                                                            \
  }                                                                                                                  \
  static inline uint##bits##_t adc##bits(RT_CPU c, uint##bits##_t a, uint##bits##_t b) {                             \
    return rt_awc##bits(c, a, b, rt_carry(c), 0);                                                                    \
  }                                                                                                                  \
  static inline uint##bits##_t adcs##bits(RT_CPU c, uint##bits##_t a, uint##bits##_t b) {                            \
    return rt_awc##bits(c, a, b, rt_carry(c), 1);                                                                    \
  }                                                                                                                  \
  static inline uint##bits##_t sbc##bits(RT_CPU c, uint##bits##_t a, uint##bits##_t b) {                             \
    return rt_awc##bits(c, a, (uint##bits##_t) ~b, rt_carry(c), 0);                                                  \
  }                                                                                                                  \
  static inline uint##bits##_t sbcs##bits(RT_CPU c, uint##bits##_t a, uint##bits##_t b) {                            \
    return rt_awc##bits(c, a, (uint##bits##_t) ~b, rt_carry(c), 1);                                                  \
  }                                                                                                                  \
  static inline uint##bits##_t logic##bits(RT_CPU c, uint##bits##_t v) {                                             \
    c->nzcv = rt_pack((unsigned)(v >> (bits - 1)), v == 0, 0, 0);                                                    \
    return v;                                                                                                        \
  }                                                                                                                  \
  /* Local flag forms. */                                                                                            \
  static inline uint64_t nz_sub##bits(uint##bits##_t a, uint##bits##_t b) {                                          \
    return rt_nz_add##bits(a, (uint##bits##_t) ~b, 1);                                                               \
  }                                                                                                                  \
  static inline uint64_t nz_add##bits(uint##bits##_t a, uint##bits##_t b) { return rt_nz_add##bits(a, b, 0); }       \
  static inline uint##bits##_t fsub##bits(Flags* f, uint##bits##_t a, uint##bits##_t b) {                            \
    f->a = a, f->b = b;                                                                                              \
    return (uint##bits##_t)(a - b);                                                                                  \
  }                                                                                                                  \
  static inline uint##bits##_t fadd##bits(Flags* f, uint##bits##_t a, uint##bits##_t b) {                            \
    f->a = a, f->b = b;                                                                                              \
    return (uint##bits##_t)(a + b);                                                                                  \
  }                                                                                                                  \
  static inline uint##bits##_t flogic##bits(Flags* f, uint##bits##_t v) {                                            \
    f->a = v;                                                                                                        \
    return v;                                                                                                        \
  }                                                                                                                  \
  static inline uint64_t fnz_sub##bits(const Flags* f) {                                                             \
    return nz_sub##bits((uint##bits##_t)f->a, (uint##bits##_t)f->b);                                                 \
  }                                                                                                                  \
  static inline uint64_t fnz_add##bits(const Flags* f) {                                                             \
    return nz_add##bits((uint##bits##_t)f->a, (uint##bits##_t)f->b);                                                 \
  }                                                                                                                  \
  static inline uint64_t fnz_logic##bits(const Flags* f) {                                                           \
    uint##bits##_t v = (uint##bits##_t)f->a;                                                                         \
    return rt_pack((unsigned)(v >> (bits - 1)), v == 0, 0, 0);                                                       \
  }                                                                                                                  \
  static inline uint##bits##_t adcs##bits##f(Flags* f, int cin, uint##bits##_t a, uint##bits##_t b) {                \
    f->nz = rt_nz_add##bits(a, b, (unsigned)(cin != 0));                                                             \
    return (uint##bits##_t)(a + b + (uint##bits##_t)(cin != 0));                                                     \
  }                                                                                                                  \
  static inline uint##bits##_t sbcs##bits##f(Flags* f, int cin, uint##bits##_t a, uint##bits##_t b) {                \
    return adcs##bits##f(f, cin, a, (uint##bits##_t) ~b);                                                            \
  }                                                                                                                  \
  static inline uint##bits##_t adc##bits##f(int cin, uint##bits##_t a, uint##bits##_t b) {                           \
    return (uint##bits##_t)(a + b + (uint##bits##_t)(cin != 0));                                                     \
  }                                                                                                                  \
  static inline uint##bits##_t sbc##bits##f(int cin, uint##bits##_t a, uint##bits##_t b) {                           \
    return (uint##bits##_t)(a + (uint##bits##_t) ~b + (uint##bits##_t)(cin != 0));                                   \
  }
/* In the local forms, fsub, fadd and flogic only record their inputs, and the matching fnz_
   function computes the flags when a condition is tested, so flags that nobody reads cost almost
   nothing. The adcs and sbcs forms also depend on a carry-in, for which Flags has no field, so
   they compute nz at once. Their cin may be any nonzero value for set, because it is reduced to 0
   or 1 first. */
RT_ARITH(32)
RT_ARITH(64)
#undef RT_ARITH
static inline uint64_t fnz_nz(const Flags* f) { return f->nz; }

/* The condition codes of the architecture over c->nzcv, and over a local flag form. */
#define COND_EQ(c) rt_cond_nz((c)->nzcv, 0)
#define COND_NE(c) rt_cond_nz((c)->nzcv, 1)
/* After a subtraction a set carry means no borrow, so CS is unsigned a >= b and CC is unsigned a <
   b. */
#define COND_CS(c) rt_cond_nz((c)->nzcv, 2)
#define COND_CC(c) rt_cond_nz((c)->nzcv, 3)
#define COND_MI(c) rt_cond_nz((c)->nzcv, 4)
#define COND_PL(c) rt_cond_nz((c)->nzcv, 5)
#define COND_VS(c) rt_cond_nz((c)->nzcv, 6)
#define COND_VC(c) rt_cond_nz((c)->nzcv, 7)
/* HI needs carry set and zero clear, which after a subtraction is unsigned a > b. LS is its exact
   opposite. */
#define COND_HI(c) rt_cond_nz((c)->nzcv, 8)
#define COND_LS(c) rt_cond_nz((c)->nzcv, 9)
/* The signed comparisons test N against V, because overflow flips the sign of the result. GT and
   LE also take Z into account. */
#define COND_GE(c) rt_cond_nz((c)->nzcv, 10)
#define COND_LT(c) rt_cond_nz((c)->nzcv, 11)
#define COND_GT(c) rt_cond_nz((c)->nzcv, 12)
#define COND_LE(c) rt_cond_nz((c)->nzcv, 13)
/* The order is the encoding: each value is passed to rt_cond_nz as its code, so moving an entry
   would change the test it selects. The values match the numbers in the COND_ macros. */
enum { CC_EQ, CC_NE, CC_CS, CC_CC, CC_MI, CC_PL, CC_VS, CC_VC, CC_HI, CC_LS, CC_GE, CC_LT, CC_GT, CC_LE };
/* Builds one tester per flag form by pasting the form name onto fnz_. The form has to match the
   function that recorded the flags: after fsub32, fc_sub32(f, CC_LT) is signed a < b, while
   fc_add32 would judge the sum of the same operands. */
#define RT_FC(form) \
  static inline int fc_##form(const Flags* f, int cc) { return rt_cond_nz(fnz_##form(f), cc); }
/* The nz form reads flags that are already packed; the others recompute them from the recorded
   operands on each call. */
RT_FC(nz)
RT_FC(sub32)
RT_FC(sub64)
RT_FC(add32)
RT_FC(add64)
RT_FC(logic32)
RT_FC(logic64)
#undef RT_FC

/* Integer helpers. */
static inline uint32_t ROR32(uint32_t v, unsigned n) {
  /* Only the count modulo 32 matters. A count of 0 needs its own path, since v << 32 is undefined
     in C. */
  n &= 31;
  return n ? (v >> n) | (v << (32 - n)) : v;
}
static inline uint64_t ROR64(uint64_t v, unsigned n) {
  /* Same guard for 64 bits, where the undefined case would be a shift by 64. */
  n &= 63;
  return n ? (v >> n) | (v << (64 - n)) : v;
}
static inline uint64_t rbit64(uint64_t v) {
  uint64_t r = 0;
  /* Moves bit i to bit 63 - i, so bit 0 ends up on top. */
  for (int i = 0; i < 64; ++i) r |= ((v >> i) & 1) << (63 - i);
  return r;
}
/* The 64-bit reversal leaves the 32 input bits in the upper half, and the shift brings them down:
   1 becomes bit 63 and then 0x80000000. */
static inline uint32_t rbit32(uint32_t v) { return (uint32_t)(rbit64(v) >> 32); }
/* Swaps the two bytes inside each 16-bit half and leaves the halves in place: 0x11223344 becomes
   0x22114433. */
static inline uint32_t rev16_32(uint32_t v) { return ((v & 0x00ff00ffu) << 8) | ((v >> 8) & 0x00ff00ffu); }
static inline uint64_t rev16_64(uint64_t v) {
  return ((v & 0x00ff00ff00ff00ffull) << 8) | ((v >> 8) & 0x00ff00ff00ff00ffull);
}
static inline uint64_t rev32_64(uint64_t v) {
  /* Reverses the bytes of each 32-bit word separately, and the words keep their places:
     0x0011223344556677 becomes 0x3322110077665544. */
  return (uint64_t)__builtin_bswap32((uint32_t)v) | ((uint64_t)__builtin_bswap32((uint32_t)(v >> 32)) << 32);
}
/* The builtin is undefined for 0, where the guest instruction returns the full width. */
static inline uint32_t clz32(uint32_t v) { return v ? (uint32_t)__builtin_clz(v) : 32; }
static inline uint64_t clz64(uint64_t v) { return v ? (uint64_t)__builtin_clzll(v) : 64; }
/* Counts the bits below the sign bit that repeat it. The XOR with the arithmetic shift marks each
   place where neighbouring bits differ, and its top bit is always 0, so clz32 returns at least 1
   and the subtraction can't wrap. For 1 the XOR is 1, giving 31 - 1 = 30; for 0 and for all ones
   it is 0, giving 31. */
static inline uint32_t cls32(uint32_t v) { return clz32(v ^ (uint32_t)((int32_t)v >> 1)) - 1; }
static inline uint64_t cls64(uint64_t v) { return clz64(v ^ (uint64_t)((int64_t)v >> 1)) - 1; }
/* AArch64 division by zero yields 0 and doesn't trap, while in C it is undefined, so the divisor
   is tested first. */
static inline uint32_t udiv32(uint32_t a, uint32_t b) { return b ? a / b : 0; }
static inline uint64_t udiv64(uint64_t a, uint64_t b) { return b ? a / b : 0; }
static inline uint32_t sdiv32(uint32_t a, uint32_t b) {
  if (b == 0) return 0;
  /* The smallest integer divided by -1 doesn't fit and is undefined in C; the guest result wraps
     back to the dividend. */
  if (a == 0x80000000u && b == 0xffffffffu) return a;
  return (uint32_t)((int32_t)a / (int32_t)b);
}
static inline uint64_t sdiv64(uint64_t a, uint64_t b) {
  if (b == 0) return 0;
  /* The same overflow case for 64 bits. */
  if (a == 0x8000000000000000ull && b == ~0ull) return a;
  return (uint64_t)((int64_t)a / (int64_t)b);
}
/* Bitwise CRC that shifts right, taking the bytes of v from the lowest up. bytes may be at most 8,
   since a further shift of v would reach its full width. The accumulator is used and returned as
   it stands, without inversion before or after, so results can be fed in again as acc. */
static inline uint32_t rt_crc(uint32_t acc, uint64_t v, unsigned bytes, uint32_t poly) {
  for (unsigned i = 0; i < bytes; ++i) {
    acc ^= (uint32_t)((v >> (8 * i)) & 0xff);
    /* 0 - (acc & 1) is all ones when the bit about to be shifted out is 1 and zero otherwise, so
       poly is applied without a branch. An acc of 2 becomes 1, and an acc of 3 becomes 1 ^ poly. */
    for (int k = 0; k < 8; ++k) acc = (acc >> 1) ^ (poly & (0u - (acc & 1)));
  }
  return acc;
}
/* CRC32 and CRC32C differ only in the polynomial, which is given with its bits reversed to suit
   the right shift. */
static inline uint32_t CRC32(uint32_t acc, uint64_t v, unsigned bytes) { return rt_crc(acc, v, bytes, 0xedb88320u); }
static inline uint32_t CRC32C(uint32_t acc, uint64_t v, unsigned bytes) { return rt_crc(acc, v, bytes, 0x82f63b78u); }

#endif
