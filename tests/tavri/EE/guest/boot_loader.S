# A stand-in for the firmware's boot loader at 0x82000: the "rom0:OSDSYS" path it would start and
# the word that points at it, with decoys the redirection must not take.
	.set noreorder
	.text
	.org 0x00
	nop
	nop
	nop
	nop
	.org 0x10
loader_entry:
	b	loader_entry
	nop

	.org 0x40
	.word	0x82100		# the boot path's pointer
	.org 0x84
	.ascii	"rom0:OSDSYS"	# not on an 8-byte step: never matched
	.org 0x100
	.asciz	"rom0:OSDSYS"
	.org 0x120
	.word	0x82100		# after the string: the backward search never reaches it
	.org 0x140
