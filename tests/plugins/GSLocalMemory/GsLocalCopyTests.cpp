#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "GsLocalCopy.h"
#include "GsLocalMemory.h"
#include "GsPixels.h"

namespace
{
class GsLocalCopyTest : public testing::Test
{
protected:
	// GS memory full of random bytes, the same for every test.
	void SetUp() override
	{
		static const std::vector<u8> image = []
		{
			std::mt19937 rng(57);
			std::vector<u8> bytes(GsMemorySize);
			for (u8& b : bytes)
				b = static_cast<u8>(rng());
			return bytes;
		}();
		std::memcpy(GsLocalMemory, image.data(), GsMemorySize);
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

// A copy changes the pixels of its rectangle and nothing else: every pixel writer keeps to its own bits
// whatever value it is handed (an 8-bit pixel into a 4-bit one), and 4-bit sources copy exactly the
// rectangle's width. GS memory is random, and all of it is compared with the copy done pixel by pixel with
// each value cut to the destination's bits.
TEST_F(GsLocalCopyTest, CopiesChangeOnlyThePixelsOfTheirRectangle)
{
	struct Case
	{
		u32 spsm, dpsm, w, h;
	};
	const Case cases[] = {
		{0x13, 0x24, 1, 1},  {0x13, 0x14, 1, 1}, {0x14, 0x14, 1, 1},  {0x14, 0x14, 13, 3}, {0x2C, 0x2C, 5, 4},
		{0x24, 0x24, 16, 2}, {0x00, 0x2C, 3, 3}, {0x13, 0x2C, 9, 2},  {0x2C, 0x13, 5, 2},  {0x02, 0x14, 7, 2},
		{0x00, 0x1B, 3, 2},  {0x00, 0x01, 4, 2}, {0x14, 0x24, 11, 3}, {0x00, 0x0A, 5, 1},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.spsm << " to 0x" << c.dpsm << std::dec << ", " << c.w
										<< "x" << c.h);
		SetUp();
		const GsLocalCopy copy{0x40, 128, c.spsm, 0x2000, 128, c.dpsm, 16, 2, 33, 5, c.w, c.h};
		// The destination's bits by its class (the low three bits of the code).
		static const u32 classMasks[8] = {0xFFFFFFFF, 0xFFFFFF, 0xFFFF, 0xFF, 0xF, 0xF, 0xF, 0xF};
		const u32 mask = classMasks[c.dpsm & 7];
		for (u32 y = 0; y < c.h; ++y)
			for (u32 x = 0; x < c.w; ++x)
				WritePixelTable[c.dpsm](GsLocalMemory, 33 + x, 5 + y,
										ReadPixelTable[c.spsm](GsLocalMemory, 16 + x, 2 + y, 0x40, 128) & mask, 0x2000,
										128);
		const std::vector<u8> expected(GsLocalMemory, GsLocalMemory + GsMemorySize);
		SetUp();
		CopyLocalRectangle(copy);
		const auto diff = std::mismatch(GsLocalMemory, GsLocalMemory + GsMemorySize, expected.begin());
		ASSERT_EQ(diff.first, GsLocalMemory + GsMemorySize) << "byte 0x" << std::hex << (diff.first - GsLocalMemory);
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
