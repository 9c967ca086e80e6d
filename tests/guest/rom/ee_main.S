# The EE's side of the test ROM: leaves the reset state, runs the payload, drives one mailbox round trip with
# the IOP, records everything on its result page and stops.
	.include "rom/rom.inc"
	.set noreorder
	.set noat
	.text
	.globl ee_main
	.globl ee_exception
	.globl ee_puts
	.globl ee_dma_start
	.globl ee_dma_start_chain
	.globl ee_dma_wait
	.globl ee_dump_registers
	.globl ee_payload_return

ee_main:
	# Leave the error level set by reset; BEV stays set, so exceptions still reach the ROM's vectors.
	lui $t0, 0x7040
	mtc0 $t0, $12
	sync.p
	li $sp, EE_STACK
	jal ee_install_ram_vectors
	nop
	# The payload's data: initialised from the ROM, zero-initialised cleared (rom.ld places both in EE RAM).
	la $a0, _ee_data_rom
	la $a1, _ee_data_start
	la $a2, _ee_bss_start
	la $a3, _ee_bss_end
	jal rom_payload_memory
	nop
	la $a0, ee_hello
	jal ee_puts
	nop

	li $s0, EE_RESULT
	jal ee_page_header
	nop
	.irp offset, 0x00, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C
	sw $zero, RES_MARKS + \offset($s0)
	.endr

	jal ee_payload          # a0 = the data area; returns v0 = status, v1 = data words written
	addiu $a0, $s0, RES_DATA
ee_payload_return:          # where the payload's return lands (rom_marks)
	lui $a0, %hi(EE_REGISTER_DUMP) # the registers as the payload left them, for comparing engines
	jal ee_dump_registers
	nop
	li $t0, REGISTER_DUMP_MAGIC
	sw $t0, EE_REGISTER_DUMP_WORDS * 4($a0)
	li $sp, EE_STACK        # the payload may have used every register
	li $s0, EE_RESULT
	sw $v0, RES_STATUS($s0)
	sw $v1, RES_COUNT($s0)

	# Mailbox round trip: the IOP answers a request with its argument inverted.
	li $s1, EE_MAILBOX
	li $t0, MAILBOX_ARGUMENT
	sw $t0, MB_ARGUMENT($s1)
	li $t0, 1
	sw $t0, MB_REQUEST($s1)
	li $t2, MAILBOX_TRIES
	li $t1, 1
1:	lw $t3, MB_ANSWERED($s1)
	beq $t3, $t1, 2f
	addiu $t2, $t2, -1
	bne $t2, $zero, 1b
	nop
	li $t0, MAILBOX_TIMED_OUT
	b 3f
	sw $t0, RES_MAILBOX_STATE($s0)
2:	lw $t0, MB_ANSWER($s1)
	sw $t0, RES_MAILBOX($s0)
	li $t0, MAILBOX_ANSWERED
	sw $t0, RES_MAILBOX_STATE($s0)

3:	li $t0, RESULT_DONE
	sw $t0, RES_DONE($s0)
	sync
ee_spin:
	b ee_spin
	nop

# Sets the page at s0 up: magic, id, status "running", no data, not done.
ee_page_header:
	li $t0, RESULT_MAGIC
	sw $t0, RES_MAGIC($s0)
	li $t0, RESULT_ID_EE
	sw $t0, RES_ID($s0)
	li $t0, RESULT_RUNNING
	sw $t0, RES_STATUS($s0)
	sw $zero, RES_COUNT($s0)
	sw $zero, RES_MAILBOX($s0)
	sw $zero, RES_MAILBOX_STATE($s0)
	jr $ra
	sw $zero, RES_DONE($s0)

# Copies the RAM vectors to 0x80000000 (TLB refill), 0x80000180 (common) and 0x80000200 (interrupt): the EE
# takes these once BEV is clear, and TLB refills whatever BEV says. An exception there is then recorded
# like one at the ROM's vectors instead of running through zeroed RAM.
ee_install_ram_vectors:
	la $t0, ee_ram_vectors
	li $t1, 0xA0000000
	li $t2, 0xA0000180
	li $t3, 0xA0000200
	move $t4, $t1
	li $t5, 3
1:	lw $t6, 0($t0)
	lw $t7, 4($t0)
	lw $t8, 8($t0)
	lw $t9, 12($t0)
	sw $t6, 0($t4)
	sw $t7, 4($t4)
	sw $t8, 8($t4)
	sw $t9, 12($t4)
	addiu $t0, $t0, 16
	addiu $t5, $t5, -1
	move $t4, $t2
	beq $t5, $zero, 2f
	move $t2, $t3
	b 1b
	nop
2:	jr $ra
	nop

# The code ee_install_ram_vectors copies: vectors 4, 5 and 6 (a jump cannot leave the 256 MB segment).
ee_ram_vectors:
	.irp id, 4, 5, 6
	lui $k0, %hi(ee_exception)
	addiu $k0, $k0, %lo(ee_exception)
	jr $k0
	li $k1, \id
	.endr

# For payloads: starts an EE DMA channel from memory. a0 = the channel's CHCR (D1_CHCR, D2_CHCR, ...), a1 = the
# data (any readable address, quadword aligned), a2 = the physical RAM address the data is first copied to, a3 =
# its quadwords (at least 1). ee_dma_start runs the channel in normal mode over the data; ee_dma_start_chain in
# source-chain mode, the data beginning with the first DMA tag. Turns the DMAC on; the channel runs from the next
# event on. Uses t0-t3.
ee_dma_start_chain:
	b 0f
	li $t2, 0x105
ee_dma_start:
	li $t2, 0x101
0:	lui $t0, 0xA000
	or $t0, $t0, $a2
	move $t3, $a3
1:	lq $t1, 0($a1)
	sq $t1, 0($t0)
	addiu $t3, $t3, -1
	addiu $a1, $a1, 16
	bne $t3, $zero, 1b
	addiu $t0, $t0, 16
	li $t0, D_CTRL
	li $t1, 1
	sw $t1, 0($t0)
	andi $t1, $t2, 4
	bne $t1, $zero, 2f
	nop
	sw $a2, 0x10($a0)       # normal: MADR and QWC
	sw $a3, 0x20($a0)
	jr $ra
	sw $t2, 0($a0)
2:	sw $zero, 0x20($a0)     # chain: no quadwords left, TADR at the first tag
	sw $a2, 0x30($a0)
	jr $ra
	sw $t2, 0($a0)

# For payloads: waits until an EE DMA channel has finished (STR clear), every pass closed by a taken branch so
# that the machine's events run in between. a0 = its CHCR. Returns v0 = the polls it took, 0xFFFFFFFF when it
# had not finished after DMA_POLLS. Uses t0, t2.
ee_dma_wait:
	li $t2, DMA_POLLS
	move $v0, $zero
1:	lw $t0, 0($a0)
	andi $t0, $t0, 0x100
	beq $t0, $zero, 2f
	addiu $v0, $v0, 1
	bne $v0, $t2, 1b
	nop
	li $v0, 0xFFFFFFFF
2:	jr $ra
	nop

# For payloads: writes the full register state to a0 (quadword aligned; EE_REGISTER_DUMP_WORDS words, layout in
# rom.inc): every GPR as the caller left it (a0 holds the destination and ra the return address of the call),
# HI and LO with PMFHI/PMFLO, SA, FCR31 and the FPRs. Changes no register.
ee_dump_registers:
	.irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
	sq $\n, \n * 16($a0)
	.endr
	pmfhi $1
	sq $1, 0x200($a0)
	pmflo $1
	sq $1, 0x210($a0)
	mfsa $1
	sw $1, 0x220($a0)
	cfc1 $1, $31
	sw $1, 0x224($a0)
	sw $zero, 0x228($a0)
	sw $zero, 0x22C($a0)
	.irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
	swc1 $f\n, 0x230 + \n * 4($a0)
	.endr
	lq $1, 0x10($a0)
	jr $ra
	nop

# Writes the zero-terminated text at a0 to the serial port, a byte at a time. Uses t8, t9.
ee_puts:
	li $t9, EE_SIO_TXFIFO
1:	lbu $t8, 0($a0)
	beq $t8, $zero, 2f
	addiu $a0, $a0, 1
	b 1b
	sb $t8, 0($t9)
2:	jr $ra
	nop

# Reached from a vector with k1 = 1, 2, 3 (the ROM's TLB refill, common and interrupt vectors) or 4, 5, 6 (the
# same in RAM): the page gets
# status RESULT_EXCEPTION | k1 << 16 | ExcCode and data EPC, Cause, BadVAddr; then the EE stops.
ee_exception:
	li $s0, EE_RESULT
	jal ee_page_header
	nop
	mfc0 $t0, $13
	mfc0 $t1, $14
	mfc0 $t2, $8
	sw $t1, RES_DATA + 0($s0)
	sw $t0, RES_DATA + 4($s0)
	sw $t2, RES_DATA + 8($s0)
	li $t3, 3
	sw $t3, RES_COUNT($s0)
	srl $t0, $t0, 2
	andi $t0, $t0, 0x1F
	sll $t3, $k1, 16
	or $t0, $t0, $t3
	lui $t3, RESULT_EXCEPTION >> 16
	or $t0, $t0, $t3
	sw $t0, RES_STATUS($s0)
	la $a0, ee_exception_text
	jal ee_puts
	nop
	li $t0, RESULT_DONE
	sw $t0, RES_DONE($s0)
	sync
	b ee_spin
	nop

	.section .rodata
ee_hello:
	.asciz "EE OK\n"
ee_exception_text:
	.asciz "EE EXCEPTION\n"
