#pragma once

// How pixel (x, y) of a GS buffer maps to GS local memory.
//
// A buffer is a base block pointer, a width in pixels and a storage format. Memory is cut into 8 KB pages
// of 32 blocks of 256 bytes; a page holds a rectangle of pixels whose size depends on the pixel size
// (64 x 32 for 32 bits, 64 x 64 for 16, 128 x 64 for 8, 128 x 128 for 4), and buffers lay their pages out
// row by row, as many per row as the width needs. Inside a page the blocks, and inside a block the
// pixels, are arranged in the orders of the GS User's Manual: the block table gives the block number of a
// block position, the column table the pixel's place in its block. The two are folded into one page table
// per layout, so finding a pixel costs one lookup and a few shifts.
//
// There are eight page layouts: PSMCT32, PSMT32Z, PSMCT16, PSMCT16S, PSMT16Z, PSMT16SZ, PSMT8 and PSMT4.
// PSMCT24, PSMT24Z, PSMT8H, PSMT4HL and PSMT4HH share the layout of their 32-bit sibling and differ only in
// which bits of the word they own (GsPixels.h).

#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

#include "GsPsm.h"
#include "Utilities/Types.h"

enum GsPageLayout
{
	Layout_PSMCT32,
	Layout_PSMT32Z,
	Layout_PSMCT16,
	Layout_PSMCT16S,
	Layout_PSMT16Z,
	Layout_PSMT16SZ,
	Layout_PSMT8,
	Layout_PSMT4,
	Layout_Count
};

struct HostLocalUpload;

using WritePixelFn = void (*)(u8* mem, s32 x, s32 y, u32 value, u32 bp, u32 bw);
using WritePixelRelFn = void (*)(u8* base, s32 x, s32 y, u32 value, u32 bw);
using ReadPixelFn = u32 (*)(const u8* mem, s32 x, s32 y, u32 bp, u32 bw);
using ReadPixelRelFn = u32 (*)(const u8* base, s32 x, s32 y, u32 bw);
using PixelIndexFn = s32 (*)(s32 x, s32 y, u32 bp, u32 bw);
using PixelIndexRelFn = s32 (*)(s32 x, s32 y, u32 bw);
using BlockWriterFn = void (*)(u8* dst, const u8* src, s32 pitch);
// A format's host-to-local routine: writes what `bytes` of data cover and returns the number of bytes at
// their end it did not consume.
using TransferHostLocalFn = s32 (*)(HostLocalUpload& upload, const u8* data, s32 bytes);

struct PsmInfo
{
	float texBlock[4];        // width / 128, height / 512, (blockTexX + 0.2) / 128, (blockTexY + 0.05) / 512
	float texDims[4];         // 128 / width, 512 / height, 0, 0
	s32 width, height;        // page size in pixels
	s32 blockTexX, blockTexY; // where the layout's page pattern lies in the block texture
	s32 mult;                 // pixels per 32-bit word
	s32 bpp;                  // 0: no such format
	s32 blockWidth, blockHeight;
	const u32* pageTable;   // height rows of width entries
	const u32* blockTable;  // (height / blockHeight) rows of (width / blockWidth)
	const u32* columnTable; // blockHeight rows of blockWidth
	WritePixelFn writePixel;
	WritePixelRelFn writePixelRel;
	ReadPixelFn readPixel;
	ReadPixelRelFn readPixelRel;
	TransferHostLocalFn transferHostLocal;
};

// Indexed by PSM code; all zero until InitBlockTables runs, and zero for codes without a layout.
extern PsmInfo PsmInfoTable[64];

// The per-format operation tables, indexed by PSM code, null for codes without a layout. Set statically.
using BlockWriterTable = std::array<BlockWriterFn, 64>;
extern const BlockWriterTable AlignedBlockWriters;
extern const BlockWriterTable UnalignedBlockWriters;
extern const std::array<PixelIndexRelFn, 64> PixelIndexRelTable;
extern const std::array<WritePixelRelFn, 64> WritePixelRelTable;
extern const std::array<ReadPixelRelFn, 64> ReadPixelRelTable;
extern const std::array<PixelIndexFn, 64> PixelIndexTable;
extern const std::array<WritePixelFn, 64> WritePixelTable;
extern const std::array<ReadPixelFn, 64> ReadPixelTable;
extern const std::array<TransferHostLocalFn, 64> TransferHostLocalTable;

// A table of 64 entries with the given ones set.
template <class Fn>
constexpr std::array<Fn, 64> MakeFormatTable(std::initializer_list<std::pair<u32, Fn>> entries)
{
	std::array<Fn, 64> table{};
	for (const auto& [psm, fn] : entries)
		table[psm] = fn;
	return table;
}

// The page tables of the eight layouts, [y][x] flattened, in pixel units of the layout. They are
// constant: the block and pixel arrangements are folded into them when the plug-in is built.
extern const u32* const PageTables[Layout_Count];
// What the page tables are folded from: each layout's block order in its page (block rows of block columns, block
// numbers 0-31) and pixel order in its block (rows of pixels, index in the layout's pixel units).
extern const u32* const BlockTables[Layout_Count];
extern const u32* const ColumnTables[Layout_Count];

// Index of pixel (x, y) of the buffer at bp in the layout's pixel units (32-bit words, halfwords, bytes or
// nibbles), counted from the start of GS memory; the Rel forms count from the buffer's own base.
s32 PixelIndex_PSMCT32(s32 x, s32 y, u32 bp, u32 bw);
s32 PixelIndex_PSMT32Z(s32 x, s32 y, u32 bp, u32 bw);
s32 PixelIndex_PSMCT16(s32 x, s32 y, u32 bp, u32 bw);
s32 PixelIndex_PSMCT16S(s32 x, s32 y, u32 bp, u32 bw);
s32 PixelIndex_PSMT16Z(s32 x, s32 y, u32 bp, u32 bw);
s32 PixelIndex_PSMT16SZ(s32 x, s32 y, u32 bp, u32 bw);
s32 PixelIndex_PSMT8(s32 x, s32 y, u32 bp, u32 bw);
s32 PixelIndex_PSMT4(s32 x, s32 y, u32 bp, u32 bw);
s32 PixelIndexRel_PSMCT32(s32 x, s32 y, u32 bw);
s32 PixelIndexRel_PSMT32Z(s32 x, s32 y, u32 bw);
s32 PixelIndexRel_PSMCT16(s32 x, s32 y, u32 bw);
s32 PixelIndexRel_PSMCT16S(s32 x, s32 y, u32 bw);
s32 PixelIndexRel_PSMT16Z(s32 x, s32 y, u32 bw);
s32 PixelIndexRel_PSMT16SZ(s32 x, s32 y, u32 bw);
s32 PixelIndexRel_PSMT8(s32 x, s32 y, u32 bw);
s32 PixelIndexRel_PSMT4(s32 x, s32 y, u32 bw);

// Texels per row of a memory texture, set at device creation: the smaller of the largest texture size / 8
// and 1024. The float form of the block texture divides by it.
extern s32 MemoryTextureWidth;

// Fills PsmInfoTable and the block texture: a 128 x 512 texel image in which every layout's page table
// lies at (blockTexX, blockTexY). Float form: 0x40000 bytes of floats (page index / (mult x
// MemoryTextureWidth)) and 0x100000 bytes of bilinear texels (the four neighbours of each); 16-bit form:
// 0x20000 bytes of the page indexes themselves, bilinear untouched. Every run gives the same tables.
void InitBlockTables(std::vector<u8>& blockTexture, std::vector<u8>& bilinearTexture, bool floatForm);

// Writes one layout's page pattern into the block texture; reads only the geometry and table fields.
void FillPageLayout(PsmInfo info, std::vector<u8>& blockTexture, std::vector<u8>& bilinearTexture, bool floatForm);
