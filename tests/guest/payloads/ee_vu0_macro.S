# VU0 in macro mode: two vectors in through lqc2, a transform through the accumulator, a divide, a Q multiply,
# the status, MAC and clip flags and two VI registers read back with cfc2. The EE recompiler's run must leave
# the interpreter's words. Words 0-7: the transform and the Q product; 8: status Z and S; 9: MAC Z and S;
# 10: the last two clip results; 11: VI2; 12: Q; 13: VI3 after an integer loop.
	.set noreorder
	.set noat
	.set gp=64
	.text
	.globl ee_payload
ee_payload:
	la $t2, vectors
	lqc2 $vf1, 0($t2)
	lqc2 $vf2, 16($t2)
	vmulax.xyzw $ACC, $vf2, $vf1x
	vmaddaz.xyzw $ACC, $vf2, $vf1z
	vmaddw.xyzw $vf3, $vf2, $vf1w
	vdiv $Q, $vf1w, $vf2y
	vwaitq
	vmulq.xyzw $vf6, $vf1, $Q
	sqc2 $vf3, 0($a0)
	sqc2 $vf6, 16($a0)

	vsub.xyzw $vf7, $vf0, $vf1      # (-1, -2, -3, -3): S, no Z
	cfc2 $t3, $vi16
	andi $t3, $t3, 3
	sw $t3, 32($a0)
	vsub.xw $vf7, $vf1, $vf1        # x and w zero: Z of both
	cfc2 $t3, $vi17
	andi $t3, $t3, 0xff
	sw $t3, 36($a0)
	vclipw.xyz $vf2, $vf1w          # (2, 0.5, 4) against 4: nothing
	vclipw.xyz $vf2, $vf0w          # against 1: x and z above, after the first's six bits
	cfc2 $t3, $vi18
	andi $t3, $t3, 0xfff            # the last two: the interpreter's older history survives a reset
	sw $t3, 40($a0)

	li $t4, 5
	ctc2 $t4, $vi1
	viaddi $vi2, $vi1, 3
	cfc2 $t3, $vi2
	sw $t3, 44($a0)
	cfc2 $t3, $vi22
	sw $t3, 48($a0)

	# VI3 = 1 + 2 + ... + 10, counted down in VI4, the branch on the EE.
	ctc2 $zero, $vi3
	li $t4, 10
	ctc2 $t4, $vi4
1:	viadd $vi3, $vi3, $vi4
	viaddi $vi4, $vi4, -1
	cfc2 $t5, $vi4
	bne $t5, $zero, 1b
	nop
	cfc2 $t3, $vi3
	sw $t3, 52($a0)

	li $v1, 14
	jr $ra
	move $v0, $zero

	.align 4
vectors:
	.word 0x3f800000, 0x40000000, 0x40400000, 0x40800000   # (1, 2, 3, 4)
	.word 0x40000000, 0x3f000000, 0x40800000, 0x41000000   # (2, 0.5, 4, 8)
