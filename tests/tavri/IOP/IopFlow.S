# Branches, jumps, exceptions and the import hook.
	.include "IopSlots.inc"

	SLOT 0                     # a taken BEQ runs its delay slot and skips the next instruction
	beq $1, $2, 1f
	addiu $3, $0, 1
	addiu $4, $0, 1
1:	addiu $5, $0, 1
	STOP

	SLOT 1                     # BLTZAL writes ra even when it is not taken
	bltzal $1, 1f
	nop
1:	STOP

	SLOT 2                     # JALR with rd equal to rs: the link is written first
	.word 0x00200809           # jalr $1, $1 (gas refuses equal registers)
	addiu $3, $0, 1
	addiu $4, $0, 1
	STOP

	SLOT 3                     # JAL and JR
	jal 1f
	nop
	STOP
1:	addiu $3, $0, 7
	jr $31
	nop

	SLOT 4                     # a branch that is not taken runs no event test
	bne $0, $0, 1f
	nop
	addiu $2, $0, 1
1:	STOP

	SLOT 5                     # SYSCALL in a taken branch's delay slot
	beq $0, $0, 1f
	syscall
	nop
1:	STOP

	SLOT 6                     # BREAK outside a delay slot
	break
	STOP

	SLOT 7                     # a branch in the delay slot of a taken branch
	beq $0, $0, 1f
	beq $0, $0, 2f
	addiu $5, $0, 1
1:	addiu $3, $0, 1
	STOP
2:	addiu $4, $0, 1
	STOP

	SLOT 8                     # an IRX import table with one stub (sysmem export 14)
	.word 0x41e00000, 0, 0
	.ascii "sysmem\0\0"
stub:
	j vector
	addiu $0, $0, 14

	SLOT 9                     # calls the stub
	jal stub
	nop
	addiu $4, $0, 1
	STOP
