# Single instructions, one per slot: the test sets registers and memory, starts the slot and checks
# the result once the slot has reached its closing loop.
	.include "IopSlots.inc"

	SLOT 0
	add $3, $1, $2
	STOP
	SLOT 1
	addi $3, $1, 1
	STOP
	SLOT 2
	sub $3, $1, $2
	STOP
	SLOT 3
	slti $3, $1, -1
	sltiu $4, $1, -1
	STOP
	SLOT 4
	andi $3, $1, 0x8000
	ori $4, $1, 0xffff
	xori $5, $1, 0xffff
	lui $6, 0x8001
	STOP
	SLOT 5
	slt $3, $1, $2
	sltu $4, $1, $2
	and $5, $1, $2
	or $6, $1, $2
	xor $7, $1, $2
	nor $8, $1, $2
	STOP
	SLOT 6
	sll $3, $1, 4
	srl $4, $1, 4
	sra $5, $1, 4
	STOP
	SLOT 7
	sllv $3, $1, $2
	srlv $4, $1, $2
	srav $5, $1, $2
	STOP
	SLOT 8
	mult $1, $2
	mfhi $3
	mflo $4
	multu $1, $2
	mfhi $5
	mflo $6
	STOP
	SLOT 9
	div $0, $1, $2
	STOP
	SLOT 10
	divu $0, $1, $2
	STOP
	SLOT 11
	mthi $1
	mtlo $2
	mfhi $3
	mflo $4
	STOP
	SLOT 12
	addiu $0, $0, 5
	lw $0, 0($1)
	STOP
	SLOT 13
	lb $3, 0($1)
	lbu $4, 0($1)
	lh $5, 2($1)
	lhu $6, 2($1)
	lw $7, 1($1)
	STOP
	SLOT 14
	lwl $2, 0($1)
	STOP
	SLOT 15
	lwr $2, 0($1)
	STOP
	SLOT 16
	swl $2, 0($1)
	STOP
	SLOT 17
	swr $2, 0($1)
	STOP
	SLOT 18
	sb $2, 0($1)
	sh $2, 4($1)
	sw $2, 8($1)
	STOP
	SLOT 19
	mtc0 $1, $12
	mfc0 $3, $12
	ctc0 $2, $13
	cfc0 $4, $13
	mfc0 $5, $13
	STOP
	SLOT 20
	rfe
	STOP
	SLOT 21
	# A GTE command: nothing happens but the warning.
	.word 0x4a180001
	addiu $3, $0, 1
	STOP
