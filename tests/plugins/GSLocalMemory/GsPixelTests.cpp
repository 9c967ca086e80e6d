/*
 * Tests the pixel readers and writers of the thirteen GS formats on the global GsLocalMemory
 * array, then the ReadRun functions that stream a rectangle out of it. The pixel tests compare the
 * bits in memory with places computed by the reference model, and the absolute accessors with the
 * relative ones. The run tests fill a small area with pixels numbered by position, so that each
 * value read back tells where it came from. A GsReadback carries the position from one ReadRun
 * call to the next. Since all tests share the one array, SetUp zeroes it before each of them.
 */
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "GsLayoutReference.h"
#include "GsLocalMemory.h"
#include "GsPixels.h"

namespace
{
// Copies the bytes instead of casting the pointer, which keeps alignment and aliasing out of the
// question. The expected words assume a little-endian host.
u32 Word(u32 byteAddress)
{
	u32 v;
	std::memcpy(&v, GsLocalMemory + byteAddress, 4);
	return v;
}

class GsPixelTest : public testing::Test
{
protected:
	void SetUp() override { std::memset(GsLocalMemory, 0, sizeof(GsLocalMemory)); }
};

TEST_F(GsPixelTest, HighBitFormatsShareTheTopByte)
{
	// Block 3 starts at byte 3 * 256 = 768, and the four bytes read as the word 0x44332211. The
	// 8-bit write replaces 44 by 5A, the low-nibble write turns 5A into 57 and the high-nibble
	// write turns that into 37, while 332211 stays throughout.
	std::memcpy(GsLocalMemory + 256 * 3, "\x11\x22\x33\x44", 4);
	WritePixel_PSMT8H(GsLocalMemory, 0, 0, 0x5A, 3, 64);
	EXPECT_EQ(Word(768), 0x5A332211u);
	WritePixel_PSMT4HL(GsLocalMemory, 0, 0, 7, 3, 64);
	EXPECT_EQ(Word(768), 0x57332211u);
	WritePixel_PSMT4HH(GsLocalMemory, 0, 0, 3, 3, 64);
	EXPECT_EQ(Word(768), 0x37332211u);
	EXPECT_EQ(ReadPixel_PSMT4HH(GsLocalMemory, 0, 0, 3, 64), 3u);
	EXPECT_EQ(ReadPixel_PSMT4HL(GsLocalMemory, 0, 0, 3, 64), 7u);
	EXPECT_EQ(ReadPixel_PSMT8H(GsLocalMemory, 0, 0, 3, 64), 0x37u);
	EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 0, 0, 3, 64), 0x37332211u);
}

TEST_F(GsPixelTest, TwentyFourBitFormatsKeepTheTopByte)
{
	for (auto [write, read] :
		 {std::pair{&WritePixel_PSMCT24, &ReadPixel_PSMCT24}, std::pair{&WritePixel_PSMT24Z, &ReadPixel_PSMT24Z}})
	{
		std::memset(GsLocalMemory, 0x80, 64 * 1024);
		// The FF on top is more than 24 bits hold; the writer has to drop it and keep the 80 that
		// memory had there.
		write(GsLocalMemory, 5, 3, 0xFFABCDEF, 0, 64);
		const u32 value = read(GsLocalMemory, 5, 3, 0, 64);
		EXPECT_EQ(value, 0xABCDEFu);
		u32 found = 0;
		// The two formats put pixel (5, 3) at different addresses, so the changed word is searched
		// for. Finding exactly one also shows that no neighbour was touched.
		for (u32 a = 0; a < 64 * 1024; a += 4)
			if (Word(a) != 0x80808080u)
			{
				EXPECT_EQ(Word(a), 0x80ABCDEFu);
				++found;
			}
		EXPECT_EQ(found, 1u);
	}
}

TEST_F(GsPixelTest, FourBitPixelPlaces)
{
	struct Case
	{
		s32 x, y;
		u32 byte;
		bool high;
	};
	// Nibble 0, 8 and 16: the low nibbles of bytes 0, 4 and 8.
	for (const Case& c : {Case{0, 0, 0, false}, Case{1, 0, 4, false}, Case{0, 1, 8, false}, Case{2, 0, 16, false},
						  Case{8, 0, 1, false}, Case{0, 2, 32, true}})
	{
		// Clearing again for each case lets the loop below demand zero in every byte but one.
		SetUp();
		WritePixel_PSMT4(GsLocalMemory, c.x, c.y, 0xA, 0, 128);
		// Byte b holds nibble 2b in its low half and 2b + 1 in its high half: pixel (0, 2) is
		// nibble 65, so it shows as 0xA0 in byte 32.
		for (u32 b = 0; b < 256; ++b)
			EXPECT_EQ(GsLocalMemory[b], b == c.byte ? (c.high ? 0xA0 : 0x0A) : 0) << c.x << "," << c.y << " byte " << b;
		EXPECT_EQ(ReadPixel_PSMT4(GsLocalMemory, c.x, c.y, 0, 128), 0xAu);
	}
	// The other nibble of the byte stays.
	GsLocalMemory[0] = 0x5C;
	WritePixel_PSMT4(GsLocalMemory, 0, 0, 3, 0, 128);
	EXPECT_EQ(GsLocalMemory[0], 0x53);
}

struct Format
{
	const char* name;
	u32 psm;
	u32 mask; // bits a read returns
	// Index into reference::Layouts. The 24-bit formats and those in the top byte use the layout
	// of the 32-bit format whose words they lie in.
	u32 layout;
};

constexpr Format Formats[] = {
	{"PSMCT32", 0x00, 0xFFFFFFFF, 0}, {"PSMCT24", 0x01, 0xFFFFFF, 0}, {"PSMCT16", 0x02, 0xFFFF, 2},
	{"PSMCT16S", 0x0a, 0xFFFF, 3},    {"PSMT8", 0x13, 0xFF, 6},       {"PSMT4", 0x14, 0xF, 7},
	{"PSMT8H", 0x1b, 0xFF, 0},        {"PSMT4HL", 0x24, 0xF, 0},      {"PSMT4HH", 0x2c, 0xF, 0},
	{"PSMT32Z", 0x30, 0xFFFFFFFF, 1}, {"PSMT24Z", 0x31, 0xFFFFFF, 1}, {"PSMT16Z", 0x32, 0xFFFF, 4},
	{"PSMT16SZ", 0x3a, 0xFFFF, 5},
};

// Where the reference model says the format keeps pixel (x, y): the byte and the bits in it.
struct Place
{
	u32 byte, shift, bits;
};

Place ReferencePlace(const Format& f, u32 x, u32 y, u32 bp, u32 bw)
{
	// The index counts pixels of the layout, so each case scales it to bytes by its own pixel
	// size; the mask then wraps the address at the end of memory.
	const u64 index = reference::PixelIndex(reference::Layouts[f.layout], x, y, bp, bw);
	switch (f.psm)
	{
		case 0x00:
		case 0x30: return {static_cast<u32>(index * 4) & GsMemoryMask, 0, 32};
		case 0x01:
		case 0x31: return {static_cast<u32>(index * 4) & GsMemoryMask, 0, 24};
		case 0x13: return {static_cast<u32>(index) & GsMemoryMask, 0, 8};
		// Two pixels share a byte, the odd one on top: index 65 gives byte 32 and shift 4.
		case 0x14: return {static_cast<u32>(index / 2) & GsMemoryMask, (index & 1) ? 4u : 0u, 4};
		// The top byte of a little-endian 32-bit word is its fourth, hence + 3. The two 4-bit
		// formats below split the same byte into its low and high half.
		case 0x1b: return {static_cast<u32>(index * 4 + 3) & GsMemoryMask, 0, 8};
		case 0x24: return {static_cast<u32>(index * 4 + 3) & GsMemoryMask, 0, 4};
		case 0x2c: return {static_cast<u32>(index * 4 + 3) & GsMemoryMask, 4, 4};
		default: return {static_cast<u32>(index * 2) & GsMemoryMask, 0, 16};
	}
}

u32 ReadPlace(const Place& p)
{
	// With 32 bits the mask needs 1 shifted by 32, which is only defined in a 64-bit type. v has
	// to start at zero because just four of its bytes are filled.
	u64 v = 0;
	std::memcpy(&v, GsLocalMemory + p.byte, 4);
	return static_cast<u32>((v >> p.shift) & ((1ull << p.bits) - 1));
}

TEST_F(GsPixelTest, EveryFormatWritesWhereTheReferenceSays)
{
	std::mt19937 rng(106);
	for (const Format& f : Formats)
	{
		SCOPED_TRACE(f.name);
		for (int i = 0; i < 300; ++i)
		{
			const u32 x = rng() % 2048, y = rng() % 2048, bp = rng() % 16384, bw = 64 * (1 + rng() % 32);
			const u32 value = rng() & f.mask;
			const Place p = ReferencePlace(f, x, y, bp, bw);
			WritePixelTable[f.psm](GsLocalMemory, x, y, value, bp, bw);
			// Looks at memory without the reader under test: a reader and writer sharing the same
			// wrong address would still pass the round trip on the next line.
			ASSERT_EQ(ReadPlace(p), value) << x << "," << y << " bp " << bp << " bw " << bw;
			ASSERT_EQ(ReadPixelTable[f.psm](GsLocalMemory, x, y, bp, bw), value);
		}
	}
}

// A writer changes its own pixel's bits and nothing else, whatever value it is handed: writing all ones and
// then the pixel's old value back leaves every byte of GS memory as it was.
TEST_F(GsPixelTest, WritersKeepToTheirPixelWhateverTheValue)
{
	std::mt19937 rng(67);
	for (u32 i = 0; i < 64 * 1024; ++i)
		GsLocalMemory[i] = static_cast<u8>(rng());
	const std::vector<u8> before(GsLocalMemory, GsLocalMemory + 64 * 1024);
	for (const Format& f : Formats)
	{
		SCOPED_TRACE(f.name);
		for (u32 x = 0; x < 16; ++x)
			for (u32 y = 0; y < 4; ++y)
			{
				const u32 old = ReadPixelTable[f.psm](GsLocalMemory, x, y, 0, 64);
				WritePixelTable[f.psm](GsLocalMemory, x, y, 0xFFFFFFFF, 0, 64);
				ASSERT_EQ(ReadPixelTable[f.psm](GsLocalMemory, x, y, 0, 64), f.mask) << x << "," << y;
				// Restoring through the relative writer works because block 0 makes both base
				// addresses the same. It has to succeed before the next pixel, as every comparison
				// uses the one copy taken at the start.
				WritePixelRelTable[f.psm](GsLocalMemory, x, y, old, 64);
				ASSERT_EQ(std::memcmp(GsLocalMemory, before.data(), before.size()), 0) << x << "," << y;
			}
	}
}

TEST_F(GsPixelTest, RelativeFormsEqualAbsoluteOnes)
{
	std::mt19937 rng(10106);
	for (const Format& f : Formats)
	{
		SCOPED_TRACE(f.name);
		for (int i = 0; i < 300; ++i)
		{
			const u32 x = rng() % 2048, y = rng() % 2048, bp = rng() % 16384, bw = 64 * (rng() % 33);
			const u32 value = rng() & f.mask;
			// Block pointers count units of 256 bytes; the relative functions get that offset in
			// the pointer instead of as an argument.
			u8* base = GsLocalMemory + 256 * bp;
			WritePixelRelTable[f.psm](base, x, y, value, bw);
			ASSERT_EQ(ReadPixelTable[f.psm](GsLocalMemory, x, y, bp, bw), value);
			// Flipping every bit of the pixel makes sure that the second read cannot pass on the
			// value left by the first write.
			WritePixelTable[f.psm](GsLocalMemory, x, y, value ^ f.mask, bp, bw);
			ASSERT_EQ(ReadPixelRelTable[f.psm](base, x, y, bw), value ^ f.mask);
		}
	}
}

TEST_F(GsPixelTest, FarAddressesWrapInsideTheMemory)
{
	// The widest buffer's last row and the last block pointer reach far past the 4 MB.
	std::memset(GsLocalMemory + GsMemorySize, 0xC3, GsMemoryGuardSize);
	for (const Format& f : Formats)
	{
		SCOPED_TRACE(f.name);
		for (u32 x : {0u, 1000u, 2047u})
		{
			// Block 16383 starts 256 bytes before the end of memory, so a row this far down has to
			// wrap.
			WritePixelTable[f.psm](GsLocalMemory, x, 2047, f.mask, 16383, 2048);
			EXPECT_EQ(ReadPixelTable[f.psm](GsLocalMemory, x, 2047, 16383, 2048), f.mask);
			// Writes zero where the mask has just been written, so a relative write that went
			// astray would leave the old ones to be read.
			WritePixelRelTable[f.psm](GsLocalMemory + 256 * 16383, x, 2047, 0, 2048);
			EXPECT_EQ(ReadPixelRelTable[f.psm](GsLocalMemory + 256 * 16383, x, 2047, 2048), 0u);
		}
	}
	for (u32 i = 0; i < GsMemoryGuardSize; ++i)
		ASSERT_EQ(GsLocalMemory[GsMemorySize + i], 0xC3) << i;
}

// A local-to-host rectangle of CT32 pixels numbered by position.
class ReadRunTest : public GsPixelTest
{
protected:
	// Fills 64 by 16 pixels from block 2, the same byte 512 that the tests hand to ReadRun.
	void Fill(u32 psm, u32 bw)
	{
		for (u32 y = 0; y < 16; ++y)
			for (u32 x = 0; x < 64; ++x)
				WritePixelRelTable[psm](GsLocalMemory + 256 * 2, x, y, Number(x, y), bw);
	}
	// Pixel (10, 4) becomes 0x0100040A. Narrower formats keep only the low bits: row and column at
	// 16 bits, the column alone at 8.
	static u32 Number(u32 x, u32 y) { return 0x01000000 | y << 8 | x; }
};

TEST_F(ReadRunTest, RunStopsWhereTheDataEnds)
{
	Fill(0x00, 64);
	// Both 10s are columns, the row's start and the current position; 13 and 8 are the ends, not
	// included. One quadword holds four pixels: columns 10 to 12 of row 4, then column 10 of row
	// 5, which leaves the run at (11, 5).
	GsReadback run = {0x00, 64, 10, 10, 4, 13, 8, 0};
	u32 out[8];
	std::fill(std::begin(out), std::end(out), 0xEEEEEEEEu);
	ReadRun32(reinterpret_cast<u8*>(out), 1, GsLocalMemory + 512, run);
	EXPECT_EQ(out[0], Number(10, 4));
	EXPECT_EQ(out[1], Number(11, 4));
	EXPECT_EQ(out[2], Number(12, 4));
	EXPECT_EQ(out[3], Number(10, 5));
	EXPECT_EQ(out[4], 0xEEEEEEEEu);
	EXPECT_EQ(run.x, 11u);
	EXPECT_EQ(run.y, 5u);
	// Out of data exactly at a row's end: the position moves to the next row.
	GsReadback exact = {0x00, 64, 0, 0, 0, 4, 3, 0};
	ReadRun32(reinterpret_cast<u8*>(out), 1, GsLocalMemory + 512, exact);
	EXPECT_EQ(exact.x, 0u);
	EXPECT_EQ(exact.y, 1u);
}

TEST_F(ReadRunTest, RunEndsAtTheLastRowAndLeavesTheRestOfTheOutput)
{
	Fill(0x13, 128);
	GsReadback run = {0x13, 128, 0, 0, 0, 16, 1, 0};
	u8 out[32];
	std::memset(out, 0xEE, sizeof(out));
	// Asks for two quadwords although the rectangle holds 16 bytes, so the second has to keep its
	// 0xEE.
	ReadRun8(out, 2, GsLocalMemory + 512, run);
	for (u32 i = 0; i < 16; ++i)
		EXPECT_EQ(out[i], static_cast<u8>(i)) << i;
	for (u32 i = 16; i < 32; ++i)
		EXPECT_EQ(out[i], 0xEE) << i;
	EXPECT_EQ(run.y, 1u);
	EXPECT_EQ(run.x, 0u);
	// Once at the end nothing more is read.
	ReadRun8(out + 16, 1, GsLocalMemory + 512, run);
	EXPECT_EQ(out[16], 0xEE);
}

// The GS streams 24-bit pixels without gaps: a read-back split into reads of any numbers of quadwords
// gives the bytes one read of the whole rectangle gives, a pixel cut by a read's end going on in the next.
TEST_F(ReadRunTest, TwentyFourBitReadBackIsOneStreamHoweverItIsSplit)
{
	for (const u32 psm : {0x01u, 0x31u})
	{
		SCOPED_TRACE(psm);
		Fill(psm, 64);
		struct Case
		{
			u32 ssax, w, h;
		};
		// The sizes give 48, 105 and 81 bytes, that is 3, 7 and 6 quadwords; only the first fills
		// its last quadword completely.
		for (const Case& c : {Case{0, 16, 1}, Case{3, 7, 5}, Case{50, 9, 3}})
		{
			const u32 bytes = c.w * c.h * 3, qwc = (bytes + 15) / 16;
			std::vector<u8> whole(16 * qwc, 0xEE);
			GsReadback one = {psm, 64, c.ssax, c.ssax, 0, c.ssax + c.w, c.h, 0};
			ReadRun24(whole.data(), static_cast<s32>(qwc), GsLocalMemory + 512, one);
			EXPECT_EQ(one.y, c.h);
			for (u32 i = 0; i < c.w * c.h; ++i)
			{
				const u32 value = whole[3 * i] | whole[3 * i + 1] << 8 | whole[3 * i + 2] << 16;
				ASSERT_EQ(value, Number(c.ssax + i % c.w, i / c.w) & 0xFFFFFF) << i;
			}
			// Reads of 1, 2, 3 ... quadwords, and every cut into two reads.
			std::vector<std::vector<u32>> splits;
			// A quadword is five pixels and one byte, so a cut after the first one falls inside
			// the sixth pixel.
			for (u32 cut = 1; cut < qwc; ++cut)
				splits.push_back({cut, qwc - cut});
			std::vector<u32> growing;
			// Seven quadwords, for example, are read as 1, 2, 3 and a last 1.
			for (u32 left = qwc, n = 1; left > 0; ++n)
			{
				const u32 take = n < left ? n : left;
				growing.push_back(take);
				left -= take;
			}
			splits.push_back(growing);
			for (const std::vector<u32>& reads : splits)
			{
				SCOPED_TRACE(testing::Message()
							 << c.w << "x" << c.h << ": " << reads.size() << " reads, the first " << reads[0]);
				std::vector<u8> out(16 * qwc, 0xEE);
				GsReadback run = {psm, 64, c.ssax, c.ssax, 0, c.ssax + c.w, c.h, 0};
				u32 at = 0;
				for (const u32 n : reads)
				{
					// The same run goes into every read, since it holds the position where the
					// previous one stopped.
					ReadRun24(out.data() + 16 * at, static_cast<s32>(n), GsLocalMemory + 512, run);
					at += n;
				}
				EXPECT_EQ(run.y, c.h) << "the rectangle is complete";
				EXPECT_EQ(out, whole);
			}
		}
	}
}

TEST_F(ReadRunTest, SixteenBitRunsWrapTheirCoordinates)
{
	Fill(0x02, 64);
	// Columns 2046 and 2047, then 0 and 1 of the same rows.
	GsReadback run = {0x02, 64, 2046, 2046, 0, 2050, 2, 0};
	u16 out[8];
	ReadRun16(reinterpret_cast<u8*>(out), 1, GsLocalMemory + 512, run);
	for (u32 y = 0; y < 2; ++y)
	{
		// Fill wrote columns 0 to 63 only, so these two are compared with what the pixel reader
		// finds there.
		EXPECT_EQ(out[4 * y + 0], ReadPixelRel_PSMCT16(GsLocalMemory + 512, 2046, y, 64));
		EXPECT_EQ(out[4 * y + 1], ReadPixelRel_PSMCT16(GsLocalMemory + 512, 2047, y, 64));
		EXPECT_EQ(out[4 * y + 2], static_cast<u16>(Number(0, y)));
		EXPECT_EQ(out[4 * y + 3], static_cast<u16>(Number(1, y)));
	}
	// The column returns to the rectangle's start as it was given, and the row stands at the end.
	EXPECT_EQ(run.x, 2046u);
	EXPECT_EQ(run.y, 2u);
}
} // namespace
