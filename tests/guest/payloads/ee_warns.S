# Assembles with a warning (a use of $at the assembler owns), which must fail the ROM's build.
	.set noreorder
	.text
	.globl ee_payload
ee_payload:
	addu $1, $2, $3
	jr $ra
	move $v0, $zero
