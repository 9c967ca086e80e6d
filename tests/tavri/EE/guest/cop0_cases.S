# COP0 and exception cases, one per 32-byte slot (slot n at the program's origin + n * 32). Inputs
# come in a0-a3; results land in v0 and v1. The runner enters a slot and steps until pc leaves it.
	.set noreorder
	.set gp=64
	.text
	.macro slot n
	.org \n * 32
	.endm

	slot 0
	syscall
	slot 1
	beq	$zero, $zero, 1f
	syscall
	nop
1:
	slot 2
	break
	slot 3
	mfc0	$zero, $9		# Count, into nowhere
	slot 4
	mfc0	$v0, $12		# Status
	slot 5
	mfc0	$v0, $9			# Count
	slot 6
	mtc0	$a0, $12		# Status
	slot 7
	mtc0	$a0, $9			# Count
	slot 8
	ei
	slot 9
	di
	slot 10
	eret
	slot 11
	bc0t	1f
	addiu	$v0, $zero, 1
	addiu	$v1, $zero, 1
1:
	slot 12
	bc0f	1f
	addiu	$v0, $zero, 1
	addiu	$v1, $zero, 1
1:
	slot 13
	bc0tl	1f
	addiu	$v0, $zero, 1
	addiu	$v1, $zero, 1
1:
	slot 14
	bc0fl	1f
	addiu	$v0, $zero, 1
	addiu	$v1, $zero, 1
1:
	slot 15
	mtc0	$a0, $0			# Index
	slot 16
	mtc0	$a0, $1			# Random
	slot 17
	tlbwi
	slot 18
	tlbwr
	slot 19
	tlbp
	slot 20
	tlbr
	slot 21
	mfps	$v0, 0			# PCCR
	mfpc	$v1, 0			# PCR0
	slot 22
	mfpc	$v0, 1			# PCR1
	slot 23
	mtps	$a0, 0
	slot 24
	mtpc	$a0, 0
	mtpc	$a1, 1
	slot 25
	.word	0x4002c802		# mfc0 v0, $25 with low bits 2: no counter
	slot 26
	mfbpc	$v0
	mtbpc	$a0
	slot 27
	mtc0	$a0, $14		# EPC
	mfc0	$v0, $14
	slot 28
	mfc0	$v0, $15		# PRId, zero-extended
	slot 29
	bc2t	1f			# VU0 macro mode: taken while VU1 runs
	addiu	$v0, $zero, 1
	addiu	$v1, $zero, 1
1:
	slot 30
