# FPU cases, one per 32-byte slot (slot n at the origin + n * 32): fs is $f1, ft $f2, fd $f3; GPR
# operands in a0 and v0. The runner enters a slot and steps until pc leaves it.
	.set noreorder
	.text
	.macro slot n
	.org \n * 32
	.endm

	slot 0
	add.s	$f3, $f1, $f2
	slot 1
	sub.s	$f3, $f1, $f2
	slot 2
	mul.s	$f3, $f1, $f2
	slot 3
	div.s	$f3, $f1, $f2
	slot 4
	# sqrt.s $f3, $f2: gas puts the operand in fs, the R5900 reads ft
	.word	0x460200c4
	slot 5
	abs.s	$f3, $f1
	slot 6
	mov.s	$f3, $f1
	slot 7
	neg.s	$f3, $f1
	slot 8
	rsqrt.s	$f3, $f1, $f2
	slot 9
	adda.s	$f1, $f2
	slot 10
	suba.s	$f1, $f2
	slot 11
	mula.s	$f1, $f2
	slot 12
	madd.s	$f3, $f1, $f2
	slot 13
	msub.s	$f3, $f1, $f2
	slot 14
	madda.s	$f1, $f2
	slot 15
	msuba.s	$f1, $f2
	slot 16
	trunc.w.s	$f3, $f1	# the R5900's CVT.W.S, which truncates
	slot 17
	max.s	$f3, $f1, $f2
	slot 18
	min.s	$f3, $f1, $f2
	slot 19
	c.f.s	$f1, $f2
	slot 20
	c.eq.s	$f1, $f2
	slot 21
	c.lt.s	$f1, $f2
	slot 22
	c.le.s	$f1, $f2
	slot 23
	cvt.s.w	$f3, $f1
	slot 24
	mfc1	$v0, $f1
	slot 25
	mtc1	$a0, $f1
	slot 26
	cfc1	$v0, $31
	slot 27
	cfc1	$v0, $0
	slot 28
	cfc1	$v0, $1
	slot 29
	ctc1	$a0, $31
	slot 30
	ctc1	$a0, $0
	slot 31
	lwc1	$f3, 0($a0)
	slot 32
	swc1	$f1, 0($a0)
	slot 33
	bc1t	1f
	addiu	$v0, $zero, 1
	addiu	$v1, $zero, 1
1:
	slot 34
	bc1f	1f
	addiu	$v0, $zero, 1
	addiu	$v1, $zero, 1
1:
	slot 35
	bc1tl	1f
	addiu	$v0, $zero, 1
	addiu	$v1, $zero, 1
1:
	slot 36
	bc1fl	1f
	addiu	$v0, $zero, 1
	addiu	$v1, $zero, 1
1:
	slot 37
	mfc1	$zero, $f1
	slot 38
