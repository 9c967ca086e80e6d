# The EE payload of the plain ROM: nothing to do, nothing to report.
	.set noreorder
	.text
	.globl ee_payload
ee_payload:
	move $v0, $zero
	jr $ra
	move $v1, $zero
