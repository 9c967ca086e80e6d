/* The test ROM: 4 MB at the reset vector. reset.S must come first: offset 0 is where both processors start. */
OUTPUT_ARCH(mips:5900)
ENTRY(_reset)
MEMORY { ROM (rx) : ORIGIN = 0xbfc00000, LENGTH = 4M }
SECTIONS
{
  .text : { KEEP(*(.text.reset)) *(.text .text.*) } > ROM
  .rodata : { *(.rodata .rodata.*) *(.data .data.*) } > ROM
  .romdir : { . = ALIGN(16); KEEP(*(.romdir)) } > ROM
  _rom_reset_size = _romdir - ORIGIN(ROM);
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.bss) *(.sbss) }
}
