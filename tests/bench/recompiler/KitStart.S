# The kernel's entry on the EE's kit: n from the word at 0x00080000, the stack below 0x001F0000, the checksum to
# 0x00080004 (and in s0), then the kit's sentinel.
	.set noreorder
	.text
	.globl _start
_start:
	lui $sp, 0x001F
	lui $t0, 0x0008
	jal IntegerKernel
	lw $a0, 0($t0)
	lui $t0, 0x0008
	sw $v0, 4($t0)
	move $s0, $v0
sentinel:
	j sentinel
	nop
