/* Loops, calls, recursion, indirect calls, tail calls and switch tables. */
#include "cases.h"

/* Exercises control flow: bounded loops, direct, recursive and indirect calls, calls in tail
   position, and switches whose labels are dense, spread out or sparse. Inputs are masked or capped
   wherever they set a loop length or recursion depth, so arbitrary 64-bit arguments still finish
   quickly. The cases depend on their arguments and constant tables alone, except for the one that
   accumulates into a static counter. */
static const u32 primes[16] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53};
/* Must stay ascending for the binary search; entry i is (i + 1) squared. */
static const u16 sorted[32] = {1,   4,   9,   16,  25,  36,  49,  64,  81,  100, 121, 144, 169, 196, 225, 256,
                               289, 324, 361, 400, 441, 484, 529, 576, 625, 676, 729, 784, 841, 900, 961, 1024};
/* Survives between calls, so the result of counter_bump depends on how often, and with which
   arguments, it ran before. Two runs agree only if they make the same sequence of calls. */
static u64 counter;

ICASE(sum_to, ({
          u64 s = 0;
          for (u64 i = 0; i <= (a & 255); ++i) s += i * i;
          s;
      }))
ICASE(gcd, ({
          u64 x = a | 1, y = b | 1;
          while (y) {
              /* Both operands were made odd and therefore nonzero. For a = 8 and b = 14 the pairs
                 are (9, 15), (15, 9), (9, 6), (6, 3), (3, 0), which gives 3. */
              u64 t = x % y;
              x = y;
              y = t;
          }
          x;
      }))
ICASE(collatz, ({
          u64 x = (a & 0xffff) | 1, k = 0;
          while (x != 1 && k < 500) {
              /* The start value is odd and at most 65535, and the step count is capped at 500.
                 Starting at 3 takes 7 steps to reach 1. */
              x = (x & 1) ? 3 * x + 1 : x >> 1;
              ++k;
          }
          k;
      }))
ICASE(bits_loop, ({
          u64 k = 0, x = a;
          while (x) {
              /* Clears the lowest set bit, so the loop runs once per set bit: 0b1100 becomes
                 0b1000, then 0, giving 2. */
              x &= x - 1;
              ++k;
          }
          k;
      }))
ICASE(fib_iter, ({
          u64 x = 0, y = 1;
          for (u64 i = 0; i < (a & 127); ++i) {
              /* After i passes x is the i-th Fibonacci number, for example 13 after 7. Indices
                 above 93 wrap modulo 2^64. */
              u64 t = x + y;
              x = y;
              y = t;
          }
          x;
      }))
ICASE(isqrt, ({
          u64 x = a >> 2, r = 0, bit = 1ull << 60;
          while (bit > x) bit >>= 2;
          while (bit) {
              /* Digit-by-digit square root with bit a power of four. For a = 100, x starts at 25
                 and bit at 16; r goes 16, 8, 5 and the result is 5. For x = 0 the scan above
                 shifts bit to zero and this loop is skipped. */
              if (x >= r + bit) {
                  x -= r + bit;
                  r = (r >> 1) + bit;
              } else
                  r >>= 1;
              bit >>= 2;
          }
          r;
      }))
ICASE(prime_dot, ({
          u64 s = 0;
          for (int i = 0; i < 16; ++i) s += primes[i] * ((a >> (i * 4)) & 15);
          s;
      }))
ICASE(bsearch, ({
          u32 key = a & 1023, lo = 0, hi = 32;
          while (lo < hi) {
              /* Searches the half-open range [lo, hi) for the first entry not below key. A key of
                 50 narrows to index 7, which holds 64; the largest key, 1023, still ends inside
                 the table at 31. */
              u32 mid = (lo + hi) / 2;
              if (sorted[mid] < key)
                  lo = mid + 1;
              else
                  hi = mid;
          }
          lo;
      }))
ICASE(fnv, ({
          u64 h = 0xcbf29ce484222325ull;
          for (int i = 0; i < 8; ++i) {
              /* Takes the lowest byte first and XORs before multiplying; swapping the two steps
                 changes the hash. */
              h ^= (a >> (8 * i)) & 0xff;
              h *= 0x100000001b3ull;
          }
          h;
      }))
ICASE(counter_bump, ({
          counter += a & 0xff;
          counter;
      }))
ICASE(digits, ({
          u64 x = a, k = 0;
          do {
              /* Counting before the test makes zero a one-digit number. */
              ++k;
              x /= 10;
          } while (x);
          k;
      }))
ICASE(pow_mod, ({
          u64 r = 1, base = a % 1000003, e = b & 0xffff;
          while (e) {
              /* Both factors are below 1000003, so the product stays under 2^40 and cannot
                 overflow. For base 3 and exponent 5, r becomes 3 and then 3 * 81 = 243. */
              if (e & 1) r = r * base % 1000003;
              base = base * base % 1000003;
              e >>= 1;
          }
          r;
      }))

HELPER u64 h_add3(u64 x, u64 y, u64 z) { return x + 2 * y + 3 * z; }
/* Has more parameters than the eight integer argument registers of the 64-bit Arm calling
   convention, so the last three travel on the stack. The distinct shifts and factors make a
   swapped argument show in the result. */
HELPER u64 h_many(u64 p0, u64 p1, u64 p2, u64 p3, u64 p4, u64 p5, u64 p6, u64 p7, u64 p8, u64 p9, u32 p10) {
    return p0 ^ (p1 << 1) ^ (p2 << 2) ^ (p3 << 3) ^ (p4 << 4) ^ (p5 << 5) ^ (p6 << 6) ^ (p7 << 7) ^ (p8 * 3) ^
           (p9 * 5) ^ p10;
}
/* The running time grows exponentially with n; callers here pass at most 15. */
HELPER u64 h_fib(u64 n) { return n < 2 ? n : h_fib(n - 1) + h_fib(n - 2); }
/* Grows explosively with m, so the callers keep m at 2 or below and n at 7 or below. The inner
   call must finish first, as its result is the outer call's argument. */
HELPER u64 h_ackermann(u64 m, u64 n) {
    if (m == 0) return n + 1;
    if (n == 0) return h_ackermann(m - 1, 1);
    return h_ackermann(m - 1, h_ackermann(m, n - 1));
}
HELPER u64 h_sq(u64 x) { return x * x; }
HELPER u64 h_cube(u64 x) { return x * x * x; }
HELPER u64 h_twice(u64 x) { return x << 1; }
HELPER u64 h_neg(u64 x) { return -x; }
typedef u64 (*unary)(u64);
/* Indexed with two masked bits, so the length has to stay 4 unless the masks change too. */
static unary const table[4] = {h_sq, h_cube, h_twice, h_neg};
HELPER u64 h_even(u64 n);
/* Each call hands n - 1 to the other function until zero decides the answer: h_odd(5) ends in
   h_even(0) and returns 1. */
HELPER u64 h_odd(u64 n) { return n == 0 ? 0 : h_even(n - 1); }
HELPER u64 h_even(u64 n) { return n == 0 ? 1 : h_odd(n - 1); }

ICASE(call3, h_add3(a, b, c) + h_add3(c, b, a))
ICASE(call_many, h_many(a, b, c, a + 1, b + 1, c + 1, a ^ b, b ^ c, a * 3, b * 5, (u32)c))
ICASE(fib_rec, h_fib(a & 15))
ICASE(ackermann, h_ackermann(a & 1, b & 7) + h_ackermann(2, c & 3))
ICASE(indirect, table[a & 3](b) + table[(a >> 2) & 3](c))
ICASE(mutual, h_odd(a & 63))
ICASE(keep_across_call, ({
          u64 x = a * 7, y = b * 11, z = c * 13;
          u64 r = h_sq(x ^ y);
          r + x + y + z + h_cube(z);
      }))
CASE u64 i_tail(u64 a, u64 b, u64 c) { return h_add3(b, c, a + 1); }
CASE u64 i_tail_cond(u64 a, u64 b, u64 c) {
    /* Both calls are in tail position, so each can be compiled as a plain branch that leaves the
       return to the callee. */
    if (a & 1) return h_sq(b);
    return h_twice(c);
}
HELPER u64 h_cb(u64 x) { return x + 5; }
CASE u64 i_fnptr(u64 a, u64 b, u64 c) {
    /* Volatile forces a fresh load of the pointer for each of the two calls, which keeps them
       indirect. */
    unary volatile f = (a & 1) ? h_cb : h_neg;
    return f(b) * f(c);
}

CASE u64 i_switch_dense(u64 a, u64 b, u64 c) {
    /* Selector 10 has no label and shares the default with 13 to 15, leaving a hole inside the
       dense range. */
    switch (a & 15) {
    case 0: return b + c;
    case 1: return b - c;
    case 2: return b * c;
    case 3: return b ^ c;
    case 4: return b | c;
    case 5: return b & c;
    case 6: return b << (c & 7);
    case 7: return b >> (c & 7);
    case 8: return ~b;
    case 9: return -c;
    case 11: return b + 17;
    case 12: return c * 3;
    default: return 42;
    }
}
CASE u64 i_switch_wide(u64 a, u64 b, u64 c) {
    u64 r = 0;
    /* Only the low 32 bits select the case, while the default returns all 64: a = 2^32 + 10 picks
       case 10 and returns b. */
    switch ((u32)a % 300) {
    case 0: r = 1; break;
    case 10: r = b; break;
    case 20: r = c; break;
    case 30: r = b + c; break;
    case 40: r = b * 2; break;
    case 50: r = c * 5; break;
    case 60: r = b - 1; break;
    case 70: r = 77; break;
    case 80: r = 88; break;
    case 90: r = b ^ 0xff; break;
    case 100: r = c ^ 0xf0; break;
    case 200: r = 2; break;
    case 299: r = 3; break;
    default: r = a; break;
    }
    return r;
}
CASE u64 i_switch_loop(u64 a, u64 b, u64 c) {
    u64 acc = c;
    for (int i = 0; i < 16; ++i) {
        /* Reads one nibble per pass but ignores its top bit, so 8 to 15 act like 0 to 7; 6 and 7
           leave acc unchanged. */
        switch ((a >> (i * 4)) & 7) {
        case 0: acc += b; break;
        case 1: acc ^= b; break;
        case 2: acc *= 3; break;
        case 3: acc -= i; break;
        /* Rotates left by one, turning 0x8000000000000001 into 3. */
        case 4: acc = (acc << 1) | (acc >> 63); break;
        case 5: acc += 1000; break;
        default: break;
        }
    }
    return acc;
}
CASE u64 i_switch_sparse(u64 a, u64 b, u64 c) {
    /* Compares all 64 bits: 0xffffffff matches only with a zero upper half, so an all-ones
       argument reaches the default. */
    switch (a) {
    case 1: return b;
    case 1000: return c;
    case 123456: return b + c;
    case 0xffffffffull: return 1;
    case 0x8000000000000000ull: return 2;
    default: return 0;
    }
}

/* Switches inside loops and around calls, so that functions with computed branches also
   keep flags and registers across calls. */
CASE u64 i_switch_calls(u64 a, u64 b, u64 c) {
    u64 acc = c;
    for (int i = 0; i < 12; ++i) {
        /* Uses three bits per pass, hence bits 0 to 35 of a, and acc must survive the calls made
           in between. */
        switch ((a >> (i * 3)) & 7) {
        case 0: acc = h_add3(acc, b, (u64)i); break;
        case 1: acc ^= h_sq(b + (u64)i); break;
        /* The running value picks the callee as well as being its argument, so an earlier error
           changes which function runs. */
        case 2: acc = table[acc & 3](acc); break;
        case 3: acc += acc < b ? 1 : 2; break;
        /* The argument lies between 1 and 8, which bounds the recursion; the old acc is still
           needed after the call. */
        case 4: acc = h_fib((acc & 7) + 1) + acc; break;
        case 5: acc = (s64)acc < 0 ? -acc : acc + 3; break;
        case 6: acc -= h_twice(b); break;
        default: acc += 11; break;
        }
    }
    return acc;
}
CASE u64 i_switch_chars(u64 a, u64 b, u64 c) {
    u64 r = 0;
    for (int i = 0; i < 8; ++i) {
        u8 ch = (u8)(a >> (8 * i));
        /* Keeps the low five bits, so 'A' (0x41) and 'a' (0x61) both select label 1. The default
           adds the whole byte, not the masked one. */
        switch (ch & 0x1f) {
        case 'a' & 0x1f: r += 1; break;
        case 'b' & 0x1f: r += b; break;
        case 'c' & 0x1f: r ^= c; break;
        case 'd' & 0x1f: r = r * 5; break;
        case 'e' & 0x1f: r -= 3; break;
        case 'f' & 0x1f: r = ~r; break;
        case 'g' & 0x1f: r += i; break;
        case 'h' & 0x1f: r >>= 1; break;
        case 'i' & 0x1f: r <<= 2; break;
        default: r += ch; break;
        }
    }
    return r;
}
