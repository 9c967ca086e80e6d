#pragma once

// The EE event test and its scheduler.
//
// Everything in the machine that is not an EE instruction runs from eeEventTest: pending INTC and
// DMAC interrupts, the EE counters and the video timing, the COP0 timer, the DMA-channel events whose
// delay has passed, the IOP (which catches up with the EE in slices of EE cycles) and VU0's slice.
// The interpreter runs it at branches, the recompiler's dispatcher whenever cpuRegs.cycle reaches
// eeNextEventCycle. No two event tests are more than 3072 EE cycles apart.
//
// A unit that must act later schedules its source with eeScheduleInterrupt; the event test calls the
// source's handler once cpuRegs.cycle - sCycle[n] >= eCycle[n]. All cycle comparisons are made on
// signed differences, so the counters may wrap.

#include "Utilities/Types.h"

// Event sources: bit numbers of cpuRegs.interrupt and indexes of its sCycle/eCycle arrays.
enum EeEventSource : u32
{
	eeEventVif0Dma = 0,
	eeEventVif1Dma = 1,
	eeEventGifDma = 2,
	eeEventFromIpuDma = 3,
	eeEventToIpuDma = 4,
	eeEventSif0Dma = 5,
	eeEventSif1Dma = 6,
	eeEventFromSprDma = 8,
	eeEventToSprDma = 9,
	eeEventVif1Mfifo = 10,
	eeEventGifMfifo = 11,
};

// Set while eeEventTest runs: interrupt raisers then cut the IOP's current slice.
extern bool eeEventTestActive;

// Set by the vsync start: once the event test has done all its work it asks the EE engine whether to leave its
// run (Exception::ExitCpuExecute). Leaving from the middle of the vsync would drop the rest of it (its interrupts,
// the GS's frame, the IOP's slice) from a machine that is paused there and resumed, or saved and loaded.
extern bool eeExitCheckPending;

// EE cycles the IOP still owes (positive) or has run ahead (negative), and the EE cycle at which
// that credit was last brought up to date. Saved in "Cycles".
extern s32 iopCycleCredit;
extern u32 iopLastSyncCycle;

// EE cycles the IOP may still run in its current slice (0 or below outside a slice, -1 after the
// IOP reset), and the cycles cut from the slice by raisers; the slice adds those back to its result.
extern s32 iopCycleBudget;
extern s32 iopCycleBreak;

// The event test. Core thread only; leaves only at its end by the vsync's exit check
// (Exception::ExitCpuExecute), or early by another exception of a handler, with eeEventTestActive cleared.
__jitcallable void eeEventTest();

// Runs the handler of a due DMA event source (0-11; the SIF sources complete their channel, VIF1's and the GIF's
// go to their MFIFO handlers while the MFIFO drains to them).
void eeServiceDmaSource(u32 source);

// Schedules event source n (0-31) to be serviced delay EE cycles from now. A delay of at most 28
// ends the IOP's running slice, so that the EE sees the event in time.
void eeScheduleInterrupt(u32 source, s32 delay);

// Makes the next event test run no later than delta EE cycles from now (never later than planned).
void eeSetNextEventDelta(s32 delta);

// Ends the IOP's running slice at its next taken branch: what is left of the budget moves into
// iopCycleBreak and stays owed as credit.
inline void iopCutSlice()
{
	if (iopCycleBudget > 0)
	{
		iopCycleBreak += iopCycleBudget;
		iopCycleBudget = 0;
	}
}
