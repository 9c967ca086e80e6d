# The fast-boot path: stands in for the firmware's boot loader at 0x82000, which holds the boot path
# "rom0:OSDSYS" and a word pointing at it. With fast boot on, the machine rewrites that word to point at
# "host:<the boot ELF>" (0x1100000) just before the loader runs. The loader then has the IOP read the file named
# there into IOP RAM 0x100000 (iop_fastboot.S), copies the ELF's loadable segments into place and jumps to its
# entry point. The ELF writes the EE's result page itself; this payload never returns.
	.include "rom/rom.inc"
	.set noreorder
	.set noat
	.equ LOADER, 0xA0082000
	.equ BOOT_PATH_WORD, 0x80082010
	.equ IOP_REQUEST, 0xBC1E0040   # IOP RAM 0x1E0040: 1 once the path is there
	.equ IOP_ANSWER, 0xBC1E0044    # bytes the IOP read, or a negative error; 0 while it works
	.equ IOP_PATH, 0xBC1E0100      # the path, up to 255 bytes
	.equ IOP_FILE, 0xBC100000      # where the IOP puts the file
	.text
	.globl ee_payload
ee_payload:
	# The boot-loader stand-in: a jump back into the ROM, then the path word and the path.
	la $t0, fastboot_stub
	li $t1, LOADER
	li $t2, (fastboot_stub_end - fastboot_stub) / 4
1:	lw $t3, 0($t0)
	addiu $t0, $t0, 4
	sw $t3, 0($t1)
	addiu $t2, $t2, -1
	bne $t2, $zero, 1b
	addiu $t1, $t1, 4
	sync
	lui $t0, 0x0008
	ori $t0, $t0, 0x2000
	jr $t0                  # to 0x82000, where the machine's fast boot takes over
	nop

# Reached from the stub. Copies the boot path to the IOP and asks it to read the file.
fastboot_loader:
	li $sp, EE_STACK
	lui $t0, %hi(BOOT_PATH_WORD)
	lw $t0, %lo(BOOT_PATH_WORD)($t0)
	lui $t1, 0x8000
	or $t0, $t0, $t1        # the path through the cached segment
	li $t1, IOP_PATH
	li $t2, 255
1:	lbu $t3, 0($t0)
	addiu $t0, $t0, 1
	sb $t3, 0($t1)
	beq $t3, $zero, 2f
	addiu $t2, $t2, -1
	bne $t2, $zero, 1b
	addiu $t1, $t1, 1
	sb $zero, 0($t1)
2:	li $t1, IOP_ANSWER
	sw $zero, 0($t1)
	li $t1, IOP_REQUEST
	li $t0, 1
	sw $t0, 0($t1)

	# Wait for the IOP's answer.
	li $t1, IOP_ANSWER
3:	lw $t0, 0($t1)
	beq $t0, $zero, 3b
	nop
	bltz $t0, fastboot_failed
	nop

	# ELF32: copy every PT_LOAD segment (p_filesz bytes from p_offset to p_vaddr), then jump to e_entry.
	li $s0, IOP_FILE
	lw $s1, 0x1C($s0)       # e_phoff
	lhu $s2, 0x2C($s0)      # e_phnum
	lhu $s3, 0x2A($s0)      # e_phentsize
	addu $s1, $s1, $s0
4:	beq $s2, $zero, 7f
	nop
	lw $t0, 0($s1)          # p_type
	li $t1, 1
	bne $t0, $t1, 6f
	nop
	lw $t2, 4($s1)          # p_offset
	lw $t3, 8($s1)          # p_vaddr
	lw $t4, 16($s1)         # p_filesz
	addu $t2, $t2, $s0
	lui $t5, 0xA000
	or $t3, $t3, $t5        # written through the uncached segment
5:	beq $t4, $zero, 6f
	nop
	lbu $t5, 0($t2)
	addiu $t2, $t2, 1
	sb $t5, 0($t3)
	addiu $t4, $t4, -1
	b 5b
	addiu $t3, $t3, 1
6:	addiu $s2, $s2, -1
	b 4b
	addu $s1, $s1, $s3
7:	sync
	lw $t0, 0x18($s0)       # e_entry
	jr $t0
	nop

fastboot_failed:
	li $s0, EE_RESULT
	li $t1, 0xFA110000
	sw $t1, RES_STATUS($s0)
	li $t1, RESULT_DONE
	sw $t1, RES_DONE($s0)
8:	b 8b
	nop

# Copied to 0x82000: 0x00 the jump, 0x10 the boot path's word, 0x20 the path (8-byte aligned, as the machine's
# search wants it).
	.balign 16
fastboot_stub:
	lui $t0, %hi(fastboot_loader)
	addiu $t0, $t0, %lo(fastboot_loader)
	jr $t0
	nop
	.word 0x00082020
	.word 0, 0, 0
	.ascii "rom0:OSDSYS\0"
	.word 0
fastboot_stub_end:
