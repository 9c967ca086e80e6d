# The graphics path through VU1: one VIF1 DMA packet uploads a micro program (MPG), unpacks a GIF packet into
# VU1 data memory (UNPACK V4-32 at quadword 0) and starts the program (MSCAL 0), which sends that packet to GIF
# path 1 with XGKICK. The EE waits until the channel has finished and VU1 has ended. Data words: D1_CHCR and
# VIF1_STAT after the wait, and the number of polls it took (0xFFFFFFFF: it never ended, status 1).
	.set noreorder
	.set noat
	.set gp=64
	.include "rom/rom.inc"
	.equ PACKET_RAM, 0x000A0000      # physical address of the VIF packet in RAM
	.text
	.globl ee_payload
ee_payload:
	move $s1, $ra
	move $s2, $a0
	# VIF1's channel, from memory in normal mode.
	li $a0, D1_CHCR
	la $a1, vif_packet
	li $a2, PACKET_RAM
	jal ee_dma_start
	li $a3, 6

	# Until the channel's STR and VIF1's VPS (bits 0-1) and VEW (bit 2) are all clear; every pass ends in a taken
	# branch, so the machine's events (and VU1) run in between.
	li $t0, D1_CHCR
	li $t2, DMA_POLLS
	move $t3, $zero
	li $t4, VIF1_STAT
2:	lw $t1, 0($t0)
	andi $t1, $t1, 0x100
	lw $t5, 0($t4)
	andi $t5, $t5, 7
	or $t1, $t1, $t5
	beq $t1, $zero, 3f
	addiu $t3, $t3, 1
	bne $t3, $t2, 2b
	nop
	li $t3, 0xFFFFFFFF
3:	lw $t1, 0($t0)
	sw $t1, 0($s2)
	lw $t1, 0($t4)
	sw $t1, 4($s2)
	sw $t3, 8($s2)

	# Status 1 when it never finished (the polls word is 0xFFFFFFFF), else 0.
	addiu $t1, $t3, 1
	sltiu $v0, $t1, 1
	jr $s1
	li $v1, 3

	.section .rodata
	.balign 16
vif_packet:
	.word 0x01000101             # STCYCL: CL 1, WL 1
	.word 0x4A040000             # MPG: 4 instruction pairs to micro address 0 (data 8-byte aligned)
	# The micro program, each pair lower word first. The assembler has no VU forms: the words are written out.
	.word 0x10010000             #   IADDIU vi01, vi00, 0    (the packet's quadword address)
	.word 0x000002FF             #   NOP
	.word 0x8000033C             #   NOP (lower)
	.word 0x000002FF             #   NOP
	.word 0x80000EFC             #   XGKICK vi01
	.word 0x400002FF             #   NOP with E: the program ends after the next pair
	.word 0x8000033C             #   NOP (lower)
	.word 0x000002FF             #   NOP
	.word 0x6C030000             # UNPACK V4-32: 3 quadwords to VU1 data quadword 0 (doublewords as word pairs:
	                             # the data follows the command word unaligned)
	.word 0x00008002, 0x10000000  #   GIF tag: NLOOP 2, EOP, PACKED, NREG 1
	.word 0x0000000E, 0x00000000  #   REGS: A+D
	.word 0x00FF8040, 0x3F800000  #   RGBAQ: R 0x40 G 0x80 B 0xFF A 0, Q 1.0
	.word 0x00000001, 0x00000000  #     address 0x01 (RGBAQ)
	.word 0x00000006, 0x00000000  #   PRIM: sprite
	.word 0x00000000, 0x00000000  #     address 0x00 (PRIM)
	.word 0x14000000             # MSCAL 0
