# The IOP reads logical block 16 of the disc (the ISO volume descriptor) with the drive's ReadCd command into its
# data area, through IOP DMA channel 3 in the drive's mode. Returns 512 data words (the block), status 0 once the
# channel finished, 1 when it never did.
	.set noreorder
	.set noat
	.set arch=r3000
	.equ CDVD, 0xBF402000
	.equ DMA3, 0xBF8010B0
	.text
	.globl iop_payload
iop_payload:
	# Channel 3: 4 blocks of 0x80 words (2048 bytes) to the data area, the drive's mode.
	li $t0, DMA3
	sw $a0, 0($t0)          # MADR
	li $t1, (4 << 16) | 0x80
	sw $t1, 4($t0)          # BCR
	lui $t1, 0x4100
	ori $t1, $t1, 0x0200
	sw $t1, 8($t0)          # CHCR: start

	# ReadCd: block 16, one block, default retries and speed, 2048-byte mode. Eleven parameter bytes, then the
	# command.
	li $t2, CDVD
	li $t1, 16
	sb $t1, 5($t2)
	.rept 3
	sb $zero, 5($t2)
	.endr
	li $t1, 1
	sb $t1, 5($t2)
	.rept 6
	sb $zero, 5($t2)
	.endr
	li $t1, 6
	sb $t1, 4($t2)

	# Wait for the channel to finish.
	move $s1, $ra
	jal iop_dma_wait
	addiu $a0, $t0, 8
	move $ra, $s1
	beq $v0, $zero, 2f
	nop
	jr $ra
	li $v1, 0
2:	li $v1, 512
	jr $ra
	move $v0, $zero
