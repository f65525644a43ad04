/* Partial link of the case objects: all their code in one section, all their data in another,
   so that the final link can place each at a fixed address. */
SECTIONS {
  .cases_text : { *(.text .text.*) }
  .cases_data : { *(.rodata .rodata.* .data .data.* .bss .bss.* COMMON) }
}
