/* More NEON: structure loads and stores, lanes, saturating and narrowing shifts, by-element
   forms, widening arithmetic, conversions and reductions. */
#include <arm_neon.h>

#include "cases.h"

/* T, ld and st must agree on the lane type. All three vectors are loaded before expr is evaluated
   and stored, and x and z both come from a while y comes from b. The void casts keep a case that
   leaves out an operand free of unused-variable warnings. */
#define VQ(T, ld, st, name, expr)                                                                                      \
    PCASE(name) {                                                                                                      \
        T x = ld((const void*)a), y = ld((const void*)(b)), z = ld((const void*)(a + 16));                             \
        (void)x;                                                                                                       \
        (void)y;                                                                                                       \
        (void)z;                                                                                                       \
        (void)n;                                                                                                       \
        st((void*)out, (expr));                                                                                        \
    }
#define VU8(name, expr) VQ(uint8x16_t, vld1q_u8, vst1q_u8, name, expr)
#define VS8(name, expr) VQ(int8x16_t, vld1q_s8, vst1q_s8, name, expr)
#define VU16(name, expr) VQ(uint16x8_t, vld1q_u16, vst1q_u16, name, expr)
#define VS16(name, expr) VQ(int16x8_t, vld1q_s16, vst1q_s16, name, expr)
#define VU32(name, expr) VQ(uint32x4_t, vld1q_u32, vst1q_u32, name, expr)
#define VS32(name, expr) VQ(int32x4_t, vld1q_s32, vst1q_s32, name, expr)
#define VS64(name, expr) VQ(int64x2_t, vld1q_s64, vst1q_s64, name, expr)
#define VU64(name, expr) VQ(uint64x2_t, vld1q_u64, vst1q_u64, name, expr)
/* Comparison cases reinterpret their integer masks to fit this wrapper. The bits pass through
   unchanged, so a true lane reaches out as 0xffffffff, which is a NaN when read as a float. */
#define VF32(name, expr) VQ(float32x4_t, vld1q_f32, vst1q_f32, name, expr)
#define VF64(name, expr) VQ(float64x2_t, vld1q_f64, vst1q_f64, name, expr)
/* From here on the vectors are 64 bits wide: 8 bytes are stored, and a lane number in expr must
   fit the shorter vector, such as 0 or 1 for float32x2_t. */
#define VD8(name, expr) VQ(uint8x8_t, vld1_u8, vst1_u8, name, expr)
#define VDS16(name, expr) VQ(int16x4_t, vld1_s16, vst1_s16, name, expr)
#define VDF32(name, expr) VQ(float32x2_t, vld1_f32, vst1_f32, name, expr)

PCASE(v_ld2_st2) {
    (void)b;
    (void)n;
    /* The load splits 32 bytes into even ones in val[0] and odd ones in val[1], and the store
       interleaves them again. A byte pair 1, 2 therefore comes out as 2, 3. */
    uint8x16x2_t v = vld2q_u8(a);
    vst2q_u8(out, (uint8x16x2_t){{v.val[1], vaddq_u8(v.val[0], v.val[1])}});
}
PCASE(v_ld3_st3) {
    (void)b;
    (void)n;
    /* Eight triples of 16-bit values are split over three registers. Storing the registers in
       another order rotates each triple, so 1, 2, 3 becomes 3, 1, 2. */
    uint16x8x3_t v = vld3q_u16((const u16*)a);
    vst3q_u16((u16*)out, (uint16x8x3_t){{v.val[2], v.val[0], v.val[1]}});
}
PCASE(v_ld4_st4) {
    (void)b;
    (void)n;
    uint32x4x4_t v = vld4q_u32((const u32*)a);
    /* Only the first word of each group of four changes, by adding the fourth: 1, 2, 3, 4 is
       stored as 5, 2, 3, 4. */
    v.val[0] = vaddq_u32(v.val[0], v.val[3]);
    vst4q_u32((u32*)out, v);
}
PCASE(v_ld1x2) {
    (void)b;
    (void)n;
    /* Unlike vld2q_u8, this form does not deinterleave: val[0] is bytes 0 to 15 and val[1] is
       bytes 16 to 31. Bytes 16 to 31 of out are not written. */
    uint8x16x2_t v = vld1q_u8_x2(a);
    vst1q_u8_x2(out + 32, v);
    vst1q_u8(out, veorq_u8(v.val[0], v.val[1]));
}
PCASE(v_ld1_lane) {
    (void)n;
    uint32x4_t v = vld1q_u32((const u32*)a);
    /* Only lane 2 is replaced, with the word at byte 12 of b; the other lanes keep the values from
       a. */
    v = vld1q_lane_u32((const u32*)b + 3, v, 2);
    /* Word 9 is bytes 36 to 39 of out, clear of the full vector stored at bytes 0 to 15. */
    vst1q_lane_u32((u32*)out + 9, v, 1);
    vst1q_u32((u32*)out, v);
}
PCASE(v_ld1_dup) {
    (void)a;
    (void)n;
    uint16x8_t v = vld1q_dup_u16((const u16*)b + 5);
    vst1q_u16((u16*)out, v);
}
PCASE(v_ld2_lane) {
    (void)n;
    uint8x8x2_t v = vld2_u8(a);
    /* The lane load reads two neighbouring bytes: b[7] goes to lane 3 of val[0] and b[8] to lane 3
       of val[1]. After the interleaving store they sit in out[6] and out[7], among bytes of a. */
    v = vld2_lane_u8(b + 7, v, 3);
    vst2_u8(out, v);
}
PCASE(v_post_index) {
    const u8* p = a;
    uint8x16_t acc = vdupq_n_u8((u8)n);
    /* The pointer moves 16 bytes a round, so 128 bytes of a are summed by column. Each lane starts
       at n and wraps modulo 256. */
    for (int i = 0; i < 8; ++i, p += 16) acc = vaddq_u8(acc, vld1q_u8(p));
    vst1q_u8(out, acc);
    /* The offset is at most 63, so the load ends by byte 79 of b. It need not be aligned. */
    vst1q_u8(out + 16, vld1q_u8(b + (n & 63)));
}
PCASE(v_ldp_q) {
    (void)b;
    (void)n;
    const uint64x2_t* s = (const uint64x2_t*)a;
    uint64x2_t* d = (uint64x2_t*)out;
    for (int i = 0; i < 8; i += 2) {
        /* Both vectors of the pair are read before either is stored; a pair P, Q becomes Q, P + Q. */
        uint64x2_t p = s[i], q = s[i + 1];
        d[i] = q;
        d[i + 1] = vaddq_u64(p, q);
    }
}
PCASE(v_umov_smov) {
    (void)n;
    int16x8_t x = vld1q_s16((const s16*)a);
    uint8x16_t y = vld1q_u8(b);
    /* The signed lane is sign-extended and the unsigned one zero-extended: -1 and 200 add 199. The
       64-bit lane 1 covers 16-bit lanes 4 to 7, so lane 6 also counts as part of it. */
    s64 r = vgetq_lane_s16(x, 6) + (s64)vgetq_lane_u8(y, 13) + vgetq_lane_s64(vreinterpretq_s64_s16(x), 1);
    __builtin_memcpy(out, &r, 8);
}
PCASE(v_dup_general) {
    (void)b;
    /* With n and a[0] both at most 255, v lies between -100 and 410. The 8-bit copy below keeps
       only the low byte, so 410 becomes -102. */
    s32 v = (s32)n - 100 + a[0];
    vst1q_s32((s32*)out, vdupq_n_s32(v));
    vst1_s8((s8*)out + 16, vdup_n_s8((s8)v));
}

/* Register shifts read a signed count from the low byte of each lane. The masks 0x8f and 0x87 keep
   bit 7, so a count is either small and to the left, or -128 and a little more, a rounding right
   shift that leaves 0. Table cases differ past the end: v_tbl2 gives zero for indexes 32 to 63,
   v_tbx keeps the byte of z for 16 to 31, and v_tbl4 uses y unmasked, with zero from 64 up.
   v_sshr_64 shifts by the full width, leaving 0 or -1 according to the sign. */
VS32(v_sqshl_n, vqshlq_n_s32(x, 9))
VU16(v_uqshl, vqshlq_u16(x, vreinterpretq_s16_u16(vandq_u16(y, vdupq_n_u16(0x0f)))))
VS16(v_srshl, vrshlq_s16(x, vandq_s16(y, vdupq_n_s16(0x8f))))
VS8(v_sqrshl, vqrshlq_s8(x, vandq_s8(y, vdupq_n_s8(0x87))))
VU32(v_sri, vsriq_n_u32(x, y, 11))
VU8(v_rshr_n, vrshrq_n_u8(x, 3))
VS16(v_rsra_n, vrsraq_n_s16(x, y, 5))
VU8(v_qshrun, vcombine_u8(vqshrun_n_s16(vreinterpretq_s16_u8(x), 3), vqshrn_n_u16(vreinterpretq_u16_u8(y), 5)))
VU16(v_rshrn_high, vrshrn_high_n_u32(vget_low_u16(x), vreinterpretq_u32_u16(y), 9))
VS16(v_xtn_high, vmovn_high_s32(vget_low_s16(x), vreinterpretq_s32_s16(y)))
VU8(v_sqxtun, vcombine_u8(vqmovun_s16(vreinterpretq_s16_u8(x)), vqmovn_u16(vreinterpretq_u16_u8(y))))
VS32(v_shll, vshll_n_s16(vget_low_s16(vreinterpretq_s16_s32(x)), 16))
VU64(v_ushll_high, vshll_high_n_u32(vreinterpretq_u32_u64(x), 7))
VS32(v_mla_lane, vmlaq_laneq_s32(z, x, y, 3))
VS16(v_mls_lane, vmlsq_lane_s16(z, x, vget_low_s16(y), 2))
VS32(v_mull_lane, vmull_laneq_s16(vget_low_s16(vreinterpretq_s16_s32(x)), vreinterpretq_s16_s32(y), 7))
VS32(v_qdmull, vqdmull_s16(vget_low_s16(vreinterpretq_s16_s32(x)), vget_high_s16(vreinterpretq_s16_s32(y))))
VS64(v_qdmlal, vqdmlal_s32(z, vget_low_s32(vreinterpretq_s32_s64(x)), vget_low_s32(vreinterpretq_s32_s64(y))))
VS16(v_qdmulh_lane, vqdmulhq_laneq_s16(x, y, 1))
VU16(v_abal, vabal_u8(z, vget_low_u8(vreinterpretq_u8_u16(x)), vget_low_u8(vreinterpretq_u8_u16(y))))
VS32(v_abdl_high, vabdl_high_s16(vreinterpretq_s16_s32(x), vreinterpretq_s16_s32(y)))
VU16(v_addw, vaddw_u8(x, vget_high_u8(vreinterpretq_u8_u16(y))))
VS32(v_subl, vsubl_s16(vget_low_s16(vreinterpretq_s16_s32(x)), vget_low_s16(vreinterpretq_s16_s32(y))))
VU8(v_addhn, vcombine_u8(vaddhn_u16(vreinterpretq_u16_u8(x), vreinterpretq_u16_u8(y)),
                         vraddhn_u16(vreinterpretq_u16_u8(y), vreinterpretq_u16_u8(z))))
VU16(v_subhn, vcombine_u16(vsubhn_u32(vreinterpretq_u32_u16(x), vreinterpretq_u32_u16(y)),
                           vrsubhn_u32(vreinterpretq_u32_u16(z), vreinterpretq_u32_u16(x))))
VU8(v_pmul, vreinterpretq_u8_p8(vmulq_p8(vreinterpretq_p8_u8(x), vreinterpretq_p8_u8(y))))
VU16(v_pmull,
     vreinterpretq_u16_p16(vmull_p8(vget_low_p8(vreinterpretq_p8_u16(x)), vget_low_p8(vreinterpretq_p8_u16(y)))))
VS8(v_qabs_qneg, vqaddq_s8(vqabsq_s8(x), vqnegq_s8(y)))
VS16(v_cls_clz, vaddq_s16(vclsq_s16(x), vreinterpretq_s16_u16(vclzq_u16(vreinterpretq_u16_s16(y)))))
VU8(v_rbit, vrbitq_u8(x))
VS32(v_suqadd, vuqaddq_s32(x, vreinterpretq_u32_s32(y)))
VU16(v_usqadd, vsqaddq_u16(x, vreinterpretq_s16_u16(y)))
VS16(v_cmle_zero, vreinterpretq_s16_u16(vorrq_u16(vclezq_s16(x), vcltzq_s16(y))))
VS8(v_across_signed, vdupq_n_s8((s8)(vmaxvq_s8(x) - vminvq_s8(y))))
VS32(v_addlv_signed, vdupq_n_s32(vaddlvq_s16(vreinterpretq_s16_s32(x))))
VU32(v_padal, vpadalq_u16(x, vreinterpretq_u16_u32(y)))
VS16(v_maxp, vpmaxq_s16(x, y))
VU8(v_minp, vpminq_u8(x, y))
VU8(v_ext_d, vcombine_u8(vext_u8(vget_low_u8(x), vget_low_u8(y), 3), vget_high_u8(z)))
VU8(v_tbl2, vqtbl2q_u8((uint8x16x2_t){{x, y}}, vandq_u8(z, vdupq_n_u8(0x3f))))
VU8(v_tbx, vqtbx1q_u8(z, x, vandq_u8(y, vdupq_n_u8(0x1f))))
VU8(v_tbl4, vqtbl4q_u8((uint8x16x4_t){{x, y, z, x}}, y))
VU8(v_uzp_d, vcombine_u8(vuzp2_u8(vget_low_u8(x), vget_low_u8(y)), vzip1_u8(vget_high_u8(x), vget_high_u8(y))))
VU32(v_ins_elem, vcopyq_laneq_u32(x, 0, y, 3))
VU64(v_usra_d, vcombine_u64(vsra_n_u64(vget_low_u64(x), vget_low_u64(y), 63), vshr_n_u64(vget_high_u64(z), 1)))
VS64(v_sshr_64, vshrq_n_s64(x, 64))
VU64(v_cmtst_64, vtstq_u64(x, y))
VU64(v_addp_scalar, vdupq_n_u64(vpaddd_u64(x)))
VF32(v_fsub_abd, vaddq_f32(vabdq_f32(x, y), vsubq_f32(z, x)))
VF32(v_fmls, vfmsq_f32(z, x, y))
VF32(v_fminp, vpminq_f32(x, y))
VF32(v_fmaxnmp, vpmaxnmq_f32(x, y))
VF32(v_fcmge_zero, vreinterpretq_f32_u32(vorrq_u32(vcgezq_f32(x), vcltq_f32(y, z))))
VF32(v_facgt, vreinterpretq_f32_u32(vcagtq_f32(x, y)))
VF32(v_fcvtzs_fixed, vcvtq_n_f32_s32(vcvtq_n_s32_f32(x, 4), 2))
VF32(v_fcvtu, vcvtq_f32_u32(vcvtq_u32_f32(x)))
VF32(v_fcvta, vcvtq_f32_s32(vcvtaq_s32_f32(x)))
VF32(v_frint_modes, vaddq_f32(vaddq_f32(vrndnq_f32(x), vrndpq_f32(y)), vaddq_f32(vrndq_f32(z), vrndaq_f32(x))))
VF32(v_fmla_lane, vfmaq_laneq_f32(z, x, y, 2))
VF32(v_fneg_abs, vnegq_f32(vabsq_f32(x)))
VF32(v_fmaxv, vdupq_n_f32(vmaxvq_f32(x) + vminnmvq_f32(y)))
VF64(v_fcvtl_n, vcvt_f64_f32(vcvt_f32_f64(x)))
VF32(v_fcvtn_high, vcvt_high_f32_f64(vcvt_f32_f64(vreinterpretq_f64_f32(y)), vreinterpretq_f64_f32(x)))
VF64(v_fdiv_d, vdivq_f64(x, y))
VF64(v_fminnm_d, vminnmq_f64(x, y))
VF64(v_fsqrt_d, vsqrtq_f64(vabsq_f64(x)))
VF64(v_frintm_d, vrndmq_f64(x))
VF64(v_faddp_d, vdupq_n_f64(vpaddd_f64(x)))
VF64(v_fmul_lane_d, vmulq_laneq_f64(x, y, 1))
VF64(v_fcmeq_d, vreinterpretq_f64_u64(vceqq_f64(x, y)))
VDF32(v_fadd_2s, vadd_f32(x, y))
VDF32(v_fmul_2s_lane, vmul_lane_f32(x, y, 1))
VD8(v_cnt_d, vcnt_u8(x))
VDS16(v_qdmulh_d, vqrdmulh_s16(x, y))
