# The IOP's loop of known length: 1 + 3 * 1000 + 3 = 3004 instructions, as ee_loop.S.
	.set noreorder
	.set arch=r3000
	.text
	.globl iop_payload
iop_payload:
	li $t0, 1000
1:	addiu $t0, $t0, -1
	bne $t0, $zero, 1b
	nop
	move $v1, $zero
	jr $ra
	move $v0, $zero
