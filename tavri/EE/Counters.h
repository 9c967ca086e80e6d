#pragma once

// The EE's four 16-bit timers and the video timing it sees.
//
// Nothing here ticks: a counter's value is computed from the cycle counter and its rate.

#include "Utilities/Types.h"

// One counter; the savestate stores the four raw (4 x 28 bytes).
struct EeCounter
{
	u32 count;           // count at lastUpdateCycle; may exceed 0xFFFF until the overflow test runs
	u32 mode;            // RCNTn_MODE (bits below)
	u32 target;          // target in bits 0-15; bit 28: passed, not compared again until the count wraps
	u32 hold;            // RCNTn_HOLD (counters 0 and 1)
	u32 rate;            // EE cycles per count: 2, 32, 512, or a scanline for the hblank clock
	u32 intcBit;         // INTC bit raised: 9-12 for counters 0-3
	u32 lastUpdateCycle; // EE cycle that count refers to
};
static_assert(sizeof(EeCounter) == 28);

extern EeCounter eeCounters[4];

// The register accesses of page 0x10000000.
u32 rcntReadCount(u32 index);
void rcntWriteCount(u32 index, u32 value);
void rcntWriteMode(u32 index, u32 value);
void rcntWriteTarget(u32 index, u32 value);
void rcntWriteHold(u32 index, u32 value);

// The same under the names the hardware register unit calls them by.
inline u32 eeCounterReadCount(u32 index)
{
	return rcntReadCount(index);
}
inline void eeCounterWriteCount(u32 index, u32 value)
{
	rcntWriteCount(index, value);
}
inline void eeCounterWriteMode(u32 index, u32 value)
{
	rcntWriteMode(index, value);
}
inline void eeCounterWriteTarget(u32 index, u32 value)
{
	rcntWriteTarget(index, value);
}
inline void eeCounterWriteHold(u32 index, u32 value)
{
	rcntWriteHold(index, value);
}

// Recomputes the timing for the region and the frame limiter; returns eeFrameTicks.
u64 UpdateVSyncRate();
