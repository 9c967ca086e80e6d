# A boot ELF for the disc tests: some data before the code, so that the entry point is not the first address.
	.set noreorder
	.data
table:
	.word 0x11111111, 0x22222222, 0x33333333
	.text
	.globl _start
	.word 0x0badc0de
	.word 0x12345678
_start:
	lui $t0, %hi(table)
	lw $t1, %lo(table)($t0)
loop:
	b loop
	nop
