# The IOP payload of the plain ROM: nothing to do, nothing to report.
	.set noreorder
	.set arch=r3000
	.text
	.globl iop_payload
iop_payload:
	move $v0, $zero
	jr $ra
	move $v1, $zero
