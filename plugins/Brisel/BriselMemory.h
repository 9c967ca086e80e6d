#pragma once

// Brisel's view of GS local memory: its per-format records, the layout tables under the names its draw uses, the
// block stores, and the block-layout textures through which its pixel shaders address memory in the GS layout.
//
// The memory, the tables and the pixel and block routines are those of the GS-memory library both GS plug-ins
// share; Brisel adds its own record of a format (laid out for its shader constants) and the texture forms of the
// page layouts. The names live in a namespace of their own, since the library has a record of its own by the
// same name for the other plug-in.

#include <cstddef>

#include "GsBlockWriters.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPixels.h"
#include "GsPsm.h"

namespace Brisel
{
using AddressAtFn = s32 (*)(s32 x, s32 y, u32 bp, u32 bw);
using OffsetInFn = s32 (*)(s32 x, s32 y, u32 bw);
using StorePixelAtFn = void (*)(u8* memory, s32 x, s32 y, u32 value, u32 bp, u32 bw);
using StorePixelFn = void (*)(u8* buffer, s32 x, s32 y, u32 value, u32 bw);
// The pixel zero-extended: only the format's bits.
using LoadPixelAtFn = u32 (*)(const u8* memory, s32 x, s32 y, u32 bp, u32 bw);
using LoadPixelFn = u32 (*)(const u8* buffer, s32 x, s32 y, u32 bw);
using WriteHostLocalFn = s32 (*)(const u32* data, s32 count);
using SpareOpFn = void (*)();

// One storage format. The first nine fields are what the draw hands its shaders (page size and origin of the
// format's page layout as fractions of the block-layout texture); every address computed through the operations
// wraps at 4 MB.
struct PsmInfo
{
	float pageSizeU, pageSizeV;
	float originU, originV;
	float invPageSizeU, invPageSizeV;
	s32 pageWidth, pageHeight;
	s32 bitsPerPixel; // 0: no such format
	s32 blockWidth, blockHeight;
	const u32* pageLayout;
	const u32* blockOrder;
	const u32* columnOrder;
	AddressAtFn addressAt;
	OffsetInFn offsetIn;
	StorePixelAtFn storePixelAt;
	StorePixelFn storePixel;
	LoadPixelAtFn loadPixelAt;
	LoadPixelFn loadPixel;
	WriteHostLocalFn writeHostLocal;
	SpareOpFn spareOp;
};
static_assert(sizeof(PsmInfo) == 88);
static_assert(offsetof(PsmInfo, invPageSizeV) == 20 && offsetof(PsmInfo, bitsPerPixel) == 32);
static_assert(offsetof(PsmInfo, pageLayout) == 44 && offsetof(PsmInfo, addressAt) == 56);
static_assert(offsetof(PsmInfo, loadPixel) == 76 && offsetof(PsmInfo, spareOp) == 84);

// Indexed by the 6-bit PSM code; codes without a format stay all zero.
extern PsmInfo PsmInfoTable[64];
static_assert(sizeof(PsmInfoTable) == 5632);

// The layout tables ([y][x] flattened), as the library holds them.
inline const u32* const& PageLayout32 = PageTables[Layout_PSMCT32];
inline const u32* const& PageLayout32Z = PageTables[Layout_PSMT32Z];
inline const u32* const& PageLayout16 = PageTables[Layout_PSMCT16];
inline const u32* const& PageLayout16S = PageTables[Layout_PSMCT16S];
inline const u32* const& PageLayout16Z = PageTables[Layout_PSMT16Z];
inline const u32* const& PageLayout16SZ = PageTables[Layout_PSMT16SZ];
inline const u32* const& PageLayout8 = PageTables[Layout_PSMT8];
inline const u32* const& PageLayout4 = PageTables[Layout_PSMT4];
inline const u32* const& BlockOrder32 = BlockTables[Layout_PSMCT32];
inline const u32* const& BlockOrder32Z = BlockTables[Layout_PSMT32Z];
inline const u32* const& BlockOrder16 = BlockTables[Layout_PSMCT16];
inline const u32* const& BlockOrder16S = BlockTables[Layout_PSMCT16S];
inline const u32* const& BlockOrder16Z = BlockTables[Layout_PSMT16Z];
inline const u32* const& BlockOrder16SZ = BlockTables[Layout_PSMT16SZ];
inline const u32* const& BlockOrder8 = BlockTables[Layout_PSMT8];
inline const u32* const& BlockOrder4 = BlockTables[Layout_PSMT4];
inline const u32* const& ColumnOrder32 = ColumnTables[Layout_PSMCT32];
inline const u32* const& ColumnOrder16 = ColumnTables[Layout_PSMCT16];
inline const u32* const& ColumnOrder8 = ColumnTables[Layout_PSMT8];
inline const u32* const& ColumnOrder4 = ColumnTables[Layout_PSMT4];

// The block stores: one 256-byte block from a linear image (source pointer, row pitch in bytes). The aligned
// members need source and pitch multiples of 16; the 32-bit ones write under a mask.
inline void StoreBlock32(u8* dst, const u8* src, s32 pitch, u32 mask)
{
	WriteBlockMasked_PSMCT32(dst, src, pitch, mask);
}
inline void StoreBlock32U(u8* dst, const u8* src, s32 pitch, u32 mask)
{
	WriteBlockMaskedUnaligned_PSMCT32(dst, src, pitch, mask);
}
inline void StoreBlock16(u8* dst, const u8* src, s32 pitch)
{
	WriteBlock_PSMCT16(dst, src, pitch);
}
inline void StoreBlock16U(u8* dst, const u8* src, s32 pitch)
{
	WriteBlockUnaligned_PSMCT16(dst, src, pitch);
}
inline void StoreBlock8(u8* dst, const u8* src, s32 pitch)
{
	WriteBlock_PSMT8(dst, src, pitch);
}
inline void StoreBlock8U(u8* dst, const u8* src, s32 pitch)
{
	WriteBlockUnaligned_PSMT8(dst, src, pitch);
}
inline void StoreBlock4(u8* dst, const u8* src, s32 pitch)
{
	WriteBlock_PSMT4(dst, src, pitch);
}
inline void StoreBlock4U(u8* dst, const u8* src, s32 pitch)
{
	WriteBlockUnaligned_PSMT4(dst, src, pitch);
}
// Whether a source takes the aligned members: its address and its pitch both multiples of 16.
inline bool StoreBlockAligned(const void* src, s32 pitch)
{
	return ((reinterpret_cast<uintptr_t>(src) | static_cast<u32>(pitch)) & 15) == 0;
}
// The 32-bit member for a source.
inline void StoreBlock32Any(u8* dst, const u8* src, s32 pitch, u32 mask)
{
	if (StoreBlockAligned(src, pitch))
		StoreBlock32(dst, src, pitch, mask);
	else
		StoreBlock32U(dst, src, pitch, mask);
}

// A locked texture rectangle: the first texel and the row pitch in bytes.
struct LockedRect
{
	s32 pitch;
	void* bits;
};

// Direct3D format codes of the block-layout texture.
constexpr u32 BlockTextureR32F = 114;
constexpr u32 BlockTextureG16R16 = 34;

// The device's largest texture width / 8, set when the device is made: the float form of the block-layout
// texture divides by it.
extern s32 blockLayoutScale;

// Fills PsmInfoTable and writes every page layout into the locked block-layout texture (128 x 512 texels, float
// form for R32F, else the 16-bit form), and into the four-neighbour quad texture when one is given (float form
// only). Rows 352-511 and anything past a row's texels are left alone.
void InitBlockTables(const LockedRect& blockTexture, const LockedRect* quadTexture, u32 format);
} // namespace Brisel
