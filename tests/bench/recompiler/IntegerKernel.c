/* The integer kernel of the recompiler benchmark: table look-ups, loops over byte and word arrays,
   data-dependent branches and calls, repeated n times, folded into one checksum. Plain MIPS II C with no
   library: the same object runs in the EE's kit and, linked with a Linux start-up, under a MIPS user-mode
   emulator. Every pass sets its arrays up itself, so a second run returns the same sum. */

#define BYTES  2048
#define WORDS  512
#define SORTED 48

static unsigned crcTable[256];
static unsigned words[WORDS];
static unsigned char bytes[BYTES];

static void BuildTable(void)
{
	for (unsigned i = 0; i < 256; ++i)
	{
		unsigned c = i;
		for (int k = 0; k < 8; ++k)
			c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
		crcTable[i] = c;
	}
}

static void Fill(unsigned seed)
{
	unsigned x = seed * 2654435761u + 1;
	for (unsigned i = 0; i < WORDS; ++i)
	{
		x = x * 1103515245u + 12345u;
		words[i] = x;
	}
	for (unsigned i = 0; i < BYTES; ++i)
	{
		x ^= x << 13;
		x ^= x >> 17;
		x ^= x << 5;
		bytes[i] = (unsigned char)x;
	}
}

static unsigned Crc(const unsigned char* p, unsigned n, unsigned crc)
{
	crc = ~crc;
	for (unsigned i = 0; i < n; ++i)
		crc = crcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
	return ~crc;
}

__attribute__((noinline)) static unsigned Mix(unsigned a, unsigned b)
{
	return (a ^ (b << 5)) + (b >> 3) + a / ((b & 15) + 1);
}

__attribute__((noinline)) static unsigned Classify(unsigned w)
{
	if (w < 0x40000000u)
		return 1;
	if (w < 0x80000000u)
		return (w >> 7) & 3;
	if ((w & 0xFF) == 0x5A)
		return 9;
	return w % 5;
}

static void Sort(unsigned* a, unsigned n)
{
	for (unsigned i = 1; i < n; ++i)
	{
		const unsigned v = a[i];
		unsigned j = i;
		while (j > 0 && a[j - 1] > v)
		{
			a[j] = a[j - 1];
			--j;
		}
		a[j] = v;
	}
}

unsigned IntegerKernel(unsigned n)
{
	BuildTable();
	unsigned sum = 0;
	for (unsigned pass = 0; pass < n; ++pass)
	{
		Fill(pass + 1);
		sum = Crc(bytes, BYTES, sum);
		for (unsigned i = 0; i < WORDS; ++i)
		{
			const unsigned w = words[i];
			if (w & 1)
				sum += Mix(w, sum);
			else
				sum ^= w >> (i & 7);
			sum += Classify(w);
		}
		Sort(words, SORTED);
		sum += words[0] ^ words[SORTED - 1];
		unsigned odd = 0;
		for (unsigned i = 0; i < BYTES; i += 4)
			odd += bytes[i] > 127;
		sum = (sum << 3 | sum >> 29) + odd;
	}
	return sum;
}
