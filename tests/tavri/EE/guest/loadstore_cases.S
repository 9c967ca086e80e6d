# Load and store cases, one per 16-byte slot (slot n at the program's origin + n * 16). The address
# comes in a0; loads land in v0, stores take v0.
	.set noreorder
	.set gp=64	# 64-bit registers: gas would split ld and sd into word pairs
	.text
	.macro slot n
	.org \n * 16
	.endm

	slot 0
	lwl	$v0, 0($a0)
	slot 1
	lwr	$v0, 0($a0)
	slot 2
	ldl	$v0, 0($a0)
	slot 3
	ldr	$v0, 0($a0)
	slot 4
	swl	$v0, 0($a0)
	slot 5
	swr	$v0, 0($a0)
	slot 6
	sdl	$v0, 0($a0)
	slot 7
	sdr	$v0, 0($a0)
	slot 8
	lb	$v0, 0($a0)
	slot 9
	lbu	$v0, 0($a0)
	slot 10
	lh	$v0, 0($a0)
	slot 11
	lhu	$v0, 0($a0)
	slot 12
	lw	$v0, 0($a0)
	slot 13
	lwu	$v0, 0($a0)
	slot 14
	ld	$v0, 0($a0)
	slot 15
	lq	$v0, 0($a0)
	slot 16
	sb	$v0, 0($a0)
	slot 17
	sh	$v0, 0($a0)
	slot 18
	sw	$v0, 0($a0)
	slot 19
	sd	$v0, 0($a0)
	slot 20
	sq	$v0, 0($a0)
	slot 21
	# the unaligned word at a0 assembled by the usual pair
	lwr	$v0, 0($a0)
	lwl	$v0, 3($a0)
	slot 22
	ldr	$v0, 0($a0)
	ldl	$v0, 7($a0)
	slot 23
	lw	$v0, -4($a0)
	slot 24
