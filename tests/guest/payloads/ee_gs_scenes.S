# A synthetic GS scene for pictures: the display of ee_gs_picture.S, thirteen 16 x 16 textures and three CLUTs
# uploaded, then one frame drawn into the display buffer over a dark blue background, its rows from y 40 on (the
# plug-ins write their text lines above). Top row: flat sprites (red,
# green, blue, white, yellow), a Gouraud triangle and a flat triangle. Second row: textured sprites (3 x, nearest)
# of the eight direct formats (PSMCT32, PSMCT24, PSMCT16, PSMCT16S, PSMZ32, PSMZ24, PSMZ16, PSMZ16S). Third row:
# the indexed formats (PSMT8, PSMT4, PSMT8H, PSMT4HL, PSMT4HH with a PSMCT32 CLUT, PSMT8 with a PSMCT16 CLUT, PSMT4
# with CSA 1). Fourth row: blends (red at half alpha over green, red added to blue). Every texture shows four
# quadrants: red top left, green top right, blue bottom left, white bottom right (the CSA 1 one cyan, magenta,
# yellow, grey). Then it waits 4 frames.
	.set noreorder
	.set noat
	.set gp=64
	.include "rom/gs_payload.inc"
	.text
	.globl ee_payload
ee_payload:
	move $s0, $ra
	GS_DISPLAY gs_privileged
	.irp n, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16
	GIF_FIFO_SEND upload_\n, upload_\n\()_qwc
	.endr
	GIF_FIFO_SEND scene, scene_qwc
	WAIT_VBLANKS 4
	move $v1, $zero
	jr $s0
	move $v0, $zero

	.section .rodata
	GS_PICTURE_DISPLAY_TABLE gs_privileged

# ---- Texture data: four 8 x 8 quadrants of values c0 (top left), c1, c2, c3 in a pixel size.
	.macro PIXELS bits, count, c
	.if \bits == 32
	.rept \count
	.word \c
	.endr
	.elseif \bits == 24
	.rept \count
	.byte (\c) & 0xFF, ((\c) >> 8) & 0xFF, ((\c) >> 16) & 0xFF
	.endr
	.elseif \bits == 16
	.rept \count
	.hword \c
	.endr
	.elseif \bits == 8
	.rept \count
	.byte \c
	.endr
	.else
	.rept \count / 2
	.byte (\c) | ((\c) << 4)
	.endr
	.endif
	.endm
	.macro QUADRANTS bits, c0, c1, c2, c3
	.rept 8
	PIXELS \bits, 8, \c0
	PIXELS \bits, 8, \c1
	.endr
	.rept 8
	PIXELS \bits, 8, \c2
	PIXELS \bits, 8, \c3
	.endr
	.endm

# An upload packet: BITBLTBUF, TRXPOS (0, 0), TRXREG and TRXDIR, then IMAGE with the data that follows; the
# symbol upload_<n>_qwc gives its quadwords.
	.macro UPLOAD n, dbp, dbw, psm, w, h
	.balign 16
upload_\n:
	.word 0x00008004, 0x10000000, 0xE, 0
	.word 0, \dbp | (\dbw << 16) | (\psm << 24), 0x50, 0
	.word 0, 0, 0x51, 0
	.word \w, \h, 0x52, 0
	.word 0, 0, 0x53, 0
	.word 0x8000 + (upload_\n\()_end - upload_\n\()_data) / 16, 0x08000000, 0, 0
upload_\n\()_data:
	.endm
	.macro UPLOAD_END n
	.balign 16
upload_\n\()_end:
	.set upload_\n\()_qwc, (upload_\n\()_end - upload_\n) / 16
	.endm

	.equ RED32, 0x800000FF
	.equ GREEN32, 0x8000FF00
	.equ BLUE32, 0x80FF0000
	.equ WHITE32, 0x80FFFFFF
	.equ RED16, 0x801F
	.equ GREEN16, 0x83E0
	.equ BLUE16, 0xFC00
	.equ WHITE16, 0xFFFF

	# The textures lie from block 0x2000 on, past the 640 x 480 frame buffer (blocks 0 to 0x12BF) and the depth
	# buffer (0x8C0 to 0x1B7F) that the background sprite covers: a texture there would be drawn over before it is
	# used.
	UPLOAD 0, 0x2000, 1, 0x00, 16, 16
	QUADRANTS 32, RED32, GREEN32, BLUE32, WHITE32
	UPLOAD_END 0
	UPLOAD 1, 0x2020, 1, 0x01, 16, 16
	QUADRANTS 24, RED32, GREEN32, BLUE32, WHITE32
	UPLOAD_END 1
	UPLOAD 2, 0x2040, 1, 0x02, 16, 16
	QUADRANTS 16, RED16, GREEN16, BLUE16, WHITE16
	UPLOAD_END 2
	UPLOAD 3, 0x2060, 1, 0x0a, 16, 16
	QUADRANTS 16, RED16, GREEN16, BLUE16, WHITE16
	UPLOAD_END 3
	UPLOAD 4, 0x2080, 1, 0x30, 16, 16
	QUADRANTS 32, RED32, GREEN32, BLUE32, WHITE32
	UPLOAD_END 4
	UPLOAD 5, 0x20A0, 1, 0x31, 16, 16
	QUADRANTS 24, RED32, GREEN32, BLUE32, WHITE32
	UPLOAD_END 5
	UPLOAD 6, 0x20C0, 1, 0x32, 16, 16
	QUADRANTS 16, RED16, GREEN16, BLUE16, WHITE16
	UPLOAD_END 6
	UPLOAD 7, 0x20E0, 1, 0x3a, 16, 16
	QUADRANTS 16, RED16, GREEN16, BLUE16, WHITE16
	UPLOAD_END 7
	# The indexed ones: indices 1 to 4.
	UPLOAD 8, 0x2100, 1, 0x13, 16, 16
	QUADRANTS 8, 1, 2, 3, 4
	UPLOAD_END 8
	UPLOAD 9, 0x2120, 1, 0x14, 16, 16
	QUADRANTS 4, 1, 2, 3, 4
	UPLOAD_END 9
	UPLOAD 10, 0x2140, 1, 0x1b, 16, 16
	QUADRANTS 8, 1, 2, 3, 4
	UPLOAD_END 10
	UPLOAD 11, 0x2160, 1, 0x24, 16, 16
	QUADRANTS 4, 1, 2, 3, 4
	UPLOAD_END 11
	UPLOAD 12, 0x2180, 1, 0x2c, 16, 16
	QUADRANTS 4, 1, 2, 3, 4
	UPLOAD_END 12
	# The CLUTs. A: PSMCT32, 16 x 2 as CSM1 lays out 32 entries: 0 black, 1 red, 2 green, 3 blue, 4 white.
	UPLOAD 13, 0x3000, 1, 0x00, 16, 2
	.word 0x80000000, RED32, GREEN32, BLUE32, WHITE32, 0, 0, 0
	.word 0, 0, 0, 0, 0, 0, 0, 0
	.word 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
	UPLOAD_END 13
	# B: PSMCT32, 8 x 2 (16 entries, for CSA 1): cyan, magenta, yellow, grey after black.
	UPLOAD 14, 0x3020, 1, 0x00, 8, 2
	.word 0x80000000, 0x80FFFF00, 0x80FF00FF, 0x8000FFFF, 0x80808080, 0, 0, 0
	.word 0, 0, 0, 0, 0, 0, 0, 0
	UPLOAD_END 14
	# C: PSMCT16, 16 x 2, the same five colours as A.
	UPLOAD 15, 0x3040, 1, 0x02, 16, 2
	.hword 0x8000, RED16, GREEN16, BLUE16, WHITE16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
	.hword 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
	UPLOAD_END 15
	# A texture flush after the uploads.
	.balign 16
upload_16:
	.dword 0x1000000000008001, 0xE
	.dword 0, 0x3F
	.set upload_16_qwc, 2

# ---- The scene: one A+D packet.
	.macro AD reg, value
	.dword \value, \reg
	.endm
	.macro XY x, y
	AD 0x05, ((\x) << 4) | ((\y) << 20)
	.endm
	.macro RGBA c
	AD 0x01, (\c) | (0x3F800000 << 32)
	.endm
	.macro SPRITE x0, y0, x1, y1, c
	AD 0x00, 6
	RGBA \c
	XY \x0, \y0
	XY \x1, \y1
	.endm
	# TEX0: 16 x 16 at tbp, 64 wide, RGB only, decal; indexed formats name their CLUT (always loaded).
	.macro TEX0 tbp, psm, cbp=0, cpsm=0, csa=0
	AD 0x06, (\tbp) | (1 << 14) | ((\psm) << 20) | (4 << 26) | (4 << 30) | (1 << 35) | ((\cbp) << 37) | ((\cpsm) << 51) | ((\csa) << 56) | ((\cbp != 0) << 61)
	.endm
	# A textured sprite of 48 x 48 pixels at (x, y), the texture's 16 x 16 texels.
	.macro TSPRITE x, y
	AD 0x00, 0x116
	RGBA 0x80808080
	AD 0x03, 0
	XY \x, \y
	AD 0x03, (256) | (256 << 16)
	XY \x + 48, \y + 48
	.endm

	.balign 16
scene:
	.word 0x8000 + (scene_end - scene_list) / 16, 0x10000000, 0xE, 0
scene_list:
	AD 0x4C, 0xA0000                    # FRAME_1: base 0, 640 pixels, PSMCT32
	AD 0x40, 0x01DF0000027F0000         # SCISSOR_1: (0, 0) to (639, 479)
	AD 0x18, 0                          # XYOFFSET_1
	AD 0x4E, 0x0000000100000046         # ZBUF_1: masked
	AD 0x47, 0x30000                    # TEST_1: depth ALWAYS
	AD 0x14, 0                          # TEX1_1: nearest
	AD 0x46, 1                          # COLCLAMP: clamp
	SPRITE 0, 0, 640, 480, 0x80402010   # the background
	SPRITE 16, 40, 64, 88, 0x800000FF
	SPRITE 88, 40, 136, 88, 0x8000FF00
	SPRITE 160, 40, 208, 88, 0x80FF0000
	SPRITE 232, 40, 280, 88, 0x80FFFFFF
	SPRITE 304, 40, 352, 88, 0x8000FFFF
	AD 0x00, 0xB                        # Gouraud triangle
	RGBA 0x800000FF
	XY 376, 88
	RGBA 0x8000FF00
	XY 424, 40
	RGBA 0x80FF0000
	XY 472, 88
	AD 0x00, 0x3                        # flat triangle: the last vertex's colour
	RGBA 0x800000FF
	XY 496, 88
	RGBA 0x8000FF00
	XY 544, 40
	RGBA 0x80FFFF00
	XY 592, 88
	TEX0 0x2000, 0x00
	TSPRITE 16, 112
	TEX0 0x2020, 0x01
	TSPRITE 88, 112
	TEX0 0x2040, 0x02
	TSPRITE 160, 112
	TEX0 0x2060, 0x0a
	TSPRITE 232, 112
	TEX0 0x2080, 0x30
	TSPRITE 304, 112
	TEX0 0x20A0, 0x31
	TSPRITE 376, 112
	TEX0 0x20C0, 0x32
	TSPRITE 448, 112
	TEX0 0x20E0, 0x3a
	TSPRITE 520, 112
	TEX0 0x2100, 0x13, 0x3000
	TSPRITE 16, 184
	TEX0 0x2120, 0x14, 0x3000
	TSPRITE 88, 184
	TEX0 0x2140, 0x1b, 0x3000
	TSPRITE 160, 184
	TEX0 0x2160, 0x24, 0x3000
	TSPRITE 232, 184
	TEX0 0x2180, 0x2c, 0x3000
	TSPRITE 304, 184
	TEX0 0x2100, 0x13, 0x3040, 2
	TSPRITE 376, 184
	TEX0 0x2120, 0x14, 0x3020, 0, 1
	TSPRITE 448, 184
	# Blends: (Cs - Cd) As + Cd with red at alpha 0x40 (a half) over green, then Cs + Cd (FIX 0x80) of red over blue.
	SPRITE 16, 256, 112, 304, 0x8000FF00
	AD 0x42, 0x44
	AD 0x00, 0x46
	RGBA 0x400000FF
	XY 64, 272
	XY 160, 320
	SPRITE 200, 256, 296, 304, 0x80FF0000
	AD 0x42, 0x68 | (0x80 << 32)
	AD 0x00, 0x46
	RGBA 0x800000FF
	XY 248, 272
	XY 344, 320
	.balign 16
scene_end:
	.set scene_qwc, (scene_end - scene) / 16
