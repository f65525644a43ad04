/* NEON through arm_neon.h, and loops the compiler vectorises: out gets the result vectors. */
#include <arm_neon.h>

#include "cases.h"

/* x and y: the first 16 bytes of a and b as vectors of the type; the result has the same type. */
#define VQ(T, ld, st, name, expr)                                                                                      \
    PCASE(name) {                                                                                                      \
        T x = ld((const void*)a), y = ld((const void*)(b)), z = ld((const void*)(a + 16));                             \
        (void)x;                                                                                                       \
        (void)y;                                                                                                       \
        (void)z;                                                                                                       \
        (void)n;                                                                                                       \
        st((void*)out, (expr));                                                                                        \
    }
/* These wrappers pair a lane type with its own load and store. The expression is stored without a
   cast, so it must yield the wrapper's type; a case that works in other lanes has to reinterpret
   on the way in, and on the way out if the result type differs. */
#define VU8(name, expr) VQ(uint8x16_t, vld1q_u8, vst1q_u8, name, expr)
#define VS8(name, expr) VQ(int8x16_t, vld1q_s8, vst1q_s8, name, expr)
#define VU16(name, expr) VQ(uint16x8_t, vld1q_u16, vst1q_u16, name, expr)
#define VS16(name, expr) VQ(int16x8_t, vld1q_s16, vst1q_s16, name, expr)
#define VU32(name, expr) VQ(uint32x4_t, vld1q_u32, vst1q_u32, name, expr)
#define VS32(name, expr) VQ(int32x4_t, vld1q_s32, vst1q_s32, name, expr)
#define VU64(name, expr) VQ(uint64x2_t, vld1q_u64, vst1q_u64, name, expr)
/* The float loads take the buffer bytes as they are, so a lane may hold any bit pattern, including
   a NaN or an infinity. Comparison cases use this wrapper too: a true lane is stored as
   0xffffffff. */
#define VF32(name, expr) VQ(float32x4_t, vld1q_f32, vst1q_f32, name, expr)
#define VF64(name, expr) VQ(float64x2_t, vld1q_f64, vst1q_f64, name, expr)
/* The two D forms load and store 8 bytes, so bytes 8 and up of out are left alone. z still comes
   from a + 16, not from the bytes right after x. */
#define VD8(name, expr) VQ(uint8x8_t, vld1_u8, vst1_u8, name, expr)
#define VD16(name, expr) VQ(int16x4_t, vld1_s16, vst1_s16, name, expr)

/* Some cases limit an operand to choose what is exercised. v_sshl masks its counts to 0 to 15, so
   it only shifts left. v_tbl masks its indexes to 0 to 31, where 16 to 31 lie outside the table
   and give zero. v_cmgt compares as signed although its wrapper is unsigned. In v_bsl a set bit of
   z picks the bit of x and a clear one that of y. v_sli keeps the low 5 bits of x below the
   shifted y. The reductions, such as v_addv, copy one scalar to every lane so that the whole
   vector can be stored. */
VU32(v_add_u32, vaddq_u32(x, y))
VU16(v_sub_u16, vsubq_u16(x, y))
VU16(v_mul_u16, vmulq_u16(x, y))
VS32(v_mla_s32, vmlaq_s32(z, x, y))
VU8(v_and_orr, vorrq_u8(vandq_u8(x, y), veorq_u8(z, y)))
VU8(v_bic, vbicq_u8(x, y))
VU8(v_bsl, vbslq_u8(z, x, y))
VU8(v_qadd_u8, vqaddq_u8(x, y))
VS8(v_qsub_s8, vqsubq_s8(x, y))
VS16(v_qadd_s16, vqaddq_s16(x, y))
VU8(v_max_u8, vmaxq_u8(x, y))
VS16(v_min_s16, vminq_s16(x, y))
VS32(v_abd_s32, vabdq_s32(x, y))
VU8(v_abd_u8, vabdq_u8(x, y))
VU8(v_hadd_u8, vhaddq_u8(x, y))
VU8(v_rhadd_u8, vrhaddq_u8(x, y))
VU32(v_cmgt, vcgtq_s32(vreinterpretq_s32_u32(x), vreinterpretq_s32_u32(y)))
VU16(v_cmhs, vcgeq_u16(x, y))
VU8(v_cmeq, vceqq_u8(x, y))
VU8(v_cmtst, vtstq_u8(x, y))
VU32(v_shl_n, vshlq_n_u32(x, 7))
VS16(v_sshr_n, vshrq_n_s16(x, 3))
VU64(v_usra_n, vsraq_n_u64(x, y, 13))
VS32(v_sshl, vshlq_s32(x, vandq_s32(y, vdupq_n_s32(0x0f))))
VU8(v_rev64, vrev64q_u8(x))
VU16(v_rev32, vrev32q_u16(x))
VU32(v_zip1, vzip1q_u32(x, y))
VU16(v_zip2, vzip2q_u16(x, y))
VU8(v_uzp1, vuzp1q_u8(x, y))
VU32(v_trn2, vtrn2q_u32(x, y))
VU8(v_ext, vextq_u8(x, y, 5))
VU8(v_tbl, vqtbl1q_u8(x, vandq_u8(y, vdupq_n_u8(0x1f))))
VU32(v_dup_lane, vdupq_laneq_u32(x, 2))
VU32(v_ins_lane, vsetq_lane_u32(vgetq_lane_u32(y, 3), x, 1))
VU8(v_cnt, vcntq_u8(x))
VU8(v_not, vmvnq_u8(x))
VS32(v_neg_abs, vaddq_s32(vnegq_s32(x), vabsq_s32(y)))
VU16(v_movl, vmovl_u8(vget_low_u8(vreinterpretq_u8_u16(x))))
VS32(v_movl_high, vmovl_high_s16(vreinterpretq_s16_s32(x)))
VU8(v_movn, vcombine_u8(vmovn_u16(vreinterpretq_u16_u8(x)), vmovn_u16(vreinterpretq_u16_u8(y))))
VS16(v_qmovn, vcombine_s16(vqmovn_s32(vreinterpretq_s32_s16(x)), vqmovn_s32(vreinterpretq_s32_s16(y))))
VU16(v_mull_u8, vmull_u8(vget_low_u8(vreinterpretq_u8_u16(x)), vget_high_u8(vreinterpretq_u8_u16(y))))
VS32(v_mlal_s16, vmlal_s16(z, vget_low_s16(vreinterpretq_s16_s32(x)), vget_low_s16(vreinterpretq_s16_s32(y))))
VU64(v_umull_u32, vmull_u32(vget_low_u32(vreinterpretq_u32_u64(x)), vget_low_u32(vreinterpretq_u32_u64(y))))
VS16(v_qdmulh, vqdmulhq_s16(x, y))
VS16(v_qrdmulh, vqrdmulhq_s16(x, y))
VU32(v_addp, vpaddq_u32(x, y))
VU32(v_addv, vdupq_n_u32(vaddvq_u32(x) + vmaxvq_u32(y)))
VU8(v_minv, vdupq_n_u8(vminvq_u8(x) ^ vaddvq_u8(y)))
VU16(v_addlv, vdupq_n_u16(vaddlvq_u8(vreinterpretq_u8_u16(x))))
VU16(v_paddl, vpaddlq_u8(vreinterpretq_u8_u16(x)))
VU16(v_mul_lane, vmulq_laneq_u16(x, y, 5))
VU8(v_shrn, vcombine_u8(vshrn_n_u16(vreinterpretq_u16_u8(x), 4), vqrshrn_n_u16(vreinterpretq_u16_u8(y), 6)))
VU16(v_sli, vsliq_n_u16(x, y, 5))
VD8(v_add_d, vadd_u8(x, y))
VD16(v_mul_d, vmul_s16(x, y))
VF32(v_fadd, vaddq_f32(x, y))
VF32(v_fmul, vmulq_f32(x, y))
VF32(v_fma, vfmaq_f32(z, x, y))
VF32(v_fdiv, vdivq_f32(x, y))
VF32(v_fminnm, vminnmq_f32(x, y))
VF32(v_fmax, vmaxq_f32(x, y))
VF32(v_fabs_neg, vsubq_f32(vabsq_f32(x), vnegq_f32(y)))
VF32(v_fsqrt, vsqrtq_f32(x))
VF32(v_frintm, vrndmq_f32(x))
VF32(v_cvt, vcvtq_f32_s32(vcvtq_s32_f32(x)))
VF32(v_fcmgt, vreinterpretq_f32_u32(vcgtq_f32(x, y)))
VF32(v_fmul_lane, vmulq_laneq_f32(x, y, 3))
VF32(v_faddp, vpaddq_f32(x, y))
VF64(v_fadd_d, vaddq_f64(x, y))
VF64(v_fmul_d, vmulq_f64(x, vdupq_n_f64(0.375)))
VF64(v_fma_d, vfmaq_f64(z, x, y))
VF64(v_fcvt_d, vcvtq_f64_s64(vcvtq_s64_f64(x)))

/* Plain loops that the compiler turns into vector code. */
PCASE(vec_loop_add) {
    (void)n;
    /* 64 words cover all 256 bytes of out. The lanes are unsigned, so a sum wraps modulo 2^32. */
    for (int i = 0; i < 64; ++i) ((u32*)out)[i] = ((const u32*)a)[i] + ((const u32*)b)[i];
}
PCASE(vec_loop_widen) {
    (void)n;
    /* The cast widens the first factor before the multiplication. The largest result is 255 * 255
       + 3 = 65028, and 64 input bytes of each source become 256 output bytes. */
    for (int i = 0; i < 64; ++i) ((u32*)out)[i] = (u32)a[i] * b[i] + 3;
}
PCASE(vec_loop_max) {
    (void)b;
    /* n seeds the maximum and so acts as a floor: with n = 200 and no byte of a above 200, the
       result is 200. */
    u8 m = (u8)n;
    for (int i = 0; i < 128; ++i) m = a[i] > m ? a[i] : m;
    out[0] = m;
}
PCASE(vec_loop_sum16) {
    (void)b;
    (void)n;
    u32 s = 0;
    /* The total cannot overflow: 128 * 65535 = 8388480 fits easily in 32 bits. The u16 loads are
       zero-extended, so large values count as positive. */
    for (int i = 0; i < 128; ++i) s += ((const u16*)a)[i];
    ((u32*)out)[0] = s;
}
PCASE(vec_loop_float) {
    (void)n;
    /* A compiler may fuse the multiplication and the addition into one rounding, so the lowest
       bits of a result can depend on its contraction setting. */
    for (int i = 0; i < 32; ++i) ((float*)out)[i] = ((const float*)a)[i] * 2.5f + ((const float*)b)[i];
}
