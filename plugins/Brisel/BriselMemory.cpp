/*
 * Builds the table of format records and the textures that hold the page layouts, both from the
 * shared library's layout tables. InitBlockTables takes one family of formats at a time: it writes
 * the family's page into its own rectangle of the texture, then copies one common record to each
 * format of the family and adds that format's own pixel routines. The float texels have
 * blockLayoutScale divided into them, so it must be set before the call.
 */
#include "BriselMemory.h"

#include <cstring>

#include "BriselHostLocal.h"

namespace Brisel
{
PsmInfo PsmInfoTable[64];
s32 blockLayoutScale = 512;

namespace
{
void SpareOp() {}

// Formats that share one page layout, and so one rectangle of the texture. The rectangles must not
// overlap or pass 128 x 512; PSMT4, the lowest, covers rows 224 to 351.
struct Family
{
	GsPageLayout layout;
	s32 pageWidth, pageHeight, blockWidth, blockHeight, bitsPerPixel;
	s32 textureX, textureY; // top-left texel of the page layout in the block-layout texture
	u32 formats[5];
	u32 formatCount;
};

// In the order the tables are built; the first format of each family carries the family's addressing.
constexpr Family Families[] = {
	{Layout_PSMCT32, 64, 32, 8, 8, 32, 0, 0, {PSMCT32, PSMCT24, PSMT8H, PSMT4HL, PSMT4HH}, 5},
	{Layout_PSMT32Z, 64, 32, 8, 8, 32, 64, 0, {PSMT32Z, PSMT24Z}, 2},
	{Layout_PSMCT16, 64, 64, 16, 8, 16, 0, 32, {PSMCT16}, 1},
	{Layout_PSMCT16S, 64, 64, 16, 8, 16, 64, 32, {PSMCT16S}, 1},
	{Layout_PSMT16Z, 64, 64, 16, 8, 16, 0, 96, {PSMT16Z}, 1},
	{Layout_PSMT16SZ, 64, 64, 16, 8, 16, 64, 96, {PSMT16SZ}, 1},
	{Layout_PSMT8, 128, 64, 16, 16, 8, 0, 160, {PSMT8}, 1},
	{Layout_PSMT4, 128, 128, 32, 16, 4, 0, 224, {PSMT4}, 1},
};

template <class T>
T* Texel(const LockedRect& rect, s32 x, s32 y)
{
	// The pitch counts bytes, so the row is stepped before the cast and x after it.
	return reinterpret_cast<T*>(static_cast<u8*>(rect.bits) + static_cast<ptrdiff_t>(y) * rect.pitch) + x;
}
} // namespace

void InitBlockTables(const LockedRect& blockTexture, const LockedRect* quadTexture, u32 format)
{
	// Codes outside the families keep bitsPerPixel 0 and null routines.
	std::memset(PsmInfoTable, 0, sizeof(PsmInfoTable));
	const bool floatForm = format == BlockTextureR32F;
	for (const Family& f : Families)
	{
		const u32* const page = PageTables[f.layout];
		// The word offset inside the page, in extended precision, then single.
		auto value = [&](s32 x, s32 y)
		{
			const long double entry = page[y * f.pageWidth + x];
			// For PSMT8, entry 4 is 4 * 8 / 32 = word 1, stored as 1/512 at the default scale.
			return static_cast<float>(entry * f.bitsPerPixel / 32 / blockLayoutScale);
		};
		for (s32 y = 0; y < f.pageHeight; ++y)
			for (s32 x = 0; x < f.pageWidth; ++x)
			{
				if (floatForm)
					*Texel<float>(blockTexture, f.textureX + x, f.textureY + y) = value(x, y);
				else
					*Texel<u16>(blockTexture, f.textureX + x, f.textureY + y) =
						static_cast<u16>(page[y * f.pageWidth + x]);
				if (quadTexture)
				{
					// Neighbours wrap inside the page: right of column 63 in a 64-wide page is
					// column 0.
					const s32 x1 = (x + 1) % f.pageWidth, y1 = (y + 1) % f.pageHeight;
					float* quad = Texel<float>(*quadTexture, 4 * (f.textureX + x), f.textureY + y);
					quad[0] = value(x, y);
					quad[1] = value(x1, y);
					quad[2] = value(x, y1);
					quad[3] = value(x1, y1);
				}
			}

		PsmInfo info{};
		info.pageSizeU = static_cast<float>(f.pageWidth / 128.0);
		info.pageSizeV = static_cast<float>(f.pageHeight / 512.0);
		// The origin lies slightly inside the first texel, not on its edge.
		info.originU = static_cast<float>((f.textureX + 0.2) / 128.0);
		info.originV = static_cast<float>((f.textureY + 0.05) / 512.0);
		info.invPageSizeU = static_cast<float>(128.0 / f.pageWidth);
		info.invPageSizeV = static_cast<float>(512.0 / f.pageHeight);
		info.pageWidth = f.pageWidth;
		info.pageHeight = f.pageHeight;
		info.bitsPerPixel = f.bitsPerPixel;
		info.blockWidth = f.blockWidth;
		info.blockHeight = f.blockHeight;
		info.pageLayout = page;
		info.blockOrder = BlockTables[f.layout];
		info.columnOrder = ColumnTables[f.layout];
		info.addressAt = PixelIndexTable[f.formats[0]];
		info.offsetIn = PixelIndexRelTable[f.formats[0]];
		for (u32 i = 0; i < f.formatCount; ++i)
		{
			const u32 psm = f.formats[i];
			PsmInfo& entry = PsmInfoTable[psm];
			entry = info;
			// Formats of one family differ in which bits of a word they touch, so these come from
			// each format's own code.
			entry.storePixelAt = WritePixelTable[psm];
			entry.storePixel = WritePixelRelTable[psm];
			entry.loadPixelAt = ReadPixelTable[psm];
			entry.loadPixel = ReadPixelRelTable[psm];
			entry.writeHostLocal = HostLocalWriterFor(psm);
			entry.spareOp = &SpareOp;
		}
	}
}
} // namespace Brisel
