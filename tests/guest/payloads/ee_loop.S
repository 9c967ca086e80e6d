# A loop of known length for the payload's own counts: 1 + 3 * 1000 + 3 = 3004 instructions from the first to
# the return's delay slot.
	.set noreorder
	.text
	.globl ee_payload
ee_payload:
	li $t0, 1000
1:	addiu $t0, $t0, -1
	bne $t0, $zero, 1b
	nop
	move $v1, $zero
	jr $ra
	move $v0, $zero
