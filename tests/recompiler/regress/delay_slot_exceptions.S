# A SYSCALL in a jump's delay slot: the exception records the jump (EPC, BD), and the jump's own exit
# must not overwrite the vector.
.set noreorder
.set gp=64
.set noat
.set nomacro
.text
.globl _start
_start:
# body
	ori $2, $0, 1
	j sentinel
	syscall
# epilogue
sentinel:
	j sentinel
	nop
