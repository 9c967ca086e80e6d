# Fills the whole data area (16384 words, 64 KB): word i holds i * 0x9E3779B9.
	.set noreorder
	.text
	.globl ee_payload
ee_payload:
	move $t0, $zero
	li $t1, 16384
	lui $t2, 0x9E37
	ori $t2, $t2, 0x79B9
	move $t3, $zero
1:	sw $t3, 0($a0)
	addu $t3, $t3, $t2
	addiu $a0, $a0, 4
	addiu $t0, $t0, 1
	bne $t0, $t1, 1b
	nop
	move $v1, $t1
	jr $ra
	move $v0, $zero
