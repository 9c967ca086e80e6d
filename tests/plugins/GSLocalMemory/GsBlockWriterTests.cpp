/*
 * Checks the writers that copy one block of linear host pixels into its 256 bytes of GS memory.
 * The main test writes random blocks pixel by pixel through WritePixelRelTable and holds the
 * aligned and unaligned block writers to the same bytes. The smaller tests pin down word order,
 * untouched bits, nibble order and masking with hand-made sources. They share the global
 * GsLocalMemory, which the fixture refills with the same pseudo-random words before each test, so
 * no test depends on another.
 */
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "GsBlockWriters.h"
#include "GsLocalMemory.h"
#include "GsPixels.h"

namespace
{
// The psm indexes the pixel and writer tables. srcBits is the size of a pixel in the host data,
// which can be less than its room in GS memory: PSMT8H reads 8 bits per pixel but has 64 pixels in
// 256 bytes.
struct BlockFormat
{
	const char* name;
	u32 psm;
	u32 width, height; // block size in pixels
	u32 srcBits;
};

constexpr BlockFormat BlockFormats[] = {
	{"PSMCT32", 0x00, 8, 8, 32},   {"PSMCT24", 0x01, 8, 8, 24}, {"PSMCT16", 0x02, 16, 8, 16},
	{"PSMCT16S", 0x0a, 16, 8, 16}, {"PSMT8", 0x13, 16, 16, 8},  {"PSMT4", 0x14, 32, 16, 4},
	{"PSMT8H", 0x1b, 8, 8, 8},     {"PSMT4HL", 0x24, 8, 8, 4},  {"PSMT4HH", 0x2c, 8, 8, 4},
	{"PSMT32Z", 0x30, 8, 8, 32},   {"PSMT24Z", 0x31, 8, 8, 24}, {"PSMT16Z", 0x32, 16, 8, 16},
	{"PSMT16SZ", 0x3a, 16, 8, 16},
};

// Pixel (x, y) of linear host data with rows `pitch` bytes apart.
u32 SourcePixel(const u8* src, u32 pitch, u32 bits, u32 x, u32 y)
{
	const u8* row = src + y * pitch;
	switch (bits)
	{
		case 32:
		{
			u32 v;
			std::memcpy(&v, row + 4 * x, 4);
			return v;
		}
		case 24: return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
		case 16: return row[2 * x] | row[2 * x + 1] << 8;
		case 8: return row[x];
		// Two pixels share a byte, the even x in the low half: 0x21 gives 1 for x = 0 and 2 for x
		// = 1.
		default: return (x & 1) ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
	}
}

// Where the block of pixel (bx, by) starts in GS memory: its first pixel's place, in bytes.
u32 BlockStart(u32 psm, u32 bp, u32 bx, u32 by, u32 bw)
{
	const u32 index = static_cast<u32>(PixelIndexRelTable[psm](bx, by, bw));
	// The index counts pixels of the format's storage size: half a byte for PSMT4, one byte for
	// PSMT8, two for the 16-bit formats (the ones here whose low three bits are 2), four for the
	// rest, including those that use only part of a word.
	const u32 bytes = psm == 0x14 ? index / 2 : (psm == 0x13 ? index : ((psm & 7) == 2 ? index * 2 : index * 4));
	// bp counts units of 256 bytes: bp 2 with a PSMCT32 index of 64 gives 512 + 256 = 768.
	return (bp * 256 + bytes) & GsMemoryMask;
}

class GsBlockWriterTest : public testing::Test
{
protected:
	void SetUp() override
	{
		std::mt19937 fill(7);
		for (u32 i = 0; i < GsMemorySize; i += 4)
		{
			const u32 v = fill();
			std::memcpy(GsLocalMemory + i, &v, 4);
		}
	}
};

TEST_F(GsBlockWriterTest, EveryWriterEqualsPixelWrites)
{
	std::mt19937 rng(107);
	// The largest pitch is 32 + 32 = 64 bytes, so 16 rows fit for every format, with bytes to
	// spare for the shift by 3 below.
	alignas(16) u8 source[16 * 64 + 64];
	for (const BlockFormat& f : BlockFormats)
	{
		SCOPED_TRACE(f.name);
		for (int trial = 0; trial < 20; ++trial)
		{
			const u32 bw = 64 * (1 + rng() % 16), bp = rng() % 16384;
			// Rounded down to a block corner, as BlockStart needs the block's first pixel: 37
			// becomes 32 at width 8.
			const u32 bx = (rng() % 2048) / f.width * f.width, by = (rng() % 2048) / f.height * f.height;
			const u32 rowBytes = f.width * f.srcBits / 8;
			// Rounded up to 16 so that every row stays aligned for the aligned writers, then
			// widened by 0, 16 or 32: a 24-byte row gives 32, 48 or 64.
			const u32 pitch = (rowBytes + 15) / 16 * 16 + 16 * (rng() % 3);
			for (u8& b : source)
				b = static_cast<u8>(rng());
			const u32 start = BlockStart(f.psm, bp, bx, by, bw);
			// The snapshot serves to find stray writes and to put the block back before each
			// writer.
			std::vector<u8> before(GsLocalMemory, GsLocalMemory + GsMemorySize);

			// Expected: the pixels one by one.
			for (u32 y = 0; y < f.height; ++y)
				for (u32 x = 0; x < f.width; ++x)
					WritePixelRelTable[f.psm](GsLocalMemory + 256 * bp, bx + x, by + y,
											  SourcePixel(source, pitch, f.srcBits, x, y), bw);
			std::vector<u8> expected(GsLocalMemory + start, GsLocalMemory + start + 256);
			// If all other blocks are unchanged, the 256 bytes in expected hold every pixel
			// written.
			for (u32 i = 0; i < GsMemorySize; i += 256)
			{
				if (i == start)
					continue;
				ASSERT_EQ(std::memcmp(GsLocalMemory + i, before.data() + i, 256), 0) << "pixels left the block";
			}

			for (const BlockWriterTable* table : {&AlignedBlockWriters, &UnalignedBlockWriters})
			{
				// Formats that fill only part of a word keep the old bits, so each writer must
				// start from the same contents as the pixel writes did.
				std::memcpy(GsLocalMemory + start, before.data() + start, 256);
				(*table)[f.psm](GsLocalMemory + start, source, static_cast<s32>(pitch));
				ASSERT_EQ(std::memcmp(GsLocalMemory + start, expected.data(), 256), 0)
					<< (table == &AlignedBlockWriters ? "aligned" : "unaligned") << " pitch " << pitch;
			}
			// Any source alignment for the unaligned writer.
			std::memmove(source + 3, source, sizeof(source) - 3);
			std::memcpy(GsLocalMemory + start, before.data() + start, 256);
			UnalignedBlockWriters[f.psm](GsLocalMemory + start, source + 3, static_cast<s32>(pitch));
			ASSERT_EQ(std::memcmp(GsLocalMemory + start, expected.data(), 256), 0) << "unaligned source";
		}
	}
}

TEST_F(GsBlockWriterTest, Psmct32StoresRowPairsPixelPairByPixelPair)
{
	alignas(16) u32 source[64];
	for (u32 i = 0; i < 64; ++i)
		source[i] = i;
	WriteBlock_PSMCT32(GsLocalMemory, reinterpret_cast<u8*>(source), 32);
	// Source word i is pixel (i % 8, i / 8), so 8 is the pixel below 0. Rows 0 and 1 fill the
	// first 16 words; 16 begins the next pair.
	const u32 expected[20] = {0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 16, 17, 24, 25};
	for (u32 i = 0; i < 20; ++i)
	{
		u32 word;
		std::memcpy(&word, GsLocalMemory + 4 * i, 4);
		EXPECT_EQ(word, expected[i]) << i;
	}
}

TEST_F(GsBlockWriterTest, MergingWritersKeepTheOtherBits)
{
	struct Case
	{
		const char* name;
		BlockWriterFn writer;
		u32 pitch;
		u32 kept; // bits of every word the writer must not touch
	};
	// Rows are packed without padding here: 8 pixels of 24 bits make a pitch of 24, of 4 bits a
	// pitch of 4.
	const Case cases[] = {
		{"PSMCT24", &WriteBlock_PSMCT24, 24, 0xFF000000},
		{"PSMT8H", &WriteBlock_PSMT8H, 8, 0x00FFFFFF},
		{"PSMT4HL", &WriteBlock_PSMT4HL, 4, 0xF0FFFFFF},
		{"PSMT4HH", &WriteBlock_PSMT4HH, 4, 0x0FFFFFFF},
	};
	alignas(16) u8 source[256 + 16];
	for (u32 i = 0; i < sizeof(source); ++i)
		source[i] = static_cast<u8>(0x5B + 37 * i);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::memset(GsLocalMemory, 0x80, 256);
		c.writer(GsLocalMemory, source, static_cast<s32>(c.pitch));
		for (u32 i = 0; i < 256; i += 4)
		{
			u32 word;
			std::memcpy(&word, GsLocalMemory + i, 4);
			// Only the kept bits are compared; for PSMT4HH that is 0x00808080, as its mask leaves
			// out the top four bits.
			ASSERT_EQ(word & c.kept, 0x80808080u & c.kept) << i;
		}
	}
}

TEST_F(GsBlockWriterTest, FourBitSourceBytesHoldTheLeftPixelLow)
{
	alignas(16) u8 source[16 * 16] = {};
	source[0] = 0x21;
	WriteBlock_PSMT4(GsLocalMemory, source, 16);
	EXPECT_EQ(ReadPixelRel_PSMT4(GsLocalMemory, 0, 0, 128), 1u);
	EXPECT_EQ(ReadPixelRel_PSMT4(GsLocalMemory, 1, 0, 128), 2u);
	EXPECT_EQ(ReadPixelRel_PSMT4(GsLocalMemory, 2, 0, 128), 0u);
}

TEST_F(GsBlockWriterTest, MaskedWriterMergesUnderTheMask)
{
	alignas(16) u32 source[64];
	for (u32 i = 0; i < 64; ++i)
		source[i] = 0xA1B2C3D4 + i;
	const u8* src = reinterpret_cast<const u8*>(source);
	std::vector<u8> old(GsLocalMemory, GsLocalMemory + 256);

	// The unmasked result goes to the second block, as the source of the new bits in the
	// comparisons below.
	WriteBlock_PSMCT32(GsLocalMemory + 256, src, 32);
	std::memcpy(GsLocalMemory, old.data(), 256);
	WriteBlockMasked_PSMCT32(GsLocalMemory, src, 32, 0xFFFFFFFF);
	EXPECT_EQ(std::memcmp(GsLocalMemory, GsLocalMemory + 256, 256), 0);

	for (auto writer : {&WriteBlockMasked_PSMCT32, &WriteBlockMaskedUnaligned_PSMCT32})
	{
		std::memcpy(GsLocalMemory, old.data(), 256);
		writer(GsLocalMemory, src, 32, 0x00FF00FF);
		for (u32 i = 0; i < 256; i += 4)
		{
			u32 now, plain, before;
			std::memcpy(&now, GsLocalMemory + i, 4);
			std::memcpy(&plain, GsLocalMemory + 256 + i, 4);
			std::memcpy(&before, old.data() + i, 4);
			// Set mask bits take the new value, clear ones keep the old: 0x11223344 overwritten
			// with 0xAABBCCDD becomes 0x11BB33DD.
			ASSERT_EQ(now, (before & 0xFF00FF00) | (plain & 0x00FF00FF)) << i;
		}
	}
}
} // namespace
