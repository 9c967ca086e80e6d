#pragma once

// The SIF: the link between EE and IOP memory. Each direction (SIF0 IOP to EE, SIF1 EE to IOP) has a
// 128-word FIFO and an end on each side; either end may start first, and the transfer loop moves what
// it can whenever an end acts. The records are a stored format (savestate section "SIFdma").

#include "SaveState.h"

#include "Utilities/Types.h"

#include <cstddef>

// 128 words between the two ends. Callers never write more than Free() words nor read more than count.
struct SifFifo
{
	u32 data[128];
	s32 readPos;  // 0-127
	s32 writePos; // 0-127
	s32 count;    // words held

	s32 Free() const { return 128 - count; }
	// n words at the write position (split where it wraps).
	void Write(const u32* from, s32 n);
	// n words from the read position into `to`.
	void Read(u32* to, s32 n);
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

// The IOP end of each direction, entered by the IOP's DMA channels 9 and 10: the IOP side takes part, then
// the transfer loop runs. The EE ends enter through the EE channel starts sif0DmaStart and sif1DmaStart
// (Hw/Dma.h).
void sif0Dma();
void sif1Dma();

// Whether a record read back from a savestate can be used: its FIFO positions and count in range.
bool sifStateUsable(const SifState& state);

// The "SIFdma" savestate section: its tag, then the SIF0 record and the SIF1 record (560 bytes each). A record
// read back that is out of range refuses the state, and both directions are left reset.
template <typename Stream>
void sifDmaFreeze(Stream& state)
{
	state.CheckTag("SIFdma");
	state.Freeze(&sif0, sizeof(sif0));
	state.Freeze(&sif1, sizeof(sif1));
	if (state.IsSaving())
		return;
	if (!sifStateUsable(sif0) || !sifStateUsable(sif1))
	{
		sifResetState();
		throw Exception::SaveStateLoadError().SetDiagMsg("The SIF FIFO state of the savestate is out of range.");
	}
}
