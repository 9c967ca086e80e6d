# Integer instruction cases, one per 32-byte slot (slot n at the program's origin + n * 32).
# Inputs come in a0-a3 (and t0 where a case needs more); results land in v0, v1, HI, LO or SA.
# The runner enters a slot and steps until pc leaves it.
	.set noreorder
	.set gp=64	# 64-bit registers: gas would split ld and sd into word pairs
	.set noat
	.text
	.macro slot n
	.org \n * 32
	.endm

	slot 0
	addu	$v0, $a0, $a1
	slot 1
	add	$v0, $a0, $a1
	slot 2
	sub	$v0, $a0, $a1
	slot 3
	dadd	$v0, $a0, $a1
	slot 4
	dsub	$v0, $a0, $a1
	slot 5
	addi	$v0, $a0, 1
	slot 6
	daddi	$v0, $a0, -1
	slot 7
	addiu	$v0, $a0, -1
	slot 8
	daddiu	$v0, $a0, 0x7fff
	slot 9
	subu	$v0, $a0, $a1
	slot 10
	daddu	$v0, $a0, $a1
	slot 11
	dsubu	$v0, $a0, $a1
	slot 12
	andi	$v0, $a0, 0xffff
	slot 13
	ori	$v0, $a0, 0x8001
	slot 14
	xori	$v0, $a0, 0xffff
	slot 15
	lui	$v0, 0x8001
	slot 16
	slti	$v0, $a0, -1
	slot 17
	sltiu	$v0, $a0, -1
	slot 18
	slt	$v0, $a0, $a1
	slot 19
	sltu	$v0, $a0, $a1
	slot 20
	and	$v0, $a0, $a1
	or	$v1, $a0, $a1
	slot 21
	xor	$v0, $a0, $a1
	nor	$v1, $a0, $a1
	slot 22
	movz	$v0, $a0, $a1
	movn	$v1, $a0, $a1
	slot 23
	sll	$v0, $a0, 4
	srl	$v1, $a0, 4
	slot 24
	sra	$v0, $a0, 4
	sllv	$v1, $a0, $a1
	slot 25
	srlv	$v0, $a0, $a1
	srav	$v1, $a0, $a1
	slot 26
	dsll	$v0, $a0, 4
	dsrl	$v1, $a0, 4
	slot 27
	dsra	$v0, $a0, 4
	dsll32	$v1, $a0, 4
	slot 28
	dsrl32	$v0, $a0, 4
	dsra32	$v1, $a0, 4
	slot 29
	dsllv	$v0, $a0, $a1
	dsrlv	$v1, $a0, $a1
	slot 30
	dsrav	$v0, $a0, $a1
	slot 31
	mult	$v0, $a0, $a1
	slot 32
	multu	$v0, $a0, $a1
	slot 33
	div	$zero, $a0, $a1
	slot 34
	divu	$zero, $a0, $a1
	slot 35
	mthi	$a0
	mtlo	$a1
	mfhi	$v0
	mflo	$v1
	slot 36
	mtsab	$a0, 0x5
	mfsa	$v0
	slot 37
	mtsah	$a0, 0x5
	mfsa	$v0
	slot 38
	mtsa	$a0
	mfsa	$v0
	slot 39
	# rs >= 0: not taken, but r31 is still written
	bltzal	$a0, 1f
	addiu	$v0, $zero, 1
	addiu	$v1, $zero, 1
1:
	slot 40
	beql	$a0, $a1, 1f
	addiu	$v0, $zero, 1
	addiu	$v1, $zero, 1
1:
	slot 41
	beq	$a0, $a1, 1f
	addiu	$v0, $zero, 1
	addiu	$v1, $zero, 1
1:
	slot 42
	# the delay slot overflows: the branch ends at the exception vector
	beq	$zero, $zero, 1f
	add	$v0, $a0, $a1
	nop
1:
	slot 43
	tge	$a0, $a1
	slot 44
	tltiu	$a0, 5
	slot 45
	# jalr t0, t0: gas refuses the form. The EE reads rs before it links, so the jump goes to the
	# address the test put in t0 (slot + 16), not to the link (slot + 8).
	.word	0x01004009
	nop
	addiu	$v1, $zero, 1
	nop
	slot 46
	bgezal	$a0, 1f
	nop
	addiu	$v1, $zero, 1
1:
	slot 47
	bnel	$a0, $a1, 1f
	addiu	$v0, $zero, 1
	addiu	$v1, $zero, 1
1:
	slot 48
	blez	$a0, 1f
	addiu	$v0, $zero, 1
	addiu	$v1, $zero, 1
1:
	slot 49
	bgtz	$a0, 1f
	addiu	$v0, $zero, 1
	addiu	$v1, $zero, 1
1:
	slot 50
	teqi	$a0, -1
	slot 51
	tne	$a0, $a1
	slot 52
	addu	$zero, $a0, $a1
	lui	$zero, 1
	slot 53
	sync.p
	pref	0, 0($a0)
	slot 54
	jal	1f
	addiu	$v0, $zero, 1
	addiu	$v1, $zero, 1
1:
	slot 55
	jr	$a0
	addiu	$v0, $zero, 1
	addiu	$v1, $zero, 1
	slot 56
