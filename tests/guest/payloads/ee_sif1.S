# The EE's half of a SIF1 transfer to the IOP (iop_sif1.S takes the other): channel 6 in source-chain mode
# reads one END tag whose data are the IOP's tag (destination 0x1E8000, four words, last) and those four words.
# Data words: the channel's CHCR once it finished and 1 when it finished (0: it never did, status 1).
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

	li $a0, D6_CHCR
	jal ee_dma_wait
	nop
	move $t3, $v0
	li $t0, D6_CHCR
	lw $t1, 0($t0)
	sw $t1, 0($s2)

	# Status 1 when it never finished (the polls word is 0xFFFFFFFF), else 0. What is kept is whether it
	# finished, not the polls it took: their number depends on where an engine looks for the channel's end
	# (its event tests), which the engines need not share.
	addiu $t1, $t3, 1
	sltiu $v0, $t1, 1
	xori $t3, $v0, 1
	sw $t3, 4($s2)
	move $t1, $zero
	jr $s1
	li $v1, 2

	.section .rodata
	.balign 16
sif_chain:
	.word 0x70000002, 0, 0, 0                   # EE tag END: two quadwords follow
	.word 0x801E8000, 4, 0, 0                   # IOP tag: to 0x1E8000, four words, the last transfer
	.word 0x11111111, 0x22222222, 0x33333333, 0x44444444
