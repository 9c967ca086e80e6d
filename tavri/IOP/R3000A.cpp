// The IOP's register file, its event scheduler, the event test and the exception entry, shared by both
// IOP engines.
//
// The scheduler keeps one pending bit, start cycle and delay per IOP event in the register file, and
// iopNextEventCycle, the IOP cycle by which the event test must have run again. Only the counters'
// update (and the reset) ever moves iopNextEventCycle later; everything else only brings it forward.
// The EE side bounds its own next event by the IOP's (the EE event test), so an event armed from
// outside any IOP slice also pulls the EE's next event test in.

#include "IOP/R3000A.h"

#include "CDVD/Cdvd.h"
#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "IOP/Cdrom.h"
#include "IOP/IopCounters.h"
#include "IOP/IopDma.h"
#include "IOP/IopHle.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "IOP/Sio2.h"
#include "debug/TraceLog.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <cstring>

IopRegisters psxRegs;

u32 iopNextEventCycle = 0;
bool iopEventPending = false;
bool iopEventTestActive = false;
bool iopInDelaySlot = false;
bool iopBranchTaken = false;
u32 iopBranchTarget = 0;
u64 iopInstructionsRetired = 0;
CpuExecutionMarks iopExecutionMarks;

namespace
{
constexpr u32 statusBev = 1u << 22;
constexpr u32 causeBd = 1u << 31;

// SIF completion: the channel's busy bit goes, then the channel completes.
void iopSif0Complete()
{
	iopHw32(iopDmaRegAddress(9, 8)) &= ~0x01000000u;
	iopDmaInterrupt2(2);
}
void iopSif1Complete()
{
	iopHw32(iopDmaRegAddress(10, 8)) &= ~0x01000000u;
	iopDmaInterrupt2(3);
}

void iopEventNothing() {}

constexpr std::array<IopEventHandler, 32> defaultEventHandlers()
{
	std::array<IopEventHandler, 32> handlers{};
	handlers.fill(iopEventNothing);
	handlers[iopEventCdvdAction] = cdvdActionInterrupt;
	handlers[iopEventSif0] = iopSif0Complete;
	handlers[iopEventSif1] = iopSif1Complete;
	handlers[iopEventSio2In] = sio2Dma11Complete;
	handlers[iopEventSio2Out] = sio2Dma12Complete;
	handlers[iopEventCdrom] = cdromInterrupt;
	handlers[iopEventCdromRead] = cdromReadInterrupt;
	handlers[iopEventCdvdRead] = cdvdReadInterrupt;
	return handlers;
}

__fi void iopTestEvent(u32 n)
{
	const u32 bit = 1u << n;
	if (!(psxRegs.interrupt & bit))
		return;
	const u32 start = psxRegs.sCycle[n];
	const s32 delay = psxRegs.eCycle[n];
	if (static_cast<s32>(psxRegs.cycle - start) >= delay)
	{
		// Cleared first, so the handler may arm its event again for later.
		psxRegs.interrupt &= ~bit;
		iopEventHandlers[n]();
	}
	else if (static_cast<s32>(iopNextEventCycle - start) > delay)
		iopNextEventCycle = start + delay;
}

constexpr u32 rareEventMask = (1u << iopEventCdvdAction) | (1u << iopEventSio2In) | (1u << iopEventSio2Out) |
							  (1u << iopEventCdrom) | (1u << iopEventCdromRead) | (1u << iopEventDev9) |
							  (1u << iopEventUsb);

struct EventTestActiveScope
{
	EventTestActiveScope() { iopEventTestActive = true; }
	~EventTestActiveScope() { iopEventTestActive = false; }
};
} // namespace

std::array<IopEventHandler, 32> iopEventHandlers = defaultEventHandlers();

// The IOP trace sources head their lines with the IOP's pc and cycle count.
static const bool iopTraceClockBound = []
{
	iopTraceClock.Pc = &psxRegs.pc;
	iopTraceClock.Cycle = &psxRegs.cycle;
	return true;
}();

void iopCpuReset()
{
	std::memset(&psxRegs, 0, sizeof(psxRegs));
	psxRegs.pc = 0xbfc00000;
	psxRegs.cp0[iopCop0Status] = 0x10900000; // BEV clear: exceptions go to 0x80000080 from the start
	psxRegs.cp0[iopCop0PRid] = 0x1f;

	iopCycleBreak = 0;
	iopCycleBudget = -1;
	iopNextEventCycle = psxRegs.cycle + 4;
	iopInstructionsRetired = 0;
	iopEventPending = false;
	iopEventTestActive = false;
	iopInDelaySlot = false;
	iopBranchTaken = false;
	iopBranchTarget = 0;

	iopHwReset();
	// Host files the guest left open belong to the program that has just gone.
	hleFileTableReset();
}

void iopScheduleEvent(u32 event, s32 delay)
{
	const u32 n = event & 31;
	const u32 bit = 1u << n;
	if ((psxRegs.interrupt & bit) && DevelLogEnabled)
		DevConsole.Warning("***** IOP > Twice-thrown int on IRQ %d", static_cast<int>(n));

	psxRegs.interrupt |= bit;
	psxRegs.sCycle[n] = psxRegs.cycle;
	psxRegs.eCycle[n] = delay;

	if (static_cast<s32>(iopNextEventCycle - psxRegs.cycle) > delay)
		iopNextEventCycle = psxRegs.cycle + delay;

	// Armed from the EE side, outside any slice: the EE must come back for the IOP in time.
	if (iopCycleBudget < 0)
	{
		const s32 eeDelta = static_cast<s32>(iopNextEventCycle - psxRegs.cycle) * 8;
		if (static_cast<s32>(eeNextEventCycle - cpuRegs.cycle) > eeDelta)
			eeNextEventCycle = cpuRegs.cycle + eeDelta;
	}
}

__jitcallable void iopTestInterrupt()
{
	if (iopHw32(iopIctrlAddress) == 0 || (iopHw32(iopIregAddress) & iopHw32(iopImaskAddress)) == 0)
		return;
	if (!eeEventTestActive)
	{
		if (static_cast<s32>(eeNextEventCycle - cpuRegs.cycle) > 16)
			eeNextEventCycle = cpuRegs.cycle + 16;
		iopEventPending = true;
	}
	else if (!iopEventTestActive)
	{
		if (static_cast<s32>(iopNextEventCycle - psxRegs.cycle) > 2)
			iopNextEventCycle = psxRegs.cycle + 2;
	}
	// Inside the IOP event test the interrupt check follows anyway.
}

__jitcallable void __fastcall iopException(u32 code, u32 inDelaySlot)
{
	u32& cause = psxRegs.cp0[iopCop0Cause];
	u32& status = psxRegs.cp0[iopCop0Status];
	cause = (cause & ~0x7fu) | (code & 0x7f);
	if (inDelaySlot)
	{
		cause |= causeBd;
		psxRegs.cp0[iopCop0Epc] = psxRegs.pc - 4;
	}
	else
	{
		cause &= ~causeBd;
		psxRegs.cp0[iopCop0Epc] = psxRegs.pc;
	}
	// The current and previous kernel/interrupt-enable pairs move up one place; the current is 0.
	status = (status & ~0x3fu) | ((status & 0xfu) << 2);
	psxRegs.pc = (status & statusBev) ? 0xbfc00180 : 0x80000080;

	// Taken from a delay slot, the exception replaces the branch: its completion must land on the
	// vector, not on the branch target.
	if (inDelaySlot)
		iopBranchTarget = psxRegs.pc;
}

__jitcallable void iopEventTest()
{
	if (static_cast<s32>(psxRegs.cycle - iopCounterNextStart) >= iopCounterNextDelta)
	{
		iopCountersUpdate();
		iopEventPending = true;
	}
	else
		iopNextEventCycle = iopCounterNextStart + iopCounterNextDelta;

	if (psxRegs.interrupt != 0)
	{
		EventTestActiveScope active;
		// The common events first; the rare ones only behind one combined test.
		iopTestEvent(iopEventSif0);
		iopTestEvent(iopEventSif1);
		iopTestEvent(iopEventCdvdRead);
		if (psxRegs.interrupt & rareEventMask)
		{
			iopTestEvent(iopEventCdvdAction);
			iopTestEvent(iopEventSio2In);
			iopTestEvent(iopEventSio2Out);
			iopTestEvent(iopEventCdrom);
			iopTestEvent(iopEventCdromRead);
			iopTestEvent(iopEventDev9);
			iopTestEvent(iopEventUsb);
		}
	}

	if (iopHw32(iopIctrlAddress) != 0 && (iopHw32(iopIregAddress) & iopHw32(iopImaskAddress)) != 0 &&
		(psxRegs.cp0[iopCop0Status] & 0xfe01) >= 0x401)
	{
		iopException(iopExcInterrupt, 0);
		iopEventPending = true;
	}
}
