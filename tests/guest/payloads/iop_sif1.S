# The IOP's half of a SIF1 transfer from the EE (ee_sif1.S starts the other): channel 10 takes the IOP tag and the
# words from the SIF FIFO into RAM at the tag's address. Data words: the four words received at 0x1E8000, then
# the channel's MADR; status 1 when the channel never finished.
	.set noreorder
	.set noat
	.set arch=r3000
	.include "rom/rom.inc"
	.text
	.globl iop_payload
iop_payload:
	li $t0, IOP_DPCR2
	lw $t1, 0($t0)
	nop
	ori $t1, $t1, 0x8000    # channel 10 enabled
	sw $t1, 0($t0)
	li $t0, IOP_D10_MADR
	lui $t1, 0x0100
	ori $t1, $t1, 0x0201
	sw $t1, 8($t0)          # CHCR: start

	move $s1, $ra
	move $s2, $a0
	jal iop_dma_wait
	addiu $a0, $t0, 8
	move $ra, $s1
	move $a0, $s2
	li $t0, IOP_D10_MADR
	beq $v0, $zero, 2f
	nop
	jr $ra
	li $v1, 0
2:	li $t2, 0xA01E8000
	lw $t1, 0($t2)
	nop
	sw $t1, 0($a0)
	lw $t1, 4($t2)
	nop
	sw $t1, 4($a0)
	lw $t1, 8($t2)
	nop
	sw $t1, 8($a0)
	lw $t1, 12($t2)
	nop
	sw $t1, 12($a0)
	lw $t1, 0($t0)
	nop
	sw $t1, 16($a0)
	li $v1, 5
	jr $ra
	move $v0, $zero
