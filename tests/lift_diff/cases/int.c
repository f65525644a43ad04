/* Integer arithmetic, logic, shifts and bit tricks in the four integer widths. */
#include "cases.h"

/* One case per type: T is the operation type, x and y the operands cast to it. */
#define WIDTHS(name, expr)                                                                                             \
    ICASE(name##_u64, ({                                                                                               \
              u64 x = a, y = b, z = c;                                                                                 \
              (void)x;                                                                                                 \
              (void)y;                                                                                                 \
              (void)z;                                                                                                 \
              (expr);                                                                                                  \
          }))                                                                                                          \
    ICASE(name##_s64, ({                                                                                               \
              s64 x = a, y = b, z = c;                                                                                 \
              (void)x;                                                                                                 \
              (void)y;                                                                                                 \
              (void)z;                                                                                                 \
              (expr);                                                                                                  \
          }))                                                                                                          \
    ICASE(name##_u32, ({                                                                                               \
              u32 x = a, y = b, z = c;                                                                                 \
              (void)x;                                                                                                 \
              (void)y;                                                                                                 \
              (void)z;                                                                                                 \
              (expr);                                                                                                  \
          }))                                                                                                          \
    ICASE(name##_s32, ({                                                                                               \
              s32 x = a, y = b, z = c;                                                                                 \
              (void)x;                                                                                                 \
              (void)y;                                                                                                 \
              (void)z;                                                                                                 \
              (expr);                                                                                                  \
          }))

/* Applies each width-generic expression to four operand types, then adds single cases for bit
   counts, 128-bit arithmetic, overflow checks and selects. Results widen to 64 bits, so -1 as s32
   returns all ones while the same bits as u32 return 0xffffffff. Variable shift counts are masked
   to the width: 33 shifts a 32-bit value by 1. Variable divisors are forced odd and positive,
   which excludes zero and -1. The overflow builtins store the wrapped result even when they report
   overflow, and some cases return it. in_range relies on unsigned wraparound to accept exactly 10
   to 29. */
WIDTHS(add, x + y)
WIDTHS(sub, x - y)
WIDTHS(mul, x* y)
WIDTHS(madd, x* y + z)
WIDTHS(msub, z - x * y)
WIDTHS(and, x& y)
WIDTHS(orr, x | y)
WIDTHS(eor, x ^ y)
WIDTHS(bic, x & ~y)
WIDTHS(orn, x | ~y)
WIDTHS(shl, x << (y & (sizeof x * 8 - 1)))
WIDTHS(shr, x >> (y & (sizeof x * 8 - 1)))
WIDTHS(shl_imm, x << 13)
WIDTHS(shr_imm, x >> 7)
WIDTHS(div, x / (typeof(x))((y & 0xffff) | 1))
WIDTHS(rem, x % (typeof(x))((y & 0xffff) | 1))
WIDTHS(div7, x / 7)
WIDTHS(rem10, x % 10)
WIDTHS(lt, x < y)
WIDTHS(le, x <= y)
WIDTHS(sel, x < y ? y : z)
WIDTHS(min, x < y ? x : y)
WIDTHS(max, x > y ? x : y)
WIDTHS(neg, -x)
WIDTHS(abs, x < 0 ? -x : x)
WIDTHS(eq_inc, x == y ? z + 1 : x)
WIDTHS(ne_inv, x != y ? ~z : x)
WIDTHS(add_shifted, x + (y << 3))
WIDTHS(sub_shifted, x - (y >> 5))
WIDTHS(mask_field, (x >> 5) & 0x3ff)
WIDTHS(insert_field, (x & ~(typeof(x))0xff0) | ((y & 0xff) << 4))
WIDTHS(sign_bit, x >> (sizeof x * 8 - 1))
WIDTHS(add_imm, x + 4095)
WIDTHS(sub_imm_hi, x - (0x123 << 12))
WIDTHS(and_imm, x & 0x00ff00ff)
WIDTHS(mod_pow2, x % 16)
WIDTHS(div_pow2, x / 8)

ICASE(ror64, (a >> (b & 63)) | (a << ((64 - b) & 63)))
ICASE(ror32, (u32)(((u32)a >> (b & 31)) | ((u32)a << ((32 - b) & 31))))
ICASE(clz64, a ? __builtin_clzll(a) : 64)
ICASE(clz32, (u32)a ? __builtin_clz((u32)a) : 32)
ICASE(ctz64, a ? __builtin_ctzll(a) : 64)
ICASE(clrsb64, __builtin_clrsbll((s64)a))
ICASE(popcount64, __builtin_popcountll(a))
ICASE(popcount32, __builtin_popcount((u32)a))
ICASE(parity64, __builtin_parityll(a))
ICASE(bswap64, __builtin_bswap64(a))
ICASE(bswap32, __builtin_bswap32((u32)a))
ICASE(bswap16, __builtin_bswap16((u16)a))
ICASE(sext8, (s64)(s8)a)
ICASE(sext16, (s64)(s16)a)
ICASE(sext32, (s64)(s32)a)
ICASE(zext8_add, (u8)a + (u64)(u16)b)
ICASE(sext_add, (s64)(s32)a + (s64)b)
ICASE(umulh, (u64)(((u128)a * b) >> 64))
ICASE(smulh, (u64)(((s128)(s64)a * (s64)b) >> 64))
ICASE(umull, (u64)(u32)a*(u32)b)
ICASE(smull, (s64)(s32)a*(s32)b)
ICASE(smaddl, (s64)(s32)a*(s32)b + (s64)c)
ICASE(add128_lo, (u64)((((u128)a << 64) | b) + (((u128)c << 64) | a)))
ICASE(add128_hi, (u64)(((((u128)a << 64) | b) + (((u128)c << 64) | a)) >> 64))
ICASE(sub128_hi, (u64)(((((u128)a << 64) | b) - (((u128)c << 64) | a)) >> 64))
ICASE(shl128_hi, (u64)(((((u128)a << 64) | b) << (c & 127)) >> 64))
ICASE(sar128_lo, (u64)((((s128)a << 64) | b) >> (c & 127)))
ICASE(add_ovf, ({
          s64 r;
          __builtin_add_overflow((s64)a, (s64)b, &r) ? 1 : 0;
      }))
ICASE(sub_ovf32, ({
          s32 r;
          __builtin_sub_overflow((s32)a, (s32)b, &r) ? (u64)r : 7;
      }))
ICASE(uadd_carry, ({
          u64 r;
          __builtin_add_overflow(a, b, &r) ? r + 1000 : r;
      }))
ICASE(usub_borrow32, ({
          u32 r;
          __builtin_sub_overflow((u32)a, (u32)b, &r) ? r : 5;
      }))
ICASE(umul_ovf, ({
          u64 r;
          __builtin_mul_overflow(a, b, &r) ? ~r : r;
      }))
ICASE(smul_ovf32, ({
          s32 r;
          __builtin_mul_overflow((s32)a, (s32)b, &r) ? 9 : (u64)r;
      }))
ICASE(is_pow2, a && !(a & (a - 1)))
ICASE(lowest_bit, a & -a)
ICASE(round_up_pow2, ({
          u64 v = a - 1;
          v |= v >> 1;
          v |= v >> 2;
          v |= v >> 4;
          v |= v >> 8;
          v |= v >> 16;
          v |= v >> 32;
          v + 1;
      }))
ICASE(bit_select, (a & c) | (b & ~c))
ICASE(cmp3, (s64)a<(s64)b ? -1 : (s64)a>(s64) b ? 1 : 0)
ICASE(ucmp_chain, (a > b) + (b > c) * 2 + (a == c) * 4)
ICASE(in_range, a - 10 < 20)
ICASE(both_zero, a == 0 && b == 0)
ICASE(either_eq, a == b || b == c)
ICASE(test_bits, (a & 0x40) ? b : c)
ICASE(test_bit_hi, (a >> 40) & 1 ? b + c : b - c)
ICASE(mov_wide, a ^ 0x123456789abcdef0ull)
ICASE(mov_wide32, (u32)a + 0x87654321u)
ICASE(extract, (a << 12) | (b >> 52))
ICASE(avg_u, (a & b) + ((a ^ b) >> 1))
ICASE(saturate_s8, (s64)a > 127 ? 127 : (s64)a < -128 ? -128 : (s64)a)
ICASE(select_zero, a ? b : 0)
ICASE(conditional_add, (s64)a < 0 ? b + 1 : b)
ICASE(hash_mix, ({
          u64 h = a ^ (b * 0x9e3779b97f4a7c15ull);
          h ^= h >> 29;
          h *= 0xbf58476d1ce4e5b9ull;
          h ^ (h >> 32);
      }))
