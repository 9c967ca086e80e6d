# Programs for the interpreter's timing and branch tests, at fixed offsets from the origin.
	.set noreorder
	.set gp=64
	.text

# 0x000: eight instructions of cost 9, then a taken branch (11) with its delay slot (9).
	.org 0x000
	.globl fold_start
fold_start:
	nop
	addu	$v0, $v0, $v1
	or	$v0, $v0, $v1
	sll	$v0, $v0, 1
	addiu	$v1, $v1, 1
	xor	$v0, $v0, $v1
	and	$v0, $v0, $v1
	nop
	beq	$zero, $zero, fold_target
	nop
	nop
fold_target:
	nop

# 0x100: a program that runs into an entry point and loops back to it.
	.org 0x100
entry_lead_in:
	addiu	$v0, $zero, 0
entry_point:
	addiu	$v0, $v0, 1
	b	entry_point
	nop

# 0x200: jumps to the firmware's boot loader entry.
	.org 0x200
to_boot_loader:
	lui	$t0, 0x8
	ori	$t0, $t0, 0x2000
	jr	$t0
	nop

# 0x1000: 4096 consecutive branch words, each in the delay slot of the one before.
	.org 0x1000
branch_region:
	.rept 4096
	beq	$zero, $zero, .+8
	.endr
branch_region_end:
	nop
	nop
	nop
	nop
