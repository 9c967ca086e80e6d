#pragma once

// A reference model of GS memory addressing, written from the GS User's Manual's figures: the block
// arrangement of each page and the pixel arrangement of each block, typed as the manual draws them.
// The code under test folds the same arrangements into bit rules and page tables; this model only walks
// the figures.

#include "Utilities/Types.h"

namespace reference
{
// Block numbers of a page, [block row][block column].
constexpr u32 BlocksPSMCT32[4][8] = {
	{0, 1, 4, 5, 16, 17, 20, 21},
	{2, 3, 6, 7, 18, 19, 22, 23},
	{8, 9, 12, 13, 24, 25, 28, 29},
	{10, 11, 14, 15, 26, 27, 30, 31},
};
constexpr u32 BlocksPSMZ32[4][8] = {
	{24, 25, 28, 29, 8, 9, 12, 13},
	{26, 27, 30, 31, 10, 11, 14, 15},
	{16, 17, 20, 21, 0, 1, 4, 5},
	{18, 19, 22, 23, 2, 3, 6, 7},
};
constexpr u32 BlocksPSMCT16[8][4] = {
	{0, 2, 8, 10},    {1, 3, 9, 11},    {4, 6, 12, 14},   {5, 7, 13, 15},
	{16, 18, 24, 26}, {17, 19, 25, 27}, {20, 22, 28, 30}, {21, 23, 29, 31},
};
constexpr u32 BlocksPSMCT16S[8][4] = {
	{0, 2, 16, 18}, {1, 3, 17, 19}, {8, 10, 24, 26},  {9, 11, 25, 27},
	{4, 6, 20, 22}, {5, 7, 21, 23}, {12, 14, 28, 30}, {13, 15, 29, 31},
};
constexpr u32 BlocksPSMZ16[8][4] = {
	{24, 26, 16, 18}, {25, 27, 17, 19}, {28, 30, 20, 22}, {29, 31, 21, 23},
	{8, 10, 0, 2},    {9, 11, 1, 3},    {12, 14, 4, 6},   {13, 15, 5, 7},
};
constexpr u32 BlocksPSMZ16S[8][4] = {
	{24, 26, 8, 10},  {25, 27, 9, 11},  {16, 18, 0, 2}, {17, 19, 1, 3},
	{28, 30, 12, 14}, {29, 31, 13, 15}, {20, 22, 4, 6}, {21, 23, 5, 7},
};
// PSMT8 pages arrange their blocks as PSMCT32 pages do, PSMT4 pages as PSMCT16 pages do.

// Pixel places in one column of a block (a column is 2 rows of 32- and 16-bit pixels, 4 rows of 8- and
// 4-bit pixels). Each column follows the previous one in memory; in the 8- and 4-bit blocks the odd
// columns swap the two 4-pixel halves of every 8-pixel group.
constexpr u32 Column32[2][8] = {
	{0, 1, 4, 5, 8, 9, 12, 13},
	{2, 3, 6, 7, 10, 11, 14, 15},
};
constexpr u32 Column16[2][16] = {
	{0, 2, 8, 10, 16, 18, 24, 26, 1, 3, 9, 11, 17, 19, 25, 27},
	{4, 6, 12, 14, 20, 22, 28, 30, 5, 7, 13, 15, 21, 23, 29, 31},
};
constexpr u32 Column8[4][16] = {
	{0, 4, 16, 20, 32, 36, 48, 52, 2, 6, 18, 22, 34, 38, 50, 54},
	{8, 12, 24, 28, 40, 44, 56, 60, 10, 14, 26, 30, 42, 46, 58, 62},
	{33, 37, 49, 53, 1, 5, 17, 21, 35, 39, 51, 55, 3, 7, 19, 23},
	{41, 45, 57, 61, 9, 13, 25, 29, 43, 47, 59, 63, 11, 15, 27, 31},
};
constexpr u32 Column4[4][32] = {
	{0, 8,  32, 40, 64, 72, 96,  104, 2, 10, 34, 42, 66, 74, 98,  106,
	 4, 12, 36, 44, 68, 76, 100, 108, 6, 14, 38, 46, 70, 78, 102, 110},
	{16, 24, 48, 56, 80, 88, 112, 120, 18, 26, 50, 58, 82, 90, 114, 122,
	 20, 28, 52, 60, 84, 92, 116, 124, 22, 30, 54, 62, 86, 94, 118, 126},
	{65, 73, 97,  105, 1, 9,  33, 41, 67, 75, 99,  107, 3, 11, 35, 43,
	 69, 77, 101, 109, 5, 13, 37, 45, 71, 79, 103, 111, 7, 15, 39, 47},
	{81, 89, 113, 121, 17, 25, 49, 57, 83, 91, 115, 123, 19, 27, 51, 59,
	 85, 93, 117, 125, 21, 29, 53, 61, 87, 95, 119, 127, 23, 31, 55, 63},
};

struct Layout
{
	const char* name;
	u32 pageWidth, pageHeight, blockWidth, blockHeight;
	u32 bits; // pixel size
	const u32* blocks;
	bool roundUpPages; // 8- and 4-bit buffers count whole 128-pixel pages per row
};

// In the code's layout order.
constexpr Layout Layouts[8] = {
	{"PSMCT32", 64, 32, 8, 8, 32, &BlocksPSMCT32[0][0], false},
	{"PSMZ32", 64, 32, 8, 8, 32, &BlocksPSMZ32[0][0], false},
	{"PSMCT16", 64, 64, 16, 8, 16, &BlocksPSMCT16[0][0], false},
	{"PSMCT16S", 64, 64, 16, 8, 16, &BlocksPSMCT16S[0][0], false},
	{"PSMZ16", 64, 64, 16, 8, 16, &BlocksPSMZ16[0][0], false},
	{"PSMZ16S", 64, 64, 16, 8, 16, &BlocksPSMZ16S[0][0], false},
	{"PSMT8", 128, 64, 16, 16, 8, &BlocksPSMCT32[0][0], true},
	{"PSMT4", 128, 128, 32, 16, 4, &BlocksPSMCT16[0][0], true},
};

// Place of pixel (x, y) of a block, in pixels from the block's start.
inline u32 PixelInBlock(const Layout& l, u32 x, u32 y)
{
	switch (l.bits)
	{
		case 32: return (y / 2) * 16 + Column32[y % 2][x];
		case 16: return (y / 2) * 32 + Column16[y % 2][x];
		case 8:
		{
			const u32 column = y / 4;
			return column * 64 + Column8[y % 4][(column & 1) ? x ^ 4 : x];
		}
		default:
		{
			const u32 column = y / 4;
			return column * 128 + Column4[y % 4][(column & 1) ? x ^ 4 : x];
		}
	}
}

// Place of pixel (x, y) in its page, in pixels from the page's start.
inline u32 PixelInPage(const Layout& l, u32 x, u32 y)
{
	const u32 blocksPerRow = l.pageWidth / l.blockWidth;
	const u32 block = l.blocks[(y / l.blockHeight) * blocksPerRow + x / l.blockWidth];
	const u32 pixelsPerBlock = 256 * 8 / l.bits;
	return block * pixelsPerBlock + PixelInBlock(l, x % l.blockWidth, y % l.blockHeight);
}

// Index of pixel (x, y) of the buffer at block bp, width bw, in pixels from the start of GS memory.
inline u64 PixelIndex(const Layout& l, u32 x, u32 y, u32 bp, u32 bw)
{
	const u32 pagesPerRow = l.roundUpPages ? (bw + l.pageWidth - 1) / l.pageWidth : bw / l.pageWidth;
	const u64 page = static_cast<u64>(y / l.pageHeight) * pagesPerRow + x / l.pageWidth;
	const u32 pixelsPerBlock = 256 * 8 / l.bits;
	return (page * 32 + bp) * pixelsPerBlock + PixelInPage(l, x % l.pageWidth, y % l.pageHeight);
}
} // namespace reference
