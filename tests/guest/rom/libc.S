# The two library routines a C compiler calls on its own for block copies and clears (a struct assignment, an
# array initialiser), for C payloads of both processors, and the mains' set-up of a payload's data: plain R3000A
# code, with the load delays it needs.
	.set noreorder
	.set noat
	.set arch=r3000
	.text
	.globl memcpy
	.globl memset
	.globl rom_payload_memory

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

# rom_payload_memory(a0 = the initialised data's image in the ROM, a1 = its place in RAM, a2 = its end there,
# which is where the zero-initialised data begins, a3 = the end of that): copies the one and clears the other,
# a word at a time (rom.ld aligns all four).
rom_payload_memory:
1:	beq $a1, $a2, 2f
	nop
	lw $t0, 0($a0)
	addiu $a0, $a0, 4
	sw $t0, 0($a1)
	b 1b
	addiu $a1, $a1, 4
2:	beq $a2, $a3, 3f
	nop
	sw $zero, 0($a2)
	b 2b
	addiu $a2, $a2, 4
3:	jr $ra
	nop
