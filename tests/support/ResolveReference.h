#pragma once

// The per-pixel reference of the target resolve: every GS pixel of the rows written through the format's pixel
// writer, with the same write mask, anti-aliasing sampling and 16-bit packing as the resolve routines. Shared by
// the Vantor tests (the oracle) and the benchmark (the baseline).

#include <cstring>

#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPixels.h"
#include "GsPsm.h"
#include "Utilities/Types.h"

inline void ResolveReference(s32 fbp, s32 fbw, const u8* pixels, s32 rows, u32 psm, u32 fbm, u32 aaX, u32 aaY)
{
	const bool sixteen = psm == PSMCT16 || psm == PSMCT16S || psm == PSMT16Z || psm == PSMT16SZ;
	const s32 page = (fbp / 32) & 511;
	// The rows of the page rows that end before 4 MB.
	const s32 fitting = (512 - page) / (fbw / 64) * (sixteen ? 64 : 32);
	if (rows > fitting)
		rows = fitting;
	// The 24-bit formats are written whole, as 32-bit pixels.
	const u32 writer = psm == PSMCT24 ? PSMCT32 : psm == PSMT24Z ? PSMT32Z : psm;
	u32 mask = fbm;
	if (sixteen)
		mask = ((fbm >> 3) & 0x1F) | ((fbm >> 6) & 0x3E0) | ((fbm >> 9) & 0x7C00) | ((fbm >> 16) & 0x8000);
	const s32 rowBytes = (fbw << aaX) * 4 << aaY;
	auto texel = [&](s32 x, s32 y)
	{
		const s32 t = (x & 1) ? x << aaX : (x << aaX) + (1 << aaX) - 1;
		u32 v;
		std::memcpy(&v, pixels + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(t) * 4, 4);
		return v;
	};
	for (s32 y = 0; y < rows; ++y)
		for (s32 x = 0; x < fbw; ++x)
		{
			const u32 c = texel(x, y);
			u32 value = c;
			if (psm == PSMCT32 || psm == PSMCT24)
				value = (c & 0x00FFFFFF) | (((c >> 24) + 1) >> 1) << 24; // targets hold alpha doubled
			else if (psm == PSMCT16 || psm == PSMCT16S)
				value = ((c >> 3) & 0x1F) | ((c >> 11) & 0x1F) << 5 | ((c >> 19) & 0x1F) << 10 | (c >> 31) << 15;
			else if (psm == PSMT16Z || psm == PSMT16SZ)
			{
				// Depth texels go in as they are: the upper half of the pixel 8 to the left lands on this one.
				value = c & 0xFFFF;
				if ((x & 15) >= 8)
					value |= texel(x - 8, y) >> 16;
			}
			const u32 old = ReadPixelTable[writer](GsLocalMemory, x, y, static_cast<u32>(fbp), static_cast<u32>(fbw));
			WritePixelTable[writer](GsLocalMemory, x, y, (old & mask) | (value & ~mask), static_cast<u32>(fbp),
									static_cast<u32>(fbw));
		}
}
