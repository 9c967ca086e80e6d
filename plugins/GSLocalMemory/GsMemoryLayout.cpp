/*
 * Folds block and pixel orders into one table per page layout at compile time, and derives pixel
 * indexes and the block texture from the same orders. An index is whole pages times page size,
 * plus the page table entry, plus the buffer's base for the absolute form. InitBlockTables runs
 * later and copies each layout's record to the formats sharing it; MemoryTextureWidth must be set
 * before a float run. Arrays indexed by layout keep the order of GsPageLayout.
 */
#include "GsMemoryLayout.h"

#include <array>
#include <cstring>

#include "GsPixels.h"

namespace
{
// Block number of block position (bx, by) in a page, as the GS User's Manual arranges them.
constexpr u32 BlockCT32(u32 bx, u32 by)
{
	// The bits of the two positions interleave, x lowest: (5, 2) gives 1 + 8 + 16 = block 25.
	return (bx & 1) | (by & 1) << 1 | ((bx >> 1) & 1) << 2 | ((by >> 1) & 1) << 3 | ((bx >> 2) & 1) << 4;
}
constexpr u32 BlockCT16(u32 bx, u32 by)
{
	return (by & 1) | (bx & 1) << 1 | ((by >> 1) & 1) << 2 | ((bx >> 1) & 1) << 3 | ((by >> 2) & 1) << 4;
}
constexpr u32 BlockCT16S(u32 bx, u32 by)
{
	// The low two bits are those of BlockCT16, but the top bit of y comes before its middle bit:
	// (3, 5) gives 1 + 2 + 4 + 16 = 23, against 27 there.
	return (by & 1) | (bx & 1) << 1 | ((by >> 2) & 1) << 2 | ((by >> 1) & 1) << 3 | ((bx >> 1) & 1) << 4;
}

// Place of pixel (x, y) in its block, in the layout's pixel units.
constexpr u32 Column32(u32 x, u32 y)
{
	return (y >> 1) * 16 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1);
}
constexpr u32 Column16(u32 x, u32 y)
{
	// Pixels eight apart in x are the two halfwords of one word, hence x >> 3 as the lowest bit:
	// (1, 1) gives 6 and (9, 1) gives 7.
	return (y >> 1) * 32 + ((x & 7) >> 1) * 8 + (y & 1) * 4 + (x & 1) * 2 + (x >> 3);
}
// The 8- and 4-bit blocks are four columns of four rows; in the second and fourth column the two halves of
// each group of eight pixels trade places.
constexpr u32 Column8(u32 x, u32 y)
{
	// r is the row within column c. The halves also trade places between the row pairs of a
	// column, through r >> 1: (0, 2) gives 32 + 1 = 33.
	const u32 r = y & 3, c = y >> 2;
	return c * 64 + (x & 1) * 4 + ((x >> 1) & 1) * 16 + (((x >> 2) ^ (r >> 1) ^ c) & 1) * 32 + ((x >> 3) & 1) * 2 +
		   (r & 1) * 8 + (r >> 1);
}
constexpr u32 Column4(u32 x, u32 y)
{
	// The fifth x bit, worth 4, makes room for 32 pixels a row: (16, 0) gives 4.
	const u32 r = y & 3, c = y >> 2;
	return c * 128 + (x & 1) * 8 + ((x >> 1) & 1) * 32 + (((x >> 2) ^ (r >> 1) ^ c) & 1) * 64 + ((x >> 3) & 1) * 2 +
		   ((x >> 4) & 1) * 4 + (r & 1) * 16 + (r >> 1);
}

template <u32 W, u32 H, class F>
constexpr std::array<u32, W * H> MakeTable(F cell)
{
	std::array<u32, W * H> table{};
	for (u32 y = 0; y < H; ++y)
		for (u32 x = 0; x < W; ++x)
			table[y * W + x] = cell(x, y);
	return table;
}

constexpr auto BlocksCT32 = MakeTable<8, 4>(BlockCT32);
// Flipping bits 3 and 4 moves blocks in whole groups of eight: 0 becomes 24 and 31 becomes 7, so
// the numbers stay a permutation of 0-31.
constexpr auto BlocksZ32 = MakeTable<8, 4>([](u32 x, u32 y) { return BlockCT32(x, y) ^ 24; });
constexpr auto BlocksCT16 = MakeTable<4, 8>(BlockCT16);
constexpr auto BlocksCT16S = MakeTable<4, 8>(BlockCT16S);
constexpr auto BlocksZ16 = MakeTable<4, 8>([](u32 x, u32 y) { return BlockCT16(x, y) ^ 24; });
constexpr auto BlocksZ16S = MakeTable<4, 8>([](u32 x, u32 y) { return BlockCT16S(x, y) ^ 24; });
constexpr auto Columns32 = MakeTable<8, 8>(Column32);
constexpr auto Columns16 = MakeTable<16, 8>(Column16);
constexpr auto Columns8 = MakeTable<16, 16>(Column8);
constexpr auto Columns4 = MakeTable<32, 16>(Column4);

struct LayoutGeometry
{
	s32 width, height, blockTexX, blockTexY, mult, bpp, blockWidth, blockHeight;
};

// mult x bpp is 32 in every row. The page patterns must not overlap in the 128-texel-wide block
// texture; the last one, PSMT4, covers rows 224 to 351.
constexpr LayoutGeometry Geometry[Layout_Count] = {
	{64, 32, 0, 0, 1, 32, 8, 8},      // PSMCT32
	{64, 32, 64, 0, 1, 32, 8, 8},     // PSMT32Z
	{64, 64, 0, 32, 2, 16, 16, 8},    // PSMCT16
	{64, 64, 64, 32, 2, 16, 16, 8},   // PSMCT16S
	{64, 64, 0, 96, 2, 16, 16, 8},    // PSMT16Z
	{64, 64, 64, 96, 2, 16, 16, 8},   // PSMT16SZ
	{128, 64, 0, 160, 4, 8, 16, 16},  // PSMT8
	{128, 128, 0, 224, 8, 4, 32, 16}, // PSMT4
};

// pageTable[y][x] = mult x 64 x block[y / blockHeight][x / blockWidth] + column[y mod blockHeight][x mod blockWidth]
template <u32 W, u32 H, u32 BW, u32 BH, size_t NB, size_t NC>
constexpr std::array<u32, W * H> MakePageTable(u32 mult, const std::array<u32, NB>& blocks,
											   const std::array<u32, NC>& columns)
{
	// mult x 64 is one 256-byte block in pixel units. PSMT8 pixel (20, 3) lies in block 1 at
	// column entry 9, so its entry is 4 x 64 + 9 = 265.
	return MakeTable<W, H>(
		[&](u32 x, u32 y)
		{ return mult * 64 * blocks[(y / BH) * (W / BW) + x / BW] + columns[BW * (y % BH) + x % BW]; });
}

constexpr auto Page32 = MakePageTable<64, 32, 8, 8>(1, BlocksCT32, Columns32);
constexpr auto Page32Z = MakePageTable<64, 32, 8, 8>(1, BlocksZ32, Columns32);
constexpr auto Page16 = MakePageTable<64, 64, 16, 8>(2, BlocksCT16, Columns16);
constexpr auto Page16S = MakePageTable<64, 64, 16, 8>(2, BlocksCT16S, Columns16);
constexpr auto Page16Z = MakePageTable<64, 64, 16, 8>(2, BlocksZ16, Columns16);
constexpr auto Page16SZ = MakePageTable<64, 64, 16, 8>(2, BlocksZ16S, Columns16);
constexpr auto Page8 = MakePageTable<128, 64, 16, 16>(4, BlocksCT32, Columns8);
constexpr auto Page4 = MakePageTable<128, 128, 32, 16>(8, BlocksCT16, Columns4);

// The formats of each layout, the 32-bit sibling first.
struct LayoutFormats
{
	u32 count;
	u32 psm[5];
};
// Unused slots are zero, which is also the code of PSMCT32, so count and not the slot value ends a
// list.
constexpr LayoutFormats FormatsOf[Layout_Count] = {
	{5, {PSMCT32, PSMCT24, PSMT8H, PSMT4HL, PSMT4HH}},
	{2, {PSMT32Z, PSMT24Z}},
	{1, {PSMCT16}},
	{1, {PSMCT16S}},
	{1, {PSMT16Z}},
	{1, {PSMT16SZ}},
	{1, {PSMT8}},
	{1, {PSMT4}},
};

template <u32 PageWidthLog, u32 PageHeightLog, u32 PageWidth, u32 RoundUp>
inline u32 PageOf(s32 x, s32 y, u32 bw)
{
	// For the 128-pixel-wide pages a started page counts whole: bw 192 gives 2 pages a row,
	// against 3 of the 64-pixel pages.
	const u32 pagesPerRow = RoundUp ? (bw + 127) >> 7 : bw >> 6;
	return static_cast<u32>(y >> PageHeightLog) * pagesPerRow + static_cast<u32>(x >> PageWidthLog);
}

// The index of pixel (x, y) counted from the buffer's base, in the layout's pixel units.
template <GsPageLayout L>
constexpr const u32* PageData()
{
	constexpr const u32* tables[Layout_Count] = {Page32.data(),  Page32Z.data(),  Page16.data(), Page16S.data(),
												 Page16Z.data(), Page16SZ.data(), Page8.data(),  Page4.data()};
	return tables[L];
}

template <GsPageLayout L>
inline u32 RelIndex(s32 x, s32 y, u32 bw)
{
	// Each branch multiplies by the pixels in an 8 KB page. PSMCT32 pixel (70, 33) at bw 640 is in
	// page 1 x 10 + 1 = 11, so its index is 11 x 2048 + 14 = 22542.
	const u32* const table = PageData<L>();
	if constexpr (L == Layout_PSMCT32 || L == Layout_PSMT32Z)
		return PageOf<6, 5, 64, 0>(x, y, bw) * 32 * 64 + table[(y & 31) * 64 + (x & 63)];
	else if constexpr (L == Layout_PSMT8)
		return PageOf<7, 6, 128, 1>(x, y, bw) * 32 * 256 + table[(y & 63) * 128 + (x & 127)];
	else if constexpr (L == Layout_PSMT4)
		return PageOf<7, 7, 128, 1>(x, y, bw) * 32 * 512 + table[(y & 127) * 128 + (x & 127)];
	else
		return PageOf<6, 6, 64, 0>(x, y, bw) * 32 * 128 + table[(y & 63) * 64 + (x & 63)];
}

template <GsPageLayout L>
constexpr u32 PixelsPerBlock = 64u * Geometry[L].mult;
} // namespace

const u32* const BlockTables[Layout_Count] = {BlocksCT32.data(),  BlocksZ32.data(), BlocksCT16.data(),
											  BlocksCT16S.data(), BlocksZ16.data(), BlocksZ16S.data(),
											  BlocksCT32.data(),  BlocksCT16.data()};
const u32* const ColumnTables[Layout_Count] = {Columns32.data(), Columns32.data(), Columns16.data(), Columns16.data(),
											   Columns16.data(), Columns16.data(), Columns8.data(),  Columns4.data()};
const u32* const PageTables[Layout_Count] = {Page32.data(),  Page32Z.data(),  Page16.data(), Page16S.data(),
											 Page16Z.data(), Page16SZ.data(), Page8.data(),  Page4.data()};

PsmInfo PsmInfoTable[64];
s32 MemoryTextureWidth = 1024;

// Neither form wraps at 4 MB, so a caller must wrap the address it builds from the index. bp
// counts 256-byte blocks: bp 10 adds 2560 for PSMT8 and 5120 for PSMT4.
#define GS_PIXEL_INDEX(name, layout)                                                                                   \
	s32 PixelIndex_##name(s32 x, s32 y, u32 bp, u32 bw)                                                                \
	{                                                                                                                  \
		return static_cast<s32>(RelIndex<layout>(x, y, bw) + bp * PixelsPerBlock<layout>);                             \
	}                                                                                                                  \
	s32 PixelIndexRel_##name(s32 x, s32 y, u32 bw)                                                                     \
	{                                                                                                                  \
		return static_cast<s32>(RelIndex<layout>(x, y, bw));                                                           \
	}
GS_PIXEL_INDEX(PSMCT32, Layout_PSMCT32)
GS_PIXEL_INDEX(PSMT32Z, Layout_PSMT32Z)
GS_PIXEL_INDEX(PSMCT16, Layout_PSMCT16)
GS_PIXEL_INDEX(PSMCT16S, Layout_PSMCT16S)
GS_PIXEL_INDEX(PSMT16Z, Layout_PSMT16Z)
GS_PIXEL_INDEX(PSMT16SZ, Layout_PSMT16SZ)
GS_PIXEL_INDEX(PSMT8, Layout_PSMT8)
GS_PIXEL_INDEX(PSMT4, Layout_PSMT4)
#undef GS_PIXEL_INDEX

void FillPageLayout(PsmInfo info, std::vector<u8>& blockTexture, std::vector<u8>& bilinearTexture, bool floatForm)
{
	const s32 w = info.width, h = info.height, bw = info.blockWidth, bh = info.blockHeight;
	const s32 base = info.blockTexY * 128 + info.blockTexX;
	// With a width of 1024, PSMT8 index 265 is stored as 265 / 4096, about 0.0647.
	const double scale = 1.0 / (static_cast<double>(info.mult) * MemoryTextureWidth);
	auto* texels16 = reinterpret_cast<u16*>(blockTexture.data());
	auto* texelsF = reinterpret_cast<float*>(blockTexture.data());
	auto entry = [&](s32 i, s32 j)
	{
		// Built from blockTable and columnTable, so pageTable is not needed here.
		return static_cast<u32>(info.mult * 64) * info.blockTable[(i / bh) * (w / bw) + j / bw] +
			   info.columnTable[bw * (i % bh) + j % bw];
	};
	for (s32 i = 0; i < h; ++i)
		for (s32 j = 0; j < w; ++j)
		{
			const u32 e = entry(i, j);
			if (floatForm)
				texelsF[base + i * 128 + j] = static_cast<float>(e * scale);
			else
				texels16[base + i * 128 + j] = static_cast<u16>(e);
		}
	// The bilinear texels need a second pass, since the neighbours to the right and below are not
	// yet written during the first.
	if (!floatForm)
		return;
	auto* bilinear = reinterpret_cast<float*>(bilinearTexture.data());
	for (s32 i = 0; i < h; ++i)
		for (s32 j = 0; j < w; ++j)
		{
			// Neighbours wrap inside the page pattern: in PSMCT32 column 63 pairs with column 0,
			// not with the next layout's texels.
			const s32 i1 = (i + 1) % h, j1 = (j + 1) % w;
			float* texel = bilinear + 4 * (base + i * 128 + j);
			texel[0] = texelsF[base + i * 128 + j];
			texel[1] = texelsF[base + i * 128 + j1];
			texel[2] = texelsF[base + i1 * 128 + j];
			texel[3] = texelsF[base + i1 * 128 + j1];
		}
}

void InitBlockTables(std::vector<u8>& blockTexture, std::vector<u8>& bilinearTexture, bool floatForm)
{
	// Room for 128 x 512 texels of 4 or 2 bytes. FillPageLayout writes through raw pointers, so
	// the vectors must have their size before the loop.
	blockTexture.resize(floatForm ? 0x40000 : 0x20000);
	if (floatForm)
		bilinearTexture.resize(0x100000);
	std::memset(PsmInfoTable, 0, sizeof(PsmInfoTable));
	for (u32 layout = 0; layout < Layout_Count; ++layout)
	{
		const LayoutGeometry& g = Geometry[layout];
		PsmInfo info{};
		info.width = g.width;
		info.height = g.height;
		info.blockTexX = g.blockTexX;
		info.blockTexY = g.blockTexY;
		info.mult = g.mult;
		info.bpp = g.bpp;
		info.blockWidth = g.blockWidth;
		info.blockHeight = g.blockHeight;
		// Computed in double, stored single.
		info.texBlock[0] = static_cast<float>(g.width / 128.0);
		info.texBlock[1] = static_cast<float>(g.height / 512.0);
		info.texBlock[2] = static_cast<float>((g.blockTexX + 0.2) / 128.0);
		info.texBlock[3] = static_cast<float>((g.blockTexY + 0.05) / 512.0);
		info.texDims[0] = static_cast<float>(128.0 / g.width);
		info.texDims[1] = static_cast<float>(512.0 / g.height);
		info.pageTable = PageTables[layout];
		info.blockTable = BlockTables[layout];
		info.columnTable = ColumnTables[layout];
		// Once per layout, as its formats share the pattern; the function pointers are still null
		// here and are not read.
		FillPageLayout(info, blockTexture, bilinearTexture, floatForm);
		for (u32 k = 0; k < FormatsOf[layout].count; ++k)
		{
			const u32 psm = FormatsOf[layout].psm[k];
			PsmInfo& record = PsmInfoTable[psm];
			// PSMCT24, for example, takes bpp 32 and the tables of PSMCT32; the five functions
			// below are looked up by its own code.
			record = info;
			record.writePixel = WritePixelTable[psm];
			record.writePixelRel = WritePixelRelTable[psm];
			record.readPixel = ReadPixelTable[psm];
			record.readPixelRel = ReadPixelRelTable[psm];
			record.transferHostLocal = TransferHostLocalTable[psm];
		}
	}
}
