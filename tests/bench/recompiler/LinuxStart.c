/* The kernel as a static MIPS Linux program: "kernel N" prints the checksum of IntegerKernel(N) in hex and exits
   0. System calls through the o32 numbers: write 4004, exit 4001. */

unsigned IntegerKernel(unsigned n);

static long Syscall3(long number, long a, long b, long c)
{
	register long v0 __asm__("$2") = number;
	register long a0 __asm__("$4") = a;
	register long a1 __asm__("$5") = b;
	register long a2 __asm__("$6") = c;
	register long a3 __asm__("$7");
	__asm__ volatile("syscall"
					 : "+r"(v0), "=r"(a3)
					 : "r"(a0), "r"(a1), "r"(a2)
					 : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo",
					   "memory");
	return v0;
}

void CStart(long* stack)
{
	const int argc = (int)stack[0];
	const char* const* argv = (const char* const*)(stack + 1);
	unsigned n = 1;
	if (argc > 1)
	{
		n = 0;
		for (const char* p = argv[1]; *p >= '0' && *p <= '9'; ++p)
			n = n * 10 + (unsigned)(*p - '0');
	}
	const unsigned sum = IntegerKernel(n);
	char text[10];
	for (int i = 0; i < 8; ++i)
		text[i] = "0123456789abcdef"[(sum >> (28 - 4 * i)) & 15];
	text[8] = '\n';
	Syscall3(4004, 1, (long)text, 9);
	Syscall3(4001, 0, 0, 0);
}

__asm__(".globl __start\n"
		"__start:\n"
		"\tmove $a0, $sp\n"
		"\taddiu $sp, $sp, -32\n"
		"\tjal CStart\n"
		"\tnop\n");
