#include "EE/Cop0.h"

#include "EE/EventTest.h"

#include "Utilities/Console.h"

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
