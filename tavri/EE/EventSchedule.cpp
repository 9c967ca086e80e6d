// The scheduler of the EE event test (see EventTest.h).

#include "EE/EventTest.h"

#include "Config.h"
#include "EE/R5900.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

bool eeEventTestActive = false;
bool eeExitCheckPending = false;
s32 iopCycleCredit = 0;
u32 iopLastSyncCycle = 0;
s32 iopCycleBudget = -1;
s32 iopCycleBreak = 0;

void eeSetNextEventDelta(s32 delta)
{
	if (static_cast<s32>(eeNextEventCycle - cpuRegs.cycle) > delta)
		eeNextEventCycle = cpuRegs.cycle + delta;
}

void eeScheduleInterrupt(u32 source, s32 delay)
{
	const u32 bit = 1u << (source & 31);
	// The GIF channel reschedules itself while it is pending as a matter of course.
	if ((cpuRegs.interrupt & bit) && source != eeEventGifDma && DevelLogEnabled)
		DevConsole.Warning("***** EE > Twice-thrown int on IRQ %d", static_cast<int>(source));

	// The timing fix runs every DMA step after a short fixed delay, whatever the unit asked for.
	if (EmuConfig.Gamefixes.EETimingHack)
		delay = 8;

	cpuRegs.interrupt |= bit;
	cpuRegs.sCycle[source & 31] = cpuRegs.cycle;
	cpuRegs.eCycle[source & 31] = delay;

	if (delay <= 28)
		iopCutSlice();

	eeSetNextEventDelta(delay);
}
