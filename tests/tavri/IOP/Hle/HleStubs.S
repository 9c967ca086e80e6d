# The guest side of the HLE tests: the import tables of "sysmem" and "ioman" with linked stubs whose J goes
# to a stand-in for the firmware's own code, and one routine that calls the stub in t9. Linked at 0.
	.set noreorder
	.set noat
	.set arch=r3000
	.text

	.org 0x80
vector:
	b vector
	nop

	.org 0x100
firmware:                  # the firmware's own function: answers 0x7777
	jr $ra
	addiu $v0, $zero, 0x7777

	.org 0x200
	.word 0x41e00000, 0, 0
	.ascii "sysmem\0\0"
	j firmware             # 0x214: Kprintf
	addiu $zero, $zero, 14
	j firmware             # 0x21c: an export the host leaves alone
	addiu $zero, $zero, 13
	.word 0, 0

	.org 0x300
	.word 0x41e00000, 0, 0
	.ascii "ioman\0\0\0"
	j firmware             # 0x314: open
	addiu $zero, $zero, 4
	j firmware             # 0x31c: close
	addiu $zero, $zero, 5
	j firmware             # 0x324: read
	addiu $zero, $zero, 6
	j firmware             # 0x32c: write
	addiu $zero, $zero, 7
	j firmware             # 0x334: lseek
	addiu $zero, $zero, 8
	.word 0, 0

	.org 0x1000
call:                      # calls the stub in t9 with a0-a3 as the test set them, then parks
	jalr $t9
	nop
99:	b 99b
	nop
