/*
 * Converts one block of a surface to a GS pixel layout. Each writer hands a per-pixel converter to
 * Store32 or Store16, which walk the block in picture order and merge each result into the unit
 * that the column order table names. The converters read through IntegerSample or FloatSample, and
 * the float ones then reduce each half to a byte or less.
 */
#include "ResolveWriters.h"

#include "BriselMemory.h"

namespace Brisel
{
namespace
{
// The average of the cell's samples, per byte channel (a packed sum would carry one channel into the next).
u32 IntegerSample(const ResolveSource& src, s32 x, s32 y)
{
	const u32* const surface = static_cast<const u32*>(src.surface);
	const s32 sx = src.spaceX * x, sy = src.spaceY * y;
	const s32 offX = src.spaceX / 2, offY = src.spaceY / 2;
	const u32* row = surface + static_cast<ptrdiff_t>(sy) * src.pitch;
	// A cell with one sample must leave here: the averaging below divides by at least 2 and would
	// halve it.
	if (offX == 0 && offY == 0)
		return row[sx];
	u32 samples[4];
	u32 n = 0;
	// A zero offset steps by 1, so that its loop ends after one pass; spacing 4 gives offsets 0
	// and 2. So n becomes 2 or 4.
	for (s32 dy = 0; dy <= offY; dy += offY ? offY : 1)
		for (s32 dx = 0; dx <= offX; dx += offX ? offX : 1)
			samples[n++] = row[static_cast<ptrdiff_t>(dy) * src.pitch + sx + dx];
	const u32 shift = n == 4 ? 2 : 1;
	u32 result = 0;
	for (u32 channel = 0; channel < 32; channel += 8)
	{
		u32 sum = 0;
		for (u32 i = 0; i < n; ++i)
			sum += (samples[i] >> channel) & 0xff;
		result |= (sum >> shift) << channel;
	}
	return result;
}

// The first sample of the cell: four halves.
const u16* FloatSample(const ResolveSource& src, s32 x, s32 y)
{
	const u16* const surface = static_cast<const u16*>(src.surface);
	return surface + 4 * (static_cast<ptrdiff_t>(src.spaceY) * y * src.pitch + static_cast<ptrdiff_t>(src.spaceX) * x);
}

// 255 h exactly, before any clamp; beyond 2^24 it is only known to be large.
u32 ScaledChannel(u16 h, bool& large)
{
	// A half is m * 2^(e - 25) with the hidden bit in m: 0.5 (e 14, m 1024) gives 261120 >> 11 =
	// 127. Zero and subnormals get a hidden bit they lack, but the shift by 25 still yields 0.
	// Above e = 25 the shift count would be negative, hence the flag.
	const u32 e = (h >> 10) & 0x1f;
	const u32 m = (h & 0x3ff) | 0x400;
	large = e >= 25;
	return large ? 0 : (m * 255) >> (25 - e);
}

bool NegativeOrNan(u16 h)
{
	// Positive infinity passes, so that the callers can saturate it.
	return (h & 0x8000) || ((h & 0x7c00) == 0x7c00 && (h & 0x3ff) != 0);
}

template <class Unit, class Value>
void Store32(u32* block, const ResolveSource& src, u32 mask, Value value)
{
	for (s32 y = 0; y < 8; ++y)
		for (s32 x = 0; x < 8; ++x)
		{
			u32& unit = block[ColumnOrder32[y * 8 + x]];
			// Bits outside the mask keep what the block held.
			unit = (unit & ~mask) | (value(src, x, y) & mask);
		}
}

template <class Value>
void Store16(u16* block, const ResolveSource& src, u16 mask, Value value)
{
	for (s32 y = 0; y < 8; ++y)
		for (s32 x = 0; x < 16; ++x)
		{
			u16& unit = block[ColumnOrder16[y * 16 + x]];
			unit = static_cast<u16>((unit & ~mask) | (value(src, x, y) & mask));
		}
}
} // namespace

u32 FloatToByte(u16 h)
{
	if (NegativeOrNan(h))
		return 0;
	bool large;
	const u32 t = ScaledChannel(h, large);
	return large || t > 255 ? 255 : t;
}

u32 FloatToAlphaByte(u16 h)
{
	if (NegativeOrNan(h))
		return 0;
	bool large;
	// Halving comes before the clamp: 1.0 gives 255 >> 1 = 127, and 2.0 gives 510 >> 1 = 255.
	const u32 t = ScaledChannel(h, large) >> 1;
	return large || t > 255 ? 255 : t;
}

void ResolveInt32(u32* block, const ResolveSource& src, u32 mask)
{
	Store32<u32>(block, src, mask, &IntegerSample);
}

void ResolveInt16(u16* block, const ResolveSource& src, u16 mask)
{
	Store16(block, src, mask, [](const ResolveSource& s, s32 x, s32 y) { return Rgba5551(IntegerSample(s, x, y)); });
}

void ResolveIntDepth16(u16* block, const ResolveSource& src, u16 mask)
{
	Store16(block, src, mask, [](const ResolveSource& s, s32 x, s32 y) { return IntegerSample(s, x, y) & 0xffff; });
}

void ResolveFloat32(u32* block, const ResolveSource& src, u32 mask)
{
	Store32<u32>(block, src, mask,
				 [](const ResolveSource& s, s32 x, s32 y)
				 {
					 const u16* c = FloatSample(s, x, y);
					 return FloatToByte(c[2]) | FloatToByte(c[1]) << 8 | FloatToByte(c[0]) << 16 |
							FloatToAlphaByte(c[3]) << 24;
				 });
}

void ResolveFloat16(u16* block, const ResolveSource& src, u16 mask)
{
	Store16(block, src, mask,
			[](const ResolveSource& s, s32 x, s32 y)
			{
				const u16* c = FloatSample(s, x, y);
				// Alpha is set by a c3 of magnitude 1.0 or more, whatever its sign.
				const u32 alpha = ((c[3] >> 10) & 0x1f) >= 15 ? 0x8000 : 0;
				return (FloatToByte(c[2]) >> 3) | (FloatToByte(c[1]) >> 3) << 5 | (FloatToByte(c[0]) >> 3) << 10 |
					   alpha;
			});
}

void ResolveFloatDepth32(u32* block, const ResolveSource& src, u32 mask)
{
	Store32<u32>(block, src, mask,
				 [](const ResolveSource& s, s32 x, s32 y)
				 {
					 const u16* c = FloatSample(s, x, y);
					 // The bytes come from the raw bits of the halves, not from their values:
					 // 0x3d54 gives 0x55.
					 return FloatDepthByte(c[2]) | FloatDepthByte(c[1]) << 8 | FloatDepthByte(c[0]) << 16 |
							FloatDepthByte(c[3]) << 24;
				 });
}

void ResolveFloatDepth16(u16* block, const ResolveSource& src)
{
	Store16(block, src, 0xffff,
			[](const ResolveSource& s, s32 x, s32 y)
			{
				const u16* c = FloatSample(s, x, y);
				return FloatDepthByte(c[2]) | FloatDepthByte(c[1]) << 8;
			});
}
} // namespace Brisel
