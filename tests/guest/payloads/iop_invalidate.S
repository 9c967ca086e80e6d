# Code that changes under compiled code, the IOP's half (ee_invalidate.S is the EE's): a routine copied into IOP
# RAM returns 1, is called, and is then rewritten by the IOP's own store (returns 2), by the EE through its window
# onto IOP RAM (returns 3) and by a SIF1 DMA from the EE (returns 4); each rewrite is followed by a call, which must
# run the new code. The flag word tells the EE where the IOP stands: 1 once the routine has run, 2 (the EE's) once
# its store is done, 3 once channel 10 waits. Then it sends the EE's routine a fifth version by SIF0 (channel 9,
# one chain tag carrying the EE's END tag) for its second routine. Data words: what the four calls returned. Status 1 when the EE never
# answered or a channel never finished.
	.set noreorder
	.set noat
	.set arch=r3000
	.include "rom/rom.inc"
	.equ CODE, 0x801D8000
	.equ FLAG, 0xA01D9000
	.equ SIF0_TAG, 0xA01DA000  # the chain tag and the block it sends, in IOP RAM (channel 9 reads only RAM)
	.equ IOP_D9_CHCR, 0xBF801528 # TADR at +4
	.equ WAIT_TRIES, 0x100000
	.text
	.globl iop_payload
iop_payload:
	move $s1, $ra
	move $s2, $a0
	li $s3, CODE
	li $s4, FLAG
	sw $zero, 0($s4)

	li $t0, 0x03E00008      # jr ra; addiu v0, zero, 1
	sw $t0, 0($s3)
	li $t0, 0x24020001
	sw $t0, 4($s3)
	jalr $s3
	nop
	sw $v0, 0($s2)

	li $t0, 0x24020002      # the IOP's own store
	sw $t0, 4($s3)
	jalr $s3
	nop
	sw $v0, 4($s2)

	li $t0, 1               # the EE's store through its window
	sw $t0, 0($s4)
	li $t2, WAIT_TRIES
	li $t3, 2
1:	lw $t0, 0($s4)
	addiu $t2, $t2, -1
	beq $t0, $t3, 2f
	nop
	bne $t2, $zero, 1b
	nop
	b 9f
	nop
2:	jalr $s3
	nop
	sw $v0, 8($s2)

	li $t0, IOP_DPCR2       # SIF1 DMA from the EE
	lw $t1, 0($t0)
	nop
	ori $t1, $t1, 0x8000    # channel 10 enabled
	sw $t1, 0($t0)
	li $t0, IOP_D10_MADR
	lui $t1, 0x0100
	ori $t1, $t1, 0x0201
	sw $t1, 8($t0)          # CHCR: start
	li $t1, 3
	sw $t1, 0($s4)
	jal iop_dma_wait
	addiu $a0, $t0, 8
	bne $v0, $zero, 9f
	nop
	jalr $s3
	nop
	sw $v0, 12($s2)

	la $t0, sif0_chain      # SIF0 to the EE: the tag and its block into RAM first
	li $t1, SIF0_TAG
	li $t2, 8
3:	lw $t3, 0($t0)
	addiu $t2, $t2, -1
	sw $t3, 0($t1)
	addiu $t0, $t0, 4
	bne $t2, $zero, 3b
	addiu $t1, $t1, 4
	li $t0, IOP_DPCR2
	lw $t1, 0($t0)
	nop
	ori $t1, $t1, 0x0800    # channel 9 enabled
	sw $t1, 0($t0)
	li $t0, IOP_D9_CHCR
	li $t1, 0x001DA000
	sw $t1, 4($t0)          # TADR: the tag
	lui $t1, 0x0100
	ori $t1, $t1, 0x0701
	sw $t1, 0($t0)          # CHCR: chain, from RAM, start
	jal iop_dma_wait
	move $a0, $t0
	bne $v0, $zero, 9f
	nop
	move $v0, $zero
	jr $s1
	li $v1, 4

9:	li $v0, 1
	jr $s1
	li $v1, 4

	.section .rodata
	.balign 16
sif0_chain:
	.word 0x801DA010, 4                         # the block at 0x1DA010, four words, the last tag
	.word 0x70000001, 0x00102000                # EE tag END: one quadword to the EE's second routine
	.word 0x03E00008, 0x24020005, 0, 0          # jr ra; addiu v0, zero, 5
