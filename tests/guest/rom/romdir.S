# The ROM directory the BIOS loader reads: RESET (all the code, from offset 0), the directory itself and
# ROMVER. Each file starts where the one before it ends; sizes are multiples of 16.
	.section .romdir, "a"
	.balign 16
	.globl _romdir
_romdir:
	.ascii "RESET\0\0\0\0\0"
	.hword 0
	.word _rom_reset_size   # set by the linker script: from offset 0 to this directory
	.ascii "ROMDIR\0\0\0\0"
	.hword 0
	.word _romdir_end - _romdir
	.ascii "ROMVER\0\0\0\0"
	.hword 0
	.word _romver_end - _romver
	.fill 16, 1, 0          # the empty name ends the directory
_romdir_end:

	# Version 2.00, Japan, console, built 2026-01-01.
_romver:
	.ascii "0200JC20260101\n\0"
_romver_end:
