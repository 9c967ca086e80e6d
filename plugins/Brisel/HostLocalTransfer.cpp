// The host-to-local transfer driver: the range a piece writes is recorded for the draw, the targets holding the
// other bits of words the top-byte formats write into are written back first, and what a writer leaves is
// carried in front of the next piece.

#include <algorithm>
#include <cstring>

#include "BriselHostLocal.h"
#include "BriselPlugin.h"
#include "BriselRegisters.h"
#include "BriselTransfers.h"
#include "GifPaths.h"
#include "GsLocalMemory.h"

TransferredRangeList transferredRanges;
s32 transferEnd = 0;

namespace
{
std::vector<u8> carryBuffer, mergeBuffer;
} // namespace

void (*TransferHostLocal)(const u32* data, u32 words) = &TransferHostLocalWords;

void AddTransferredRange(s32 start, s32 end)
{
	transferredRanges.Add(start, end);
}

const std::vector<u8>& CarriedBytes()
{
	return carryBuffer;
}

void StartHostLocalTransfer()
{
	// A lost device keeps the transfer open where it was; its data is dropped.
	if (deviceLost)
		return;
	const s32 dx = static_cast<s32>(gs.trxpos[2]), dy = static_cast<s32>(gs.trxpos[3]);
	gs.imageX = dx;
	gs.imageY = dy;
	gs.imageEndX = dx + gs.imageW;
	gs.imageEndY = dy + gs.imageH;
	carryBuffer.clear();
	if (gs.dstbuf.psm == 0x3F)
		gs.dstbuf.psm = PSMCT32;
	const GsMemRange range =
		Brisel::GetRectMemAddress(gs.dstbuf.psm, dx, dy, gs.imageW, gs.imageH, gs.dstbuf.bp, gs.dstbuf.bw);
	transferEnd = std::min(range.end, static_cast<s32>(GsMemorySize));
	for (s32 c = 0; c < 2; ++c)
		if (drawContexts[c].vertexCount)
			Flush(c);
}

void TransferHostLocalWords(const u32* data, u32 count)
{
	if (deviceLost)
		return;
	const u32 psm = gs.dstbuf.psm;
	const s32 start =
		Brisel::GetRectMemAddress(psm, gs.imageX, gs.imageY, gs.imageW, gs.imageH, gs.dstbuf.bp, gs.dstbuf.bw).start;
	// These formats write only the top bits of 32-bit words: the rest must be what the targets drew.
	if (psm == PSMT8H || psm == PSMT4HL || psm == PSMT4HH)
	{
		std::vector<BriselTarget*> over;
		targetCache.getTargetsInRange(false, start, transferEnd, over);
		for (BriselTarget* target : over)
			if (!(targetCache.status(target) & TargetStatus_InMemory))
				targetCache.resolve(target);
	}
	AddTransferredRange(start, std::min(start + 16 * static_cast<s32>(count), transferEnd));

	const Brisel::WriteHostLocalFn writer = Brisel::PsmInfoTable[psm & 63].writeHostLocal;
	// A code without a format has no writer: its data goes nowhere.
	if (!writer)
		return;
	// The carried bytes and the piece as one stream: whole words go to the writer; what it leaves of them and
	// the bytes past the last whole word wait for the next piece, in order.
	const u8* bytes = reinterpret_cast<const u8*>(data);
	u32 total = 4 * count;
	if (!carryBuffer.empty())
	{
		total += static_cast<u32>(carryBuffer.size());
		mergeBuffer.resize(total);
		std::memcpy(mergeBuffer.data(), carryBuffer.data(), carryBuffer.size());
		std::memcpy(mergeBuffer.data() + carryBuffer.size(), bytes, 4 * count);
		bytes = mergeBuffer.data();
	}
	const u32 words = total / 4;
	s32 unused = 0;
	if (words > 0)
	{
		// The writers read 32-bit words: give them an aligned copy when the stream is not.
		unused = writer(reinterpret_cast<const u32*>(bytes), static_cast<s32>(words));
	}
	const u32 keepFrom = 4 * words - static_cast<u32>(std::clamp<s32>(unused, 0, static_cast<s32>(4 * words)));
	std::vector<u8> carried(bytes + keepFrom, bytes + total);
	carryBuffer.swap(carried);
}
