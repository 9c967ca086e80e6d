/* A small integer kernel that keeps its state in initialised and zero-initialised globals: a CRC-32 table
   built at run time in a zero-initialised array, a generator whose seed starts from an initialised value, and
   a running checksum. The ROM runs it as a payload on each processor (c_checksum.c); rom_tests builds the same
   code natively and compares the results. */

static unsigned int kernel_seed = 0x2545F491u;  /* initialised: written as the kernel runs */
static unsigned int kernel_rounds = 48;
static const char kernel_text[] = "The quick brown fox jumps over the lazy dog";
static unsigned int kernel_crc_table[256];      /* zero-initialised: filled by the kernel */
static unsigned int kernel_history[16];

static unsigned int kernel_next(void)
{
	/* xorshift32 */
	kernel_seed ^= kernel_seed << 13;
	kernel_seed ^= kernel_seed >> 17;
	kernel_seed ^= kernel_seed << 5;
	return kernel_seed;
}

static unsigned int kernel_crc(const unsigned char* bytes, unsigned int length, unsigned int crc)
{
	crc = ~crc;
	for (unsigned int i = 0; i < length; ++i)
		crc = kernel_crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
	return ~crc;
}

/* Returns the checksum; kernel_seed and kernel_history hold the rest of the state afterwards. */
static unsigned int checksum_kernel(void)
{
	for (unsigned int i = 0; i < 256; ++i)
	{
		unsigned int c = i;
		for (int k = 0; k < 8; ++k)
			c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
		kernel_crc_table[i] = c;
	}
	unsigned int crc = kernel_crc((const unsigned char*)kernel_text, sizeof(kernel_text) - 1, 0);
	for (unsigned int round = 0; round < kernel_rounds; ++round)
	{
		const unsigned int value = kernel_next();
		kernel_history[round % 16] += value * (round + 1);
		crc = kernel_crc((const unsigned char*)&kernel_history[round % 16], 4, crc);
	}
	return crc;
}
