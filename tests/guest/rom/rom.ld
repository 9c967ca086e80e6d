/* The test ROM: 4 MB at the reset vector. reset.S must come first: offset 0 is where both processors start.
   The payloads' writable data lives in the RAM of the processor that runs them: initialised data is kept in
   the ROM and copied there at boot (ee_main.S, iop_main.S), zero-initialised data is cleared there. A section
   this script does not place is an error of the link, never dropped. */
OUTPUT_ARCH(mips:5900)
ENTRY(_reset)
MEMORY
{
  ROM (rx) : ORIGIN = 0xbfc00000, LENGTH = 4M
  EE_RAM (rw) : ORIGIN = 0x80400000, LENGTH = 12M    /* EE RAM 0x00400000-0x00FFFFFF */
  IOP_RAM (rw) : ORIGIN = 0x80010000, LENGTH = 0xF0000 /* IOP RAM 0x00010000-0x000FFFFF */
}
SECTIONS
{
  .text : { KEEP(*(.text.reset)) *(.text .text.*) } > ROM
  .rodata : { *(.rodata .rodata.*) } > ROM
  .ee_data : ALIGN(16)
  {
    _ee_data_start = .;
    *ee_payload.o(.data .data.* .sdata .sdata.*)
    . = ALIGN(16);
    _ee_data_end = .;
  } > EE_RAM AT > ROM
  _ee_data_rom = LOADADDR(.ee_data);
  .ee_bss (NOLOAD) : ALIGN(16)
  {
    _ee_bss_start = .;
    *ee_payload.o(.bss .bss.* .sbss .sbss.* COMMON)
    . = ALIGN(4);
    _ee_bss_end = .;
  } > EE_RAM
  .iop_data : ALIGN(16)
  {
    _iop_data_start = .;
    *iop_payload.o(.data .data.* .sdata .sdata.*)
    . = ALIGN(16);
    _iop_data_end = .;
  } > IOP_RAM AT > ROM
  _iop_data_rom = LOADADDR(.iop_data);
  .iop_bss (NOLOAD) : ALIGN(16)
  {
    _iop_bss_start = .;
    *iop_payload.o(.bss .bss.* .sbss .sbss.* COMMON)
    . = ALIGN(4);
    _iop_bss_end = .;
  } > IOP_RAM
  /* rom_payload_memory (libc.S) takes the zero-initialised data to begin where the initialised data ends. */
  ASSERT(_ee_data_end == _ee_bss_start, "the EE payload's zeroed data must follow its initialised data")
  ASSERT(_iop_data_end == _iop_bss_start, "the IOP payload's zeroed data must follow its initialised data")
  /* The ROM's own sources keep no writable data: their (empty) sections are placed here. */
  .rom_data : { *(.data .data.* .bss .bss.*) } > ROM
  ASSERT(SIZEOF(.rom_data) == 0, "only payloads may have writable data")
  .romdir : { . = ALIGN(16); KEEP(*(.romdir)) } > ROM
  _rom_reset_size = _romdir - ORIGIN(ROM);
  /* What the assemblers and compilers add for tools: nothing of it is loaded. */
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.mdebug.*) *(.comment) *(.gnu.attributes) *(.note.GNU-stack) }
}
