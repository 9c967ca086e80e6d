# A GIF packet sent by DMA: GIF channel 2 moves the packet (a tag and two A+D quadwords) from RAM to path 3 in
# normal mode, and the EE waits until the channel has finished. Data words: CHCR, MADR, QWC of the channel and
# D_STAT after the transfer, and the number of polls it took (0xFFFFFFFF: the channel never finished, status 1).
	.set noreorder
	.set noat
	.set gp=64
	.include "rom/rom.inc"
	.equ PACKET_RAM, 0x00090000      # physical address of the packet in RAM
	.text
	.globl ee_payload
ee_payload:
	move $s1, $ra
	move $s2, $a0
	li $a0, D2_CHCR
	la $a1, gif_packet
	li $a2, PACKET_RAM
	jal ee_dma_start
	li $a3, 3

	li $a0, D2_CHCR
	jal ee_dma_wait
	nop
	move $t3, $v0
	li $t0, D2_CHCR
	lw $t1, 0($t0)
	sw $t1, 0($s2)
	lw $t1, 0x10($t0)
	sw $t1, 4($s2)
	lw $t1, 0x20($t0)
	sw $t1, 8($s2)
	li $t0, D_STAT
	lw $t1, 0($t0)
	sw $t1, 12($s2)
	sw $t3, 16($s2)

	# Status 1 when it never finished (the polls word is 0xFFFFFFFF), else 0.
	addiu $t1, $t3, 1
	sltiu $v0, $t1, 1
	jr $s1
	li $v1, 5

	.section .rodata
	.balign 16
gif_packet:
	.include "rom/sprite_packet.inc"
