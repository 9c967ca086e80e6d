// The release of channel starts that waited while the controller was disabled or suspended. Kept apart
// from the address translation, which the SIF and IOP side use without the register layer.

#include "Hw/Dma.h"

#include "Hw/EeHwRegs.h"

void dmacChannelStart()
{
	for (u32 n = 0; n < DmaChannelCount; ++n)
	{
		const u32 bit = 1u << n;
		if (!(dmacQueuedChannels & bit))
			continue;
		const bool allowed =
			(dmaChannelRegs(n).chcr & ChcrStr) && (eeHw32(DMAC_CTRL) & 1) && ((eeHw32(DMAC_ENABLER) >> 16) & 0xff) == 0;
		if (!allowed)
			continue;
		dmacQueuedChannels &= ~bit;
		dmaStartChannel(n);
	}
}
