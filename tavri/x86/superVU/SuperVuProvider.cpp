/*
 * Runs recompiled code for one VU per template instance, with openCount as the gate. Open reserves
 * the unit's cache, Close or the destructor releases it, and Reset acts only in between. Execute
 * then enters at the unit's micro PC while its VPU_STAT bit is set.
 */
#include "x86/superVU/SuperVuProvider.h"

#include "VU/VuMachineLink.h"
#include "VU/VuRegisters.h"

#include "Utilities/Console.h"

template <int Unit>
SuperVuProvider<Unit>::~SuperVuProvider()
{
	if (openCount.load() == 1)
	{
		if (Unit == 1)
			vuMachine.workerWaitUntilIdle();
		superVuRelease(Unit);
		openCount = 0;
	}
}

template <int Unit>
void SuperVuProvider<Unit>::Open()
{
	if (openCount.exchange(1) != 0)
		return;
	try
	{
		superVuReserveCache(Unit);
	}
	catch (...)
	{
		// Back to 0, so a later Open tries again and Close does not release a cache whose
		// reservation failed.
		openCount = 0;
		throw;
	}
}

template <int Unit>
void SuperVuProvider<Unit>::Close()
{
	if (openCount.exchange(0) != 1)
		return;
	if (Unit == 1)
		vuMachine.workerWaitUntilIdle();
	superVuRelease(Unit);
}

template <int Unit>
void SuperVuProvider<Unit>::Reset()
{
	if (openCount.load() != 1)
		return;
	if (Unit == 1)
		vuMachine.workerWaitUntilIdle();
	superVuResetUnit(Unit);
}

template <int Unit>
void SuperVuProvider<Unit>::Execute(s32 cycles)
{
	if (!superVuUnits[Unit].quickLookup || !superVuUnits[Unit].codePos)
		return; // not reset since it was opened
	// VU0's register holds the bits of both units; the reference lets the loop see the change.
	const u32& stat = VU0.VI[REG_VPU_STAT].UL[0];
	if (Unit == 1)
	{
		while (stat & 0x100)
			superVuRunProgram(VU1.VI[REG_MICRO_PC].UL[0] & 0x3fff, 1);
		return;
	}
	if (!(stat & 0x1))
		return;
	superVuVu0CycleBudget = static_cast<u32>(cycles);
	// The mask wraps the PC to 4 KB: 0x1008 enters at 0x008.
	superVuRunProgram(VU0.VI[REG_MICRO_PC].UL[0] & 0xfff, 0);
}

template <int Unit>
void SuperVuProvider<Unit>::ClearRange(u32 address, u32 size)
{
	superVuClearRange(size, address, Unit);
}

template <int Unit>
void SuperVuProvider<Unit>::ResumeXGkick()
{
	if (Unit == 1)
		Console.Warning("ResumeXGkick() Not implemented!");
}

template class SuperVuProvider<0>;
template class SuperVuProvider<1>;

VuCpuProvider* MakeSuperVU0Provider()
{
	return new SVU0Provider();
}
VuCpuProvider* MakeSuperVU1Provider()
{
	return new SVU1Provider();
}
