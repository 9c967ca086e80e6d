# The word multiplies on a host without SSE4.1 (and PMFHL.SLW everywhere) run the interpreter's routine,
# which reads the register file. rd is also a source here: its dirty MMX copy ($15, from the seeded value)
# and its constant ($17) must reach the register file before the call, not be dropped because the routine
# replaces rd.
.set noreorder
.set gp=64
.set noat
.set nomacro
.text
.globl _start
_start:
# body
	lui $3, 0x1234
	ori $3, $3, 0x5678
	dsll32 $3, $3, 0
	ori $3, $3, 0x9abc
	dsll $15, $15, 13
	pmsubw $15, $3, $15
	lui $16, 0x0fed
	ori $16, $16, 0xcba9
	pmultw $16, $16, $3
	lui $17, 0x1357
	dsll $17, $17, 3
	pmaddw $17, $17, $17
	pmfhl.slw $18
# epilogue
sentinel:
	j sentinel
	nop
