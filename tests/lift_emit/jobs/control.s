// Control flow of a small module: loops and flags, jump tables, calls of every kind, the
// fall-back form, spin gates, setjmp sites, escaping and unsupported words.
        .text
main:                           // direct form, flags and register locals
        stp     x29, x30, [sp, #-32]!
        mov     x29, sp
        str     x19, [x29, #16]
        str     x20, [x29, #24]
        mov     x19, x0
loop:
        subs    x19, x19, #1
        b.ne    loop
        cmp     x0, #4
        b.hi    far_away        // dispatch: no function there
        bl      leaf            // direct call
        bl      jumper + 0x1000 // call through the dispatcher
        bl      sjtarget        // setjmp-like call of a known function
        blr     x3
        svc     #0
        eret                    // unsupported
        ldp     x29, x30, [sp], #32
        ret
leaf:                           // jump table and a tail call
        and     x1, x0, #3
        adr     x2, table
        ldr     x3, [x2, x1, lsl #3]
        br      x3
table:
        add     x0, x0, #1
        b       done
        add     x0, x0, #2
        b       done
        b       spinner         // tail call
done:
        ret
spinner:                        // spin gate, br through the dispatcher, fall-off into jumper
        ldr     w4, [x0]
        cbnz    w4, spinner
        tst     x0, #1
        b.eq    1f
        br      x5
1:      add     x0, x0, x4
jumper:                         // computed br: the fall-back form; setjmp call there too
        cmp     x0, #1
        b.lt    2f
        bl      sjtarget
        add     x6, x6, #8
        br      x6
2:      mov     x0, #0
        ret
sjtarget:                       // falls off the end of the module
        nop
        .set    far_away, main + 0x4000
end:
