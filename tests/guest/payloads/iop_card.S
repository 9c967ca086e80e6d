# The IOP asks the memory card in port 0 for its size parameters (command 0x81 0x26) through SIO2's FIFO registers:
# one 13-byte exchange. Data word 0 is RECV1 (0x1100 when a card answered, 0x1D100 when none did); words 1-13 are
# the 13 reply bytes.
	.set noreorder
	.set noat
	.set arch=r3000
	.equ SIO2, 0xBF808200
	.text
	.globl iop_payload
iop_payload:
	li $t0, SIO2
	li $t1, 0x0C
	sw $t1, 0x68($t0)       # CTRL: a new transfer
	li $t1, 13 << 8
	sw $t1, 0x00($t0)       # SEND3[0]: port 0, 13 bytes
	sw $zero, 0x04($t0)     # SEND3[1]: end of the list
	li $t1, 0x81
	sb $t1, 0x60($t0)       # FIFO in: the memory card
	li $t1, 0x26
	sb $t1, 0x60($t0)       # card size parameters
	.rept 11
	sb $zero, 0x60($t0)
	.endr
	li $t1, 1
	sw $t1, 0x68($t0)       # CTRL: the transfer is sent

	lw $t1, 0x6C($t0)       # RECV1
	nop
	sw $t1, 0($a0)
	addiu $t2, $a0, 4
	li $t3, 13
1:	lbu $t1, 0x64($t0)      # FIFO out
	addiu $t3, $t3, -1
	sw $t1, 0($t2)
	bne $t3, $zero, 1b
	addiu $t2, $t2, 4

	li $v1, 14
	jr $ra
	move $v0, $zero
