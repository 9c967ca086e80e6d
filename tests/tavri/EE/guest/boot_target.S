# The ELF that fast boot is told to start: only its header matters, whose entry point is the stand-in
# boot loader's spin loop (0x82010), where the run must stop.
	.set noreorder
	.text
entry:
	b	entry
	nop
