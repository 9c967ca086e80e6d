# A GS picture uploaded, not drawn: the display of ee_gs_picture.S, then a host-to-local image transfer of 640 x 480
# PSMCT32 pixels into the display buffer through the GIF FIFO. The pixels are the xorshift32 sequence from
# 0x12345678 (x ^= x << 13, x ^= x >> 17, x ^= x << 5; each pixel the state after its step), made as they are sent,
# so that no render target covers the picture and the plug-in shows it from GS memory. Then it waits 20 frames.
	.set noreorder
	.set noat
	.set gp=64
	.include "rom/gs_payload.inc"
	.text
	.globl ee_payload
ee_payload:
	move $s0, $ra
	GS_DISPLAY gs_privileged
	GIF_FIFO_SEND gs_transfer, 5

	# 76800 quadwords of 4 pixels, under three IMAGE tags of 25600 quadwords each (NLOOP holds 15 bits).
	li $t1, 0xB0006000
	li $t4, 0x12345678
	la $t5, image_tags
	li $t6, 3
3:	lq $t2, 0($t5)
	sq $t2, 0($t1)
	addiu $t5, $t5, 16
	li $t7, 25600
4:	jal next_pixel
	nop
	move $t8, $t4                # pixel 0
	jal next_pixel
	nop
	dsll32 $t8, $t8, 0
	dsrl32 $t8, $t8, 0
	dsll32 $t9, $t4, 0
	or $t8, $t8, $t9             # pixels 1:0
	jal next_pixel
	nop
	move $t9, $t4                # pixel 2
	jal next_pixel
	nop
	dsll32 $t9, $t9, 0
	dsrl32 $t9, $t9, 0
	dsll32 $t3, $t4, 0
	or $t9, $t9, $t3             # pixels 3:2
	pcpyld $t2, $t9, $t8
	sq $t2, 0($t1)
	addiu $t7, $t7, -1
	bne $t7, $zero, 4b
	nop
	addiu $t6, $t6, -1
	bne $t6, $zero, 3b
	nop

	# Then 20 vblank starts (INTC_STAT bit 2, cleared by writing it), so that the plug-in shows the picture in
	# the frames the run still takes.
	li $t0, 0xB000F000
	li $t1, 4
	sw $t1, 0($t0)
	li $t2, 20
2:	lw $t3, 0($t0)
	andi $t3, $t3, 4
	beq $t3, $zero, 2b
	nop
	sw $t1, 0($t0)
	addiu $t2, $t2, -1
	bne $t2, $zero, 2b
	nop

	move $v1, $zero
	jr $s0
	move $v0, $zero

# One xorshift32 step of $t4 (kept sign-extended); $t0 is its scratch.
next_pixel:
	sll $t0, $t4, 13
	xor $t4, $t4, $t0
	srl $t0, $t4, 17
	xor $t4, $t4, $t0
	sll $t0, $t4, 5
	jr $ra
	xor $t4, $t4, $t0

	.section .rodata
	.balign 16
gs_privileged:
	.dword 0x000000000000FF25    # PMODE: circuit 1, the blend colour's alpha 0xFF
	.dword 0x0000000000001400    # DISPFB1: FBW 10 (640 pixels), PSMCT32, base 0
	.dword 0x001DF9FF0182427C    # DISPLAY1: DX 636, DY 50, MAGH 3, DW 2559, DH 479 (640 x 480)
	.dword 0x0000000000402010    # BGCOLOR: R 0x10, G 0x20, B 0x40
gs_transfer:
	.dword 0x1000000000008004    # GIF tag: NLOOP 4, EOP, PACKED, NREG 1
	.dword 0x000000000000000E    # REGS: A+D
	.dword 0x000A000000000000, 0x50    # BITBLTBUF: destination base 0, 640 pixels, PSMCT32
	.dword 0x0000000000000000, 0x51    # TRXPOS: (0, 0)
	.dword 0x000001E000000280, 0x52    # TRXREG: 640 x 480
	.dword 0x0000000000000000, 0x53    # TRXDIR: host to local
image_tags:
	.dword 0x0800000000006400, 0    # GIF tag: NLOOP 25600, IMAGE
	.dword 0x0800000000006400, 0
	.dword 0x080000000000E400, 0    # the last with EOP
