# A loop of typical IOP work: arithmetic, a load, a store, a shift and a taken branch.
	.set noreorder
	.set noat
	.text
start:
	lui $6, 0x0001
loop:
	addiu $2, $2, 1
	addu $3, $3, $2
	sll $4, $3, 1
	lw $5, 0($6)
	sw $4, 4($6)
	andi $8, $2, 0xff
	bne $2, $0, loop
	xor $9, $9, $8
