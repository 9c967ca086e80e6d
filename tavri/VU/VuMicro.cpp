/*
 * Drives the micro programs of both vector units from the EE side by setting busy bits in VU0's
 * VPU-STAT register and calling the active provider until they clear. Both units' busy bits live
 * in that one register, so starting or resetting a unit masks out just its own byte. A start first
 * waits out a running program, then sets the busy bit before the provider runs, since the wait
 * loops end when that bit is gone. With the worker thread in use, VU1 starts are queued instead.
 */
#include "VU/VuMicro.h"

#include "VU/VuMachineLink.h"
#include "VU/VuRegisters.h"

#include "Config.h"
#include "EE/R5900.h"
#include "System/CpuProviders.h"
#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <atomic>

namespace
{
constexpr u32 Vu0Busy = 0x1, Vu1Busy = 0x100;

u32& VpuStat()
{
	return VU0.VI[REG_VPU_STAT].UL[0];
}
bool Busy(u32 bit)
{
	return (VpuStat() & bit) != 0;
}
} // namespace

bool vuThreadInUse()
{
	const EmuSettings::RecompilerOptions& rec = EmuConfig.Cpu.Recompiler;
	const bool wanted = rec.UseMicroVU1 && EmuConfig.Speedhacks.vuThread;
	if (wanted && !rec.EnableVU1)
	{
		static std::atomic<bool> told{false};
		if (!told.exchange(true))
			Console.Warning("(MTVU) The VU1 thread needs the microVU VU1 recompiler; VU1 runs on the EE thread.");
		return false;
	}
	return wanted && rec.EnableVU1;
}

void vu0ExecMicro(u32 startAddress)
{
	if (Busy(Vu0Busy))
	{
		if (DevelLogEnabled)
			DevConsole.Warning("vu0ExecMicro > Stalling for previous microprogram to finish");
		vu0WaitMicro();
	}
	VpuStat() = (VpuStat() & ~0xFFu) | Vu0Busy;
	if (startAddress != 0xFFFFFFFF)
		VU0.VI[REG_MICRO_PC].UL[0] = startAddress;
	activeVu0Provider->ExecuteSlice(true);
}

void vu0WaitMicro()
{
	if (!Busy(Vu0Busy))
		return;
	VU0.stateFlags &= ~0x2u;
	do
		activeVu0Provider->Execute(0x7FFFFFFF);
	while (Busy(Vu0Busy));
}

void vu0WaitMicroCop2()
{
	if (!Busy(Vu0Busy))
		return;
	const u32 start = VU0.cycle;
	vu0WaitMicro();
	cpuRegs.cycle += 2 * (VU0.cycle - start);
}

void vu0SyncCop2()
{
	if (!Busy(Vu0Busy))
		return;
	// Bit 1 has to be clear on entry: a mark left by an earlier slice would end the loop after one
	// pass, before this program reached its own stopping point.
	VU0.stateFlags &= ~0x2u;
	const u32 start = VU0.cycle;
	do
		activeVu0Provider->Execute(6144);
	while (Busy(Vu0Busy) && !(VU0.stateFlags & 0x2));
	cpuRegs.cycle += 2 * (VU0.cycle - start);
}

void vu1StartMicro(u32 startAddress)
{
	if (vuThreadInUse())
	{
		vuMachine.workerQueueExecute(startAddress, *vuMachine.vif1Top, *vuMachine.vifItop[1]);
		// The queued program leaves VU1 marked not busy on this side.
		vuVifStat(1) &= ~VifStatVew;
		VpuStat() &= ~0xFF00u;
		return;
	}
	vu1WaitMicro();
	vuVifStat(1) |= VifStatVew;
	VpuStat() = (VpuStat() & ~0xFF00u) | Vu1Busy;
	if (startAddress != 0xFFFFFFFF)
		VU1.VI[REG_MICRO_PC].UL[0] = startAddress;
	activeVu1Provider->Execute(3000000);
}

void vu1WaitMicro()
{
	if (vuThreadInUse())
	{
		if (Busy(Vu1Busy) && DevelLogEnabled)
			DevConsole.Error("MTVU: VU0.VI[REG_VPU_STAT].UL & 0x100");
		return;
	}
	while (Busy(Vu1Busy))
		activeVu1Provider->Execute(3000000);
}

void vu0ResetRunState()
{
	vuVifStat(0) &= ~VifStatVew;
	VpuStat() &= ~0xFFu;
	VU0.VI[REG_BREAK_RESET].UL[0] &= ~0xFFu;
}

void vu1ResetRunState()
{
	vuVifStat(1) &= ~VifStatVew;
	VpuStat() &= ~0xFF00u;
	VU0.VI[REG_BREAK_RESET].UL[0] &= ~0xFF00u;
}

void vuMacroNoOp() {}
