# The IOP's side of the test ROM: runs its payload, records the result on its page, then answers the EE's
# mailbox requests for ever. Plain R3000A code: its exception vector lies in zeroed RAM, so nothing here may
# raise one, and every loop closes with a taken branch (the IOP's time slices end only at taken branches).
	.include "rom/rom.inc"
	.set noreorder
	.set noat
	.set arch=r3000
	.text
	.globl iop_main
	.globl iop_puts
	.globl iop_dma_wait
	.globl iop_payload_return

iop_main:
	li $sp, IOP_STACK
	# The payload's data: initialised from the ROM, zero-initialised cleared (rom.ld places both in IOP RAM).
	la $a0, _iop_data_rom
	la $a1, _iop_data_start
	la $a2, _iop_bss_start
	la $a3, _iop_bss_end
	jal rom_payload_memory
	nop
	la $a0, iop_hello
	jal iop_puts
	nop

	li $s0, IOP_RESULT
	li $t0, RESULT_MAGIC
	sw $t0, RES_MAGIC($s0)
	li $t0, RESULT_ID_IOP
	sw $t0, RES_ID($s0)
	li $t0, RESULT_RUNNING
	sw $t0, RES_STATUS($s0)
	sw $zero, RES_COUNT($s0)
	sw $zero, RES_MAILBOX($s0)
	sw $zero, RES_MAILBOX_STATE($s0)
	sw $zero, RES_DONE($s0)
	.irp offset, 0x00, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C
	sw $zero, RES_MARKS + \offset($s0)
	.endr

	jal iop_payload         # a0 = the data area; returns v0 = status, v1 = data words written
	addiu $a0, $s0, RES_DATA
iop_payload_return:         # where the payload's return lands (rom_marks)
	li $sp, IOP_STACK
	li $s0, IOP_RESULT
	sw $v0, RES_STATUS($s0)
	sw $v1, RES_COUNT($s0)
	li $t0, RESULT_DONE
	sw $t0, RES_DONE($s0)

	# Serve the mailbox: answer each new request number with the argument inverted.
	li $s1, IOP_MAILBOX
	move $s2, $zero         # the last request answered
1:	lw $t0, MB_REQUEST($s1)
	nop
	beq $t0, $s2, 1b
	nop
	lw $t1, MB_ARGUMENT($s1)
	move $s2, $t0
	sw $t1, RES_MAILBOX($s0)
	nor $t1, $t1, $zero
	sw $t1, MB_ANSWER($s1)
	sw $t0, MB_ANSWERED($s1)
	lw $t2, RES_MAILBOX_STATE($s0)
	nop
	addiu $t2, $t2, 1
	b 1b
	sw $t2, RES_MAILBOX_STATE($s0)

# For payloads: waits until an IOP DMA channel has finished (CHCR bit 24 clear), every pass closed by a taken
# branch. a0 = its CHCR. Returns v0 = 0 when it finished, 1 when it had not after 0x400000 polls. Uses t0-t2.
iop_dma_wait:
	li $t2, 0x400000
	lui $t1, 0x0100
1:	lw $t0, 0($a0)
	addiu $t2, $t2, -1
	and $t0, $t0, $t1
	beq $t0, $zero, 2f
	nop
	bne $t2, $zero, 1b
	nop
	jr $ra
	li $v0, 1
2:	jr $ra
	move $v0, $zero

# Writes the zero-terminated text at a0 to STDOUT, a byte at a time. Uses t8, t9.
iop_puts:
	li $t9, IOP_STDOUT
1:	lbu $t8, 0($a0)
	nop
	beq $t8, $zero, 2f
	addiu $a0, $a0, 1
	b 1b
	sb $t8, 0($t9)
2:	jr $ra
	nop

	.section .rodata
iop_hello:
	.asciz "IOP OK\n"
