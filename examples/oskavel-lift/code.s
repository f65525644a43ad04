// A small module for oskavel-lift, loaded at 0x10000.
  .text
f10000:                         // framed function: loads, stores, compare, calls, svc
  stp x29, x30, [sp, #-16]!
  mov x29, sp
  add x0, x0, #1
  ldr x1, [x0, #8]
  str w1, [x0]
  cmp x0, x1
  b.eq 1f
  bl f10040
  bl f10080                     // a setjmp-like call target
1: svc #0
  mrs x2, tpidr_el0
  cbz x2, 2f
  bl . + 0xffcc                 // a call outside the job's functions
2: ldp x29, x30, [sp], #16
  ret
  nop
f10040:                         // a resolved jump table, a loop, tail calls
  adr x3, 3f
  ldr w4, [x3, x0, lsl #2]
  br x4
  udf #0
3: add x0, x0, #2
  b f10040
  tbz w0, #3, 4f
  b f10080
4: b . + 0x1ffa0
  .balign 0x40, 0
f10080:                         // a spin loop and a register call
  sub x0, x0, #1
  cbnz x0, f10080
  blr x5
  ret
f10090:                         // a computed branch: the fall-back form
  add x6, x6, #4
  br x6
  ldr x7, [sp, #24]
  ret
f100a0:                         // a word the lifter does not support, then a fall-off
  eret
  add x0, x0, x0
