#pragma once

// EE DMA channels 8 (fromSPR: scratchpad to memory) and 9 (toSPR: memory to scratchpad), in normal, chain
// and interleave mode. fromSPR is also the producer of the MFIFO: a block aimed at the ring is written into
// it and announced to the channel that drains it (GIF or VIF1). Of the VU memories only VU0 data memory is
// reachable.

#include "Utilities/Types.h"

struct SprDmaState
{
	u8 fromFinished;  // fromSPR: the last block has moved
	u8 toFinished;    // toSPR: the last block has moved
	u32 mfifoWritten; // quadwords fromSPR wrote into the ring and has not announced yet
};

extern SprDmaState sprDmaState;

// The machine reset: both channels idle, nothing pending for the ring.
void sprDmaReset();

// The memory side of a scratchpad transfer: 0x70000000 upwards is the scratchpad itself (bit 31 is not),
// then main RAM, the dummy area, and VU0 data memory through the physical map (VU1 memory gives null
// silently). Anything else is reported and gives null.
u8* SPRdmaGetAddr(u32 addr, bool write);

// The steps of EE sources 8 and 9.
void sprFromDmaInterrupt();
void sprToDmaInterrupt();

// The "SPRdma" savestate section: its tag, then fromSPR finished (1 byte), toSPR finished (1) and the
// quadwords written into the ring (4).
template <typename Stream>
void sprDmaFreeze(Stream& state)
{
	state.CheckTag("SPRdma");
	state.Freeze(&sprDmaState.fromFinished, 1);
	state.Freeze(&sprDmaState.toFinished, 1);
	state.Freeze(&sprDmaState.mfifoWritten, 4);
}
