#pragma once

// The IOP's six hardware counters (0-2 are 16 bits wide, 3-5 are 32 bits wide), kept lazily: a
// counter's value is brought up to date only when it is read, written or due, and the IOP event
// scheduler is told the IOP cycle of the next target or overflow. Two more records in the same table
// time the optional asynchronous callbacks of the sound (record 6) and USB (record 7) plug-ins.

#include "Utilities/Types.h"

#include <cstddef>

// One counter; a stored format (the table is saved whole in "iopCounters").
struct IopCounter
{
	u64 count;      // value as of startCycle; may run past the width until the next overflow test
	u64 target;     // bit 36 set: the target is behind the count and may not fire before a wrap
	u32 mode;       // mode bits 0-15 as written, bit 28 = stopped
	u32 rate;       // IOP cycles per count (1, 2, 8, 16, 256), or 0x2001 when it counts hblanks
	u32 irqBit;     // the IREG bit the counter raises
	u32 startCycle; // IOP cycle at which count was last brought up to date
	u32 delta;      // records 6 and 7: IOP cycles until the next plug-in callback
	u32 unused;
};
static_assert(offsetof(IopCounter, count) == 0);
static_assert(offsetof(IopCounter, target) == 8);
static_assert(offsetof(IopCounter, mode) == 16);
static_assert(offsetof(IopCounter, rate) == 20);
static_assert(offsetof(IopCounter, irqBit) == 24);
static_assert(offsetof(IopCounter, startCycle) == 28);
static_assert(offsetof(IopCounter, delta) == 32);
static_assert(sizeof(IopCounter) == 40);

extern IopCounter iopCounterTable[8];
extern u32 iopCounterNextStart; // the IOP cycle the next counter event is measured from
extern s32 iopCounterNextDelta; // IOP cycles after iopCounterNextStart
extern u8 iopHblankGateMask;    // bit 0: counter 0 gated by the horizontal blank
extern u8 iopVblankGateMask;    // bits 1 and 3: counters 1 and 3 gated by the vertical blank

void iopCountersReset();
// From the IOP event test when iopCounterNextStart + iopCounterNextDelta has come.
void iopCountersUpdate();

// Register operations (counter n 0-5), called by the hardware register page.
u32 iopCounterReadCount(u32 n);
void iopCounterWriteCount16(u32 n, u32 value);
void iopCounterWriteCount32(u32 n, u32 value);
void iopCounterWriteTarget16(u32 n, u32 value);
void iopCounterWriteTarget32(u32 n, u32 value);
void iopCounterWriteMode(u32 n, u32 value);
// Returns the mode, then clears bits 11 and 12 and sets bit 10.
u32 iopCounterReadMode(u32 n);
u64 iopCounterReadTarget(u32 n);

// A sound DMA: the plug-in's tick runs now (SPU2async with the cycles since its last call) and is next
// due `delta` IOP cycles from now, or earlier when the counters need the IOP sooner.
void iopCountersRestartSpu2Tick(u32 delta);

// Video timing hooks, called by the EE's vsync timing.
void iopCountersHsyncGateStart(u32 counter); // every horizontal blank start, with counter 0
void iopCounterGateStart(u32 counter);
void iopCounterGateEnd(u32 counter); // every horizontal blank end while iopHblankGateMask is set
void iopVblankStart();
void iopVblankEnd();

// Takes a loaded savestate's table (section "iopCounters": the table, the next delta, the next
// start) after checking it, and rebuilds the gate masks from the modes. A table that could not have
// been saved (a counter rate no mode produces) is refused with Exception::BadStream and leaves the
// counters as they were.
void iopCountersLoadState(const IopCounter (&table)[8], s32 nextDelta, u32 nextStart);
