# The IOP talks to the pad in port 0 through SIO2's FIFO registers, as a game's pad driver does: a data read in
# digital mode, into configuration mode, analog mode with the mode locked, out of configuration mode, and a data
# read in analog mode. Each exchange is a transfer of its own; data word n is the reply byte to byte n sent, the
# five exchanges one after the other (5 + 5 + 9 + 9 + 9 words).
	.set noreorder
	.set noat
	.set arch=r3000
	.equ SIO2, 0xBF808200

	# One transfer to port 0 with the given bytes (the first, 0x01, addresses the pad); its replies go to t2 on.
	.macro exchange bytes:vararg
	.set bytecount, 0
	.irp b, \bytes
	.set bytecount, bytecount + 1
	.endr
	li $t1, 0x0C
	sw $t1, 0x68($t0)       # CTRL: a new transfer
	li $t1, bytecount << 8
	sw $t1, 0x00($t0)       # SEND3[0]: port 0
	sw $zero, 0x04($t0)     # SEND3[1]: end of the list
	.irp b, \bytes
	li $t1, \b
	sb $t1, 0x60($t0)       # FIFO in
	.endr
	li $t1, 1
	sw $t1, 0x68($t0)       # CTRL: the transfer is sent
	li $t3, bytecount
1:	lbu $t1, 0x64($t0)      # FIFO out
	addiu $t3, $t3, -1
	sw $t1, 0($t2)
	bne $t3, $zero, 1b
	addiu $t2, $t2, 4
	.endm

	.text
	.globl iop_payload
iop_payload:
	li $t0, SIO2
	move $t2, $a0
	exchange 0x01, 0x42, 0x00, 0x00, 0x00
	exchange 0x01, 0x43, 0x00, 0x01, 0x00
	exchange 0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00
	exchange 0x01, 0x43, 0x00, 0x00, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A
	exchange 0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00

	li $v1, 37
	jr $ra
	move $v0, $zero
