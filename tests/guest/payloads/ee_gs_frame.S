# A GS frame from the EE: display registers written with SD, then one PACKED GIF packet (a tag and two A+D
# quadwords) sent through the GIF FIFO at 0x10006000.
	.set noreorder
	.set noat
	.set gp=64
	.include "rom/gs_payload.inc"
	.text
	.globl ee_payload
ee_payload:
	GS_DISPLAY gs_privileged
	GIF_FIFO_SEND gs_packet, 3

	move $v1, $zero
	jr $ra
	move $v0, $zero

	.section .rodata
	.balign 16
gs_privileged:
	.dword 0x0000000000007F66    # PMODE: circuit 2 enabled (EN2), alpha 0x7F
	.dword 0x0000000000001400    # DISPFB1: FBW 10 (640 pixels), PSMCT32, base 0
	.dword 0x001DF9FF0182427C    # DISPLAY1: DX 636, DY 50, MAGH 3, DW 2559, DH 479
	.dword 0x0000000000402010    # BGCOLOR: R 0x10, G 0x20, B 0x40
gs_packet:
	.include "rom/sprite_packet.inc"
