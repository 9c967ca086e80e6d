# A GS picture from the EE: the display of ee_gs_frame.S with circuit 1 on, then one PACKED GIF packet through the
# GIF FIFO that sets up drawing into the display buffer and draws a background sprite, a red sprite and a Gouraud
# triangle, and waits 20 frames before it returns.
	.set noreorder
	.set noat
	.set gp=64
	.include "rom/gs_payload.inc"
	.text
	.globl ee_payload
ee_payload:
	GS_DISPLAY gs_privileged
	GIF_FIFO_SEND gs_packet, 20

	# Then 20 frames, so that the plug-in shows the picture in the frames the run still takes.
	WAIT_VBLANKS 20

	move $v1, $zero
	jr $ra
	move $v0, $zero

	.section .rodata
	GS_PICTURE_DISPLAY_TABLE gs_privileged
gs_packet:
	.dword 0x1000000000008013    # GIF tag: NLOOP 19, EOP, PACKED, NREG 1
	.dword 0x000000000000000E    # REGS: A+D
	.dword 0x00000000000A0000, 0x4C    # FRAME_1: base 0, 640 pixels, PSMCT32
	.dword 0x01DF0000027F0000, 0x40    # SCISSOR_1: (0, 0) to (639, 479)
	.dword 0x0000000000000000, 0x18    # XYOFFSET_1: 0, 0
	.dword 0x0000000100000046, 0x4E    # ZBUF_1: page 70, PSMZ32, masked
	.dword 0x0000000000030000, 0x47    # TEST_1: depth test ALWAYS
	.dword 0x0000000000000006, 0x00    # PRIM: sprite
	.dword 0x3F80000080402010, 0x01    # RGBAQ: R 0x10 G 0x20 B 0x40 A 0x80
	.dword 0x0000000000000000, 0x05    # XYZ2: (0, 0)
	.dword 0x000000001E002800, 0x05    # XYZ2: (640, 480)
	.dword 0x3F800000800000FF, 0x01    # RGBAQ: red
	.dword 0x0000000003000400, 0x05    # XYZ2: (64, 48)
	.dword 0x000000000F001400, 0x05    # XYZ2: (320, 240)
	.dword 0x000000000000000B, 0x00    # PRIM: triangle, Gouraud
	.dword 0x3F8000008000FF00, 0x01    # RGBAQ: green
	.dword 0x0000000003C01900, 0x05    # XYZ2: (400, 60)
	.dword 0x3F80000080FF0000, 0x01    # RGBAQ: blue
	.dword 0x000000001A402580, 0x05    # XYZ2: (600, 420)
	.dword 0x3F80000080FFFFFF, 0x01    # RGBAQ: white
	.dword 0x0000000019001680, 0x05    # XYZ2: (360, 400)
