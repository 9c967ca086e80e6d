# The shift-amount moves, from registers and folded constants, and QFSRV reading the result.
.set noreorder
.set gp=64
.set noat
.set nomacro
.text
.globl _start
_start:
# body
	ori $2, $0, 0x13
	mtsab $2, 5
	mfsa $3
	ori $4, $0, 0x0b
	mtsah $4, 1
	mfsa $5
	lui $6, 0x1234
	mtsa $6
	mfsa $7
	mtsab $0, 7
	qfsrv $8, $2, $4
# epilogue
sentinel:
	j sentinel
	nop
