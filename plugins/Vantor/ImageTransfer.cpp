#include "ImageTransfer.h"

#include <algorithm>

#include "GsHostLocal.h"
#include "GsLocalCopy.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPixels.h"
#include "GsState.h"
#include "PluginConfig.h"
#include "TargetCache.h"
#include "VantorDevice.h"
#include "VantorLog.h"

s32 transferEndAddr = 0;

namespace
{
HostLocalUpload UploadOf()
{
	HostLocalUpload u{};
	u.dbp = gs.dstbuf.bp;
	u.dbw = gs.dstbuf.bw;
	u.dpsm = gs.dstbuf.psm;
	u.dsax = gs.trxpos.dsax;
	u.dsay = gs.trxpos.dsay;
	u.width = gs.imageWidth;
	u.height = gs.imageHeight;
	u.x = gs.imageX;
	u.y = gs.imageY;
	u.endX = gs.imageEndX;
	u.endY = gs.imageEndY;
	u.open = gs.imageTransfer == GsTransfer_HostLocal;
	return u;
}

inline bool WritesTopBits(u32 psm)
{
	return psm == PSMT8H || psm == PSMT4HL || psm == PSMT4HH;
}
} // namespace

void StartHostLocalTransfer()
{
	gs.imageX = gs.trxpos.dsax;
	gs.imageY = gs.trxpos.dsay;
	gs.imageEndX = gs.trxpos.dsax + gs.imageWidth;
	gs.imageEndY = gs.trxpos.dsay + gs.imageHeight;
	// 63 is no format: the transfer writes PSMCT32.
	if (gs.dstbuf.psm == 63)
		gs.dstbuf.psm = PSMCT32;
	const GsMemoryRange range =
		GetRectMemAddress(static_cast<s32>(gs.dstbuf.psm), static_cast<s32>(gs.dstbuf.bp), static_cast<s32>(gs.imageX),
						  static_cast<s32>(gs.imageY), static_cast<s32>(gs.imageWidth),
						  static_cast<s32>(gs.imageHeight), static_cast<s32>(gs.dstbuf.bw));
	transferEndAddr = std::min(range.end, static_cast<s32>(GsMemorySize));
	for (u32 i = 0; i < 2; ++i)
		if (contexts[i].vertexCount > 0)
			Flush(i);
	// Bytes a finished upload left over belong to no later one.
	ClearUploadLeftovers();
	// A format without a layout has no routine to take its data (GetRectMemAddress said so).
	if (!PsmInfoTable[gs.dstbuf.psm & 63].transferHostLocal)
		gs.imageTransfer = GsTransfer_None;
}

void TransferHostLocal(const void* data, s32 words)
{
	if (words <= 0)
		return;
	const s32 start =
		GetRectMemAddress(static_cast<s32>(gs.dstbuf.psm), static_cast<s32>(gs.dstbuf.bp), static_cast<s32>(gs.imageX),
						  static_cast<s32>(gs.imageY), static_cast<s32>(gs.imageWidth),
						  static_cast<s32>(gs.imageHeight), static_cast<s32>(gs.dstbuf.bw))
			.start;
	const s32 end = transferEndAddr;
	// The formats of the top bits write into what a render target may show: it goes back to memory first.
	if (WritesTopBits(gs.dstbuf.psm) && !(GameOptions() & GameOption_Gust))
		ResolveRenderTargetsOver(start, end);
	AddTransferredRange(start, std::min(start + 16 * words, end));

	HostLocalUpload upload = UploadOf();
	UploadHostLocal(upload, static_cast<const u8*>(data), static_cast<u32>(words) * 4);
	gs.imageX = upload.x;
	gs.imageY = upload.y;
	if (!upload.open)
		gs.imageTransfer = GsTransfer_None;
}

void StartLocalHostTransfer()
{
	gs.imageX = gs.trxpos.ssax;
	gs.imageY = gs.trxpos.ssay;
	gs.imageEndX = gs.trxpos.ssax + gs.imageWidth;
	gs.imageEndY = gs.trxpos.ssay + gs.imageHeight;
	gs.readbackPixelBytes = 0;
	ClearUploadLeftovers();
	// What targets show of the source goes back to memory before it is read; the range is not capped.
	const GsMemoryRange range = GetRectMemAddress(static_cast<s32>(gs.srcbuf.psm), static_cast<s32>(gs.srcbuf.bp),
												  static_cast<s32>(gs.trxpos.ssax), static_cast<s32>(gs.trxpos.ssay),
												  static_cast<s32>(gs.imageWidth), static_cast<s32>(gs.imageHeight),
												  static_cast<s32>(gs.srcbuf.bw));
	ResolveTargetsInRange(range.start, range.end);
	// A format without a layout has no reader: the read-back is refused as such an upload is (GetRectMemAddress
	// said so), and reads give nothing.
	if (!ReadPixelRelTable[gs.srcbuf.psm & 63])
		gs.imageTransfer = GsTransfer_None;
}

// No check that a read-back is open: the current source and position are read, whatever is open.
void TransferLocalHost(void* out, s32 qwc)
{
	GsReadback run{gs.srcbuf.psm, gs.srcbuf.bw, gs.trxpos.ssax, gs.imageX,
				   gs.imageY,     gs.imageEndX, gs.imageEndY,   gs.readbackPixelBytes};
	ReadLocalHost(static_cast<u8*>(out), qwc, GsLocalMemory + ((gs.srcbuf.bp * GsBlockSize) & GsMemoryMask), run);
	gs.imageX = run.x;
	gs.imageY = run.y;
	gs.readbackPixelBytes = run.pixelBytesRead;
	if (gs.imageY >= gs.imageEndY)
	{
		LogError("gs.imageY >= gs.imageEndY!");
		gs.imageTransfer = GsTransfer_None;
	}
}

void CopyLocalLocal()
{
	const GsLocalCopy copy{gs.srcbuf.bp,   gs.srcbuf.bw,   gs.srcbuf.psm,  gs.dstbuf.bp,
						   gs.dstbuf.bw,   gs.dstbuf.psm,  gs.trxpos.ssax, gs.trxpos.ssay,
						   gs.trxpos.dsax, gs.trxpos.dsay, gs.imageWidth,  gs.imageHeight};
	const GsMemoryRange source =
		GetRectMemAddress(static_cast<s32>(copy.spsm), static_cast<s32>(copy.sbp), static_cast<s32>(copy.ssax),
						  static_cast<s32>(copy.ssay), static_cast<s32>(copy.width), static_cast<s32>(copy.height),
						  static_cast<s32>(copy.sbw));
	const GsMemoryRange target =
		GetRectMemAddress(static_cast<s32>(copy.dpsm), static_cast<s32>(copy.dbp), static_cast<s32>(copy.dsax),
						  static_cast<s32>(copy.dsay), static_cast<s32>(copy.width), static_cast<s32>(copy.height),
						  static_cast<s32>(copy.dbw));
	ResolveTargetsInRange(source.start, source.end);
	ResolveRenderTargetsOver(target.start, target.end);
	CopyLocalRectangle(copy);
	MarkMemoryTexturesDirty(target.start, target.end);
}
