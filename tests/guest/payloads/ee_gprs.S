# The full register dump (ee_dump_registers, rom/ee_main.S) of a known state: GPR n holds n * 0x01010101 in both
# 64-bit halves (a0: the data area, where the dump goes; ra: the dump's return address), HI and LO hold the
# patterns of r5 and r6, SA is set, FPR n holds 0x3F800000 + n and FCR31 has its condition bit set.
	.include "rom/rom.inc"
	.set noreorder
	.set noat
	.text
	.globl ee_payload
ee_payload:
	sw $ra, EE_REGISTER_DUMP_WORDS * 4($a0)   # the return address, kept past the dump

	.irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
	lui $1, 0x3F80
	ori $1, $1, \n
	mtc1 $1, $f\n
	.endr
	lui $1, 0x0080
	ctc1 $1, $31

	.irp n, 1,2,3,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30
	li $\n, \n * 0x01010101
	pcpyld $\n, $\n, $\n
	.endr
	pmthi $5
	pmtlo $6
	mtsab $0, 3

	jal ee_dump_registers
	nop

	lw $ra, EE_REGISTER_DUMP_WORDS * 4($a0)
	li $v1, EE_REGISTER_DUMP_WORDS
	jr $ra
	move $v0, $zero
