// Floating-point edge cases: each runs one instruction on the bit patterns in x0 and x1 under the
// FPCR value in x2 and returns the result's bits, or the FPSR it left when bit 0 of x2 is set.
// The es_ cases take single-precision patterns, the ed_ cases double-precision ones.
        .arch armv8.2-a+crypto
        .text
        .macro edge name
        .global \name
        .type \name, %function
        .p2align 2
\name:
        and x3, x2, #1
        and x2, x2, #0x7c00000
        msr fpcr, x2
        msr fpsr, xzr
        .endm
        .macro done
        mrs x4, fpsr
        msr fpcr, xzr
        cmp x3, #0
        csel x0, x0, x4, eq
        ret
        .endm

// Two single operands in s0 and s1, the result in s0.
        .macro single name, insn
edge \name
        fmov s0, w0
        fmov s1, w1
        \insn
        fmov w0, s0
done
        .endm
        .macro double name, insn
edge \name
        fmov d0, x0
        fmov d1, x1
        \insn
        fmov x0, d0
done
        .endm
// The same on all four lanes of v0 and v1 (a 128-bit vector), lane 0 of the result.
        .macro vsingle name, insn
edge \name
        dup v0.4s, w0
        dup v1.4s, w1
        \insn
        umov w0, v0.s[0]
done
        .endm
        .macro vdouble name, insn
edge \name
        dup v0.2d, x0
        dup v1.2d, x1
        \insn
        umov x0, v0.d[0]
done
        .endm

// Reciprocal and square-root steps: an infinity times a zero gives 2.0 and 1.5.
single es_frecps, "frecps s0, s0, s1"
single es_frsqrts, "frsqrts s0, s0, s1"
double ed_frecps, "frecps d0, d0, d1"
double ed_frsqrts, "frsqrts d0, d0, d1"
vsingle es_v_frecps, "frecps v0.4s, v0.4s, v1.4s"
vdouble ed_v_frsqrts, "frsqrts v0.2d, v0.2d, v1.2d"

// Estimates and the exponent reciprocal.
single es_frecpe, "frecpe s0, s0"
single es_frsqrte, "frsqrte s0, s0"
single es_frecpx, "frecpx s0, s0"
double ed_frecpe, "frecpe d0, d0"
double ed_frsqrte, "frsqrte d0, d0"
double ed_frecpx, "frecpx d0, d0"
vsingle es_v_frecpe, "frecpe v0.4s, v0.4s"
vsingle es_v_frsqrte, "frsqrte v0.4s, v0.4s"
vdouble ed_v_frecpe, "frecpe v0.2d, v0.2d"
vdouble ed_v_frsqrte, "frsqrte v0.2d, v0.2d"
vsingle es_v_urecpe, "urecpe v0.4s, v0.4s"
vsingle es_v_ursqrte, "ursqrte v0.4s, v0.4s"

// Arithmetic, fused multiply-add, conversions and compares over the same tables.
single es_fadd, "fadd s0, s0, s1"
single es_fsub, "fsub s0, s0, s1"
single es_fmul, "fmul s0, s0, s1"
single es_fdiv, "fdiv s0, s0, s1"
single es_fmulx, "fmulx s0, s0, s1"
single es_fmax, "fmax s0, s0, s1"
single es_fminnm, "fminnm s0, s0, s1"
single es_fsqrt, "fsqrt s0, s0"
single es_fmadd, "fmadd s0, s0, s1, s1"
single es_fnmul, "fnmul s0, s0, s1"
single es_frintx, "frintx s0, s0"
vsingle es_v_fadd, "fadd v0.4s, v0.4s, v1.4s"
vsingle es_v_fcmge, "fcmge v0.4s, v0.4s, v1.4s"
double ed_fadd, "fadd d0, d0, d1"
double ed_fmul, "fmul d0, d0, d1"
double ed_fdiv, "fdiv d0, d0, d1"
double ed_fsqrt, "fsqrt d0, d0"
double ed_fmsub, "fmsub d0, d0, d1, d1"
double ed_frinta, "frinta d0, d0"

// An addend that is a quiet NaN with an infinity times a zero gives the default NaN.
edge es_fmadd_nan_addend
        fmov s0, w0
        fmov s1, w1
        mov w5, #0x7fc00000
        movk w5, #0x1234
        fmov s2, w5
        fmadd s0, s0, s1, s2
        fmov w0, s0
done

// Conversions and a compare whose results leave the register file another way.
edge es_fcvtzs
        fmov s0, w0
        fcvtzs w0, s0
done
edge es_fcvt_d
        fmov s0, w0
        fcvt d0, s0
        fmov x0, d0
done
edge ed_fcvt_s
        fmov d0, x0
        fcvt s0, d0
        fmov w0, s0
done
edge ed_scvtf
        scvtf d0, x0
        fmov x0, d0
done
edge es_fcmp
        fmov s0, w0
        fmov s1, w1
        fcmp s0, s1
        mrs x0, nzcv
done
