/*
 * Checks the bit-level decoding behind the IDEC and BDEC commands, from the code tables up to
 * whole blocks, and the inverse DCT. Most tests write a bit string by hand, load it into the input
 * FIFO, call one decoder function, and compare both its result and the number of bits it used. The
 * bit count matters as much as the value, since one bit too many or too few garbles whatever
 * follows. The inverse DCT tests need no bit stream: they fill a coefficient block directly and
 * compare it with a floating-point transform or with fixed samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "IPU/IpuVlc.h"
#include "IpuTestSupport.h"

namespace
{
using IpuVlcTest = IpuTest;
using IpuBlockTest = IpuTest;

// Loads a bit string, followed by `fill` (32 bits, repeated), into the input FIFO.
void LoadBits(const BitWriter& w, u32 fill = 0)
{
	// The four words of fill add 128 bits, one whole entry, so a decoder that looks ahead beyond
	// the code under test still finds input. Callers pass a non-zero fill where the bits after a
	// code must be shown not to affect it.
	BitWriter all = w;
	for (int i = 0; i < 4; ++i)
		all.Put(fill, 32);
	const auto bytes = PadToEntries(all.Bytes());
	ipuInFifoWrite(static_cast<u32>(bytes.size() / 16), bytes.data());
	ASSERT_TRUE(ipuBitsReady(32));
}

size_t BitsConsumed()
{
	return ipuWindow.BP; // tests stay within the first entry
}

// Bit strings may hold spaces for legibility; only the other characters count as bits.
u32 CodeLength(const char* text)
{
	u32 n = 0;
	for (; *text; ++text)
		n += *text != ' ';
	return n;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------------------

// Every code of every table, followed by bits that must not matter, decodes to its entry.
TEST(IpuVlcTables, EveryCodeDecodesToItsValueWhateverFollows)
{
	for (size_t t = 0; t < vlcSourceCount; ++t)
	{
		const VlcSource& src = vlcSources[t];
		for (size_t i = 0; i < src.count; ++i)
		{
			const u32 length = CodeLength(src.codes[i].bits);
			// Zeros, ones and a mixed pattern follow each code in turn, so an entry that was
			// filled in for only some of the possible following bits is caught.
			for (u32 tail : {0u, 0xFFFFu, 0x5A5Au})
			{
				BitWriter w;
				w.Put(src.codes[i].bits);
				w.Put(tail, 16);
				const std::vector<u8> b = w.Bytes();
				// The lookup takes the next 16 bits of the stream, first bit highest, so a short
				// code shares the index with part of its tail.
				const u32 peek = (u32(b[0]) << 8) | b[1];
				const VlcEntry& e = src.table->Lookup(peek);
				ASSERT_EQ(e.length, length) << src.name << " code " << src.codes[i].bits;
				ASSERT_EQ(e.a, src.codes[i].a) << src.name << " code " << src.codes[i].bits;
				ASSERT_EQ(e.b, src.codes[i].b) << src.name << " code " << src.codes[i].bits;
			}
		}
	}
}

// A code table is a prefix code (the builder refuses two codes sharing a prefix); its Kraft sum
// tells whether a code was dropped or given a wrong length. These sums are those of the printed
// tables: complete where every bit string starts a code, short by the invalid prefixes elsewhere.
TEST(IpuVlcTables, KraftSumsMatchThePrintedTables)
{
	// A code of n bits adds 1/2^n to the sum. Table B.2 has the codes 1 and 01, hence 1/2 + 1/4 =
	// 3/4; the missing quarter is the invalid prefix 00.
	const struct
	{
		const char* name;
		double sum;
	} expected[] = {
		{"B.2 macroblock type I", 3.0 / 4},
		{"B.3 macroblock type P", 63.0 / 64},
		{"B.4 macroblock type B", 63.0 / 64},
		{"B.9 coded block pattern", 1 - 1.0 / 512},
		{"B.10 motion code", 1012.0 / 1024},
		{"B.11 dual prime", 1},
		{"B.12 DC size luminance", 1},
		{"B.13 DC size chrominance", 1},
		{"B.14 DCT coefficients", 1 - 1.0 / 4096},
		{"B.15 DCT coefficients", 1 - 1.0 / 4096},
	};
	for (const auto& x : expected)
	{
		const VlcSource* src = nullptr;
		for (size_t t = 0; t < vlcSourceCount; ++t)
			if (std::string(vlcSources[t].name) == x.name)
				src = &vlcSources[t];
		// This has to be an ASSERT, because src is dereferenced just below when the name is found.
		ASSERT_NE(src, nullptr) << x.name;
		double sum = 0;
		for (size_t i = 0; i < src->count; ++i)
			sum += std::ldexp(1.0, -int(CodeLength(src->codes[i].bits)));
		EXPECT_DOUBLE_EQ(sum, x.sum) << x.name;
	}
}

// ---------------------------------------------------------------------------------------------
// Hand-built codes through the decoder's own reads
// ---------------------------------------------------------------------------------------------

TEST_F(IpuVlcTest, CodedBlockPatterns)
{
	const struct
	{
		const char* bits;
		u32 pattern;
	} cases[] = {{"111", 60},       {"1001 0", 48},      {"0011 00", 63},     {"0010 111", 5},   {"0001 1010", 49},
				 {"0000 1000", 57}, {"0000 0011 1", 31}, {"0000 0001 0", 39}, {"0000 0000 1", 0}};
	for (const auto& c : cases)
	{
		// BitsConsumed reads an absolute position in the window, so each case needs a fresh SetUp
		// to start from bit 0.
		SetUp();
		BitWriter w;
		w.Put(c.bits);
		LoadBits(w, 0xFFFFFFFF);
		EXPECT_EQ(ipuGetCodedBlockPattern(), c.pattern) << c.bits;
		EXPECT_EQ(BitsConsumed(), CodeLength(c.bits)) << c.bits;
	}
}

TEST_F(IpuVlcTest, DcDifferentials)
{
	// The first group of bits gives a size n, and n more bits give the value. If the first of
	// those is 0, 2^n - 1 is subtracted: "01 00" has size 2 and value 0, giving 0 - 3 = -3, while
	// "110 1000" has size 4 and stays 8. The longest rows reach size 11, with limits of -2047 and
	// 2047.
	const struct
	{
		bool chroma;
		const char* bits;
		s32 diff;
	} cases[] = {
		{false, "100", 0},
		{false, "00 0", -1},
		{false, "00 1", 1},
		{false, "01 00", -3},
		{false, "110 1000", 8},
		{false, "1111 1111 1 000 0000 0000", -2047},
		{false, "1111 1111 1 111 1111 1111", 2047},
		{true, "00", 0},
		{true, "01 0", -1},
		{true, "10 11", 3},
		{true, "1111 1111 11 100 0000 0000", 1024},
		{true, "1111 1111 10 00 0000 0000", -1023},
	};
	for (const auto& c : cases)
	{
		SetUp();
		BitWriter w;
		w.Put(c.bits);
		LoadBits(w, 0xA5A5A5A5);
		EXPECT_EQ(c.chroma ? ipuGetChromaDcDiff() : ipuGetLumaDcDiff(), c.diff) << c.bits;
		EXPECT_EQ(BitsConsumed(), CodeLength(c.bits)) << c.bits;
	}
}

TEST_F(IpuVlcTest, MacroblockModesByPictureType)
{
	// The bits after the macroblock type are read only when they apply. In a P picture "1 10 1" is
	// type 0x0A, motion type 0x80 and DCT type 0x20, together 0xAA; with frameDctOnly neither
	// field is read and motion type 0x80 is assumed. In the B picture rows the upper half holds
	// the length of the type code, so "11" gives 0x0002. A result of 0 means that no valid code
	// was found.
	const struct
	{
		s32 codingType;
		bool frameDctOnly;
		const char* bits;
		u32 modes;
	} cases[] = {
		{1, false, "1 1", 0x21},
		{1, false, "01 0", 0x11},
		{1, true, "1", 0x01},
		{1, false, "00", 0},
		{2, false, "1 10 1", 0xAA},
		{2, false, "001 01", 0x48},
		{2, false, "0000 01 1", 0x31},
		{2, true, "0001 0", 0x9A},
		{2, false, "0000 00", 0},
		{3, false, "11 10 0", 0x0002008E},
		{3, false, "0001 1 1", 0x00050021},
		{3, true, "0000 10", 0x00060096},
		{3, false, "0000 00", 0},
	};
	for (const auto& c : cases)
	{
		SetUp();
		ipuDecoder.codingType = c.codingType;
		ipuDecoder.frameDctOnly = c.frameDctOnly;
		BitWriter w;
		w.Put(c.bits);
		LoadBits(w);
		EXPECT_EQ(ipuGetMacroblockModes(), c.modes) << c.codingType << " " << c.bits;
		// After an invalid code only the zero result is checked, not how far the window moved.
		if (c.modes)
		{
			EXPECT_EQ(BitsConsumed(), CodeLength(c.bits)) << c.codingType << " " << c.bits;
		}
	}
}

TEST_F(IpuVlcTest, QuantiserScaleLinearAndNonLinear)
{
	// The linear scale is twice the code, so 31 gives 62. The non-linear one is a table lookup
	// that rises slowly at first and steeply at the end, from 1 up to 112.
	const struct
	{
		u32 code;
		bool nonLinear;
		s32 scale;
	} cases[] = {{1, false, 2}, {31, false, 62}, {1, true, 1}, {9, true, 10}, {17, true, 28}, {31, true, 112}};
	for (const auto& c : cases)
	{
		SetUp();
		ipuDecoder.quantizerScaleType = c.nonLinear;
		BitWriter w;
		w.Put(c.code, 5);
		LoadBits(w);
		EXPECT_EQ(ipuGetQuantizerScale(), c.scale) << c.code;
	}
}

// ---------------------------------------------------------------------------------------------
// Coefficients
// ---------------------------------------------------------------------------------------------

namespace
{
// Equal weights everywhere make a coefficient's value independent of its scan place. With weight
// 16 and quantiser scale 1, level * 16 * 1 / 16 leaves an intra level unchanged.
void FlatMatrices(u8 w)
{
	std::memset(ipuDecoder.intraMatrix, w, 64);
	std::memset(ipuDecoder.nonIntraMatrix, w, 64);
}
} // namespace

// One code and the end of block: the coefficient lands at its scan place with its level.
TEST_F(IpuBlockTest, IntraCodesOfBothTables)
{
	const struct
	{
		bool tableOne;
		const char* bits;
		int run;
		int level;
	} cases[] = {
		{false, "011 0", 1, 1},
		{false, "0010 0110 1", 0, -5},
		{false, "0000 0001 1101 0", 0, 8},
		{false, "0000 0000 0111 11 1", 0, -16},
		{false, "0000 0000 0001 1011 0", 31, 1},
		{false, "0000 0000 0010 000 0", 0, 40},
		{false, "0000 0011 11 0", 4, 2},
		{true, "10 0", 0, 1},
		{true, "110 1", 0, -2},
		{true, "1111 1111 0", 0, 15},
		{true, "0000 0011 01 0", 16, 1},
		{true, "1110 1 0", 0, 5},
		{true, "0111 0", 0, 3},
		{true, "0001 00 1", 0, -7},
		{true, "0000 0001 0110 0", 21, 1},
	};
	for (const auto& c : cases)
	{
		SetUp();
		FlatMatrices(16);
		ipuDecoder.quantizerScale = 1;
		ipuDecoder.intraVlcFormat = c.tableOne;
		BitWriter w;
		w.Put(c.bits);
		// The two tables end a block differently. In the second one "10" is an ordinary code for
		// run 0, level 1, so using the wrong terminator would add a coefficient instead of
		// stopping.
		w.Put(c.tableOne ? "0110" : "10");
		LoadBits(w, 0xFFFFFFFF);
		ASSERT_TRUE(ipuDecodeIntraCoefficients()) << c.bits;
		EXPECT_EQ(BitsConsumed(), w.Bits()) << c.bits;
		for (int i = 0; i < 64; ++i)
		{
			// Intra coefficients start at scan index 1, since index 0 belongs to the DC value,
			// which is decoded elsewhere. A run of 31 therefore lands at index 32.
			const int expected = (i == ipuZigzagScan[1 + c.run]) ? c.level : 0;
			ASSERT_EQ(ipuDecoder.coefficients[i], expected) << c.bits << " at " << i;
		}
	}
}

TEST_F(IpuBlockTest, DequantisationAndEscapes)
{
	// Intra values are level * W * q / 16; non-intra ones are (2 * level + sign) * W * q / 32, so
	// level 1 with W 16 and q 2 gives 96 / 32 = 3. MPEG-1 moves even results one step towards
	// zero: 4 becomes 3 and -192 becomes -191. The last row shows truncation before that step: -7
	// * 10 / 32 is cut to -2 and made -1, whereas rounding down would have given -3.
	const struct
	{
		const char* name;
		bool intra, mpeg1;
		u8 w;
		s32 q;
		const char* bits; // one code, then the end of block
		s32 value;
	} cases[] = {
		{"intra level", true, false, 19, 6, "0100 0", (2 * 19 * 6) >> 4},
		{"intra MPEG-1 level is made odd", true, true, 16, 2, "0100 0", 3},
		{"intra escape", true, false, 16, 1, "0000 01 000000 1000 0000 0001", -2047},
		{"intra escape saturates", true, false, 16, 4, "0000 01 000000 0111 1111 1111", 2047},
		{"MPEG-1 long escape", true, true, 16, 1, "0000 01 000000 1000 0000 0100 0000", -191},
		{"MPEG-1 short escape", true, true, 16, 1, "0000 01 000000 0000 0101", 5},
		{"non-intra first coefficient", false, false, 16, 2, "1 0", 3},
		{"non-intra negative escape rounds down", false, false, 1, 1, "0000 01 000000 1111 1111 1101", -1},
		{"non-intra positive escape rounds toward zero", false, false, 1, 1, "0000 01 000000 0000 0000 0011", 0},
		{"non-intra MPEG-1 escape truncates", false, true, 10, 1, "0000 01 000000 1111 1101", -1},
	};
	for (const auto& c : cases)
	{
		SetUp();
		FlatMatrices(c.w);
		ipuDecoder.quantizerScale = c.q;
		ipuDecoder.mpeg1 = c.mpeg1;
		BitWriter w;
		w.Put(c.bits);
		w.Put("10");
		LoadBits(w);
		s32 end = -1;
		ASSERT_TRUE(c.intra ? ipuDecodeIntraCoefficients() : ipuDecodeNonIntraCoefficients(end)) << c.name;
		// Intra decoding begins at scan index 1 and non-intra at 0, so the single coefficient is
		// looked up in a different place.
		const int place = ipuZigzagScan[c.intra ? 1 : 0];
		EXPECT_EQ(ipuDecoder.coefficients[place], c.value) << c.name;
		EXPECT_EQ(BitsConsumed(), w.Bits()) << c.name;
		if (!c.intra)
		{
			// One coefficient at index 0 leaves the end index at 1, one past the last place
			// filled.
			EXPECT_EQ(end, 1) << c.name;
		}
	}
}

TEST_F(IpuBlockTest, NoValidCodeOrAnOverlongRunEndsTheBlock)
{
	FlatMatrices(16);
	ipuDecoder.quantizerScale = 1;
	BitWriter w;
	w.Put("0000 01 111111 0000 0000 0001"); // escape, run 63 after index 1: past the block
	LoadBits(w, 0xFFFFFFFF);
	ASSERT_TRUE(ipuDecodeIntraCoefficients());
	// Six bits of escape and six of run are used up; index 1 + 63 = 64 lies outside the block, so
	// decoding stops there.
	EXPECT_EQ(BitsConsumed(), 12u) << "the level is not read";
	for (s16 c : ipuDecoder.coefficients)
		EXPECT_EQ(c, 0);

	SetUp();
	BitWriter z;
	// Twelve zeros start no code in the table. The call still reports completion, but leaves the
	// window where it was, so a caller cannot tell this from a finished block by the return value
	// alone.
	z.Put("0000 0000 0000 1");
	LoadBits(z);
	s32 end = -1;
	ASSERT_TRUE(ipuDecodeNonIntraCoefficients(end));
	EXPECT_EQ(BitsConsumed(), 0u);
	EXPECT_EQ(end, -1) << "no end index is written";
}

// A block whose input stops between a code and its level continues with the same code.
TEST_F(IpuBlockTest, ABlockResumesBetweenItsCodeAndItsLevel)
{
	FlatMatrices(16);
	ipuDecoder.quantizerScale = 1;
	BitWriter w;
	// Nine-bit codes do not line up with 128-bit entries: the boundaries fall inside the 15th and
	// the 29th code, so input runs out in the middle of a code. The 272 bits take three entries.
	for (int i = 0; i < 30; ++i)
		w.Put("0010 0110 1"); // (0, -5), nine bits each: 270 bits
	w.Put("10");
	auto bytes = PadToEntries(w.Bytes());
	std::vector<u8> all = bytes;
	// The same stream once whole and once an entry at a time.
	ipuInFifoWrite(static_cast<u32>(all.size() / 16), all.data());
	ASSERT_TRUE(ipuDecodeIntraCoefficients());
	s16 whole[64];
	std::memcpy(whole, ipuDecoder.coefficients, sizeof(whole));

	// SetUp clears the first run's coefficients and window, so the second result cannot inherit
	// anything from it.
	SetUp();
	FlatMatrices(16);
	ipuDecoder.quantizerScale = 1;
	size_t fed = 0;
	int suspensions = 0;
	// Each false return means that more input is needed, and the same call is simply repeated
	// after feeding one entry. The bound on fed keeps a decoder that never finishes from reading
	// past the vector.
	while (!ipuDecodeIntraCoefficients())
	{
		++suspensions;
		ASSERT_LT(fed, bytes.size());
		ipuInFifoWrite(1, bytes.data() + fed);
		fed += 16;
	}
	EXPECT_GT(suspensions, 1);
	EXPECT_EQ(std::memcmp(whole, ipuDecoder.coefficients, sizeof(whole)), 0);
}

TEST_F(IpuBlockTest, DcOfSizeZeroKeepsThePredictor)
{
	ipuCommand.current = IpuCommand(2);
	ipuDecoder.dcPredictor[0] = 100;
	BitWriter w;
	w.Put("100 10"); // size 0, end of block
	LoadBits(w);
	u8 out[8 * 16];
	// The output stride is 16 bytes, as for luminance rows in a macroblock, so only the first
	// eight bytes of each row are written and compared. With a difference of 0 and no other
	// coefficients, the block is flat at the predictor's value, 100.
	ASSERT_TRUE(ipuDecodeIntraBlock(0, out, 16, 0));
	EXPECT_EQ(ipuDecoder.dcPredictor[0], 100);
	for (int y = 0; y < 8; ++y)
		for (int x = 0; x < 8; ++x)
			ASSERT_EQ(out[16 * y + x], 100);
	for (s16 c : ipuDecoder.coefficients)
		ASSERT_EQ(c, 0) << "the block is cleared as it is written";
}

TEST_F(IpuBlockTest, BdecWithAnEmptyPatternOutputsZeroSamples)
{
	BitWriter w;
	w.Put("0000 0000 1"); // coded block pattern 0
	IpuDriver driver(PadToEntries(w.Bytes()));
	// The samples are filled with 0x55 beforehand, so zeros in the output prove that the command
	// cleared them. A macroblock of 384 samples at 16 bits is 768 bytes, or 48 entries.
	std::memset(&ipuDecoder.mb16, 0x55, sizeof(ipuDecoder.mb16));
	ASSERT_TRUE(driver.Run(IpuCommand(2, 2u << 16)));
	ASSERT_EQ(driver.output.size(), 48u * 16);
	for (u8 b : driver.output)
		ASSERT_EQ(b, 0);
}

TEST_F(IpuBlockTest, IdecAddressCodesAndDcReset)
{
	// The skipped count is the address increment less one. Each escape adds 33, so three escapes
	// and a final 1 give 100 and 99 skipped. Skipping any macroblock resets the DC predictors; an
	// increment of 1 keeps them.
	const struct
	{
		const char* name;
		const char* bits;
		s32 skipped;
		bool dcReset;
	} cases[] = {
		{"three escapes and one", "0000 0001 000 0000 0001 000 0000 0001 000 1", 99, true},
		{"stuffing is skipped in MPEG-2 too", "0000 0001 111 1", 0, false},
		{"increment of three", "010", 2, true},
	};
	for (const auto& c : cases)
	{
		SetUp();
		ipuCommand.current = IpuCommand(1);
		ipuCommand.pos[1] = 3; // the address step of IDEC's macroblock loop
		ipuDecoder.codingType = 1;
		ipuDecoder.frameDctOnly = 1;
		// The value 1000 is far from the reset value 128, and the blocks that follow all have a DC
		// difference of 0, so the predictor still shows afterwards whether a reset took place.
		ipuDecoder.dcPredictor[0] = 1000;
		BitWriter w;
		w.Put(c.bits);
		w.Put("1 100 10 100 10 100 10 100 10 00 10 00 10"); // an intra macroblock with six empty blocks
		LoadBits(w);
		// Nothing drains the output here, so the slice stops with false after decoding the
		// macroblock; the position checked next is where a later call would resume.
		EXPECT_FALSE(ipuDecodeSlice()) << c.name << ": waits to write its output";
		EXPECT_EQ(ipuCommand.pos[1], 2) << c.name;
		EXPECT_EQ(ipuSkippedAddresses, c.skipped) << c.name;
		EXPECT_EQ(ipuDecoder.dcPredictor[0], c.dcReset ? 128 : 1000) << c.name;
	}
}

// ---------------------------------------------------------------------------------------------
// Inverse DCT
// ---------------------------------------------------------------------------------------------

namespace
{
// Maps a frequency to the row or column where ipuIdct expects it: even frequencies fill places 0
// to 3 and odd ones 4 to 7. Frequency 1 sits at place 4, for example.
const int permutation[8] = {0, 4, 1, 5, 2, 6, 3, 7};

// basis[u][x] = C(u) / 2 * cos((2x + 1) u pi / 16): both transforms are separable through it.
struct Basis
{
	double b[8][8];
	Basis()
	{
		for (int u = 0; u < 8; ++u)
			for (int x = 0; x < 8; ++x)
				b[u][x] = (u ? 0.5 : 0.5 * std::sqrt(0.5)) * std::cos((2 * x + 1) * u * M_PI / 16);
	}
};
const Basis basis;

// out[8 * y + x] from in[8 * v + u] (inverse) or the other way round (forward).
void Transform(const double in[64], double out[64], bool inverse)
{
	double mid[64];
	for (int r = 0; r < 8; ++r)
		for (int k = 0; k < 8; ++k)
		{
			double s = 0;
			for (int n = 0; n < 8; ++n)
				s += in[8 * r + n] * (inverse ? basis.b[n][k] : basis.b[k][n]);
			mid[8 * r + k] = s;
		}
	for (int c = 0; c < 8; ++c)
		for (int k = 0; k < 8; ++k)
		{
			double s = 0;
			for (int n = 0; n < 8; ++n)
				s += mid[8 * n + c] * (inverse ? basis.b[n][k] : basis.b[k][n]);
			out[8 * k + c] = s;
		}
}
} // namespace

// Blocks of random samples in the ranges of the IEEE 1180 accuracy test, transformed, rounded and
// clamped to the coefficient range, must come back within 1 of the exact inverse.
TEST(IpuIdct, WithinOneOfTheExactInverseOnTenThousandBlocks)
{
	// A fixed seed repeats the same blocks on every run with a given standard library, so a
	// failure can be reproduced.
	std::mt19937 rng(1180);
	const int ranges[][2] = {{-256, 255}, {-5, 5}, {-300, 300}};
	int worst = 0;
	long long squared = 0;
	for (int n = 0; n < 10000; ++n)
	{
		const auto& range = ranges[n % 3];
		std::uniform_int_distribution<int> sample(range[0], range[1]);
		double spatial[64], freq[64], exact[64];
		for (double& s : spatial)
			s = sample(rng);
		Transform(spatial, freq, false);
		s16 block[64];
		double clamped[64];
		for (int v = 0; v < 8; ++v)
			for (int u = 0; u < 8; ++u)
			{
				double c = std::nearbyint(freq[8 * v + u]);
				c = std::min(2047.0, std::max(-2048.0, c));
				// The exact inverse starts from these rounded and clamped values, not from freq,
				// so only the error of ipuIdct itself is measured.
				clamped[8 * v + u] = c;
				// The reference arrays are in natural order, while ipuIdct takes its input
				// permuted in both directions; its output is back in natural order, as the direct
				// comparison below relies on.
				block[8 * permutation[v] + permutation[u]] = static_cast<s16>(c);
			}
		Transform(clamped, exact, true);
		ipuIdct(block);
		for (int i = 0; i < 64; ++i)
		{
			const int e = int(block[i]) - int(std::nearbyint(exact[i]));
			worst = std::max(worst, std::abs(e));
			squared += e * e;
		}
	}
	EXPECT_LE(worst, 1);
	// With no error larger than 1, the squared sum is the number of samples that are off, so the
	// limit allows fewer than 38400 of the 640000.
	EXPECT_LT(double(squared) / (10000.0 * 64), 0.06) << "overall mean square error";
}

TEST(IpuIdct, CoefficientsBeyondTheAccuracyRangeGiveTheSamplesOf32BitArithmetic)
{
	// Legal coefficients (12 bits) but far outside the IEEE 1180 ranges: the row pass's products leave 32 bits,
	// and the samples are those of 32-bit wrapping arithmetic, as every build computes them.
	s16 block[64] = {};
	// Places 4 to 7 of the first row hold the horizontal frequencies 1, 3, 5 and 7. Odd
	// frequencies alone make the row antisymmetric, and with no vertical frequency all eight rows
	// are equal, hence the comparison by i % 8.
	block[4] = 2047;
	block[5] = -2048;
	block[6] = -2048;
	block[7] = -2048;
	ipuIdct(block);
	const s16 row[8] = {-218, -96, 184, 326, -326, -184, 96, 218};
	for (int i = 0; i < 64; ++i)
		EXPECT_EQ(block[i], row[i % 8]) << i;
}

TEST(IpuIdct, AFirstCoefficientAloneGivesItsRoundedEighth)
{
	for (int x0 = -2048; x0 <= 2047; ++x0)
	{
		s16 block[64] = {};
		block[0] = static_cast<s16>(x0);
		ipuIdct(block);
		// Halves round up through the arithmetic shift: 4 gives 1 and -4 gives 0. The extremes are
		// -2048 to -256 and 2047 to 256, so the result is not limited to 255 at this stage.
		for (int i = 0; i < 64; ++i)
			ASSERT_EQ(block[i], (x0 + 4) >> 3) << "X0 " << x0;
	}
}
