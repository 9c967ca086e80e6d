#include "GsLocalCopy.h"

#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPixels.h"

namespace
{
// Row by row from the top left; columns advance `columns` a row: the width, or for 4-bit sources whole
// steps of 8.
void CopyPixels(const GsLocalCopy& c, u32 columns)
{
	const ReadPixelRelFn read = ReadPixelRelTable[c.spsm];
	const WritePixelRelFn write = WritePixelRelTable[c.dpsm];
	const u8* src = GsLocalMemory + ((c.sbp * GsBlockSize) & GsMemoryMask);
	u8* dst = GsLocalMemory + ((c.dbp * GsBlockSize) & GsMemoryMask);
	for (u32 r = 0; r < c.height; ++r)
	{
		const s32 sy = static_cast<s32>((c.ssay + r) & 0x7FF), dy = static_cast<s32>((c.dsay + r) & 0x7FF);
		for (u32 i = 0; i < columns; ++i)
			write(dst, static_cast<s32>((c.dsax + i) & 0x7FF), dy,
				  read(src, static_cast<s32>((c.ssax + i) & 0x7FF), sy, c.sbw), c.dbw);
	}
}
} // namespace

void CopyLocalRectangle(const GsLocalCopy& copy)
{
	if (!PixelIndexTable[copy.spsm & 63] || !PixelIndexTable[copy.dpsm & 63])
		return;
	GsLocalCopy c = copy;
	c.spsm &= 63;
	c.dpsm &= 63;
	// 4-bit sources go 8 pixels a step while the source column is below SSAX + width.
	CopyPixels(c, (c.spsm & 7) == 4 ? (c.width + 7) / 8 * 8 : c.width);
}
