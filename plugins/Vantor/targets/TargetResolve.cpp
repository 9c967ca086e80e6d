#include "TargetResolve.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "GsHostLocal.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPsm.h"
#include "TargetCache.h"
#include "VantorDevice.h"

s32 ResolveCount = 0;

namespace
{
// The texel of GS pixel (x, y) in the read-back image: of the 2^AAx texels of a pixel, an even pixel takes the
// last, an odd one the first (one 8-byte read gives a pair); of its 2^AAy rows, the first.
struct Source
{
	const u8* pixels;
	s32 rowBytes; // bytes of one GS row in the image: W x 4 x 2^AAy
	u32 aaX;

	u32 At(s32 x, s32 y) const
	{
		const s32 texel = (x & 1) ? x << aaX : (x << aaX) + (1 << aaX) - 1;
		u32 v;
		std::memcpy(&v, pixels + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(texel) * 4, 4);
		return v;
	}
};

inline u32 Pack16(u32 c)
{
	return ((c >> 3) & 0x1F) | ((c >> 11) & 0x1F) << 5 | ((c >> 19) & 0x1F) << 10 | (c >> 31) << 15;
}

inline u32 Mask16(u32 fbm)
{
	const u32 m = ((fbm >> 3) & 0x1F) | ((fbm >> 6) & 0x3E0) | ((fbm >> 9) & 0x7C00) | ((fbm >> 16) & 0x8000);
	return m | m << 16;
}

// One 16-byte group: with a mask, the masked bits of GS memory stay; keep marks words that are outside the rows
// written (the row below an odd last row) and stay whole.
inline void StoreGroup(u8* dst, const u32 words[4], u32 mask, const bool keep[4])
{
	if (mask == 0 && !keep[0] && !keep[1] && !keep[2] && !keep[3])
	{
		_mm_stream_si128(reinterpret_cast<__m128i*>(dst),
						 _mm_setr_epi32(static_cast<int>(words[0]), static_cast<int>(words[1]),
										static_cast<int>(words[2]), static_cast<int>(words[3])));
		return;
	}
	u32 old[4];
	std::memcpy(old, dst, 16);
	u32 out[4];
	for (int i = 0; i < 4; ++i)
	{
		const u32 m = keep[i] ? 0xFFFFFFFF : mask;
		out[i] = (old[i] & m) | (words[i] & ~m);
	}
	_mm_store_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(out)));
}

enum class Kind
{
	Color32,
	Depth32,
	Color16,
	Depth16,
};

// Colour targets hold GS alpha doubled (0x80, the GS's 1.0, is 255): memory gets it halved, rounding up, so that
// alpha 0 to 0x80 comes back as it went in.
inline u32 HalveAlpha(u32 c)
{
	return (c & 0x00FFFFFF) | (((c >> 24) + 1) >> 1) << 24;
}

// The routine of one page layout. The pairs of rows go from the last to the first, and an odd last row goes
// first, alone.
template <Kind K>
void Resolve(s32 rows, const u8* pixels, s32 fbp, s32 fbw, u32 fbm, GsPageLayout layout)
{
	constexpr bool sixteen = K == Kind::Color16 || K == Kind::Depth16;
	constexpr s32 bytesPerPixel = sixteen ? 2 : 4;
	const s32 pageHeight = sixteen ? 64 : 32;
	const s32 page = (fbp / 32) & 511;
	if (fbw < 64)
		return;
	// Only whole rows of pages that end before 4 MB: a row of pages that reaches past the end would be written
	// into whatever lies behind GS memory.
	rows = std::min(rows, (512 - page) / (fbw / 64) * pageHeight);
	if (rows <= 0)
		return;
	u8* const base = GsLocalMemory + static_cast<size_t>(page) * 8192;
	const u32* const table = PageTables[layout];
	const s32 pagesPerRow = fbw / 64;
	const Source src{pixels, (fbw << AaShiftX) * 4 << AaShiftY, AaShiftX};
	const u32 mask = sixteen ? Mask16(fbm) : fbm;

	auto pixel = [&](s32 x, s32 y) -> u32
	{
		const u32 c = src.At(x, y);
		if constexpr (K == Kind::Color16)
			return Pack16(c);
		else if constexpr (K == Kind::Color32)
			return HalveAlpha(c);
		else
			return c;
	};
	auto writePair = [&](s32 y, bool lastRowAlone)
	{
		const s32 pageRow = y / pageHeight, yInPage = y % pageHeight;
		for (s32 x = fbw - 2; x >= 0; x -= 2)
		{
			const s32 xInPage = x & 63;
			if (sixteen && (xInPage & 15) >= 8)
				continue;
			const u32 offset = table[yInPage * 64 + xInPage];
			u8* dst = base + static_cast<size_t>(pageRow * pagesPerRow + x / 64) * 8192 + offset * bytesPerPixel;
			u32 words[4];
			const bool keep[4] = {false, false, lastRowAlone, lastRowAlone};
			const s32 y1 = lastRowAlone ? y : y + 1;
			if constexpr (sixteen)
			{
				words[0] = pixel(x, y) | pixel(x + 8, y) << 16;
				words[1] = pixel(x + 1, y) | pixel(x + 9, y) << 16;
				words[2] = pixel(x, y1) | pixel(x + 8, y1) << 16;
				words[3] = pixel(x + 1, y1) | pixel(x + 9, y1) << 16;
			}
			else
			{
				words[0] = pixel(x, y);
				words[1] = pixel(x + 1, y);
				words[2] = pixel(x, y1);
				words[3] = pixel(x + 1, y1);
			}
			StoreGroup(dst, words, mask, keep);
		}
	};
	if (rows & 1)
		writePair(rows - 1, true);
	for (s32 y = (rows & ~1) - 2; y >= 0; y -= 2)
		writePair(y, false);
	_mm_sfence();
}
} // namespace

void ResolveColor32(s32 rows, const u8* pixels, s32 fbp, s32 fbw, u32 fbm)
{
	Resolve<Kind::Color32>(rows, pixels, fbp, fbw, fbm, Layout_PSMCT32);
}

void ResolveColor16(s32 rows, const u8* pixels, s32 fbp, s32 fbw, u32 fbm)
{
	Resolve<Kind::Color16>(rows, pixels, fbp, fbw, fbm, Layout_PSMCT16);
}

void ResolveColor16S(s32 rows, const u8* pixels, s32 fbp, s32 fbw, u32 fbm)
{
	Resolve<Kind::Color16>(rows, pixels, fbp, fbw, fbm, Layout_PSMCT16S);
}

void ResolveDepth32(s32 rows, const u8* pixels, s32 fbp, s32 fbw, u32 fbm)
{
	Resolve<Kind::Depth32>(rows, pixels, fbp, fbw, fbm, Layout_PSMT32Z);
}

void ResolveDepth16(s32 rows, const u8* pixels, s32 fbp, s32 fbw, u32 fbm)
{
	Resolve<Kind::Depth16>(rows, pixels, fbp, fbw, fbm, Layout_PSMT16Z);
}

void ResolveDepth16S(s32 rows, const u8* pixels, s32 fbp, s32 fbw, u32 fbm)
{
	Resolve<Kind::Depth16>(rows, pixels, fbp, fbw, fbm, Layout_PSMT16SZ);
}

void ResolveTargetToMemory(s32 fbp, s32 fbw, const u8* pixels, s32 rows, u32 psm, u32 fbm)
{
	ResolveCount += 2;
	const GsMemoryRange range = GetRectMemAddress(static_cast<s32>(psm), fbp, 0, 0, fbw, rows, fbw);
	switch (psm)
	{
		case PSMCT32:
		case PSMCT24: ResolveColor32(rows, pixels, fbp, fbw, fbm); break;
		case PSMCT16: ResolveColor16(rows, pixels, fbp, fbw, fbm); break;
		case PSMCT16S: ResolveColor16S(rows, pixels, fbp, fbw, fbm); break;
		case PSMT32Z:
		case PSMT24Z: ResolveDepth32(rows, pixels, fbp, fbw, fbm); break;
		case PSMT16Z: ResolveDepth16(rows, pixels, fbp, fbw, fbm); break;
		case PSMT16SZ: ResolveDepth16S(rows, pixels, fbp, fbw, fbm); break;
		default: break;
	}
	MarkMemoryTexturesDirty(range.start, range.end);
}
