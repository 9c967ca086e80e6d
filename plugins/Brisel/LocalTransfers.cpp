// Local-to-host and local-to-local transfers, and the byte range of a rectangle in GS memory. Every pixel goes
// through the shared library's pixel operations, which wrap each byte address at 4 MB: a large base or width
// from the game never reaches outside GS memory.

#include <cstring>

#include "BriselMemory.h"
#include "BriselPlugin.h"
#include "BriselRegisters.h"
#include "BriselTransfers.h"
#include "GsLocalMemory.h"
#include "GsPixels.h"
#include "MemoryTextures.h"
#include "TargetCaches.h"

namespace
{

inline bool Is16BitFormat(u32 psm)
{
	return psm == PSMCT16 || psm == PSMCT16S || psm == PSMT16Z || psm == PSMT16SZ;
}

inline bool Is4BitFormat(u32 psm)
{
	return psm == PSMT4 || psm == PSMT4HL || psm == PSMT4HH;
}

// The operations of the 13 formats by code.
ReadPixelFn Reader(u32 psm)
{
	switch (psm)
	{
		case PSMCT32: return &ReadPixel_PSMCT32;
		case PSMCT24: return &ReadPixel_PSMCT24;
		case PSMCT16: return &ReadPixel_PSMCT16;
		case PSMCT16S: return &ReadPixel_PSMCT16S;
		case PSMT8: return &ReadPixel_PSMT8;
		case PSMT4: return &ReadPixel_PSMT4;
		case PSMT8H: return &ReadPixel_PSMT8H;
		case PSMT4HL: return &ReadPixel_PSMT4HL;
		case PSMT4HH: return &ReadPixel_PSMT4HH;
		case PSMT32Z: return &ReadPixel_PSMT32Z;
		case PSMT24Z: return &ReadPixel_PSMT24Z;
		case PSMT16Z: return &ReadPixel_PSMT16Z;
		case PSMT16SZ: return &ReadPixel_PSMT16SZ;
		default: return nullptr;
	}
}

WritePixelFn Writer(u32 psm)
{
	switch (psm)
	{
		case PSMCT32: return &WritePixel_PSMCT32;
		case PSMCT24: return &WritePixel_PSMCT24;
		case PSMCT16: return &WritePixel_PSMCT16;
		case PSMCT16S: return &WritePixel_PSMCT16S;
		case PSMT8: return &WritePixel_PSMT8;
		case PSMT4: return &WritePixel_PSMT4;
		case PSMT8H: return &WritePixel_PSMT8H;
		case PSMT4HL: return &WritePixel_PSMT4HL;
		case PSMT4HH: return &WritePixel_PSMT4HH;
		case PSMT32Z: return &WritePixel_PSMT32Z;
		case PSMT24Z: return &WritePixel_PSMT24Z;
		case PSMT16Z: return &WritePixel_PSMT16Z;
		case PSMT16SZ: return &WritePixel_PSMT16SZ;
		default: return nullptr;
	}
}

// How a local-to-local copy moves a pixel from one format into another: its reader, its writer and how many
// pixels a round takes. A 32-bit or 24-bit colour source lands at the depth layout's position in any format but
// its own, and an 8-bit one in the top byte of a colour word.
struct CopyPair
{
	s32 step = 0; // 0: the pair copies nothing
	ReadPixelFn read = nullptr;
	WritePixelFn write = nullptr;
};

CopyPair PairOf(u32 spsm, u32 dpsm)
{
	switch (spsm)
	{
		case PSMCT32: return {2, Reader(spsm), Writer(dpsm == PSMCT32 ? PSMCT32 : PSMT32Z)};
		case PSMCT24: return {4, Reader(spsm), Writer(dpsm == PSMCT24 ? PSMCT24 : PSMT24Z)};
		case PSMT32Z: return {2, Reader(spsm), Writer(dpsm == PSMCT32 ? PSMCT32 : PSMT32Z)};
		case PSMT24Z: return {4, Reader(spsm), Writer(dpsm == PSMCT24 ? PSMCT24 : PSMT24Z)};
		case PSMT8:
		case PSMT8H: return {4, Reader(spsm), Writer(dpsm == PSMT8 ? PSMT8 : PSMT8H)};
		default: break;
	}
	if (Is16BitFormat(spsm) && Is16BitFormat(dpsm))
		return {4, Reader(spsm), Writer(dpsm)};
	if (Is4BitFormat(spsm) && Is4BitFormat(dpsm))
		return {8, Reader(spsm), Writer(dpsm)};
	return {};
}

inline const u8* BufferBase(u32 bp)
{
	return GsLocalMemory + ((bp * GsBlockSize) & GsMemoryMask);
}

// Bytes of the 24-bit pixel at the read position that earlier reads already gave: the three bytes of a pixel
// are one stream with the others, and a quadword may end inside one.
u32 pixelBytesRead = 0;

void LocalHostInPlace(u32* data, u32 quadwords)
{
	LocalHostRead(reinterpret_cast<u8*>(data), quadwords);
}
} // namespace

TargetCacheAccess targetCache = {&Brisel::CollectTransferTargets, &Brisel::ResolveTransferTarget,
								 &Brisel::TransferTargetStatus, &Brisel::AddTransferTargetStatus};
void (*MarkMemoryTexturesDirty)(s32, s32) = &Brisel::MarkMemoryTextureRowsDirty;
void (*TransferLocalHost)(u32* data, u32 quadwords) = &LocalHostInPlace;

GsMemRange Brisel::GetRectMemAddress(u32 psm, s32 x, s32 y, s32 w, s32 h, u32 bp, u32 bw)
{
	const Brisel::PsmInfo& info = Brisel::PsmInfoTable[psm & 63];
	if (psm > 63 || info.bitsPerPixel == 0)
	{
		LogMessage("Brisel: Bad psm 0x%x\n", psm);
		return {0, static_cast<s32>(GsMemorySize)};
	}
	const s32 x1 = x + w - 1, y1 = y + h - 1;
	const s32 base = static_cast<s32>(bp * GsBlockSize);
	if ((psm & 0x30) == 0x30 || psm == PSMCT16S)
	{
		const s32 pw = info.pageWidth, ph = info.pageHeight;
		const s32 across = (static_cast<s32>(bw) + pw - 1) / pw;
		return {(across * (y / ph) + x / pw) * static_cast<s32>(GsPageSize) + base,
				(across * (y1 / ph) + (x + pw + w - 1) / pw) * static_cast<s32>(GsPageSize) + base};
	}
	switch (psm)
	{
		case PSMCT16: return {2 * PixelIndex_PSMCT16(x, y, bp, bw), 2 * PixelIndex_PSMCT16(x1, y1, bp, bw) + 2};
		case PSMT8: return {PixelIndex_PSMT8(x, y, bp, bw), PixelIndex_PSMT8(x1, y1, bp, bw) + 1};
		case PSMT4:
		{
			// The end is that of the last pixel's block: 32 x 16 pixels.
			s32 yEnd = ((y + h + 14) & ~15) - 1, xEnd = ((x + w + 30) & ~31) - 1;
			if (yEnd < y)
				yEnd = y;
			if (xEnd < x)
				xEnd = x;
			return {PixelIndex_PSMT4(x, y, bp, bw) >> 1, (PixelIndex_PSMT4(xEnd, yEnd, bp, bw) + 2) >> 1};
		}
		default: // PSMCT32 and the formats in its words
			return {4 * PixelIndex_PSMCT32(x, y, bp, bw), 4 * PixelIndex_PSMCT32(x1, y1, bp, bw) + 4};
	}
}

// The flushes may draw into or drop the targets first found, so they are asked again after them.
void ResolveTargetsInRange(s32 start, s32 end)
{
	std::vector<BriselTarget*> targets;
	targetCache.getTargetsInRange(true, start, end, targets);
	targetCache.getTargetsInRange(false, start, end, targets);
	if (targets.empty())
		return;
	Flush(0);
	Flush(1);
	targets.clear();
	targetCache.getTargetsInRange(true, start, end, targets);
	targetCache.getTargetsInRange(false, start, end, targets);
	for (BriselTarget* target : targets)
		targetCache.resolve(target);
}

void StartLocalHostTransfer()
{
	const s32 sx = static_cast<s32>(gs.trxpos[0]), sy = static_cast<s32>(gs.trxpos[1]);
	gs.imageX = sx;
	gs.imageY = sy;
	gs.imageEndX = sx + gs.imageW;
	gs.imageEndY = sy + gs.imageH;
	pixelBytesRead = 0;
	const GsMemRange range =
		Brisel::GetRectMemAddress(gs.srcbuf.psm, sx, sy, gs.imageW, gs.imageH, gs.srcbuf.bp, gs.srcbuf.bw);
	ResolveTargetsInRange(range.start, range.end);
}

// Runs on the host's core thread while the GS worker is idle: GS memory only, nothing of the device.
u8* LocalHostRead(u8* dst, u32 count)
{
	const u32 psm = gs.srcbuf.psm;
	u32 pixelBytes;
	switch (psm)
	{
		case PSMCT32:
		case PSMT32Z: pixelBytes = 4; break;
		case PSMCT24:
		case PSMT24Z: pixelBytes = 3; break;
		case PSMCT16:
		case PSMCT16S:
		case PSMT16Z:
		case PSMT16SZ: pixelBytes = 2; break;
		case PSMT8:
		case PSMT8H: pixelBytes = 1; break;
		default: return dst; // 4-bit and unknown sources are not read
	}
	GsReadback run{psm,
				   gs.srcbuf.bw,
				   gs.trxpos[0],
				   static_cast<u32>(gs.imageX),
				   static_cast<u32>(gs.imageY),
				   static_cast<u32>(gs.imageEndX),
				   static_cast<u32>(gs.imageEndY),
				   0};
	const u8* base = BufferBase(gs.srcbuf.bp);
	u8* end = dst;
	if (run.y < run.endY)
	{
		// The shared runs fill whole quadwords; the bytes they gave follow from how far the position moved.
		const auto at = [&]
		{
			const s32 pixel = static_cast<s32>(run.y) * gs.imageW + static_cast<s32>(run.x - run.ssax);
			return static_cast<s64>(pixel) * pixelBytes + run.pixelBytesRead;
		};
		run.pixelBytesRead = pixelBytes == 3 ? pixelBytesRead : 0;
		const s64 before = at();
		const s32 qwc = static_cast<s32>(count);
		if (pixelBytes == 4)
			ReadRun32(dst, qwc, base, run);
		else if (pixelBytes == 3)
			ReadRun24(dst, qwc, base, run);
		else if (pixelBytes == 2)
			ReadRun16(dst, qwc, base, run);
		else
			ReadRun8(dst, qwc, base, run);
		end = dst + (at() - before);
		if (pixelBytes == 3)
			pixelBytesRead = run.pixelBytesRead;
	}
	gs.imageX = static_cast<s32>(run.x);
	gs.imageY = static_cast<s32>(run.y);
	if (gs.imageY >= gs.imageEndY)
		gs.imageTransfer = ImageTransfer_None;
	return end;
}

// TRXDIR direction 2, at once: source rows top to bottom, left to right, a pair's step at a time, so that an
// overlapping destination is read after it was written.
void CopyLocalToLocal()
{
	const s32 sx = static_cast<s32>(gs.trxpos[0]), sy = static_cast<s32>(gs.trxpos[1]);
	const s32 dx = static_cast<s32>(gs.trxpos[2]), dy = static_cast<s32>(gs.trxpos[3]);
	const s32 w = gs.imageW, h = gs.imageH;
	const GsMemRange src = Brisel::GetRectMemAddress(gs.srcbuf.psm, sx, sy, w, h, gs.srcbuf.bp, gs.srcbuf.bw);
	const GsMemRange dst = Brisel::GetRectMemAddress(gs.dstbuf.psm, dx, dy, w, h, gs.dstbuf.bp, gs.dstbuf.bw);
	ResolveTargetsInRange(src.start, src.end);
	std::vector<BriselTarget*> over;
	targetCache.getTargetsInRange(false, dst.start, dst.end, over);
	for (BriselTarget* target : over)
		if (!(targetCache.status(target) & TargetStatus_InMemory))
		{
			targetCache.resolve(target);
			targetCache.addStatus(target, TargetStatus_Overwritten);
		}

	const CopyPair pair = PairOf(gs.srcbuf.psm, gs.dstbuf.psm);
	// A 4-bit pair copies exactly the rectangle; the others copy nothing when the width is not whole rounds.
	if (pair.step != 0 && (pair.step == 8 || w % pair.step == 0))
	{
		const u32 sbp = gs.srcbuf.bp, sbw = gs.srcbuf.bw, dbp = gs.dstbuf.bp, dbw = gs.dstbuf.bw;
		for (s32 row = 0; row < h; ++row)
		{
			const s32 ys = (sy + row) & 2047, yd = (dy + row) & 2047;
			for (s32 col = 0; col < w; col += pair.step)
			{
				const s32 n = w - col < pair.step ? w - col : pair.step;
				u32 values[8];
				for (s32 i = 0; i < n; ++i)
					values[i] = pair.read(GsLocalMemory, (sx + col + i) & 2047, ys, sbp, sbw);
				for (s32 i = 0; i < n; ++i)
					pair.write(GsLocalMemory, (dx + col + i) & 2047, yd, values[i], dbp, dbw);
			}
		}
	}
	MarkMemoryTexturesDirty(dst.start, dst.end);
}
