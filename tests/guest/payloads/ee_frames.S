# Runs for 300 frames: counts vblank starts (INTC_STAT bit 2, cleared by writing it) and returns after the 300th.
# Between polls it divides, which costs the EE many cycles for few instructions.
	.set noreorder
	.text
	.globl ee_payload
	.equ INTC_STAT, 0xB000F000
	.equ FRAMES, 300
ee_payload:
	lui $t0, 0xB000
	ori $t0, $t0, 0xF000
	li $t1, 4
	sw $t1, 0($t0)
	li $t2, FRAMES
	li $t4, 1000
	li $t5, 7
1:	.rept 16
	pdivw $t4, $t5
	.endr
	lw $t3, 0($t0)
	andi $t3, $t3, 4
	beq $t3, $zero, 1b
	nop
	sw $t1, 0($t0)
	addiu $t2, $t2, -1
	bne $t2, $zero, 1b
	nop
	li $t3, FRAMES
	sw $t3, 0($a0)
	li $v1, 1
	jr $ra
	move $v0, $zero
