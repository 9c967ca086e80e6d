/*
 * Compares the GS pixel addressing tables and functions with a separate reference model and with
 * fixed expected numbers. The first tests go layout by layout, one number from 0 to 7 selecting
 * the same layout in the page tables, the function arrays and the reference. The fixture tests run
 * InitBlockTables first, then look at the per-format records and at the lookup textures it fills.
 * Those textures pack eight page tables into one image of 128 by 512 texels, and the tests find
 * each table again through the offsets in its record.
 */
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "GsLayoutReference.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"

namespace
{
// The position in this array is the layout number and has to follow the order of PageTables and
// reference::Layouts: entry 6 is the 8-bit layout in each of them. An entry moved here alone would
// be held against another layout's reference.
constexpr PixelIndexFn Absolute[8] = {&PixelIndex_PSMCT32,  &PixelIndex_PSMT32Z, &PixelIndex_PSMCT16,
									  &PixelIndex_PSMCT16S, &PixelIndex_PSMT16Z, &PixelIndex_PSMT16SZ,
									  &PixelIndex_PSMT8,    &PixelIndex_PSMT4};
constexpr PixelIndexRelFn Relative[8] = {&PixelIndexRel_PSMCT32,  &PixelIndexRel_PSMT32Z, &PixelIndexRel_PSMCT16,
										 &PixelIndexRel_PSMCT16S, &PixelIndexRel_PSMT16Z, &PixelIndexRel_PSMT16SZ,
										 &PixelIndexRel_PSMT8,    &PixelIndexRel_PSMT4};

TEST(GsLayout, PageTablesEqualTheManualsArrangements)
{
	for (u32 l = 0; l < 8; ++l)
	{
		const reference::Layout& layout = reference::Layouts[l];
		SCOPED_TRACE(layout.name);
		u32 mismatches = 0;
		// The counter rises only on a mismatch and cuts the messages off after four, so a badly
		// wrong table does not print thousands of lines. The full total still shows in the
		// expectation after the loops.
		for (u32 y = 0; y < layout.pageHeight; ++y)
			for (u32 x = 0; x < layout.pageWidth; ++x)
				if (PageTables[l][y * layout.pageWidth + x] != reference::PixelInPage(layout, x, y) && ++mismatches < 5)
					ADD_FAILURE() << "(" << x << ", " << y << ")";
		EXPECT_EQ(mismatches, 0u);
	}
}

TEST(GsLayout, PixelIndexesEqualTheReferenceAnywhere)
{
	std::mt19937 rng(55);
	for (u32 l = 0; l < 8; ++l)
	{
		SCOPED_TRACE(reference::Layouts[l].name);
		for (int i = 0; i < 2000; ++i)
		{
			// Widths run from 0 to 2048 in steps of 64, so a zero width has to agree with the
			// reference as well.
			const u32 x = rng() % 2048, y = rng() % 2048, bp = rng() % 16384, bw = 64 * (rng() % 33);
			const u64 expected = reference::PixelIndex(reference::Layouts[l], x, y, bp, bw);
			ASSERT_EQ(static_cast<u32>(Absolute[l](x, y, bp, bw)), static_cast<u32>(expected))
				<< x << "," << y << " bp " << bp << " bw " << bw;
			// The relative form takes no block pointer and therefore has to equal the absolute
			// form at block 0.
			ASSERT_EQ(Relative[l](x, y, bw), Absolute[l](x, y, 0, bw));
		}
	}
}

TEST(GsLayout, EdgeValues)
{
	struct PageCase
	{
		GsPageLayout layout;
		u32 x, y, expected;
	};
	// Entries count pixels in memory order within the page. A 32-bit block is 8 by 8, or 64
	// pixels, hence 64 at (8, 0) and 64 * 32 - 1 = 2047 at (63, 31). A 16-bit block has 128
	// pixels, so 256 at (16, 0) opens block 2, and the depth layout begins with block 24, at 24 *
	// 64 = 1536.
	const PageCase pages[] = {
		{Layout_PSMCT32, 0, 0, 0},      {Layout_PSMCT32, 1, 0, 1},    {Layout_PSMCT32, 0, 1, 2},
		{Layout_PSMCT32, 2, 0, 4},      {Layout_PSMCT32, 8, 0, 64},   {Layout_PSMCT32, 0, 8, 128},
		{Layout_PSMCT32, 63, 31, 2047}, {Layout_PSMT32Z, 0, 0, 1536}, {Layout_PSMCT16, 8, 0, 1},
		{Layout_PSMCT16, 0, 8, 128},    {Layout_PSMCT16, 16, 0, 256}, {Layout_PSMT8, 0, 2, 33},
		{Layout_PSMT8, 0, 4, 96},       {Layout_PSMT8, 4, 4, 64},
	};
	for (const PageCase& c : pages)
	{
		const u32 width = c.layout == Layout_PSMT8 || c.layout == Layout_PSMT4 ? 128 : 64;
		EXPECT_EQ(PageTables[c.layout][c.y * width + c.x], c.expected)
			<< reference::Layouts[c.layout].name << " (" << c.x << ", " << c.y << ")";
	}
	struct IndexCase
	{
		PixelIndexFn fn;
		s32 x, y;
		u32 bp, bw;
		s32 expected;
	};
	// A block is 256 bytes, or 64 pixels of 32 bits, so bp 1 gives 64. A page holds 2048 such
	// pixels: x = 64 moves one page on, while y = 32 passes a whole row of 640 / 64 = 10 pages,
	// 20480 pixels.
	const IndexCase indexes[] = {
		{&PixelIndex_PSMCT32, 0, 0, 1, 64, 64},
		{&PixelIndex_PSMCT32, 64, 0, 0, 640, 2048},
		{&PixelIndex_PSMCT32, 0, 32, 0, 640, 20480},
		// A 64-pixel width still takes one whole 128-pixel page per row; 192 rounds up to two.
		{&PixelIndex_PSMT8, 0, 64, 0, 64, 8192},
		{&PixelIndex_PSMT8, 0, 64, 0, 192, 16384},
	};
	for (const IndexCase& c : indexes)
		EXPECT_EQ(c.fn(c.x, c.y, c.bp, c.bw), c.expected) << c.x << "," << c.y << " bp " << c.bp << " bw " << c.bw;
}

class GsPsmTableTest : public testing::Test
{
protected:
	// True asks for float texels and the bilinear table; the last test passes false to get the
	// 16-bit form.
	void SetUp() override { InitBlockTables(blockTexture, bilinear, true); }
	std::vector<u8> blockTexture, bilinear;
};

TEST_F(GsPsmTableTest, RecordsOfTheThirteenFormats)
{
	const u32 supported[] = {0x00, 0x01, 0x02, 0x0a, 0x13, 0x14, 0x1b, 0x24, 0x2c, 0x30, 0x31, 0x32, 0x3a};
	u32 count = 0;
	for (u32 psm = 0; psm < 64; ++psm)
		if (PsmInfoTable[psm].bpp != 0)
			++count;
	// Thirteen filled records in total, and each of the thirteen listed codes found filled below,
	// together mean that no other code has one.
	EXPECT_EQ(count, 13u);
	for (u32 psm : supported)
	{
		const PsmInfo& info = PsmInfoTable[psm];
		EXPECT_NE(info.bpp, 0) << psm;
		EXPECT_EQ(info.writePixel, WritePixelTable[psm]) << psm;
		EXPECT_EQ(info.readPixelRel, ReadPixelRelTable[psm]) << psm;
		EXPECT_NE(info.writePixel, nullptr) << psm;
	}
	for (u32 psm : {0x03u, 0x3fu, 0x09u, 0x05u})
	{
		EXPECT_EQ(PsmInfoTable[psm].bpp, 0) << psm;
		EXPECT_EQ(PsmInfoTable[psm].pageTable, nullptr) << psm;
		EXPECT_EQ(ReadPixelTable[psm], nullptr) << psm;
		EXPECT_EQ(PixelIndexTable[psm], nullptr) << psm;
	}
}

TEST_F(GsPsmTableTest, SiblingsShareTheirThirtyTwoBitLayout)
{
	const PsmInfo& ct32 = PsmInfoTable[0x00];
	for (u32 psm : {0x01u, 0x1bu, 0x24u, 0x2cu})
	{
		const PsmInfo& info = PsmInfoTable[psm];
		// This compares all bytes in front of writePixel at once and so depends on the member
		// order of PsmInfo: a field in which siblings may differ has to stand at or after
		// writePixel.
		EXPECT_EQ(std::memcmp(&info, &ct32, offsetof(PsmInfo, writePixel)), 0) << psm;
	}
	EXPECT_EQ(std::memcmp(&PsmInfoTable[0x31], &PsmInfoTable[0x30], offsetof(PsmInfo, writePixel)), 0);
	EXPECT_NE(PsmInfoTable[0x01].writePixel, ct32.writePixel);
}

TEST_F(GsPsmTableTest, GeometryAndShaderValues)
{
	struct Case
	{
		u32 psm;
		s32 width, height, blockTexX, blockTexY, mult, bpp, blockWidth, blockHeight;
	};
	// mult is the number of pixels in a 32-bit word, 32 / bpp. The pages do not overlap in the
	// texture: 32-bit ones take rows 0 to 31, 16-bit ones 32 to 159, the 8-bit one 160 to 223 and
	// the 4-bit one 224 to 351.
	const Case cases[] = {
		{0x00, 64, 32, 0, 0, 1, 32, 8, 8},     {0x30, 64, 32, 64, 0, 1, 32, 8, 8},
		{0x02, 64, 64, 0, 32, 2, 16, 16, 8},   {0x0a, 64, 64, 64, 32, 2, 16, 16, 8},
		{0x32, 64, 64, 0, 96, 2, 16, 16, 8},   {0x3a, 64, 64, 64, 96, 2, 16, 16, 8},
		{0x13, 128, 64, 0, 160, 4, 8, 16, 16}, {0x14, 128, 128, 0, 224, 8, 4, 32, 16},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.psm);
		const PsmInfo& i = PsmInfoTable[c.psm];
		EXPECT_EQ(i.width, c.width);
		EXPECT_EQ(i.height, c.height);
		EXPECT_EQ(i.blockTexX, c.blockTexX);
		EXPECT_EQ(i.blockTexY, c.blockTexY);
		EXPECT_EQ(i.mult, c.mult);
		EXPECT_EQ(i.bpp, c.bpp);
		EXPECT_EQ(i.blockWidth, c.blockWidth);
		EXPECT_EQ(i.blockHeight, c.blockHeight);
		// The comparison is exact, so the expected values are worked out in double and rounded to
		// float once, at the end.
		EXPECT_EQ(i.texBlock[0], static_cast<float>(c.width / 128.0));
		EXPECT_EQ(i.texBlock[1], static_cast<float>(c.height / 512.0));
		EXPECT_EQ(i.texBlock[2], static_cast<float>((c.blockTexX + 0.2) / 128.0));
		EXPECT_EQ(i.texBlock[3], static_cast<float>((c.blockTexY + 0.05) / 512.0));
		EXPECT_EQ(i.texDims[0], static_cast<float>(128.0 / c.width));
		EXPECT_EQ(i.texDims[1], static_cast<float>(512.0 / c.height));
		EXPECT_EQ(i.texDims[2], 0.0f);
	}
}

TEST_F(GsPsmTableTest, BlockTextureHoldsEveryPageTable)
{
	// One float for each of 128 * 512 texels makes 0x40000 bytes; the bilinear table has four
	// floats per texel.
	ASSERT_EQ(blockTexture.size(), 0x40000u);
	ASSERT_EQ(bilinear.size(), 0x100000u);
	const float* texels = reinterpret_cast<const float*>(blockTexture.data());
	const float* quads = reinterpret_cast<const float*>(bilinear.data());
	const s32 w = MemoryTextureWidth;
	// PSMCT16's page pixel (0, 1), at texel (0, 33).
	EXPECT_EQ(texels[33 * 128], static_cast<float>(4.0 / (2.0 * w)));
	for (u32 psm : {0x00u, 0x30u, 0x02u, 0x0au, 0x32u, 0x3au, 0x13u, 0x14u})
	{
		const PsmInfo& info = PsmInfoTable[psm];
		SCOPED_TRACE(psm);
		for (s32 y = 0; y < info.height; y += 7)
			for (s32 x = 0; x < info.width; x += 5)
			{
				const s32 at = (info.blockTexY + y) * 128 + info.blockTexX + x;
				const u32 e = info.pageTable[y * info.width + x];
				ASSERT_EQ(texels[at], static_cast<float>(e / (static_cast<double>(info.mult) * w)));
				// Neighbours wrap within the page, not within the texture: below row 63 of a
				// 64-row page comes its own row 0, because the texture's next row belongs to
				// another format.
				const s32 right = (info.blockTexY + y) * 128 + info.blockTexX + (x + 1) % info.width;
				const s32 below = (info.blockTexY + (y + 1) % info.height) * 128 + info.blockTexX + x;
				ASSERT_EQ(quads[4 * at + 0], texels[at]);
				ASSERT_EQ(quads[4 * at + 1], texels[right]);
				ASSERT_EQ(quads[4 * at + 2], texels[below]);
			}
	}
	// Rows 352 and below are never written.
	for (size_t i = 352 * 128; i < 512 * 128; ++i)
		ASSERT_EQ(texels[i], 0.0f) << i;

	std::vector<u8> texture16, untouched;
	// The 16-bit form stores plain page-table indexes, 128 * 512 * 2 = 0x20000 bytes, and leaves
	// the bilinear vector alone.
	InitBlockTables(texture16, untouched, false);
	EXPECT_EQ(texture16.size(), 0x20000u);
	EXPECT_TRUE(untouched.empty());
	const u16* indexes = reinterpret_cast<const u16*>(texture16.data());
	EXPECT_EQ(indexes[0], 0u);
	EXPECT_EQ(indexes[0 * 128 + 8], 64u);
	EXPECT_EQ(indexes[(224 + 127) * 128 + 127], PsmInfoTable[0x14].pageTable[127 * 128 + 127]);
	EXPECT_EQ(PsmInfoTable[0x14].bpp, 4);
}
} // namespace
