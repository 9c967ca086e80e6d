#pragma once

// The EE's four 16-bit timers and the video timing it sees.
//
// Nothing here ticks: a counter's value is computed from the cycle counter and its rate, and the next
// interesting moment (a target or an overflow) is precomputed into eeCountersNextDelta, so the event
// test only reaches this code when something happens. The horizontal and vertical phase clocks keep
// the scanline and field timing of the GS in EE cycles; the vertical one drives everything that
// happens once per field (vblank interrupts, the frame's hand-over to the GS worker, the core
// thread's per-vsync work and exit check, the IOP's vblank, the frame limiter).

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

// Bits of RCNTn_MODE.
constexpr u32 rcntClockMask = 3; // 0 bus clock, 1 bus/16, 2 bus/256, 3 hblank
constexpr u32 rcntClockHblank = 3;
constexpr u32 rcntGateEnable = 1u << 2;
constexpr u32 rcntGateVblank = 1u << 3; // gate source: 0 hblank, 1 vblank
constexpr u32 rcntGateModeShift = 4;    // bits 4-5
constexpr u32 rcntZeroOnTarget = 1u << 6;
constexpr u32 rcntCountEnable = 1u << 7;
constexpr u32 rcntTargetInterrupt = 1u << 8;
constexpr u32 rcntOverflowInterrupt = 1u << 9;
constexpr u32 rcntTargetReached = 1u << 10;
constexpr u32 rcntOverflowReached = 1u << 11;
constexpr u32 rcntTargetPassed = 1u << 28; // in `target`

extern EeCounter eeCounters[4];

// A phase clock: hsync phase 0 draws a scanline (hRender), 1 is the horizontal blank (hBlank), start is
// when the phase began and length its duration; vsync phase 0 draws a field, 3 is the vertical blank,
// start is when the phase ends and length is always 0.
struct EePhaseClock
{
	u32 phase;
	u32 start;
	u32 length;
};
extern EePhaseClock hsyncPhase;
extern EePhaseClock vsyncPhase;

extern u32 eeCountersLastUpdate; // cycle of the last counter update
extern s32 eeCountersNextDelta;  // cycles after it at which the next update is due
extern u32 eeCounterGates;       // bit n: counter n is gated
extern u32 eeFrameCount;         // fields since reset

struct VsyncTimingInfo
{
	u32 framerate;  // half the configured vsync rate, in hundredths: 2997 for NTSC's 5994
	u32 render;     // EE cycles of a field's drawing phase
	u32 blank;      // EE cycles of a field's vertical blank
	u32 hsyncDrift; // cycles by which a field is longer than its half of the scanlines
	u32 hRender;    // EE cycles of a scanline's drawing phase
	u32 hBlank;     // EE cycles of a scanline's horizontal blank
	u32 scanlines;  // per frame of two fields: 525 NTSC, 625 PAL
};
extern VsyncTimingInfo vsyncTimingInfo;

// Host ticks of one field at the limited speed, and the host tick at which the current field is
// expected to start.
extern u64 eeFrameTicks;
extern u64 eeFrameStart;

// The host clock of the frame limiter, replaceable for tests: ticks now, ticks per second, and a
// sleep of whole milliseconds.
struct EeLimiterClock
{
	u64 (*now)();
	u64 (*frequency)();
	void (*sleepMs)(u32 ms);
};
extern EeLimiterClock eeLimiterClock;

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

// Event-test steps: the counter update (vsync phase, counters, their next update, the performance
// counters) and the hsync phase change. Each checks its own due time.
void eeCountersUpdate();
void eeHsyncUpdate();

// Latches the counts of counters 0 and 1 into their hold registers (an SBUS interrupt does it).
void eeCountersLatchHold();

// The EE reset's part: counters, phases and, when the default region differs, the timing.
void eeCountersReset();

// Recomputes the timing for the region and the frame limiter; returns eeFrameTicks.
u64 UpdateVSyncRate();

// The timing of a frame rate (half the vsync rate, in hundredths) and a scanline count, in exact
// integer arithmetic.
void vsyncTimingCalc(VsyncTimingInfo& info, u32 framerate, u32 scanlines);

// The frame limiter's step at every vsync end.
void eeFrameLimit();
