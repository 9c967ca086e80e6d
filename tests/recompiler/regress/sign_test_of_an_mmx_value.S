# A sign test of a value that 64-bit shifts left in a dirty MMX register: the branch reads the value, not
# the register file's older copy.
.set noreorder
.set gp=64
.set noat
.set nomacro
.text
.globl _start
_start:
# body
	ori $3, $0, 1
	mtlo $3
	mflo $4
	dsll $5, $4, 31
	dsll $5, $5, 31
	dsll $5, $5, 1
	ori $2, $0, 0
	bgez $5, 1f
	nop
	ori $2, $0, 1
1:
	dsrl $6, $5, 1
	bltz $6, 2f
	nop
	ori $2, $2, 2
2:
# epilogue
sentinel:
	j sentinel
	nop
