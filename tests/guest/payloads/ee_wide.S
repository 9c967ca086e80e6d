# The EE's 64-bit integer instructions, each one instruction: with A = 0x12345678, data doubleword 0 holds
# (A << 32) + A, and doubleword 1 the same loaded back and doubled.
	.set noreorder
	.text
	.globl ee_payload
ee_payload:
	lui $t0, 0x1234
	ori $t0, $t0, 0x5678
	dsll32 $t1, $t0, 0
	daddu $t1, $t1, $t0
	sd $t1, 0($a0)
	ld $t2, 0($a0)
	daddu $t2, $t2, $t2
	sd $t2, 8($a0)
	li $v1, 4
	jr $ra
	move $v0, $zero
