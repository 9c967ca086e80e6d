# Keeps a "host:" file open across vsyncs: opens "host:in.bin" (the test writes it beside the boot ELF), reads 8
# bytes, spins for about two frames, reads the next 8 and opens a second file, whose descriptor shows how many
# stay open. Data words: 0 the first descriptor, 1 the first read, 2-3 its bytes, 4 the second read, 5-6 its
# bytes, 7 the second descriptor, 8-9 the closes.
	.set noreorder
	.set noat
	.set arch=r3000
	.text
	.globl iop_payload
iop_payload:
	addiu $sp, $sp, -16
	move $s7, $ra
	move $s0, $a0

	la $a0, in_name
	jal open
	li $a1, 1
	sw $v0, 0($s0)
	move $s1, $v0
	move $a0, $s1
	addiu $a1, $s0, 8
	jal read
	li $a2, 8
	sw $v0, 4($s0)

	# About two frames of the IOP's time: three instructions a pass.
	lui $t0, 0x0006
1:	addiu $t0, $t0, -1
	bne $t0, $zero, 1b
	nop

	move $a0, $s1
	addiu $a1, $s0, 20
	jal read
	li $a2, 8
	sw $v0, 16($s0)
	la $a0, in_name
	jal open
	li $a1, 1
	sw $v0, 28($s0)
	jal close
	move $a0, $v0
	sw $v0, 32($s0)
	jal close
	move $a0, $s1
	sw $v0, 36($s0)

	move $ra, $s7
	addiu $sp, $sp, 16
	li $v1, 10
	jr $ra
	move $v0, $zero

	.include "rom/iop_stubs.inc"

	.section .rodata
in_name:
	.asciz "host:in.bin"
