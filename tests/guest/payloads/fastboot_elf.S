# The ELF the fast boot starts (linked at 0x100000): it writes the EE's result page itself and stops.
	.include "rom/rom.inc"
	.set noreorder
	.set noat
	.text
	.globl _start
_start:
	li $s0, EE_RESULT
	li $t0, RESULT_MAGIC
	sw $t0, RES_MAGIC($s0)
	li $t0, RESULT_ID_EE
	sw $t0, RES_ID($s0)
	sw $zero, RES_STATUS($s0)
	li $t0, 1
	sw $t0, RES_COUNT($s0)
	li $t0, 0xB007E1F0      # "booted ELF"
	sw $t0, RES_DATA($s0)
	li $t0, RESULT_DONE
	sw $t0, RES_DONE($s0)
	sync
1:	b 1b
	nop
