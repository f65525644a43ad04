// Hand-written cases for instructions and flag idioms the compiler rarely emits. Same
// signature as the integer C cases: x0, x1, x2 in, x0 out.
        .arch armv8.3-a+crc+dotprod
        .text
        .macro case name
        .global \name
        .type \name, %function
        .p2align 2
\name:
        .endm

// Division edge cases: by zero gives 0, INT_MIN / -1 gives INT_MIN.
case i_asm_sdiv64
        sdiv x0, x0, x1
        ret
case i_asm_udiv64
        udiv x0, x0, x1
        ret
case i_asm_sdiv32
        sdiv w0, w0, w1
        ret
case i_asm_udiv32
        udiv w3, w0, w1
        msub w0, w3, w1, w0
        ret

// Flags read back through NZCV after arithmetic.
case i_asm_adds_nzcv
        adds x0, x0, x1
        mrs x1, nzcv
        eor x0, x0, x1
        ret
case i_asm_subs32_nzcv
        subs w0, w0, w1
        mrs x1, nzcv
        add x0, x1, x0
        ret
case i_asm_adc_chain
        adds x3, x0, x1
        adcs x4, x1, x2
        adc x5, x2, x0
        sbcs x6, x3, x4
        sbc w7, w5, w6
        ngcs x8, x7
        mrs x9, nzcv
        eor x0, x3, x4
        eor x0, x0, x5, lsl #1
        eor x0, x0, x6, ror #7
        eor x0, x0, x7
        eor x0, x0, x8
        eor x0, x0, x9
        ret
case i_asm_ccmp
        cmp x0, x1
        ccmp x1, x2, #2, ne
        ccmn w2, #5, #8, ge
        cset x0, hi
        csinc x3, x1, x2, le
        csinv x4, x1, x2, vs
        csneg x5, x1, x2, mi
        add x0, x0, x3
        eor x0, x0, x4
        sub x0, x0, x5
        mrs x6, nzcv
        add x0, x0, x6
        ret
case i_asm_conds
        // One bit per condition code after cmp x0, x1.
        mov x5, #0
        cmp x0, x1
        cset x3, eq
        orr x5, x5, x3
        cset x3, ne
        orr x5, x5, x3, lsl #1
        cset x3, cs
        orr x5, x5, x3, lsl #2
        cset x3, cc
        orr x5, x5, x3, lsl #3
        cset x3, mi
        orr x5, x5, x3, lsl #4
        cset x3, pl
        orr x5, x5, x3, lsl #5
        cset x3, vs
        orr x5, x5, x3, lsl #6
        cset x3, vc
        orr x5, x5, x3, lsl #7
        cset x3, hi
        orr x5, x5, x3, lsl #8
        cset x3, ls
        orr x5, x5, x3, lsl #9
        cset x3, ge
        orr x5, x5, x3, lsl #10
        cset x3, lt
        orr x5, x5, x3, lsl #11
        cset x3, gt
        orr x5, x5, x3, lsl #12
        cset x3, le
        orr x5, x5, x3, lsl #13
        csel x3, x0, x1, al
        eor x0, x5, x3
        ret
case i_asm_branches
        mov x3, #0
        tbz x0, #3, 1f
        add x3, x3, #1
1:      tbnz w1, #31, 2f
        add x3, x3, #2
2:      cbz x2, 3f
        add x3, x3, #4
3:      cbnz w0, 4f
        add x3, x3, #8
4:      cmp w1, w2
        b.lt 5f
        add x3, x3, #16
5:      cmn x0, x2
        b.vs 6f
        add x3, x3, #32
6:      mov x0, x3
        ret
case i_asm_bits
        rbit x3, x0
        rev x4, x1
        rev16 w5, w0
        rev32 x6, x1
        cls x7, x2
        clz w8, w0
        extr x9, x0, x1, #19
        eor x0, x3, x4
        add x0, x0, x5
        eor x0, x0, x6
        add x0, x0, x7
        add x0, x0, x8
        eor x0, x0, x9
        ret
case i_asm_bitfield
        sbfx x3, x0, #7, #13
        ubfx w4, w1, #3, #20
        mov w6, w2
        bfxil w6, w1, #4, #11
        sbfiz x7, x2, #9, #30
        ubfiz w8, w0, #28, #4
        mov x5, x2
        bfi x5, x0, #17, #9
        eor x0, x3, x4
        eor x0, x0, x5
        eor x0, x0, x6
        eor x0, x0, x7
        eor x0, x0, x8
        ret
case i_asm_movk
        movz x3, #0x1234, lsl #48
        movk x3, #0x5678, lsl #16
        movk x3, #0x9abc
        movn w4, #0x42, lsl #16
        eor x0, x0, x3
        add x0, x0, x4
        ret
case i_asm_shifts_reg
        lsl x3, x0, x1
        lsr w4, w0, w1
        asr x5, x0, x2
        ror w6, w1, w2
        eor x0, x3, x4
        eor x0, x0, x5
        eor x0, x0, x6
        ret
case i_asm_extend_ops
        add x3, x0, w1, sxtb #2
        sub x4, x0, w1, uxth #1
        adds x5, x1, w2, sxtw
        cmp x0, w2, uxtw #4
        cset w6, lo
        add x0, x3, x4
        eor x0, x0, x5
        add x0, x0, x6
        ret
case i_asm_mul_long
        umulh x3, x0, x1
        smulh x4, x0, x1
        umaddl x5, w0, w1, x2
        smsubl x6, w0, w1, x2
        mneg x7, x0, x2
        eor x0, x3, x4
        eor x0, x0, x5
        eor x0, x0, x6
        eor x0, x0, x7
        ret
case i_asm_crc
        crc32b w3, w0, w1
        crc32h w3, w3, w1
        crc32w w3, w3, w2
        crc32x w3, w3, x2
        crc32cb w4, w0, w1
        crc32cx w4, w4, x1
        eor x0, x3, x4, lsl #32
        ret

// Loads and stores of every width and addressing form on the stack.
case i_asm_ldst
        stp x29, x30, [sp, #-64]!
        mov x29, sp
        stp x0, x1, [sp, #16]
        str x2, [sp, #32]
        str xzr, [sp, #40]
        strb w0, [sp, #40]
        strh w1, [sp, #42]
        str w2, [sp, #44]
        ldrsb x3, [sp, #16]
        ldrsh x4, [sp, #24]
        ldrsw x5, [sp, #32]
        ldrb w6, [sp, #41]
        ldrh w7, [sp, #42]
        ldur x8, [sp, #19]
        add x9, sp, #16
        ldr x10, [x9, #8]!
        ldr x11, [x9], #-8
        mov x12, #3
        ldr x12, [x9, x12, lsl #3]
        ldp w13, w14, [sp, #40]
        ldpsw x15, x16, [sp, #16]
        eor x0, x3, x4
        add x0, x0, x5
        eor x0, x0, x6
        add x0, x0, x7
        eor x0, x0, x8
        add x0, x0, x10
        eor x0, x0, x11
        add x0, x0, x12
        eor x0, x0, x13
        add x0, x0, x14
        eor x0, x0, x15
        add x0, x0, x16
        ldp x29, x30, [sp], #64
        ret

// Exclusive load and store loop, acquire and release forms.
case i_asm_exclusive
        sub sp, sp, #16
        str x0, [sp]
        mov x3, sp
1:      ldaxr x4, [x3]
        add x5, x4, x1
        stlxr w6, x5, [x3]
        cbnz w6, 1b
        ldxr w7, [x3]
        stxr w6, w2, [x3]
        ldar x8, [x3]
        stlr x7, [x3]
        ldr x9, [sp]
        add sp, sp, #16
        eor x0, x4, x9
        add x0, x0, x8
        add x0, x0, x6
        ret

// Flags handed on by a tail branch: the callee reads the flags its caller set (a branch,
// unlike a call, keeps them). Flags set by one of two operations of different kinds meet at
// one reader.
case h_asm_readflags
        cset x3, lt
        cset x4, hi
        csinc x0, x3, x4, ne
        ret
case h_asm_noflags
        add x0, x0, #1
        ret
case i_asm_flags_tail
        cmp x0, x1
        b h_asm_readflags
case i_asm_flags_tail_cond
        cmp w0, w2
        b.ge h_asm_readflags
        adds x0, x1, x2
        b.cs h_asm_readflags
        mov x0, #7
        ret
case i_asm_flag_merge
        tbz x2, #0, 1f
        adds x3, x0, x1
        b 2f
1:      ands x3, x0, x1
2:      cset x4, mi
        csel x0, x3, x4, eq
        b.vs 3f
        add x0, x0, #1
3:      ret
case i_asm_flag_loop
        mov x3, #0
        mov w4, #0
1:      tst w0, #1
        cinc x3, x3, ne
        lsr w0, w0, #1
        add w4, w4, #1
        cmp w4, #32
        b.lo 1b
        cmn x3, x1
        cset x0, eq
        add x0, x0, x3, lsl #8
        ret
case i_asm_flags_over_call
        stp x29, x30, [sp, #-32]!
        str x19, [sp, #16]
        cmp x0, x1
        cset x19, hi
        mov x0, x2
        bl h_asm_noflags
        cmp x0, #100
        csel x0, x0, x19, lo
        ldr x19, [sp, #16]
        ldp x29, x30, [sp], #32
        ret

// A tail branch into the middle-free entry of another case and a branch through a register.
case i_asm_tail_b
        add x0, x0, x1
        b i_asm_udiv64
case i_asm_tail_br
        adrp x3, h_asm_noflags
        add x3, x3, :lo12:h_asm_noflags
        eor x0, x0, x2
        br x3
case i_asm_blr
        stp x29, x30, [sp, #-16]!
        adrp x3, h_asm_noflags
        add x3, x3, :lo12:h_asm_noflags
        blr x3
        eor x0, x0, x1
        ldp x29, x30, [sp], #16
        ret

// A jump table whose sites and targets are given to the lifter: jt_site_ names the br,
// jt_target_<k>_ its targets in table order.
case i_asm_jump_table
        and x3, x0, #3
        adr x4, 1f
        ldrb w5, [x4, x3]
        adr x6, jt_target_0_
        add x6, x6, x5, lsl #2
        .global jt_site_
jt_site_:
        br x6
1:      .byte 0, 2, 4, 6
        .global jt_target_0_, jt_target_1_, jt_target_2_, jt_target_3_
jt_target_0_:
        add x0, x1, x2
        ret
jt_target_1_:
        sub x0, x1, x2
        ret
jt_target_2_:
        eor x0, x1, x2
        ret
jt_target_3_:
        mul x0, x1, x2
        ret

// A system call the run-time does not know answers -ENOSYS (qemu-aarch64 does the same).
case i_asm_svc
        mov x3, x8
        mov x8, #4000
        svc #0
        mov x8, x3
        ret

// A value handed to a callee in a temporary register, outside the calling convention: the
// callee reads x9, so a call that leaves the temporaries out of its store-back would lose it.
case h_asm_reads_x9
        add x0, x9, x1
        ret
case h_asm_reads_x12_deep
        stp x29, x30, [sp, #-16]!
        mov x1, x12
        bl h_asm_reads_x9
        ldp x29, x30, [sp], #16
        ret
case i_asm_temp_pass
        stp x29, x30, [sp, #-16]!
        eor x9, x0, x2
        bl h_asm_reads_x9
        mov x12, x0
        mov x9, x2
        bl h_asm_reads_x12_deep
        ldp x29, x30, [sp], #16
        ret

// Literal loads, system registers and barriers.
case i_asm_literal
        ldr x3, 1f
        ldr w4, 2f
        ldrsw x5, 2f
        add x0, x0, x3
        eor x0, x0, x4
        add x0, x0, x5
        ret
1:      .quad 0x0123456789abcdef
2:      .word 0x87654321
        .word 0
case i_asm_system
        mrs x3, tpidr_el0
        msr tpidr_el0, x0
        mrs x4, tpidr_el0
        msr tpidr_el0, x3
        dmb ish
        dsb sy
        isb
        nop
        yield
        mrs x5, fpcr
        add x0, x4, x5
        ret
case d_asm_round_up
        // Rounding mode "toward plus infinity" set in FPCR for one conversion and one add.
        mrs x1, fpcr
        orr x2, x1, #0x400000
        msr fpcr, x2
        frinti d3, d0
        fadd d4, d0, d1
        fcvtzs x5, d0
        msr fpcr, x1
        scvtf d5, x5
        fadd d0, d3, d4
        fadd d0, d0, d5
        ret
case i_asm_atomics_lse
        sub sp, sp, #32
        stp x0, x1, [sp]
        mov x3, sp
        ldsmax x2, x4, [x3]
        ldumin x1, x5, [x3]
        ldsminal w2, w6, [x3]
        ldumaxh w0, w7, [x3]
        ldclrb w1, w8, [x3]
        ldeor x2, x9, [x3]
        ldset x0, x10, [x3]
        swpb w2, w11, [x3]
        casb w11, w0, [x3]
        ldr x12, [sp]
        add x13, sp, #16
        stp x0, x2, [x13]
        mov x14, x0
        mov x15, x2
        caspal x14, x15, x0, x1, [x13]
        ldp x16, x17, [x13]
        add sp, sp, #32
        eor x0, x4, x5
        add x0, x0, x6
        eor x0, x0, x7
        add x0, x0, x8
        eor x0, x0, x9
        add x0, x0, x10
        eor x0, x0, x11
        add x0, x0, x12
        eor x0, x0, x14
        add x0, x0, x16
        eor x0, x0, x17
        ret
case i_asm_exclusive_pair
        sub sp, sp, #16
        stp x0, x1, [sp]
        mov x3, sp
1:      ldaxp x4, x5, [x3]
        adds x4, x4, x2
        adc x5, x5, xzr
        stlxp w6, x4, x5, [x3]
        cbnz w6, 1b
        ldp x7, x8, [sp]
        add sp, sp, #16
        eor x0, x7, x8
        ret

// Loads and stores of SIMD registers and the less common general forms.
case p_asm_simd_ldst
        ld1 {v0.2d, v1.2d, v2.2d, v3.2d}, [x1]
        st1 {v2.2d, v3.2d}, [x0], #32
        ld4r {v4.4s, v5.4s, v6.4s, v7.4s}, [x2]
        st4 {v4.s, v5.s, v6.s, v7.s}[1], [x0], #16
        mov x4, #8
        movi v16.16b, #0x5a
        ld1 {v16.h}[5], [x2], x4
        st1 {v16.8h}, [x0], x4
        ldr q17, [x1, x4, lsl #4]
        str d17, [x0, #8]!
        ldp s18, s19, [x1, #12]
        stp s19, s18, [x0, #8]
        stp q0, q1, [x0, #16]!
        ldr b20, [x1, #3]
        ldr h21, [x2, #6]
        str b20, [x0, #40]
        str h21, [x0, #42]
        ldnp x5, x6, [x1, #48]
        stnp x6, x5, [x0, #48]
        prfm pldl1keep, [x1]
        ldapr x7, [x1]
        str x7, [x0, #64]
        add x8, x0, #72
        ldaxrb w9, [x1]
        stlxrh w10, w9, [x8]
        stlrb w10, [x8, #0]
        ldarh w11, [x2]
        strh w11, [x8, #2]
        mov x12, sp
        sub sp, sp, #32
        add x13, sp, #8
        str x12, [x13]
        ldr x14, [sp, #8]
        add sp, sp, #32
        sub x14, x12, x14
        str x14, [x8, #8]
        ret

// Dot products.
case p_asm_dot
        ldr q0, [x1]
        ldr q1, [x2]
        ldr q2, [x1, #16]
        mov v3.16b, v2.16b
        sdot v2.4s, v0.16b, v1.16b
        udot v3.4s, v0.16b, v1.16b
        stp q2, q3, [x0]
        udot v3.2s, v1.8b, v0.8b
        str q3, [x0, #32]
        ret

// Operand forms at their edges: shift amounts 0 and 31/63, extends with shifts, 32-bit results
// that clear the upper half, sign-extending loads into W registers.
case i_asm_forms_dp
        eor x3, x0, x1, ror #63
        add w4, w0, w1, lsl #31
        sub x5, x0, x1, asr #0
        orn w6, w1, w2, lsr #31
        bics x7, x0, x1, lsl #1
        neg w8, w2, asr #7
        add x9, x0, w1, uxtw #4
        sub x10, x1, x2, uxtx #2
        adds w11, w0, w1, sxth #3
        asr x12, x0, #63
        lsr w13, w1, #0
        sxtb w14, w2
        uxth w15, w0
        sbfx w16, w1, #0, #32
        csel w17, w0, w1, ne
        cinc w18, w2, eq
        eor x0, x3, x4
        add x0, x0, x5
        eor x0, x0, x6
        add x0, x0, x7
        eor x0, x0, x8
        add x0, x0, x9
        eor x0, x0, x10
        add x0, x0, x11
        eor x0, x0, x12
        add x0, x0, x13
        eor x0, x0, x14
        add x0, x0, x15
        eor x0, x0, x16
        add x0, x0, x17
        eor x0, x0, x18
        ret
case i_asm_forms_flags
        cmp w0, w1, uxtb
        ccmn w1, w2, #3, hi
        cset w3, ge
        ccmp x0, #17, #0, lt
        cinv w4, w0, le
        sbcs w5, w0, w1
        ngc w6, w2
        tst x0, #0xff00ff00ff00ff00
        csneg x7, x1, x2, eq
        adds x8, x0, #0xfff, lsl #12
        cneg x9, x8, cs
        subs wzr, w2, #1
        csetm x10, vc
        mrs x11, nzcv
        eor x0, x3, x4
        add x0, x0, x5
        eor x0, x0, x6
        add x0, x0, x7
        eor x0, x0, x8
        add x0, x0, x9
        eor x0, x0, x10
        add x0, x0, x11
        ret
case i_asm_forms_mul
        smaddl x3, w0, w1, x2
        umsubl x4, w1, w2, x0
        smnegl x5, w0, w2
        mul w6, w0, w1
        madd w7, w1, w2, w0
        sdiv w8, w0, w2
        udiv x9, x0, x2
        rev16 x10, x0
        rev32 x11, x1
        cls w12, w2
        clz x13, x0
        crc32ch w14, w0, w1
        crc32cw w15, w14, w2
        rbit w16, w1
        extr w17, w0, w1, #31
        movn w18, #0x1234, lsl #16
        movk w18, #0xabcd
        eor x0, x3, x4
        add x0, x0, x5
        eor x0, x0, x6
        add x0, x0, x7
        eor x0, x0, x8
        add x0, x0, x9
        eor x0, x0, x10
        add x0, x0, x11
        eor x0, x0, x12
        add x0, x0, x13
        eor x0, x0, x14
        add x0, x0, x15
        eor x0, x0, x16
        add x0, x0, x17
        eor x0, x0, x18
        ret
case p_asm_forms_ldst
        mov x4, #-8
        mov w5, #3
        ldrsb w6, [x1, #1]
        ldrsh w7, [x1, #2]
        ldursw x8, [x1, #5]
        ldr w9, [x1, w5, sxtw #2]
        add x10, x1, #64
        ldr x11, [x10, x4, lsl #3]
        ldrb w12, [x1, w5, uxtw]
        ldp x13, x14, [x10, #-16]!
        ldpsw x15, x16, [x10], #8
        stp w6, w7, [x0]
        str x8, [x0, #8]
        stp x9, x11, [x0, #16]
        strb w12, [x0, #32]
        str wzr, [x0, #36]
        stp xzr, x13, [x0, #40]
        stp x14, x15, [x0, #56]!
        str x16, [x0, #16]
        sub x17, x10, x1
        str x17, [x0, #24]
        neg x4, x4
        ldrb w12, [x2, x4]
        strb w12, [x0, #33]
        ret
case i_asm_forms_branch
        mov x3, #0
        tbz x0, #63, 1f
        add x3, x3, #1
1:      tbnz w1, #0, 2f
        add x3, x3, #2
2:      cbz w2, 3f
        add x3, x3, #4
3:      cbnz x1, 4f
        add x3, x3, #8
4:      adr x4, 5f
        br x4
        add x3, x3, #16
5:      adr x5, 4b
        sub x5, x4, x5
        add x0, x3, x5
        ret
