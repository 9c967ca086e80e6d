# The EE's half of a SIF1 transfer to the IOP (iop_sif1.S takes the other): channel 6 in source-chain mode
# reads one END tag whose data are the IOP's tag (destination 0x1E8000, four words, last) and those four words.
# Data words: the channel's CHCR once it finished and the polls it took (0xFFFFFFFF: it never finished, status 1).
	.set noreorder
	.set noat
	.set gp=64
	.include "rom/rom.inc"
	.equ PACKET_RAM, 0x000B0000      # physical address of the chain in RAM
	.text
	.globl ee_payload
ee_payload:
	move $s1, $ra
	move $s2, $a0
	li $a0, D6_CHCR
	la $a1, sif_chain
	li $a2, PACKET_RAM
	jal ee_dma_start_chain
	li $a3, 3

	li $t0, D6_CHCR
	li $t2, DMA_POLLS
	move $t3, $zero
1:	lw $t1, 0($t0)
	andi $t1, $t1, 0x100
	beq $t1, $zero, 2f
	addiu $t3, $t3, 1
	bne $t3, $t2, 1b
	nop
	li $t3, 0xFFFFFFFF
2:	lw $t1, 0($t0)
	sw $t1, 0($s2)
	sw $t3, 4($s2)

	li $v1, 2
	li $t1, 0xFFFFFFFF
	bne $t3, $t1, 3f
	move $v0, $zero
	li $v0, 1
3:	jr $s1
	nop

	.section .rodata
	.balign 16
sif_chain:
	.word 0x70000002, 0, 0, 0                   # EE tag END: two quadwords follow
	.word 0x801E8000, 4, 0, 0                   # IOP tag: to 0x1E8000, four words, the last transfer
	.word 0x11111111, 0x22222222, 0x33333333, 0x44444444
