// VU0 runs in step with the EE in slices: each event test gives the unit half the EE cycles that
// passed since its last slice, and pulls the next event test forward while the unit stays busy so that
// the next slice comes soon. A start gives the unit 6144 cycles at once and holds the slices off for
// 0x3000 EE cycles by setting the stamp ahead of the EE.
//
// One implementation serves every VU engine; it also carries VuCpuProvider's virtual table.

#include "System/CpuProviders.h"

#include "EE/R5900.h"
#include "VU/VuRegisters.h"

namespace
{
bool UnitBusy(s32 unit)
{
	return (VU0.VI[REG_VPU_STAT].UL[0] & (unit ? 0x100u : 0x1u)) != 0;
}

// Only lowers the next event: an earlier planned test stays.
void PullNextEventTo(s32 delta)
{
	if (static_cast<s32>(eeNextEventCycle - cpuRegs.cycle) > delta)
		eeNextEventCycle = cpuRegs.cycle + delta;
}
} // namespace

void VuCpuProvider::ExecuteSlice(bool startUp)
{
	if (!UnitBusy(unitIndex))
		return;

	if (startUp)
	{
		Execute(6144);
		if (UnitBusy(unitIndex))
		{
			PullNextEventTo(0x3800);
			syncedEeCycle = cpuRegs.cycle + 0x3000;
		}
		return;
	}

	const s32 delta = static_cast<s32>(cpuRegs.cycle - syncedEeCycle) & ~1;
	if (delta <= 0)
	{
		// The stamp lies ahead (a start, or a slice one cycle ago): come back when it is reached.
		PullNextEventTo(-delta);
		return;
	}

	Execute(delta / 2);
	if (UnitBusy(unitIndex))
	{
		PullNextEventTo(2048);
		syncedEeCycle = cpuRegs.cycle;
	}
}

void VuCpuProvider::ExecuteShortSlice()
{
	if (!UnitBusy(unitIndex))
		return;

	Execute(128);
	if (UnitBusy(unitIndex))
	{
		syncedEeCycle += 256;
		PullNextEventTo(256);
	}
}
