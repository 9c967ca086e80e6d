#pragma once

// The resolve block writers: one GS block from the locked copy of a render or depth target, converted to the
// block's pixel format and stored in the GS column order under the frame's write mask.
//
// The surface is either integer (A8R8G8B8: one 32-bit word a pixel) or float (four 16-bit float channels a pixel,
// c0..c3 in memory order); its position is that of the block's first sample and its pitch is in surface pixels.
// The sample spacing (1, 2 or 4 across, 1, 2 or 4 down) serves every antialiasing level: GS pixel (x, y) takes
// the surface cell at (spaceX * x, spaceY * y). Integer writers average the cell's samples per byte channel (at
// offsets 0 and spacing / 2 in each direction that is spaced); float writers take its first sample.
// Plain integer code: the writers run once per block of a resolve and keep no state.

#include "Utilities/Types.h"

namespace Brisel
{
struct ResolveSource
{
	const void* surface; // the block's first sample
	s32 pitch;           // surface pixels per row
	s32 spaceX, spaceY;
};

// Integer surface.
void ResolveInt32(u32* block, const ResolveSource& src, u32 mask);      // PSMCT32, PSMCT24, PSMZ32, PSMZ24
void ResolveInt16(u16* block, const ResolveSource& src, u16 mask);      // PSMCT16, PSMCT16S: RGBA5551
void ResolveIntDepth16(u16* block, const ResolveSource& src, u16 mask); // PSMZ16, PSMZ16S: the low 16 bits

// Float surface.
void ResolveFloat32(u32* block, const ResolveSource& src, u32 mask);      // PSMCT32, PSMCT24
void ResolveFloat16(u16* block, const ResolveSource& src, u16 mask);      // PSMCT16, PSMCT16S
void ResolveFloatDepth32(u32* block, const ResolveSource& src, u32 mask); // PSMZ32, PSMZ24
void ResolveFloatDepth16(u16* block, const ResolveSource& src);           // PSMZ16, PSMZ16S: no mask

// The channel conversions of a 16-bit float h: 255 h (rounded down) and 127.5 h, saturated at 255 (+infinity
// too), 0 for negative values and NaN; and the raw depth byte (h >> 2) & 0xff.
u32 FloatToByte(u16 h);
u32 FloatToAlphaByte(u16 h);
inline u32 FloatDepthByte(u16 h)
{
	return (h >> 2) & 0xff;
}
// Bits 3-7, 11-15, 19-23 and 31 of a 32-bit colour as a 16-bit RGBA5551 one.
inline u32 Rgba5551(u32 v)
{
	return ((v >> 3) & 0x1f) | ((v >> 11) & 0x1f) << 5 | ((v >> 19) & 0x1f) << 10 | (v >> 31) << 15;
}
} // namespace Brisel
