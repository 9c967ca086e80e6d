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
	li $s3, 0x12345678
	la $s4, image_tags
	li $s5, 3
3:	lq $t2, 0($s4)
	li $t1, 0xB0006000
	sq $t2, 0($t1)
	addiu $s4, $s4, 16
	GIF_FIFO_XORSHIFT_PIXELS 25600
	addiu $s5, $s5, -1
	bne $s5, $zero, 3b
	nop

	# Then 20 frames, so that the plug-in shows the picture in the frames the run still takes.
	WAIT_VBLANKS 20

	move $v1, $zero
	jr $s0
	move $v0, $zero

	.section .rodata
	GS_PICTURE_DISPLAY_TABLE gs_privileged
	.balign 16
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
