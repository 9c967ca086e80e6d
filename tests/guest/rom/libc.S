# The two library routines a C compiler calls on its own for block copies and clears (a struct assignment, an
# array initialiser), for C payloads of both processors: plain R3000A code, with the load delays it needs.
	.set noreorder
	.set noat
	.set arch=r3000
	.text
	.globl memcpy
	.globl memset

# memcpy(a0 = to, a1 = from, a2 = bytes): returns v0 = to. A byte at a time.
memcpy:
	move $v0, $a0
1:	beq $a2, $zero, 2f
	nop
	lbu $t0, 0($a1)
	addiu $a1, $a1, 1
	addiu $a2, $a2, -1
	sb $t0, 0($a0)
	b 1b
	addiu $a0, $a0, 1
2:	jr $ra
	nop

# memset(a0 = to, a1 = byte, a2 = bytes): returns v0 = to.
memset:
	move $v0, $a0
1:	beq $a2, $zero, 2f
	addiu $a2, $a2, -1
	sb $a1, 0($a0)
	b 1b
	addiu $a0, $a0, 1
2:	jr $ra
	nop
