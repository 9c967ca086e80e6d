# A GS stream for the replay benchmark, recorded through the recording GS plug-in: the display of ee_gs_picture.S,
# the drawing set-up, then 300 frames each with a 64 x 64 PSMCT32 texture upload (the xorshift32 sequence, going on
# from frame to frame), an untextured background sprite, a Gouraud triangle and eight textured sprites scaled to
# 128 x 128, and a wait for the next vblank.
	.set noreorder
	.set noat
	.set gp=64
	.include "rom/gs_payload.inc"
	.equ FRAMES, 300
	.text
	.globl ee_payload
ee_payload:
	move $s0, $ra
	GS_DISPLAY gs_privileged
	GIF_FIFO_SEND gs_setup, 6
	li $s3, 0x12345678
	li $s1, FRAMES

5:	GIF_FIFO_SEND gs_upload, 5
	la $t0, image_tag
	li $t1, 0xB0006000
	lq $t2, 0($t0)
	sq $t2, 0($t1)
	GIF_FIFO_XORSHIFT_PIXELS 1024
	GIF_FIFO_SEND gs_draw, 46
	WAIT_VBLANKS 1
	addiu $s1, $s1, -1
	bne $s1, $zero, 5b
	nop

	move $v1, $zero
	jr $s0
	move $v0, $zero

	.section .rodata
	GS_PICTURE_DISPLAY_TABLE gs_privileged
	.balign 16
image_tag:
	.dword 0x0800000000008400, 0    # GIF tag: NLOOP 1024, EOP, IMAGE
gs_setup:
	.dword 0x1000000000008005    # GIF tag: NLOOP 5, EOP, PACKED, NREG 1
	.dword 0x000000000000000E    # REGS: A+D
	.dword 0x00000000000A0000, 0x4C    # FRAME_1: base 0, 640 pixels, PSMCT32
	.dword 0x01DF0000027F0000, 0x40    # SCISSOR_1: (0, 0) to (639, 479)
	.dword 0x0000000000000000, 0x18    # XYOFFSET_1: 0, 0
	.dword 0x0000000100000046, 0x4E    # ZBUF_1: page 70, PSMZ32, masked
	.dword 0x0000000000030000, 0x47    # TEST_1: depth test ALWAYS
gs_upload:
	.dword 0x1000000000008004    # GIF tag: NLOOP 4, EOP, PACKED, NREG 1
	.dword 0x000000000000000E    # REGS: A+D
	.dword 0x0001280000000000, 0x50    # BITBLTBUF: destination block 0x2800, 64 pixels, PSMCT32
	.dword 0x0000000000000000, 0x51    # TRXPOS: (0, 0)
	.dword 0x0000004000000040, 0x52    # TRXREG: 64 x 64
	.dword 0x0000000000000000, 0x53    # TRXDIR: host to local
gs_draw:
	.dword 0x100000000000802D    # GIF tag: NLOOP 45, EOP, PACKED, NREG 1
	.dword 0x000000000000000E    # REGS: A+D
	.dword 0x0000000000000006, 0x00    # PRIM: sprite
	.dword 0x3F80000080402010, 0x01    # RGBAQ: the background
	.dword 0x0000000000000000, 0x05    # XYZ2: (0, 0)
	.dword 0x000000001E002800, 0x05    # XYZ2: (640, 480)
	.dword 0x000000000000000B, 0x00    # PRIM: triangle, Gouraud
	.dword 0x3F8000008000FF00, 0x01    # RGBAQ: green
	.dword 0x0000000001401900, 0x05    # XYZ2: (400, 20)
	.dword 0x3F80000080FF0000, 0x01    # RGBAQ: blue
	.dword 0x000000000B4026C0, 0x05    # XYZ2: (620, 180)
	.dword 0x3F80000080FFFFFF, 0x01    # RGBAQ: white
	.dword 0x000000000AA012C0, 0x05    # XYZ2: (300, 170)
	.dword 0x0000000D98006800, 0x06    # TEX0_1: block 0x2800, 64 pixels, PSMCT32, 64 x 64, RGBA, decal
	.dword 0x0000000000000116, 0x00    # PRIM: sprite, textured, UV
	.dword 0x0000000000000000, 0x03    # UV: (0, 0)
	.dword 0x000000000C800180, 0x05    # XYZ2: (24, 200)
	.dword 0x0000000004000400, 0x03    # UV: (64, 64)
	.dword 0x0000000014800980, 0x05    # XYZ2: (152, 328)
	.dword 0x0000000000000000, 0x03    # UV: (0, 0)
	.dword 0x000000000C800B00, 0x05    # XYZ2: (176, 200)
	.dword 0x0000000004000400, 0x03    # UV: (64, 64)
	.dword 0x0000000014801300, 0x05    # XYZ2: (304, 328)
	.dword 0x0000000000000000, 0x03    # UV: (0, 0)
	.dword 0x000000000C801480, 0x05    # XYZ2: (328, 200)
	.dword 0x0000000004000400, 0x03    # UV: (64, 64)
	.dword 0x0000000014801C80, 0x05    # XYZ2: (456, 328)
	.dword 0x0000000000000000, 0x03    # UV: (0, 0)
	.dword 0x000000000C801E00, 0x05    # XYZ2: (480, 200)
	.dword 0x0000000004000400, 0x03    # UV: (64, 64)
	.dword 0x0000000014802600, 0x05    # XYZ2: (608, 328)
	.dword 0x0000000000000000, 0x03    # UV: (0, 0)
	.dword 0x0000000015400180, 0x05    # XYZ2: (24, 340)
	.dword 0x0000000004000400, 0x03    # UV: (64, 64)
	.dword 0x000000001D400980, 0x05    # XYZ2: (152, 468)
	.dword 0x0000000000000000, 0x03    # UV: (0, 0)
	.dword 0x0000000015400B00, 0x05    # XYZ2: (176, 340)
	.dword 0x0000000004000400, 0x03    # UV: (64, 64)
	.dword 0x000000001D401300, 0x05    # XYZ2: (304, 468)
	.dword 0x0000000000000000, 0x03    # UV: (0, 0)
	.dword 0x0000000015401480, 0x05    # XYZ2: (328, 340)
	.dword 0x0000000004000400, 0x03    # UV: (64, 64)
	.dword 0x000000001D401C80, 0x05    # XYZ2: (456, 468)
	.dword 0x0000000000000000, 0x03    # UV: (0, 0)
	.dword 0x0000000015401E00, 0x05    # XYZ2: (480, 340)
	.dword 0x0000000004000400, 0x03    # UV: (64, 64)
	.dword 0x000000001D402600, 0x05    # XYZ2: (608, 468)
