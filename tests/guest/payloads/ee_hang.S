# A payload that never returns: the harness must stop the run at its frame limit and say so.
	.set noreorder
	.text
	.globl ee_payload
ee_payload:
1:	b 1b
	nop
