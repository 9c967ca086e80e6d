# The vertical blank as an EE interrupt: INTC's VBLANK-start line (bit 2) unmasked, Status with IE, EIE and IM2
# (INTC) set and BEV kept, then a spin. The next vblank reaches the ROM's interrupt vector (+0x400), which records
# the exception.
	.set noreorder
	.equ INTC_STAT, 0xB000F000
	.equ INTC_MASK, 0xB000F010
	.text
	.globl ee_payload
	.globl ee_vblank_spin
ee_payload:
	li $t0, INTC_STAT
	li $t1, 1 << 2
	sw $t1, 0($t0)           # a pending VBLANK start is cleared (writing 1 clears)
	li $t0, INTC_MASK
	sw $t1, 0($t0)           # and its mask bit set (writing 1 toggles)
	mfc0 $t0, $12
	li $t1, 0x00010401       # EIE, IM2, IE
	or $t0, $t0, $t1
	mtc0 $t0, $12
	sync.p
ee_vblank_spin:
	b ee_vblank_spin
	nop
