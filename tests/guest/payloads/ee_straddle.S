# Leaves machine state across vsyncs that a savestate must carry: half a line on the serial console, and the GIF
# channel started while the DMA controller is off (queued). After 3 vblanks it finishes the line and turns the
# controller on, which starts the queued channel, and waits for it. Data words: the channel's CHCR and the polls
# the wait took (0xFFFFFFFF: it never finished, status 1).
	.set noreorder
	.set noat
	.include "rom/rom.inc"
	.equ PACKET_RAM, 0x00090000
	.equ INTC_STAT, 0xB000F000
	.text
	.globl ee_payload
ee_payload:
	move $s1, $ra
	move $s2, $a0
	la $a0, first_half
	jal ee_puts
	nop

	# The packet to RAM, the channel's MADR and QWC, then STR with the controller off: the channel is queued.
	la $t0, gif_packet
	lui $t1, 0xA009
	li $t3, 3
1:	lq $t2, 0($t0)
	sq $t2, 0($t1)
	addiu $t3, $t3, -1
	addiu $t0, $t0, 16
	bne $t3, $zero, 1b
	addiu $t1, $t1, 16
	lui $t0, 0xB000
	ori $t0, $t0, 0xE000   # D_CTRL
	sw $zero, 0($t0)
	lui $t0, 0xB000
	ori $t0, $t0, 0xA000   # D2_CHCR
	lui $t1, 0x0009
	sw $t1, 0x10($t0)
	li $t1, 3
	sw $t1, 0x20($t0)
	li $t1, 0x101
	sw $t1, 0($t0)

	# Three vblank starts.
	lui $t0, 0xB000
	ori $t0, $t0, 0xF000
	li $t1, 4
	sw $t1, 0($t0)
	li $t2, 3
2:	lw $t3, 0($t0)
	andi $t3, $t3, 4
	beq $t3, $zero, 2b
	nop
	sw $t1, 0($t0)
	addiu $t2, $t2, -1
	bne $t2, $zero, 2b
	nop

	la $a0, second_half
	jal ee_puts
	nop
	lui $t0, 0xB000
	ori $t0, $t0, 0xE000   # D_CTRL: on, and the queued channel starts
	li $t1, 1
	sw $t1, 0($t0)
	li $a0, D2_CHCR
	jal ee_dma_wait
	nop
	li $t0, D2_CHCR
	lw $t1, 0($t0)
	sw $t1, 0($s2)
	sw $v0, 4($s2)
	addiu $t1, $v0, 1
	sltiu $v0, $t1, 1
	jr $s1
	li $v1, 2

	.section .rodata
first_half:
	.asciz "EE HALF"
second_half:
	.asciz " A LINE\n"
	.balign 16
gif_packet:
	.include "rom/sprite_packet.inc"
