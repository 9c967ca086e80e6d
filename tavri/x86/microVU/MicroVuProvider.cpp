/*
 * Binds the provider interface to one of the two microVU units, whose state comes from State()
 * rather than from the provider object. openCount serves as a 0/1 flag: Open sets it and
 * initialises the unit, Close clears it and releases, and Reset does nothing unless it is set.
 * Execute, ClearRange and the cache size calls do not test it.
 */
#include "x86/microVU/MicroVuProvider.h"

#include "x86/microVU/MicroVuDispatch.h"

#include "VU/MtvuThread.h"
#include "VU/VuMachineLink.h"
#include "VU/VuMicro.h"
#include "VU/VuRegisters.h"

template <int Unit>
MicroVuProvider<Unit>::~MicroVuProvider()
{
	if (openCount.load() == 1)
	{
		if (Unit == 1)
			vuMachine.workerWaitUntilIdle();
		microVuRelease(State());
		openCount = 0;
	}
}

template <int Unit>
void MicroVuProvider<Unit>::Open()
{
	if (openCount.exchange(1) != 0)
		return;
	microVuInit(State(), Unit);
	if (Unit == 1)
		vu1Thread.Start();
}

template <int Unit>
void MicroVuProvider<Unit>::Close()
{
	if (openCount.exchange(0) != 1)
		return;
	if (Unit == 1)
		vuMachine.workerWaitUntilIdle();
	microVuRelease(State());
}

template <int Unit>
void MicroVuProvider<Unit>::Reset()
{
	if (openCount.load() != 1)
		return;
	if (Unit == 1)
		vuMachine.workerWaitUntilIdle();
	microVuReset(State(), true);
}

// VU0 runs while VPU-STAT says so; VU1 too, and always on the worker thread, which runs it only when it has a
// program to.
template <int Unit>
void MicroVuProvider<Unit>::Execute(s32 cycles)
{
	// Both running bits sit in VU0's register file, bit 0 for VU0 and bit 8 for VU1, so the VU1
	// provider reads VU0 here too.
	const u32 stat = VU0.VI[REG_VPU_STAT].UL[0];
	if (Unit == 0 ? !(stat & 0x1) : !(vuThreadInUse() || (stat & 0x100)))
		return;
	microVuExecute(State(), static_cast<u32>(cycles));
}

template <int Unit>
void MicroVuProvider<Unit>::ClearRange(u32, u32)
{
	microVuClearRange(State());
}

template <int Unit>
u32 MicroVuProvider<Unit>::CacheSizeMb() const
{
	return State().cacheMb;
}

template <int Unit>
void MicroVuProvider<Unit>::SetCacheSizeMb(u32 mb)
{
	microVuSetCacheSizeMb(State(), mb);
}

// The member bodies live in this source file, so both units must be instantiated here to link
// elsewhere.
template class MicroVuProvider<0>;
template class MicroVuProvider<1>;

VuCpuProvider* MakeMicroVU0Provider()
{
	return new MVU0Provider();
}
VuCpuProvider* MakeMicroVU1Provider()
{
	return new MVU1Provider();
}
