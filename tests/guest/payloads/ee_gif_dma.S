# A GIF packet sent by DMA: the packet (a tag and two A+D quadwords) is copied into RAM, GIF channel 2 moves it
# to path 3 in normal mode, and the EE waits until the channel has finished. Data words: CHCR, MADR, QWC of the
# channel and D_STAT after the transfer, and the number of polls it took (0xFFFFFFFF: the channel never
# finished); status 1 when it never finished.
	.set noreorder
	.set noat
	.set gp=64
	.equ PACKET_RAM, 0x00090000      # physical address of the packet in RAM
	.equ D2_CHCR, 0xB000A000
	.equ D2_MADR, 0xB000A010
	.equ D2_QWC, 0xB000A020
	.equ D_CTRL, 0xB000E000
	.equ D_STAT, 0xB000E010
	.equ POLLS, 0x100000
	.text
	.globl ee_payload
ee_payload:
	# The packet into RAM, through the uncached segment.
	la $t0, gif_packet
	li $t1, 0xA0000000 + PACKET_RAM
	li $t3, 3
1:	lq $t2, 0($t0)
	sq $t2, 0($t1)
	addiu $t3, $t3, -1
	addiu $t0, $t0, 16
	bne $t3, $zero, 1b
	addiu $t1, $t1, 16

	# DMAC on, then the channel: from memory (DIR 1), normal mode, started (STR).
	li $t0, D_CTRL
	li $t1, 1
	sw $t1, 0($t0)
	li $t0, D2_MADR
	li $t1, PACKET_RAM
	sw $t1, 0($t0)
	li $t0, D2_QWC
	li $t1, 3
	sw $t1, 0($t0)
	li $t0, D2_CHCR
	li $t1, 0x101
	sw $t1, 0($t0)

	# Until STR clears; every pass ends in a taken branch, so the machine's events run in between.
	li $t2, POLLS
	move $t3, $zero
2:	lw $t1, 0($t0)
	andi $t1, $t1, 0x100
	beq $t1, $zero, 3f
	addiu $t3, $t3, 1
	bne $t3, $t2, 2b
	nop
	li $t3, 0xFFFFFFFF
3:	lw $t1, 0($t0)
	sw $t1, 0($a0)
	li $t0, D2_MADR
	lw $t1, 0($t0)
	sw $t1, 4($a0)
	li $t0, D2_QWC
	lw $t1, 0($t0)
	sw $t1, 8($a0)
	li $t0, D_STAT
	lw $t1, 0($t0)
	sw $t1, 12($a0)
	sw $t3, 16($a0)

	li $v1, 5
	li $t1, 0xFFFFFFFF
	bne $t3, $t1, 4f
	move $v0, $zero
	li $v0, 1
4:	jr $ra
	nop

	.section .rodata
	.balign 16
gif_packet:
	.dword 0x1000000000008002    # GIF tag: NLOOP 2, EOP, PACKED, NREG 1
	.dword 0x000000000000000E    # REGS: A+D
	.dword 0x3F80000000FF8040    # RGBAQ: R 0x40 G 0x80 B 0xFF A 0, Q 1.0
	.dword 0x0000000000000001    #   address 0x01 (RGBAQ)
	.dword 0x0000000000000006    # PRIM: sprite
	.dword 0x0000000000000000    #   address 0x00 (PRIM)
