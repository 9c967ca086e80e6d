# A word read of the CDVD registers, which answer only byte accesses: the memory map answers it with a TLB
# miss, and the TLB refill vector in RAM (0x80000000, taken whatever BEV says) records it.
	.set noreorder
	.text
	.globl ee_payload
	.globl ee_tlb_miss_at
ee_payload:
	lui $t0, 0xBF40
ee_tlb_miss_at:
	lw $t1, 0x2004($t0)
	jr $ra
	move $v0, $zero
