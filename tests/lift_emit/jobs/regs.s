// Register locals under the options: callee-saved registers kept by use count, stores of
// x9..x15 left out before callees that do not read them.
        .text
caller:
        stp     x29, x30, [sp, #-48]!
        mov     x29, sp
        stp     x19, x20, [sp, #16]
        mov     x9, #1
        mov     x10, #2
        add     x19, x9, x10
        add     x19, x19, x19
        add     x20, x19, #1
        bl      writes_temps    // does not read x9..x15: their stores are left out
        add     x9, x9, x19
        bl      reads_temps     // reads x10: the full store-back
        add     x0, x9, x20
        bl      via_tail        // reaches reads_temps through a tail branch
        ldp     x19, x20, [sp, #16]
        ldp     x29, x30, [sp], #48
        ret
writes_temps:
        mov     x9, #5
        mov     x10, x9
        ret
reads_temps:
        add     x0, x10, #1
        ret
via_tail:
        mov     x9, #0
        b       reads_temps
end:
