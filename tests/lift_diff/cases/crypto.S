// AES rounds and SHA-1 and SHA-256 steps on random blocks: x1 and x2 point at the inputs, the
// registers after each step go to the buffer at x0.
        .arch armv8.2-a+crypto
        .text
        .macro case name
        .global \name
        .type \name, %function
\name:
        ldp q0, q1, [x1]
        ldp q2, q3, [x2]
        .endm

case p_asm_aes
        aese v0.16b, v1.16b
        str q0, [x0]
        aesmc v1.16b, v0.16b
        str q1, [x0, #16]
        aesd v2.16b, v3.16b
        str q2, [x0, #32]
        aesimc v3.16b, v2.16b
        str q3, [x0, #48]
        aese v0.16b, v3.16b
        aesmc v0.16b, v0.16b
        aesd v1.16b, v2.16b
        aesimc v1.16b, v1.16b
        stp q0, q1, [x0, #64]
        ret

case p_asm_sha1
        mov v4.16b, v0.16b
        sha1c q0, s1, v2.4s
        str q0, [x0]
        sha1p q0, s2, v3.4s
        str q0, [x0, #16]
        sha1m q0, s3, v1.4s
        str q0, [x0, #32]
        sha1h s5, s0
        str q5, [x0, #48]
        sha1su0 v4.4s, v1.4s, v2.4s
        str q4, [x0, #64]
        sha1su1 v4.4s, v3.4s
        str q4, [x0, #80]
        ret

case p_asm_sha256
        mov v4.16b, v0.16b
        mov v5.16b, v1.16b
        sha256h q0, q1, v2.4s
        str q0, [x0]
        sha256h2 q1, q4, v2.4s
        str q1, [x0, #16]
        sha256su0 v5.4s, v3.4s
        str q5, [x0, #32]
        sha256su1 v5.4s, v2.4s, v3.4s
        str q5, [x0, #48]
        ret
