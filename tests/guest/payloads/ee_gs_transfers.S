# GS memory work without drawing, for comparing GS plug-ins on what they keep in GS memory: host-to-local uploads
# in all thirteen storage formats (whole blocks, and odd rectangles at odd places), local-to-local copies between
# format pairs and odd widths, CLUT loads through TEX0 (both CLUT formats, CSM1 and CSM2, CSA), and read-backs of
# uploaded rectangles through VIF1 into RAM at 0x00800000. Each step ends at a vblank, so that a replay can look at
# GS memory between them. The pixels are the xorshift32 sequence from 0x12345678, going on from upload to upload.
	.set noreorder
	.set noat
	.set gp=64
	.include "rom/rom.inc"
	.include "rom/gs_payload.inc"
	.equ READ_RAM, 0x00800000
	.text
	.globl ee_payload
ee_payload:
	move $s0, $ra
	li $s3, 0x12345678

	# Whole blocks: a 32 x 16 rectangle at (32, 16) of a 128-pixel buffer, one page a format (GS memory holds
	# blocks 0 to 0x3FFF).
	.irp psm, 0x00, 0x01, 0x02, 0x0a, 0x13, 0x14, 0x1b, 0x24, 0x2c, 0x30, 0x31, 0x32, 0x3a
	GS_UPLOAD 0x200+(\psm*0x20), 2, \psm, 32, 16, 32, 16
	.endr
	WAIT_VBLANKS 1

	# Odd rectangles at odd places: 13 x 7 at (3, 5) and 19 x 9 at (41, 21), in one page a format.
	.irp psm, 0x00, 0x01, 0x02, 0x0a, 0x13, 0x14, 0x1b, 0x24, 0x2c, 0x30, 0x31, 0x32, 0x3a
	GS_UPLOAD 0x1000+(\psm*0x20), 2, \psm, 3, 5, 13, 7
	GS_UPLOAD 0x1000+(\psm*0x20), 2, \psm, 41, 21, 19, 9
	.endr
	WAIT_VBLANKS 1

	# Local-to-local copies out of the whole-block rectangles into buffers of two pages from 0x2000 on.
	GS_LOCAL_COPY 0x200, 2, 0x00, 32, 16,   0x2000, 2, 0x00, 8, 8,   32, 8     # PSMCT32 to PSMCT32
	GS_LOCAL_COPY 0x200, 2, 0x00, 40, 24,   0x2000, 2, 0x00, 8, 20,  3, 4      # width 3: not a step of 2
	GS_LOCAL_COPY 0x200, 2, 0x00, 40, 24,   0x2000, 2, 0x00, 8, 28,  6, 4      # width 6
	GS_LOCAL_COPY 0x200, 2, 0x00, 32, 16,   0x2040, 2, 0x30, 16, 8,  16, 8     # PSMCT32 to PSMZ32
	GS_LOCAL_COPY 0x800, 2, 0x30, 32, 16,   0x2080, 2, 0x00, 16, 8,  16, 8     # PSMZ32 to PSMCT32
	GS_LOCAL_COPY 0x220, 2, 0x01, 32, 16,   0x20C0, 2, 0x01, 8, 8,   16, 8     # PSMCT24 to PSMCT24
	GS_LOCAL_COPY 0x220, 2, 0x01, 32, 16,   0x20C0, 2, 0x01, 8, 24,  12, 8     # width 12
	GS_LOCAL_COPY 0x240, 2, 0x02, 32, 16,   0x2100, 2, 0x0a, 16, 8,  16, 8     # PSMCT16 to PSMCT16S
	GS_LOCAL_COPY 0x240, 2, 0x02, 32, 16,   0x2140, 2, 0x00, 16, 8,  16, 8     # PSMCT16 to PSMCT32
	GS_LOCAL_COPY 0x460, 2, 0x13, 32, 16,   0x2180, 2, 0x13, 16, 16, 32, 8     # PSMT8 to PSMT8
	GS_LOCAL_COPY 0x460, 2, 0x13, 32, 16,   0x21C0, 2, 0x1b, 16, 8,  16, 8     # PSMT8 to PSMT8H
	GS_LOCAL_COPY 0x560, 2, 0x1b, 32, 16,   0x2200, 2, 0x13, 16, 16, 16, 8     # PSMT8H to PSMT8
	GS_LOCAL_COPY 0x480, 2, 0x14, 32, 16,   0x2240, 2, 0x14, 32, 16, 32, 8     # PSMT4 to PSMT4
	GS_LOCAL_COPY 0x480, 2, 0x14, 32, 16,   0x2280, 2, 0x2c, 8, 8,   5, 4      # PSMT4 to PSMT4HH, width 5
	GS_LOCAL_COPY 0x840, 2, 0x32, 32, 16,   0x22C0, 2, 0x02, 16, 8,  16, 8     # PSMZ16 to PSMCT16
	GS_LOCAL_COPY 0x200, 2, 0x00, 32, 16,   0x200, 2, 0x00, 32, 17,  16, 4     # overlapping, one row down
	WAIT_VBLANKS 1

	# CLUTs: a 16 x 16 PSMCT32 one at block 0x3000 (64 wide), a 16 x 16 PSMCT16 one at 0x3100, a 256 x 1 PSMCT16
	# row at (0, 3) of a 256-wide buffer at 0x3200 for CSM2; then TEX0_1 loads (CLD 1) and TEX0_2 with CLD 0.
	GS_UPLOAD 0x3000, 1, 0x00, 0, 0, 16, 16
	GS_UPLOAD 0x3100, 1, 0x02, 0, 0, 16, 16
	GS_UPLOAD 0x3200, 4, 0x02, 0, 3, 256, 1
	WAIT_VBLANKS 1
	GIF_FIFO_SEND clut_psmt8, 2          # PSMT8, PSMCT32 CLUT
	WAIT_VBLANKS 1
	GIF_FIFO_SEND clut_psmt4_csa, 2      # PSMT4, PSMCT16 CLUT, CSA 3
	WAIT_VBLANKS 1
	GIF_FIFO_SEND clut_psmt8_16, 2       # PSMT8, PSMCT16 CLUT over the first
	WAIT_VBLANKS 1
	GIF_FIFO_SEND clut_csm2, 3           # TEXCLUT, then PSMT8 with CSM2
	WAIT_VBLANKS 1
	GIF_FIFO_SEND clut_no_load, 2        # CLD 0 on the second context: nothing loaded
	WAIT_VBLANKS 1

	# Read-backs of the whole-block rectangles in the formats that can be read, two odd ones, and a PSMT4 one
	# that no plug-in reads.
	.irp psm, 0x00, 0x01, 0x02, 0x0a, 0x13, 0x1b, 0x30, 0x31, 0x32, 0x3a
	GS_READBACK 0x200+(\psm*0x20), 2, \psm, 32, 16, 32, 16, READ_RAM
	.endr
	GS_READBACK 0x1000, 2, 0x00, 41, 21, 19, 9, READ_RAM
	GS_READBACK 0x1020, 2, 0x01, 3, 5, 13, 7, READ_RAM
	GS_READBACK 0x480, 2, 0x14, 32, 16, 16, 8, READ_RAM
	WAIT_VBLANKS 1

	move $v1, $zero
	jr $s0
	move $v0, $zero

	.section .rodata
	.balign 16
clut_psmt8:
	.dword 0x1000000000008001, 0xE
	# TEX0_1: block 0x1000, 128 wide, PSMT8, 128 x 128, CBP 0x3000, PSMCT32, CSM1, CSA 0, CLD 1
	.dword (0x1000) | (2 << 14) | (0x13 << 20) | (7 << 26) | (7 << 30) | (0x3000 << 37) | (1 << 61), 0x06
clut_psmt4_csa:
	.dword 0x1000000000008001, 0xE
	# TEX0_1: PSMT4, CBP 0x3100, PSMCT16, CSA 3, CLD 1
	.dword (0x1000) | (2 << 14) | (0x14 << 20) | (7 << 26) | (7 << 30) | (0x3100 << 37) | (2 << 51) | (3 << 56) | (1 << 61), 0x06
clut_psmt8_16:
	.dword 0x1000000000008001, 0xE
	# TEX0_1: PSMT8, CBP 0x3100, PSMCT16, CLD 1
	.dword (0x1000) | (2 << 14) | (0x13 << 20) | (7 << 26) | (7 << 30) | (0x3100 << 37) | (2 << 51) | (1 << 61), 0x06
clut_csm2:
	.dword 0x1000000000008002, 0xE
	# TEXCLUT: CBW 4 (256 pixels), COU 0, COV 3
	.dword 4 | (3 << 12), 0x1C
	# TEX0_1: PSMT8, CBP 0x3200, PSMCT16, CSM2, CLD 1
	.dword (0x1000) | (2 << 14) | (0x13 << 20) | (7 << 26) | (7 << 30) | (0x3200 << 37) | (2 << 51) | (1 << 55) | (1 << 61), 0x06
clut_no_load:
	.dword 0x1000000000008001, 0xE
	# TEX0_2: PSMT8, CBP 0x3000, PSMCT32, CLD 0
	.dword (0x1000) | (2 << 14) | (0x13 << 20) | (7 << 26) | (7 << 30) | (0x3000 << 37), 0x07
