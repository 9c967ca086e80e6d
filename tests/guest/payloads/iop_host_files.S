# The IOP prints through the kernel's Kprintf and reads and writes "host:" files through the I/O manager's
# open, close, read, write and lseek, all reached through linked import stubs of "sysmem" and "ioman" whose
# firmware side is absent (rom/iop_stubs.inc: their J goes to `no_firmware`, which answers 0x7777): the host
# performs them. The "host:" root is the boot ELF's folder, which the test chooses. Data words (see
# RomHostFileTests.cpp):
#  0 open("host:out.bin", write|create|truncate)   1 write(64 bytes of `file_payload`)   2 close
#  3 open("host:out.bin", read)   4 lseek(16, start)   5 read(16 bytes into words 14-17)   6 lseek(0, end)
#  7 close   8 open("host:missing.bin")   9 opens that succeeded of 257   10 the 257th open's result
# 11 the OR of the 256 closes   12 open("host:/usr/local/out.bin")   13 write(1, 22 bytes of text)
# 14-17 the 16 bytes read
	.set noreorder
	.set noat
	.set arch=r3000
	.equ O_RDONLY, 1
	.equ O_WRITE_NEW, 0x602
	.text
	.globl iop_payload
iop_payload:
	addiu $sp, $sp, -32
	move $s7, $ra
	move $s0, $a0           # the data area

	# Kprintf("%d %x %s %c %f\n", -5, 0xbeef, "str", 'A', 3): the last two arguments on the stack.
	li $t0, 0x41
	sw $t0, 16($sp)
	li $t0, 3
	sw $t0, 20($sp)
	la $a0, fmt
	li $a1, -5
	li $a2, 0xbeef
	la $a3, str
	jal Kprintf
	nop

	la $a0, out_name
	jal open
	li $a1, O_WRITE_NEW
	sw $v0, 0($s0)
	move $s1, $v0
	move $a0, $s1
	la $a1, file_payload
	jal write
	li $a2, 64
	sw $v0, 4($s0)
	jal close
	move $a0, $s1
	sw $v0, 8($s0)

	la $a0, out_name
	jal open
	li $a1, O_RDONLY
	sw $v0, 12($s0)
	move $s1, $v0
	move $a0, $s1
	li $a1, 16
	jal lseek
	move $a2, $zero
	sw $v0, 16($s0)
	move $a0, $s1
	addiu $a1, $s0, 14 * 4
	jal read
	li $a2, 16
	sw $v0, 20($s0)
	move $a0, $s1
	move $a1, $zero
	jal lseek
	li $a2, 2
	sw $v0, 24($s0)
	jal close
	move $a0, $s1
	sw $v0, 28($s0)

	la $a0, missing_name
	jal open
	li $a1, O_RDONLY
	sw $v0, 32($s0)

	# 257 opens at once: the last one finds the table full.
	move $s2, $zero         # opens that succeeded
	li $s3, 257
1:	la $a0, out_name
	jal open
	li $a1, O_RDONLY
	bltz $v0, 2f
	nop
	addiu $s2, $s2, 1
2:	addiu $s3, $s3, -1
	bgtz $s3, 1b
	nop
	sw $s2, 36($s0)
	sw $v0, 40($s0)
	move $s4, $zero         # the closes' results, ORed
	li $s1, 0x100
	li $s3, 0x200
3:	jal close
	move $a0, $s1
	or $s4, $s4, $v0
	addiu $s1, $s1, 1
	bne $s1, $s3, 3b
	nop
	sw $s4, 44($s0)

	la $a0, usr_local_name
	jal open
	li $a1, O_RDONLY
	sw $v0, 48($s0)
	jal close
	move $a0, $v0

	li $a0, 1
	la $a1, stdout_text
	jal write
	li $a2, 22
	sw $v0, 52($s0)

	move $ra, $s7
	addiu $sp, $sp, 32
	li $v1, 18
	jr $ra
	move $v0, $zero

	.include "rom/iop_stubs.inc"

	.section .rodata
fmt:
	.asciz "%d %x %s %c %f\n"
str:
	.asciz "str"
out_name:
	.asciz "host:out.bin"
missing_name:
	.asciz "host:missing.bin"
usr_local_name:
	.asciz "host:/usr/local/out.bin"
stdout_text:
	.ascii "IOP stdout via ioman\n\0"
file_payload:
	.ascii "Tavri host file: 64 bytes the IOP wrote through ioman's write.\n\0"
