# The first bytes of the ROM, where both processors start after reset (0xBFC00000), and the EE's
# exception vectors while Status.BEV is set.
	.include "rom/rom.inc"
	.set noreorder
	.set noat
	.section .text.reset, "ax"
	.globl _reset

	# Plain R3000A code: the IOP runs it too. PRId tells the processors apart: 0x2E20 on the EE,
	# 0x1F on the IOP.
	.set push
	.set arch=r3000
_reset:
	mfc0 $k0, $15
	nop                     # the R3000A's coprocessor load delay
	srl $k0, $k0, 8
	li $k1, 0x2E
	bne $k0, $k1, 1f
	nop
	j ee_main
	nop
1:	j iop_main
	nop
	.set pop

	# Status.BEV vectors of the EE: TLB refill at +0x200, the common vector at +0x380, interrupts at
	# +0x400. Each records the exception on the EE's result page and stops (ee_exception).
	.org 0x200
	j ee_exception
	li $k1, 1
	.org 0x380
	j ee_exception
	li $k1, 2
	.org 0x400
	j ee_exception
	li $k1, 3

	# Where each payload is entered and where its return lands, for the machine's harness: it watches these
	# addresses to take the processor's cycle and instruction counts around the payload.
	.org 0x480
	.globl rom_marks
rom_marks:
	.ascii "MRKS"
	.word ee_payload, ee_payload_return, iop_payload, iop_payload_return
