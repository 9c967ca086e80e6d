# Code that changes under compiled code, the EE's half (iop_invalidate.S is the IOP's): a routine copied into EE
# RAM returns 1, is called, and is then rewritten by the EE's own store (returns 2) and by a scratchpad-to-RAM DMA
# (returns 3); each rewrite is followed by a call, which must run the new code. Then the EE rewrites the IOP's
# routine through its window onto IOP RAM (0x1C000000) once the IOP says its routine has run, and sends it a
# fourth version by SIF DMA once the IOP is ready for it. Last a second EE routine on a page of its own returns 6
# and is rewritten by a SIF0 DMA from the IOP (returns 5). Data words: what the three calls returned, the status of
# the waits for the IOP (0 each when it answered in time), what the second routine returned before and after the
# SIF0 transfer, and that transfer's status (0 when channel 5 finished). Status 0 when every wait succeeded.
	.set noreorder
	.set noat
	.set gp=64
	.include "rom/rom.inc"
	.equ CODE, 0x80100000          # the EE routine, in RAM
	.equ CODE2, 0x80102000         # the routine SIF0 rewrites, on a page of its own
	.equ PACKET_RAM, 0x000C0000    # physical address where the DMA data are copied first
	.equ D8_CHCR, 0xB000D000       # fromSPR: MADR +0x10, QWC +0x20, SADR +0x80
	.equ D9_CHCR, 0xB000D400       # toSPR
	.equ D5_CHCR, 0xB000C000       # SIF0, from the IOP: QWC +0x20
	.equ IOP_CODE_WINDOW, 0xBC1D8000 # the IOP routine (iop_invalidate.S), through the EE's window
	.equ IOP_FLAG_WINDOW, 0xBC1D9000
	.equ WAIT_TRIES, 0x100000
	.text
	.globl ee_payload
ee_payload:
	move $s1, $ra
	move $s2, $a0
	li $s3, CODE

	# The routine, "jr ra; addiu v0, zero, 1", run once.
	jal put_routine
	li $a1, 1
	sw $v0, 0($s2)

	# The EE's own store over the compiled word.
	li $t0, 0x24020002
	sw $t0, 4($s3)
	sync.p
	jalr $s3
	nop
	sw $v0, 4($s2)

	# A third version through the scratchpad: toSPR puts it there, fromSPR writes it over the routine.
	li $a0, D9_CHCR
	la $a1, spr_routine
	li $a2, PACKET_RAM
	jal ee_dma_start
	li $a3, 1
	li $a0, D9_CHCR
	jal ee_dma_wait
	nop
	li $t0, D8_CHCR
	li $t1, 0x00100000
	sw $t1, 0x10($t0)
	li $t1, 1
	sw $t1, 0x20($t0)
	sw $zero, 0x80($t0)
	li $t1, 0x100
	sw $t1, 0($t0)
	li $a0, D8_CHCR
	jal ee_dma_wait
	nop
	sync.p
	jalr $s3
	nop
	sw $v0, 8($s2)

	# The IOP's routine, once it has run: "addiu v0, zero, 3" into its delay slot, through the window.
	li $a0, 1
	jal wait_flag
	nop
	sw $v0, 12($s2)
	li $t0, IOP_CODE_WINDOW
	li $t1, 0x24020003
	sw $t1, 4($t0)
	li $t0, IOP_FLAG_WINDOW
	li $t1, 2
	sw $t1, 0($t0)
	sync

	# Its fourth version by SIF1 DMA, once its channel waits for it.
	li $a0, 3
	jal wait_flag
	nop
	sw $v0, 16($s2)
	li $a0, D6_CHCR
	la $a1, sif_chain
	li $a2, PACKET_RAM
	jal ee_dma_start_chain
	li $a3, 3
	li $a0, D6_CHCR
	jal ee_dma_wait
	nop

	# A second routine on a page of its own that nothing has written since its code was compiled ("jr ra; addiu
	# v0, zero, 6"), so that only the page's protection can notice the SIF0 write that follows.
	li $s3, CODE2
	jal put_routine
	li $a1, 6
	sw $v0, 20($s2)

	# Its next version comes by SIF0: channel 5 in destination-chain mode takes the EE tag the IOP sends with the
	# block (END, one quadword, to the second routine) and writes the block over the compiled code.
	li $t0, D5_CHCR
	sw $zero, 0x20($t0)
	li $t1, 0x104
	sw $t1, 0($t0)
	li $a0, D5_CHCR
	jal ee_dma_wait
	nop
	addiu $t1, $v0, 1          # 1 when it never finished (0xFFFFFFFF polls), else 0
	sltiu $t1, $t1, 1
	sw $t1, 28($s2)
	sync.p
	jalr $s3
	nop
	sw $v0, 24($s2)

	# No count of polls may stay in a register: the registers are compared between engines.
	move $t0, $zero
	move $t1, $zero
	move $t2, $zero
	move $t3, $zero
	lw $t4, 12($s2)
	lw $t5, 16($s2)
	or $v0, $t4, $t5
	lw $t4, 28($s2)
	or $v0, $v0, $t4
	move $t4, $zero
	move $t5, $zero
	jr $s1
	li $v1, 8

# Writes the routine "jr ra; addiu v0, zero, a1" at s3 and calls it; v0 = what it returned. Uses t0, t1.
put_routine:
	move $t1, $ra
	li $t0, 0x03E00008
	sw $t0, 0($s3)
	li $t0, 0x24020000
	or $t0, $t0, $a1
	sw $t0, 4($s3)
	sw $zero, 8($s3)
	sw $zero, 12($s3)
	sync.p
	jalr $s3
	nop
	jr $t1
	nop

# Polls the IOP's flag until it reads a0, every pass closed by a taken branch. v0 = 0 when it did, 1 when it had
# not after WAIT_TRIES polls. Uses t0-t2.
wait_flag:
	li $t0, IOP_FLAG_WINDOW
	li $t2, WAIT_TRIES
1:	lw $t1, 0($t0)
	beq $t1, $a0, 2f
	addiu $t2, $t2, -1
	bne $t2, $zero, 1b
	nop
	jr $ra
	li $v0, 1
2:	jr $ra
	move $v0, $zero

	.section .rodata
	.balign 16
spr_routine:
	.word 0x03E00008, 0x24020003, 0, 0          # jr ra; addiu v0, zero, 3
sif_chain:
	.word 0x70000002, 0, 0, 0                   # EE tag END: two quadwords follow
	.word 0x801D8000, 4, 0, 0                   # IOP tag: to 0x1D8000, four words, the last transfer
	.word 0x03E00008, 0x24020004, 0, 0          # jr ra; addiu v0, zero, 4
