# An integer loop kernel for the interpreter benchmark: ALU work, shifts, a load and a store, and a
# taken branch per iteration (12 instructions). t0 holds the iteration count, s0 a data address.
	.set noreorder
	.text
	.globl loop
loop:
	addu	$v0, $v0, $a0
	xor	$v1, $v1, $v0
	sll	$a1, $v0, 3
	subu	$a2, $a1, $v1
	lw	$t1, 0($s0)
	sw	$a2, 4($s0)
	andi	$t3, $v0, 0xff
	or	$t4, $t3, $a2
	slt	$t5, $t4, $v0
	addiu	$t0, $t0, -1
	bne	$t0, $zero, loop
	addu	$a0, $a0, $t1
done:
	nop
