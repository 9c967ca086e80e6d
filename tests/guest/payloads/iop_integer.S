# Integer instructions of the IOP over fixed inputs; the host computes the same values. Word n of the IOP's data
# area holds result n (see RomPayloadTests.cpp).
	.set noreorder
	.set noat
	.set arch=r3000
	.text
	.globl iop_payload
iop_payload:
	li $t0, 0x12345678      # A
	li $t1, 0xFEDCBA98      # B
	li $t2, 5               # C

	addu $t3, $t0, $t1
	sw $t3, 0($a0)
	subu $t3, $t0, $t1
	sw $t3, 4($a0)
	xor $t3, $t0, $t1
	sw $t3, 8($a0)
	sra $t3, $t1, 4
	sw $t3, 12($a0)
	srlv $t3, $t1, $t2
	sw $t3, 16($a0)
	sltu $t3, $t1, $t0
	sw $t3, 20($a0)

	mult $t0, $t1
	mflo $t3
	mfhi $t4
	sw $t3, 24($a0)
	sw $t4, 28($a0)
	divu $zero, $t1, $t2
	mflo $t3
	mfhi $t4
	sw $t3, 32($a0)
	sw $t4, 36($a0)

	# Unaligned load pair: the word at A's address + 1 in the data area's own copy of A.
	sw $t0, 40($a0)
	sw $t1, 44($a0)
	lwl $t3, 44($a0)
	lwr $t3, 41($a0)
	nop
	sw $t3, 48($a0)

	# A loop: 1 + 2 + ... + 100.
	move $t3, $zero
	li $t4, 100
1:	addu $t3, $t3, $t4
	addiu $t4, $t4, -1
	bgtz $t4, 1b
	nop
	sw $t3, 52($a0)

	li $v1, 14
	jr $ra
	move $v0, $zero
