OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
  . = 0x00100000;
  .text : { *(.text*) }
  . = ALIGN(16);
  .data : { *(.data*) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) }
}
