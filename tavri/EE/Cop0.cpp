#include "EE/Cop0.h"

#include "EE/EventTest.h"

#include "Utilities/Console.h"

#include <algorithm>

u32 eeLastCountCycle = 0;
u32 eePerfLastCycle[2] = {};

// ------------------------------------------------------------------------------------------------
//  Exceptions
// ------------------------------------------------------------------------------------------------
void cpuException(u32 code, u32 inDelaySlot)
{
	EeCop0Registers& cp0 = cpuRegs.cp0;

	// A delay slot that raised the exception must not overwrite pc with its branch target.
	cpuRegs.branch = 0;
	cp0.n.Cause = code;

	if (cp0.n.Status & eeStatusERL)
	{
		// Error level: nothing but a reset gets the core out of it.
		Console.Error("*Tavri* FIX ME: Level 2 cpuException");
		cpuRegs.pc = 0xBFC00000;
		Console.Warning("Reset request");
		return;
	}

	const u32 number = (code >> 2) & 0x1F;
	u32 offset = (number == 2 || number == 3) ? 0x000 : (number == 0 ? 0x200 : 0x180);

	if (!(cp0.n.Status & eeStatusEXL))
	{
		cp0.n.Status |= eeStatusEXL;
		if (inDelaySlot)
		{
			Console.Warning("branch delay!!");
			cp0.n.Cause |= 0x80000000;
			cp0.n.EPC = cpuRegs.pc - 4;
		}
		else
			cp0.n.EPC = cpuRegs.pc;
	}
	else
		offset = 0x180;

	cpuRegs.pc = ((cp0.n.Status & eeStatusBEV) ? 0xBFC00200 : 0x80000000) + offset;
}

void cpuTlbMiss(u32 address, u32 code, u32 inDelaySlot)
{
	EeCop0Registers& cp0 = cpuRegs.cp0;

	Console.Error("cpuTlbMiss pc:%x, cycl:%x, addr: %x, status=%x, code=%x", cpuRegs.pc, cpuRegs.cycle, address,
				  cp0.n.Status, code);
	if (inDelaySlot)
		Console.Warning("branch delay!!");

	cp0.n.Context = (cp0.n.Context & ~0x007FFFF0u) | ((address >> 9) & 0x007FFFF0u);
	cp0.n.BadVAddr = address;
	cp0.n.EntryHi = (address & ~0x1FFFu) | (cp0.n.EntryHi & 0x1FFFu);
	cp0.n.Cause = code;

	cpuRegs.branch = 0;
	u32 vector;
	if (!(cp0.n.Status & eeStatusEXL))
	{
		// pc already points past the access; in a delay slot EPC names the branch before it.
		if (inDelaySlot)
		{
			cp0.n.Cause |= 0x80000000;
			cp0.n.EPC = cpuRegs.pc - 8;
		}
		else
			cp0.n.EPC = cpuRegs.pc - 4;
		vector = 0x80000000;
	}
	else
		vector = 0x80000180;

	// The refill vector is always the RAM one: BEV is not consulted here.
	cpuRegs.pc = vector;
	cp0.n.Status |= eeStatusEXL;
}

void eeWriteStatus(u32 value)
{
	cpuRegs.cp0.n.Status = value;
	eeSetNextEventDelta(4);
}

// ------------------------------------------------------------------------------------------------
//  Timer and performance counters
// ------------------------------------------------------------------------------------------------
void eeTestTimerInterrupt()
{
	EeCop0Registers& cp0 = cpuRegs.cp0;
	cp0.n.Count += cpuRegs.cycle - eeLastCountCycle;
	eeLastCountCycle = cpuRegs.cycle;

	// IE, EXL and EIE are not consulted, and nothing clears the condition: every event test inside
	// the window raises the interrupt again.
	if ((cp0.n.Status & eeStatusIM7) && cp0.n.Count >= cp0.n.Compare && cp0.n.Count < cp0.n.Compare + 1000)
	{
		Console.WriteLine(ConsoleColor::Magenta, "timr intr: %x, %x", cp0.n.Count, cp0.n.Compare);
		cpuException(eeExcTimer, cpuRegs.branch);
	}
}

namespace
{
// Events 1-3 and 12-15 count cycles; the others are not emulated and never count.
bool CountsCycles(u32 event)
{
	return (event >= 1 && event <= 3) || (event >= 12 && event <= 15);
}

void UpdatePerfCounter(u32& counter, u32& lastCycle, bool counting, u32 event)
{
	if (!counting || !CountsCycles(event))
		return;
	counter += std::max<u32>(cpuRegs.cycle - lastCycle, 1);
	lastCycle = cpuRegs.cycle;
}
} // namespace

void eeUpdatePerfCounters()
{
	const u32 pccr = cpuRegs.pccr;
	UpdatePerfCounter(cpuRegs.pcr0, eePerfLastCycle[0], (pccr & 0xF) != 0, (pccr >> 5) & 0x1F);
	UpdatePerfCounter(cpuRegs.pcr1, eePerfLastCycle[1], (pccr & (1u << 14)) != 0, (pccr >> 15) & 0x1F);
}

void eeCheckPerfModes()
{
	const u32 event0 = (cpuRegs.pccr >> 5) & 0x1F;
	const u32 event1 = (cpuRegs.pccr >> 15) & 0x1F;
	if (event0 >= 7 && event0 <= 10)
		Console.Warning("PERF/PCR0 Unsupported Update Event Mode = 0x%x", event0);
	if (event1 >= 7 && event1 <= 10)
		Console.Warning("PERF/PCR1 Unsupported Update Event Mode = 0x%x", event1);
}
