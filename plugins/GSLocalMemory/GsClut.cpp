/*
 * Loads palettes from GS memory into ClutCopy, checks whether they have changed, and turns indexed
 * texels into colours with them. ClutCopy is shared by the loads, the comparisons and GetClut16:
 * groups of 16 four-byte slots, where a 32-bit entry fills a slot and a 16-bit one takes its low
 * or high half. WriteClut does the loading, from either the CSM1 or the CSM2 arrangement. The
 * comparisons return true on a difference, so a caller can tell whether a palette must be loaded
 * or converted again.
 */
#include "GsClut.h"

#include <array>
#include <cstring>

#include "GsHostLocal.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPixels.h"

namespace
{
inline bool IsFullClut(u32 texturePsm)
{
	// The 8-bit index formats have both low bits set and use 256 entries; the 4-bit ones don't and
	// use 16.
	return (texturePsm & 3) == 3;
}

// The console's CSM1 arrangement: entry e of a 16 x 16 (or 8 x 2) CLUT rectangle.
inline u32 Csm1X(u32 e)
{
	// Entries 16-23 lie to the right of 0-7, and 8-15 below them: entry 23 is at x = 15, y = 0,
	// entry 8 at x = 0, y = 1.
	return (e & 7) + 8 * ((e >> 4) & 1);
}
inline u32 Csm1Y(u32 e)
{
	// Each 32 entries take two lines, so entry 40 is at x = 0, y = 3.
	return ((e >> 3) & 1) + 2 * (e >> 5);
}

// Place of entry e of a CSM1 CLUT in its blocks: in words for 32-bit entries, in halfwords for 16-bit
// ones (both 16-bit formats arrange their two blocks the same way).
const std::array<u16, 256> Csm1Words = []
{
	std::array<u16, 256> t{};
	for (u32 e = 0; e < 256; ++e)
		t[e] = static_cast<u16>(PixelIndexRel_PSMCT32(static_cast<s32>(Csm1X(e)), static_cast<s32>(Csm1Y(e)), 64));
	return t;
}();
const std::array<u16, 256> Csm1Halves = []
{
	std::array<u16, 256> t{};
	for (u32 e = 0; e < 256; ++e)
		t[e] = static_cast<u16>(PixelIndexRel_PSMCT16(static_cast<s32>(Csm1X(e)), static_cast<s32>(Csm1Y(e)), 64));
	return t;
}();

// Byte of ClutCopy holding 16-bit entry e of a CLUT at CSA c.
inline u32 Clut16Offset(u32 c, u32 e)
{
	const u32 entry = e & 15;
	// From CSA 16 on, entries go to the high halves: c = 17 and e = 20 give 64 * 2 + 4 * 4 + 2 =
	// 146.
	if (c >= 16)
		return 64 * ((c & 15) + e / 16) + 4 * entry + 2;
	// Below 16 they start in the low halves and continue in the high halves after group 15: c = 15
	// and e = 16 give group 16, hence byte 2.
	const u32 group = c + e / 16;
	return group < 16 ? 64 * group + 4 * entry : 64 * (group - 16) + 4 * entry + 2;
}

inline u32 Load32(const u8* p)
{
	u32 v;
	std::memcpy(&v, p, 4);
	return v;
}

inline u16 Load16(const u8* p)
{
	u16 v;
	std::memcpy(&v, p, 2);
	return v;
}

inline void Store16(u32 offset, u32 value)
{
	const u16 v = static_cast<u16>(value);
	std::memcpy(ClutCopy + offset, &v, 2);
}

void WriteClutCsm1(const ClutLoadParams& p, u32 entries)
{
	// The mask wraps the block address into GS memory.
	const u8* base = GsLocalMemory + ((p.cbp * GsBlockSize) & GsMemoryMask);
	if (p.cpsm == 0)
	{
		u8* dst = ClutCopy + 64 * (p.csa & 15);
		for (u32 e = 0; e < entries; ++e)
		{
			const u32 v = ReadPixelRel_PSMCT32(base, static_cast<s32>(Csm1X(e)), static_cast<s32>(Csm1Y(e)), 64);
			std::memcpy(dst + 4 * e, &v, 4);
		}
		return;
	}
	// Any nonzero format other than PSMCT16S is read as PSMCT16 here, whereas the CSM2 load skips
	// formats it doesn't know.
	const ReadPixelRelFn read = p.cpsm == PSMCT16S ? &ReadPixelRel_PSMCT16S : &ReadPixelRel_PSMCT16;
	for (u32 e = 0; e < entries; ++e)
		Store16(Clut16Offset(p.csa, e), read(base, static_cast<s32>(Csm1X(e)), static_cast<s32>(Csm1Y(e)), 64));
}

// CSM2: entries along row COV from column COU of a buffer of width CBW, through the format's page table.
bool WriteClutCsm2(const ClutLoadParams& p, u32 entries)
{
	const u32 pagesPerRow = p.cbw / 64;
	const u32 base = p.cbp * GsBlockSize;
	const u32 y = p.cov;
	if (p.cpsm == 0)
	{
		auto address = [&](u32 x)
		{
			// A 32-bit page is 64 x 32 pixels, 2048 words. With CBW 128, x = 70 and y = 40 fall in
			// page 1 * 2 + 1 = 3, at table index 8 * 64 + 6.
			return base + 4 * (((y >> 5) * pagesPerRow + (x >> 6)) * 2048 +
							   PageTables[Layout_PSMCT32][(y & 31) * 64 + (x & 63)]);
		};
		// Checked before the first copy, so a refused load leaves ClutCopy as it was.
		if (address(p.cou + entries - 1) >= GsMemorySize)
		{
			GsMemoryLogError("texClutWrite out of bounds.");
			return false;
		}
		u8* dst = ClutCopy + 64 * (p.csa & 15);
		for (u32 i = 0; i < entries; ++i)
			std::memcpy(dst + 4 * i, GsLocalMemory + address(p.cou + i), 4);
		return true;
	}
	// Other formats load nothing, yet count as success.
	if (p.cpsm != PSMCT16 && p.cpsm != PSMCT16S)
		return true;
	// The 16-bit formats have pages of 64 x 64 pixels, 4096 halfwords, each with its own table.
	const u32* table = PageTables[p.cpsm == PSMCT16 ? Layout_PSMCT16 : Layout_PSMCT16S];
	auto address = [&](u32 x)
	{ return base + 2 * (((y >> 6) * pagesPerRow + (x >> 6)) * 4096 + table[(y & 63) * 64 + (x & 63)]); };
	// The same end check as the 32-bit load: far rows or columns reach past the 4 MB.
	if (address(p.cou + entries - 1) >= GsMemorySize)
	{
		GsMemoryLogError("texClutWrite out of bounds.");
		return false;
	}
	// The first slot of the group, plus 2 for the high half when CSA is 16 or more; each step of 4
	// keeps to the same half.
	u32 position = 64 * (p.csa & 15) + 2 * (p.csa >> 4);
	for (u32 i = 0; i < entries; ++i, position += 4)
	{
		// From the low halves on through the high halves from group 0.
		if (p.csa < 16 && position >= ClutBufferSize)
			position -= ClutBufferSize - 2;
		Store16(position, Load16(GsLocalMemory + address(p.cou + i)));
	}
	return true;
}

template <class Entry>
void IndexedToColor(u32 psm, Entry* dst, const Entry* clut, u32 rows, const u8* src)
{
	// A source row is 4 * n bytes in every format, but the output differs: 4 * n colours for
	// PSMT8, 8 * n for PSMT4 and n for the formats kept in a word's top byte.
	const u32 n = static_cast<u32>(MemoryTextureWidth);
	for (u32 r = 0; r < rows; ++r, src += 4 * n)
		switch (psm)
		{
			case PSMT8:
				for (u32 i = 0; i < 4 * n; ++i)
					*dst++ = clut[src[i]];
				break;
			case PSMT4:
				// The low nibble is the left pixel, so it is written first.
				for (u32 i = 0; i < 4 * n; ++i)
				{
					*dst++ = clut[src[i] & 0x0F];
					*dst++ = clut[src[i] >> 4];
				}
				break;
			case PSMT8H:
				// The index is in bits 24-31 of each little-endian word, which is byte 3.
				for (u32 i = 0; i < n; ++i)
					*dst++ = clut[src[4 * i + 3]];
				break;
			case PSMT4HL:
				for (u32 i = 0; i < n; ++i)
					*dst++ = clut[src[4 * i + 3] & 0x0F];
				break;
			case PSMT4HH:
				for (u32 i = 0; i < n; ++i)
					*dst++ = clut[src[4 * i + 3] >> 4];
				break;
			default: return;
		}
}
} // namespace

// Returns false only when a CSM2 load would run past GS memory.
bool WriteClut(const ClutLoadParams& params)
{
	const u32 entries = IsFullClut(params.texturePsm) ? 256 : 16;
	if (params.csm)
		return WriteClutCsm2(params, entries);
	WriteClutCsm1(params, entries);
	return true;
}

bool CompareClutMemory32(u32 csa, u32 bytes, const u8* clut)
{
	// `clut` points at the palette in its CSM1 memory arrangement, so Csm1Words finds each entry
	// there, while the copy is in entry order.
	const u8* copy = ClutCopy + 64 * (csa & 15);
	for (u32 e = 0; e < bytes / 4; ++e)
		if (Load32(clut + 4 * Csm1Words[e]) != Load32(copy + 4 * e))
			return true;
	return false;
}

bool CompareClutMemory16(u32 csa, u32 bytes, const u8* clut)
{
	for (u32 e = 0; e < bytes / 2; ++e)
		if (Load16(clut + 2 * Csm1Halves[e]) != Load16(ClutCopy + Clut16Offset(csa, e)))
			return true;
	return false;
}

bool CompareClutCopy32(u32 csa, u32 bytes, const u32* stored)
{
	// Both sides are in entry order with no gaps, so one memcmp is enough.
	return std::memcmp(ClutCopy + 64 * (csa & 15), stored, bytes) != 0;
}

bool CompareClutCopy16(u32 bytes, const u16* stored, u32 csa)
{
	for (u32 e = 0; e < bytes / 2; ++e)
		if (stored[e] != Load16(ClutCopy + Clut16Offset(csa, e)))
			return true;
	return false;
}

void GetClut16(u32 bytes, u16* dst, u32 csa)
{
	// Gathers the scattered halves into a packed array in entry order, the form CompareClutCopy16
	// takes as `stored`.
	for (u32 e = 0; e < bytes / 2; ++e)
		dst[e] = Load16(ClutCopy + Clut16Offset(csa, e));
}

void ClutIndexedToColor32(u32 texturePsm, u32* dst, const u32* clut, u32 rows, const u8* src)
{
	IndexedToColor(texturePsm, dst, clut, rows, src);
}

void ClutIndexedToColor16(u32 texturePsm, u16* dst, const u16* clut, u32 rows, const u8* src)
{
	IndexedToColor(texturePsm, dst, clut, rows, src);
}
