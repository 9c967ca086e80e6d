# Integer instructions of the EE over fixed inputs; the host computes the same values. Word n of the data
# area holds result n (see RomPayloadTests.cpp for the list).
	.set noreorder
	.set noat
	.set gp=64               # 64-bit registers: sd is one instruction, not a pair of sw
	.text
	.globl ee_payload
ee_payload:
	li $t0, 0x12345678      # A
	li $t1, 0xFEDCBA98      # B, negative: sign-extended to 64 bits
	li $t2, 7               # C

	addu $t3, $t0, $t1
	sw $t3, 0($a0)
	subu $t3, $t0, $t1
	sw $t3, 4($a0)
	and $t3, $t0, $t1
	sw $t3, 8($a0)
	or $t3, $t0, $t1
	sw $t3, 12($a0)
	xor $t3, $t0, $t1
	sw $t3, 16($a0)
	nor $t3, $t0, $t1
	sw $t3, 20($a0)
	slt $t3, $t0, $t1
	sw $t3, 24($a0)
	sltu $t3, $t0, $t1
	sw $t3, 28($a0)
	sll $t3, $t0, 7
	sw $t3, 32($a0)
	srl $t3, $t1, 5
	sw $t3, 36($a0)
	sra $t3, $t1, 3
	sw $t3, 40($a0)
	sllv $t3, $t0, $t2
	sw $t3, 44($a0)

	mult $t0, $t1
	mflo $t3
	sw $t3, 48($a0)
	mfhi $t3
	sw $t3, 52($a0)
	multu $t0, $t1
	mflo $t3
	sw $t3, 56($a0)
	mfhi $t3
	sw $t3, 60($a0)
	div $zero, $t1, $t2
	mflo $t3
	sw $t3, 64($a0)
	mfhi $t3
	sw $t3, 68($a0)
	divu $zero, $t0, $t2
	mflo $t3
	sw $t3, 72($a0)
	mfhi $t3
	sw $t3, 76($a0)

	# 64 bits: (A << 32) + B, stored as a doubleword at words 20 and 21.
	dsll32 $t3, $t0, 0
	daddu $t3, $t3, $t1
	sd $t3, 80($a0)

	# A loop: 1 + 2 + ... + 100.
	move $t3, $zero
	li $t4, 100
1:	addu $t3, $t3, $t4
	addiu $t4, $t4, -1
	bgtz $t4, 1b
	nop
	sw $t3, 88($a0)

	# Fibonacci 20, two registers leapfrogging.
	move $t3, $zero
	li $t4, 1
	li $t5, 20
2:	addu $t6, $t3, $t4
	move $t3, $t4
	addiu $t5, $t5, -1
	bne $t5, $zero, 2b
	move $t4, $t6
	sw $t3, 92($a0)

	# Conditional moves: movn takes A (C is not 0), movz keeps the old value.
	move $t3, $t1
	movn $t3, $t0, $t2
	movz $t3, $t1, $t2
	sw $t3, 96($a0)

	li $v1, 25
	jr $ra
	move $v0, $zero
