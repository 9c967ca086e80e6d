# Writes every general register with SQ to physical 0x00071000 (register n at 0x71000 + 16 n): register n
# holds n * 0x01010101 in both 64-bit halves, r1 (the base) its own address, r0 zero.
	.set noreorder
	.set noat
	.text
	.globl ee_payload
ee_payload:
	lui $1, 0xA007
	ori $1, $1, 0x1000
	sw $31, 0x200($1)       # the return address, kept past the dump

	.irp n, 2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
	li $\n, \n * 0x01010101
	pcpyld $\n, $\n, $\n
	.endr
	pcpyld $1, $1, $1

	.irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
	sq $\n, \n * 16($1)
	.endr

	lw $31, 0x200($1)
	move $v1, $zero
	jr $31
	move $v0, $zero
