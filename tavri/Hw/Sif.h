#pragma once

// The SIF: the link between EE and IOP memory. Each direction (SIF0 IOP to EE, SIF1 EE to IOP) has a
// 128-word FIFO and an end on each side; either end may start first, and the transfer loop moves what
// it can whenever an end acts. The records are a stored format (savestate section "SIFdma").

#include "Utilities/Types.h"

#include <cstddef>

struct SifFifo
{
	u32 data[128];
	u32 readPos;
	u32 writePos;
	u32 count;
};
static_assert(sizeof(SifFifo) == 524);

struct SifEeEnd
{
	bool end;
	bool busy;
	u8 pad[2];
	s32 cycles;
};

struct SifIopEnd
{
	bool end;
	bool busy;
	u8 pad[2];
	s32 cycles;
	s32 counter; // words still to move in the IOP's current block
	u32 tag[4];  // the IOP's current tag
};

struct SifState
{
	SifFifo fifo;
	SifEeEnd ee;
	SifIopEnd iop;
};
static_assert(offsetof(SifState, fifo.readPos) == 512);
static_assert(offsetof(SifState, fifo.writePos) == 516);
static_assert(offsetof(SifState, fifo.count) == 520);
static_assert(offsetof(SifState, ee.end) == 524);
static_assert(offsetof(SifState, ee.busy) == 525);
static_assert(offsetof(SifState, ee.cycles) == 528);
static_assert(offsetof(SifState, iop.end) == 532);
static_assert(offsetof(SifState, iop.busy) == 533);
static_assert(offsetof(SifState, iop.cycles) == 536);
static_assert(offsetof(SifState, iop.counter) == 540);
static_assert(offsetof(SifState, iop.tag) == 544);
static_assert(sizeof(SifState) == 560);

extern SifState sif0;
extern SifState sif1;

// Zeroes both records (every EE hardware reset).
void sifResetState();

// The IOP end of each direction, entered by the IOP's DMA channels 9 and 10 with their busy flag set.
void sif0Dma();
void sif1Dma();
