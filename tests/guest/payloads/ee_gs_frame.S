# A GS frame from the EE: display registers written with SD, then one PACKED GIF packet (a tag and two A+D
# quadwords) sent through the GIF FIFO at 0x10006000.
	.set noreorder
	.set noat
	.set gp=64
	.text
	.globl ee_payload
ee_payload:
	# Privileged registers: PMODE, DISPFB1, DISPLAY1, BGCOLOR (64 bits each, through the uncached segment).
	la $t0, gs_privileged
	li $t1, 0xB2000000
	ld $t2, 0($t0)
	sd $t2, 0x00($t1)
	ld $t2, 8($t0)
	sd $t2, 0x70($t1)
	ld $t2, 16($t0)
	sd $t2, 0x80($t1)
	ld $t2, 24($t0)
	sd $t2, 0xE0($t1)

	# Path 3: the packet's quadwords, one SQ each, to the FIFO.
	la $t0, gs_packet
	li $t1, 0xB0006000
	li $t3, 3
1:	lq $t2, 0($t0)
	sq $t2, 0($t1)
	addiu $t3, $t3, -1
	bne $t3, $zero, 1b
	addiu $t0, $t0, 16

	move $v1, $zero
	jr $ra
	move $v0, $zero

	.section .rodata
	.balign 16
gs_privileged:
	.dword 0x0000000000007F66    # PMODE: circuit 1, alpha 0x7F
	.dword 0x0000000000001400    # DISPFB1: FBW 10 (640 pixels), PSMCT32, base 0
	.dword 0x001DF9FF0182427C    # DISPLAY1: DX 636, DY 50, MAGH 3, DW 2559, DH 479
	.dword 0x0000000000402010    # BGCOLOR: R 0x10, G 0x20, B 0x40
gs_packet:
	.include "rom/sprite_packet.inc"
