// Patched sites: replacement words, code caves, flag-using alternatives, setjmp calls in an
// alternative, an empty alternative. The words after "end" are replacement and cave words.
        .text
f:
        cmp     x0, #0
site1:  add     x0, x0, #1      // words: mul; a branch back to f; an empty alternative
        b.eq    out
site2:  adds    x1, x1, x2      // words: adds then a tail branch out (flags published)
        csel    x0, x1, x0, cs
site3:  bl      sjf             // setjmp call; its alternative calls sjf too
site4:  add     x2, x2, #3      // cave: loops inside the cave, returns into f
        cbz     x2, f
        ret
out:                            // a second function
        nop
sjf:
        ret
end:
alt_mul:   mul  x0, x0, x0
alt_back:  b    . - 4           // decoded at site1: back to f
alt_adds:  adds x1, x1, x3
alt_out:   b    . + 0x1000      // decoded at site2: out of the module
alt_call:  bl   . + 0x14        // decoded at site3: sjf
cave:      sub  x2, x2, #1
           cmp  x2, #5
           b.gt cave
           b    . - 0x30        // back to the instruction after site4
cave_ret:  mov  x0, #7
           ret
