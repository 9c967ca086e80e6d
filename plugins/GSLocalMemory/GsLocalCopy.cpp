/*
 * Checks both formats, then moves the rectangle one pixel at a time. Each pixel is written before
 * the next is read, so an overlapping copy can read pixels it has already overwritten.
 */
#include "GsLocalCopy.h"

#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPixels.h"

namespace
{
// Row by row from the top left, exactly the rectangle's width a row.
void CopyPixels(const GsLocalCopy& c)
{
	const ReadPixelRelFn read = ReadPixelRelTable[c.spsm];
	const WritePixelRelFn write = WritePixelRelTable[c.dpsm];
	const u8* src = GsLocalMemory + ((c.sbp * GsBlockSize) & GsMemoryMask);
	u8* dst = GsLocalMemory + ((c.dbp * GsBlockSize) & GsMemoryMask);
	for (u32 r = 0; r < c.height; ++r)
	{
		const s32 sy = static_cast<s32>((c.ssay + r) & 0x7FF), dy = static_cast<s32>((c.dsay + r) & 0x7FF);
		for (u32 i = 0; i < c.width; ++i)
			write(dst, static_cast<s32>((c.dsax + i) & 0x7FF), dy,
				  read(src, static_cast<s32>((c.ssax + i) & 0x7FF), sy, c.sbw), c.dbw);
	}
}
} // namespace

void CopyLocalRectangle(const GsLocalCopy& copy)
{
	if (!PixelIndexTable[copy.spsm & 63] || !PixelIndexTable[copy.dpsm & 63])
		return;
	// CopyPixels indexes 64-entry tables with these codes and does not test the functions for
	// null.
	GsLocalCopy c = copy;
	c.spsm &= 63;
	c.dpsm &= 63;
	CopyPixels(c);
}
