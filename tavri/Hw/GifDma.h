#pragma once

// EE DMA channel 2: GS packets from EE memory to path 3 of the GIF, in normal mode, in chain mode (with
// call and return tags and stall control) or as the drain of the MFIFO ring that fromSPR fills. Each step
// moves one block and schedules the next after a delay proportional to what it moved (EE source 2, or
// 11 in MFIFO mode).

#include "Utilities/Types.h"

struct GifDmaState
{
	u32 stateFlags;  // MFIFO: bit 0 done, bit 1 the last tag was read, bit 4 the ring is empty
	u32 savedWord;   // cleared at an MFIFO completion not ended by an interrupt-request tag
	u8 done;         // the chain has ended (normal mode: from the start)
	s32 cycles;      // EE cycles of the current step
	s32 stallCycles; // cycles of the step that stalled, resumed by the next
	s32 mfifoCycles;
	u8 irqEnded; // the MFIFO chain ended on an interrupt-request tag
};

extern GifDmaState gifDmaState;

// The machine reset: no transfer in progress, no MFIFO flags.
void gifDmaReset();

// The "GIFdma" savestate section: its tag, then the state flags, the word, done and cycles (13 bytes).
template <typename Stream>
void gifDmaFreeze(Stream& state)
{
	state.CheckTag("GIFdma");
	state.Freeze(&gifDmaState.stateFlags, 4);
	state.Freeze(&gifDmaState.savedWord, 4);
	state.Freeze(&gifDmaState.done, 1);
	state.Freeze(&gifDmaState.cycles, 4);
}

void gifDmaInterrupt();
void gifDma();
void gifMfifoDmaInterrupt();
// A positive count: fromSPR put that many quadwords into the ring; 0: one MFIFO transfer step.
void mfifoGifTransfer(u32 qwc);

// Path 3 may take data now; otherwise source `source` is rescheduled after 128 cycles.
bool gifCheckPath3(u32 source);
// Hands n quadwords at host to path 3; returns the quadwords taken (and advances the channel by them).
u32 gifWritePath3(const u8* host, u32 qwc);
void incGifAddr(u32 qwc);
