/* The kernel on the EE's kit: code from 0x00100000 with the entry first; its arrays on pages of their own, so
   that their stores never touch a page of compiled code. */
ENTRY(_start)
SECTIONS
{
  . = 0x00100000;
  .text : { *KitStart.o(.text) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.* .sdata .sdata.*) }
  . = ALIGN(0x1000);
  .bss (NOLOAD) : { *(.sbss .sbss.* .bss .bss.* COMMON) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) }
}
