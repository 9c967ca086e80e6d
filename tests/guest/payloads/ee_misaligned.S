# A word load from an odd address: the EE's address error.
	.set noreorder
	.text
	.globl ee_payload
ee_payload:
	lui $t0, 0x8010
	ori $t0, $t0, 0x0101
	lw $t1, 0($t0)          # ee_payload + 8
	move $v1, $zero
	jr $ra
	move $v0, $zero
