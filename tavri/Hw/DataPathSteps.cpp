#include "Hw/DataPathSteps.h"

#include "Hw/Dma.h"
#include "IPU/IpuDecoder.h"
#include "VIF/Vif.h"

#include "Utilities/Console.h"

bool dmaFeedPending()
{
	DmaChannelRegs& ch = dmaChannelRegs(DmaVif0);
	if (ch.qwc == 0)
	{
		vif0.inProgress = 0;
		return true;
	}
	const u8* const host = dmaGetAddr(ch.madr, false);
	if (!host)
	{
		ch.qwc = 0;
		vif0.cmd = 0;
		vif0.tagSize = 0;
		return true;
	}
	const u32 skipped = vif0.stalled ? vif0.offset : 0; // words of the first quadword VIF0 already took
	const u32 qwc = ch.qwc;
	const u32 contiguous = dmaContiguousQwc(ch.madr, qwc);
	const u32* const words = reinterpret_cast<const u32*>(host) + skipped;
	if (contiguous == qwc)
		return vif0Transfer(words, qwc * 4 - skipped, false);
	// The block wraps at the end of main RAM or the scratchpad: its rest follows from the start. VIF0
	// advances MADR linearly, so MADR is wrapped again after each part.
	const u32 start = ch.madr;
	const bool finished = vif0Transfer(words, contiguous * 4 - skipped, false);
	ch.madr = dmaWrapAddress(start, (ch.madr - start) / 16);
	if (!finished)
		return false;
	const u32 restStart = ch.madr;
	const u8* const rest = dmaGetAddr(restStart, false);
	const bool done = vif0Transfer(reinterpret_cast<const u32*>(rest), (qwc - contiguous) * 4, false);
	ch.madr = dmaWrapAddress(restStart, (ch.madr - restStart) / 16);
	return done;
}

void ipuSetMacroblockOutput(IpuDecoder& decoder, const void* buffer)
{
	const u8* const area = reinterpret_cast<const u8*>(&decoder.mb8);
	decoder.outputIndex = static_cast<u32>((static_cast<const u8*>(buffer) - area) / 16);
	decoder.outputCount = 48;
}
