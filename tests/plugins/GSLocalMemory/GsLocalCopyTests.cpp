#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "GsLocalCopy.h"
#include "GsLocalMemory.h"
#include "GsPixels.h"

namespace
{
class GsLocalCopyTest : public testing::Test
{
protected:
	void SetUp() override
	{
		std::mt19937 rng(57);
		for (u32 i = 0; i < GsMemorySize; ++i)
			GsLocalMemory[i] = static_cast<u8>(rng());
	}
};

TEST_F(GsLocalCopyTest, ThirtyTwoBitRectangleIsCopiedWhole)
{
	const GsLocalCopy c{0x100, 128, 0x00, 0x800, 64, 0x00, 3, 5, 0, 9, 64, 20};
	std::vector<u32> source;
	for (u32 y = 0; y < 20; ++y)
		for (u32 x = 0; x < 64; ++x)
			source.push_back(ReadPixel_PSMCT32(GsLocalMemory, 3 + x, 5 + y, 0x100, 128));
	const u32 left = ReadPixel_PSMCT32(GsLocalMemory, 64, 9, 0x800, 64);
	CopyLocalRectangle(c);
	for (u32 y = 0; y < 20; ++y)
		for (u32 x = 0; x < 64; ++x)
			ASSERT_EQ(ReadPixel_PSMCT32(GsLocalMemory, x, 9 + y, 0x800, 64), source[y * 64 + x]) << x << "," << y;
	// Nothing right of the rectangle: column 64 of a 64-wide buffer is another page.
	EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 64, 9, 0x800, 64), left);
}

TEST_F(GsLocalCopyTest, EveryWidthCopiesExactlyThatManyPixels)
{
	struct Case
	{
		u32 spsm, dpsm, width;
	};
	for (const Case& c : {Case{0x00, 0x00, 5}, Case{0x00, 0x00, 6}, Case{0x02, 0x02, 5}, Case{0x13, 0x13, 6},
						  Case{0x01, 0x30, 7}, Case{0x13, 0x13, 1}})
	{
		SCOPED_TRACE(testing::Message() << c.spsm << "->" << c.dpsm << " width " << c.width);
		SetUp();
		const GsLocalCopy copy{0x40, 128, c.spsm, 0x2000, 128, c.dpsm, 16, 2, 32, 4, c.width, 3};
		std::vector<u32> before;
		for (u32 y = 0; y < 3; ++y)
			for (u32 x = 0; x < c.width + 2; ++x)
				before.push_back(ReadPixelTable[c.dpsm](GsLocalMemory, 32 + x, 4 + y, 0x2000, 128));
		std::vector<u32> source;
		for (u32 y = 0; y < 3; ++y)
			for (u32 x = 0; x < c.width; ++x)
				source.push_back(ReadPixelTable[c.spsm](GsLocalMemory, 16 + x, 2 + y, 0x40, 128));
		CopyLocalRectangle(copy);
		for (u32 y = 0; y < 3; ++y)
			for (u32 x = 0; x < c.width + 2; ++x)
			{
				const u32 now = ReadPixelTable[c.dpsm](GsLocalMemory, 32 + x, 4 + y, 0x2000, 128);
				const u32 expected = x < c.width ? source[y * c.width + x] : before[y * (c.width + 2) + x];
				EXPECT_EQ(now, expected) << x << "," << y << (x < c.width ? "" : " past the width");
			}
	}
}

TEST_F(GsLocalCopyTest, ValuesConvertBetweenFormats)
{
	for (u32 x = 0; x < 8; ++x)
		WritePixel_PSMCT32(GsLocalMemory, x, 0, 0xAABB0000 | (x * 0x1111), 0x10, 64);
	CopyLocalRectangle({0x10, 64, 0x00, 0x400, 64, 0x02, 0, 0, 0, 0, 8, 1});
	for (u32 x = 0; x < 8; ++x)
		EXPECT_EQ(ReadPixel_PSMCT16(GsLocalMemory, x, 0, 0x400, 64), (x * 0x1111) & 0xFFFF) << x;
}

TEST_F(GsLocalCopyTest, FourBitSourcesMoveEightPixelsAStep)
{
	struct Case
	{
		u32 psm, bw, width, copied;
	};
	// A 12-wide copy moves 16 pixels of each row, a 5-wide one 8; each pixel as its own nibble.
	for (const Case& c : {Case{0x14, 128, 12, 16}, Case{0x2c, 64, 5, 8}, Case{0x24, 64, 16, 16}})
	{
		SCOPED_TRACE(c.psm);
		SetUp();
		const ReadPixelFn read = ReadPixelTable[c.psm];
		std::vector<u32> source, other;
		for (u32 y = 0; y < 4; ++y)
			for (u32 x = 0; x <= c.copied; ++x)
				source.push_back(read(GsLocalMemory, x, y, 0x100, c.bw));
		// The other nibble of the top byte must survive a PSMT4HH copy.
		for (u32 x = 0; x < c.copied; ++x)
			other.push_back(ReadPixel_PSMT4HL(GsLocalMemory, x, 0, 0x1000, c.bw));
		const u32 beyond = read(GsLocalMemory, c.copied, 0, 0x1000, c.bw);
		CopyLocalRectangle({0x100, c.bw, c.psm, 0x1000, c.bw, c.psm, 0, 0, 0, 0, c.width, 4});
		for (u32 y = 0; y < 4; ++y)
			for (u32 x = 0; x < c.copied; ++x)
				EXPECT_EQ(read(GsLocalMemory, x, y, 0x1000, c.bw), source[y * (c.copied + 1) + x]) << x << "," << y;
		EXPECT_EQ(read(GsLocalMemory, c.copied, 0, 0x1000, c.bw), beyond);
		if (c.psm != 0x2c)
			continue;
		for (u32 x = 0; x < c.copied; ++x)
			EXPECT_EQ(ReadPixel_PSMT4HL(GsLocalMemory, x, 0, 0x1000, c.bw), other[x]) << x;
	}
}

TEST_F(GsLocalCopyTest, FormatsWithoutALayoutCopyNothing)
{
	std::vector<u8> before(GsLocalMemory, GsLocalMemory + GsMemorySize);
	CopyLocalRectangle({0x10, 64, 0x05, 0x400, 64, 0x00, 0, 0, 0, 0, 8, 8});
	CopyLocalRectangle({0x10, 64, 0x00, 0x400, 64, 0x3F, 0, 0, 0, 0, 8, 8});
	EXPECT_EQ(std::memcmp(GsLocalMemory, before.data(), GsMemorySize), 0);
}
} // namespace
