#include "TargetResolve.h"

#include <algorithm>

#include "BriselDevice.h"
#include "BriselMemory.h"
#include "BriselTransfers.h"
#include "GsLocalMemory.h"
#include "GsPsm.h"
#include "ResolveWriters.h"

namespace Brisel
{
s32 resolveCount = 0;
ResolveCounts resolveCounts = {};

namespace
{
enum class Kind
{
	Colour32,
	Colour16,
	Depth32,
	Depth16,
	None
};

struct TargetFormat
{
	Kind kind;
	const u32* layout; // [y][x] of one page
};

TargetFormat FormatOf(u32 psm)
{
	switch (psm)
	{
		case PSMCT32:
		case PSMCT24: return {Kind::Colour32, PageLayout32};
		case PSMCT16: return {Kind::Colour16, PageLayout16};
		case PSMCT16S: return {Kind::Colour16, PageLayout16S};
		case PSMT32Z:
		case PSMT24Z: return {Kind::Depth32, PageLayout32Z};
		case PSMT16Z: return {Kind::Depth16, PageLayout16Z};
		case PSMT16SZ: return {Kind::Depth16, PageLayout16SZ};
		default: return {Kind::None, nullptr};
	}
}

bool Is16(Kind kind)
{
	return kind == Kind::Colour16 || kind == Kind::Depth16;
}

// One pixel of the surface as the GS pixel of the format, before the mask.
u32 PixelValue(bool isFloat, Kind kind, const u8* pixel)
{
	if (!isFloat)
	{
		const u32 s = *reinterpret_cast<const u32*>(pixel);
		switch (kind)
		{
			case Kind::Colour16: return Rgba5551(s);
			case Kind::Depth16: return s & 0xffff;
			default: return s;
		}
	}
	const u16* c = reinterpret_cast<const u16*>(pixel);
	switch (kind)
	{
		case Kind::Colour32:
			return FloatToByte(c[2]) | FloatToByte(c[1]) << 8 | FloatToByte(c[0]) << 16 | FloatToAlphaByte(c[3]) << 24;
		case Kind::Colour16:
			return (FloatToByte(c[2]) >> 3) | (FloatToByte(c[1]) >> 3) << 5 | (FloatToByte(c[0]) >> 3) << 10 |
				   (((c[3] >> 10) & 0x1f) >= 15 ? 0x8000u : 0u);
		case Kind::Depth32:
			return FloatDepthByte(c[2]) | FloatDepthByte(c[1]) << 8 | FloatDepthByte(c[0]) << 16 |
				   FloatDepthByte(c[3]) << 24;
		default: return FloatDepthByte(c[2]) | FloatDepthByte(c[1]) << 8;
	}
}

// The byte offset in GS memory of pixel (x, y) of the buffer, wrapped at 4 MB: a buffer near the end of memory
// continues at its start, as on the console, and never reaches past the array.
u32 PixelByte(const TargetFormat& format, u32 fbp, s32 fbw, s32 x, s32 y)
{
	const u32 pagesAcross = static_cast<u32>(fbw) / 64;
	if (Is16(format.kind))
	{
		const u32 half = fbp * 128 + ((static_cast<u32>(y) >> 6) * pagesAcross + (static_cast<u32>(x) >> 6)) * 4096 +
						 format.layout[(y & 63) * 64 + (x & 63)];
		return (half * 2) & GsMemoryMask;
	}
	const u32 word = fbp * 64 + ((static_cast<u32>(y) >> 5) * pagesAcross + (static_cast<u32>(x) >> 6)) * 2048 +
					 format.layout[(y & 31) * 64 + (x & 63)];
	return (word * 4) & GsMemoryMask;
}

void WritePixel(const TargetFormat& format, u32 fbp, s32 fbw, s32 x, s32 y, u32 value, u32 written)
{
	u8* const at = GsLocalMemory + PixelByte(format, fbp, fbw, x, y);
	if (Is16(format.kind))
	{
		u16& unit = *reinterpret_cast<u16*>(at);
		unit = static_cast<u16>((unit & ~written) | (value & written));
	}
	else
	{
		u32& unit = *reinterpret_cast<u32*>(at);
		unit = (unit & ~written) | (value & written);
	}
}
} // namespace

u32 ResolveWrittenBits(u32 psm, u32 fbm)
{
	if (psm & 2)
		return ~Rgba5551(fbm) & 0xffff;
	// PSMCT24 and PSMZ24 have no top byte: whatever GS memory holds there stays.
	if (psm & 0xf)
		return ~fbm & 0xffffff;
	return ~fbm;
}

void ResolveToMemory(u32 fbp, const LockedSurface& surface, s32 fbw, s32 height, u32 psm, u32 fbm)
{
	resolveCount += 2;
	const TargetFormat format = FormatOf(psm);
	const bool is16 = Is16(format.kind) || (psm & 2);
	const s32 bytesPerPixel = is16 ? 2 : 4;
	const GsMemRange range = GetRectMemAddress(psm, 0, 0, fbw, height, fbp, static_cast<u32>(fbw));

	if (format.kind != Kind::None && fbw >= 64 && height > 0)
	{
		const u32 written = ResolveWrittenBits(psm, fbm);
		const s32 room =
			fbp < 0x4000 ? static_cast<s32>((0x4000 - fbp) * 256 / static_cast<u32>(fbw * bytesPerPixel)) : 0;
		const s32 rows = std::min(height, room);
		const bool isFloat = renderTargetFormat != D3DFMT_A8R8G8B8;
		const s32 pixelSize = isFloat ? 8 : 4;
		// Antialiased surfaces hold a cell of 1 << shift samples per GS pixel each way; every level reads its
		// cells with their real spacing (levels 3 and 4 too, whose cells are 4 samples across), taking the same
		// samples as level 1 and 2 take from theirs.
		const s32 spaceX = 1 << aaShiftX, spaceY = 1 << aaShiftY;
		const u8* const bits = static_cast<const u8*>(surface.bits);
		auto surfacePixel = [&](s32 x, s32 y) {
			return bits + static_cast<ptrdiff_t>(y) * spaceY * surface.pitch +
				   static_cast<ptrdiff_t>(x) * spaceX * pixelSize;
		};
		auto writeRow = [&](s32 y)
		{
			for (s32 x = 0; x < fbw; ++x)
				WritePixel(format, fbp, fbw, x, y, PixelValue(isFloat, format.kind, surfacePixel(x, y)), written);
		};

		const s32 bandRows = rows & ~7;
		const s32 blockWidth = is16 ? 16 : 8;
		// Depth in 16 bits on an integer surface takes one sample per pixel: averaging depth values is no depth.
		const bool bandsByPixel = !isFloat && format.kind == Kind::Depth16;
		for (s32 y = 0; y < bandRows; y += 8)
		{
			++resolveCounts.bands;
			if (bandsByPixel)
			{
				for (s32 row = y; row < y + 8; ++row)
					writeRow(row);
				continue;
			}
			for (s32 x = 0; x < fbw; x += blockWidth)
			{
				// A block is 256 aligned bytes, so the wrapped address of its first pixel holds all of it.
				const u32 block = PixelByte(format, fbp, fbw, x, y) & ~(GsBlockSize - 1);
				const ResolveSource src = {surfacePixel(x, y), surface.pitch / pixelSize, spaceX, spaceY};
				u32* const words = reinterpret_cast<u32*>(GsLocalMemory + block);
				u16* const halves = reinterpret_cast<u16*>(GsLocalMemory + block);
				switch (format.kind)
				{
					case Kind::Colour32:
						isFloat ? ResolveFloat32(words, src, written) : ResolveInt32(words, src, written);
						break;
					case Kind::Depth32:
						isFloat ? ResolveFloatDepth32(words, src, written) : ResolveInt32(words, src, written);
						break;
					case Kind::Colour16:
						isFloat ? ResolveFloat16(halves, src, static_cast<u16>(written))
								: ResolveInt16(halves, src, static_cast<u16>(written));
						break;
					default: ResolveFloatDepth16(halves, src); break;
				}
			}
		}
		for (s32 y = bandRows; y < rows; ++y)
		{
			++resolveCounts.rows;
			writeRow(y);
		}
	}

	// A target that wrapped past the end of memory also changed its start.
	const s32 size = static_cast<s32>(GsMemorySize);
	MarkMemoryTexturesDirty(range.start, std::min(range.end, size));
	if (range.end > size)
		MarkMemoryTexturesDirty(0, std::min(range.end - size, size));
}

PartialResolvePlan PlanPartialResolve(u32 fbp, s32 fbw, s32 fbh, u32 psm, s32 targetStart, s32 targetEnd, s32 start,
									  s32 end)
{
	const s32 pageRowBytes = (fbw >> 6) * 8192;
	const s32 pageRows = (psm & 2) ? 64 : 32;
	PartialResolvePlan plan = {true, fbp, fbh, 0};
	if (pageRowBytes <= 0)
		return {false, fbp, 0, 0};
	if (end < targetEnd)
	{
		plan.rows = ((end - targetStart) / pageRowBytes) * pageRows;
		if (plan.rows <= 32)
			plan.write = false;
	}
	else if (start > targetStart)
	{
		const s32 from = (start + pageRowBytes - 1) / pageRowBytes * pageRowBytes;
		plan.rows = fbh - ((from - static_cast<s32>(fbp * 256)) * pageRows) / pageRowBytes;
		if (plan.rows <= 64)
			plan.write = false;
		plan.base = static_cast<u32>(from) / 256;
	}
	if (plan.write)
		plan.skipRows = static_cast<s32>(((plan.base - fbp) * 256) / static_cast<u32>(pageRowBytes)) * pageRows;
	return plan;
}

bool WholeResolveOnlyMarks(bool isDepth, s32 depthWritten, s32 count, u32 options, s32 x0, s32 y0)
{
	return (isDepth && depthWritten == 0) || count > 10 || (options & GameOption_NoTargetResolve) || x0 != 0 || y0 != 0;
}

DepthResolveDecision DecideDepthResolve(const DepthResolveInputs& in)
{
	const bool temporary = in.status & TargetTemporary;
	DepthResolveDecision d = {};
	d.real = in.depthTestFrames > 0 && in.mrtDepth && !temporary && in.depthWritten &&
			 !(in.whole && (in.gameOptions & GameOption_NoDepthResolve));
	if (!d.real)
		d.markResolved = !temporary || (in.whole && in.startOrSize);
	d.holdDepth = !temporary && in.mrtDepth;
	return d;
}
} // namespace Brisel
