# VU0 in macro mode from EE code: two vectors come in through lq and qmtc2, a transform through the
# accumulator, a divide and a Q multiply go back out through qmfc2 and sq, and vcallms starts the
# micro program the test put at micro address 0x100, whose marker cfc2.i reads once it has ended.
# The test steps the interpreter until pc reaches `done`.
	.set noreorder
	.text
	lui	$16, 0x10
	lq	$8, 0x100($16)
	lq	$9, 0x110($16)
	qmtc2	$8, $vf1
	qmtc2	$9, $vf2
	vmulax.xyzw	$ACC, $vf2, $vf1x
	vmaddaz.xyzw	$ACC, $vf2, $vf1z
	vmaddw.xyzw	$vf3, $vf2, $vf1w
	vdiv	$Q, $vf1w, $vf2y
	vwaitq
	vmulq.xyzw	$vf6, $vf1, $Q
	qmfc2	$10, $vf3
	qmfc2	$11, $vf6
	sq	$10, 0x180($16)
	sq	$11, 0x190($16)
	vcallms	0x100
	cfc2.i	$12, $vi5
	sw	$12, 0x1a0($16)
	.org 0xf0
done:
	b	done
	nop

	.org 0x100
	# A = (1, 2, 3, 4)
	.word	0x3f800000, 0x40000000, 0x40400000, 0x40800000
	# B = (2, 0.5, 4, 8)
	.word	0x40000000, 0x3f000000, 0x40800000, 0x41000000
	.org 0x180
	.space	0x30
