# A loop of known length for the payloads' own counts, the same code for either processor (plain R3000A code):
# 1 + 3 * 1000 + 3 = 3004 instructions from the first to the return's delay slot.
	.set noreorder
	.set arch=r3000
	.text
	.globl ee_payload
	.globl iop_payload
ee_payload:
iop_payload:
	li $t0, 1000
1:	addiu $t0, $t0, -1
	bne $t0, $zero, 1b
	nop
	move $v1, $zero
	jr $ra
	move $v0, $zero
