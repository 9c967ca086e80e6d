# The IOP's side of the fast boot (ee_fastboot.S): waits for the EE's request, then reads the file named at IOP
# RAM 0x1E0100 into 0x100000 through the firmware's file services, which the machine performs for "host:" paths
# (an import table of "ioman" with the stubs of open, read and close). Data word 0: the bytes read.
	.set noreorder
	.set noat
	.set arch=r3000
	.equ REQUEST, 0xA01E0040
	.equ ANSWER, 0xA01E0044
	.equ PATH, 0xA01E0100
	.equ FILE, 0xA0100000
	.text
	.globl iop_payload
iop_payload:
	move $s4, $ra
	move $s5, $a0
	li $s0, REQUEST
1:	lw $t0, 0($s0)
	nop
	beq $t0, $zero, 1b
	nop

	li $a0, PATH
	jal io_open
	li $a1, 1               # O_RDONLY
	bltz $v0, 2f
	move $s1, $v0           # the descriptor
	move $a0, $s1
	li $a1, FILE
	jal io_read
	li $a2, 0x80000
	move $s2, $v0
	jal io_close
	move $a0, $s1
	move $v0, $s2
2:	li $t0, ANSWER
	sw $v0, 0($t0)
	sw $v0, 0($s5)
	li $v1, 1
	move $ra, $s4
	jr $ra
	move $v0, $zero

# What runs when the machine does not perform a call: a failure.
io_unserved:
	jr $ra
	li $v0, -1

# The import table: marker, two words, the library's name, then one stub per function (the export's index in the
# delay slot).
	.balign 4
	.word 0x41E00000
	.word 0
	.word 0x00000101
	.ascii "ioman\0\0\0"
io_open:
	j io_unserved
	addiu $zero, $zero, 4
io_close:
	j io_unserved
	addiu $zero, $zero, 5
io_read:
	j io_unserved
	addiu $zero, $zero, 6
	.word 0, 0
