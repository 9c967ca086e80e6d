# SYSCALL with Status.BEV set: the common vector of the ROM (+0x380) records the exception.
	.set noreorder
	.text
	.globl ee_payload
	.globl ee_syscall_at
ee_payload:
	nop
ee_syscall_at:
	syscall
	jr $ra
	move $v0, $zero
