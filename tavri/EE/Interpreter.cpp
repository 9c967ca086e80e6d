#include "EE/Interpreter.h"

#include "CDVD/BootElf.h"
#include "Config.h"
#include "EE/Cop0.h"
#include "EE/Counters.h"
#include "EE/EventTest.h"
#include "EE/PhysicalMemory.h"
#include "EE/R5900OpcodeTables.h"
#include "GS/MtgsThread.h"
#include "Hw/EeHwPages.h"
#include "IOP/R3000A.h"
#include "Memory/R5900Exceptions.h"
#include "Memory/vtlb.h"
#include "System/CpuProviders.h"
#include "System/HostVmMemory.h"
#include "VU/MtvuThread.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <cstring>

EeCoreThreadHooks eeCoreThreadHooks;

void eeInterpExecOne()
{
	cpuRegs.code = vtlbRead32(cpuRegs.pc);
	const R5900OpcodeRecord& record = r5900FindRecord();
	eeCycleAccumulator += record.cycleCost;
	cpuRegs.pc += 4;
	++eeInstructionsRetired;
	record.interpreterFn();
}

namespace
{
// Runs a taken branch's delay slot and moves pc to the target.
//
// A branch inside a delay slot (undefined on the hardware) finds the pending flag set: it takes its
// own target at once and clears the flag, so the outer branch keeps that target, as an exception in
// the slot keeps its vector. It runs no delay slot of its own: running it by recursion would let
// guest memory full of branch words grow the host stack without bound.
// Returns false for such a nested branch, whose outer branch does the fold and the event test.
bool RunDelaySlot(u32 target)
{
	if (cpuRegs.branch)
	{
		cpuRegs.pc = target;
		cpuRegs.branch = 0;
		return false;
	}

	cpuRegs.branch = 1;
	eeInterpExecOne();
	if (cpuRegs.branch)
	{
		cpuRegs.pc = target;
		cpuRegs.branch = 0;
	}
	return true;
}
} // namespace

void eeInterpDoBranch(u32 target)
{
	if (!RunDelaySlot(target))
		return;
	eeInterpFoldCycles();
	CheckExecutionMarks(eeExecutionMarks, cpuRegs.pc);
	eeEventTest();
}

void eeInterpDoCopBranch(u32 target)
{
	if (!RunDelaySlot(target))
		return;
	if (eeActiveProvider == &eeInterpreterProvider)
	{
		eeInterpFoldCycles();
		CheckExecutionMarks(eeExecutionMarks, cpuRegs.pc);
		eeEventTest();
	}
}

void eeCpuReset()
{
	// The worker threads must not touch the machine while it is rebuilt under them.
	vu1Thread.WaitUntilIdle();
	mtgsThread.WaitForIdle();
	// Memory first: it loads the BIOS and rebuilds the maps every later step relies on.
	GetVmMemory().ResetAll();

	std::memset(&cpuRegs, 0, sizeof(cpuRegs));
	std::memset(&fpuRegs, 0, sizeof(fpuRegs));
	std::memset(eeTlb, 0, sizeof(eeTlb));

	cpuRegs.pc = 0xBFC00000;
	cpuRegs.cp0.n.Config = 0x440;
	cpuRegs.cp0.n.Status = 0x70400004; // ERL and BEV: early exceptions go to the reset vector
	cpuRegs.cp0.n.PRid = 0x2E20;
	fpuRegs.control[0] = 0x2E00;
	fpuRegs.control[31] = 0x01000001;

	// The cycle remainder and the retired instructions count from the reset (savestates carry both).
	eeCycleAccumulator = 0;
	eeInstructionsRetired = 0;
	// The first event test comes right away and starts the first vsync.
	eeNextEventCycle = cpuRegs.cycle + 4;
	iopCycleCredit = 0;
	iopLastSyncCycle = cpuRegs.cycle;
	eeExitCheckPending = false;

	eeHwReset();
	eeCountersReset();
	iopCpuReset();

	// Count and the performance counters refer to the reset cycle.
	eeLastCountCycle = cpuRegs.cycle;
	eePerfLastCycle[0] = eePerfLastCycle[1] = cpuRegs.cycle;
	eeDebugCallReset();

	eeFastBootPending = EmuConfig.FastBoot;
	eeGameStarted = false;
	cdvdResetElfInfo(); // no boot ELF, CRC or serial; eeElfEntryPoint back to none
}

void eeGameStarting()
{
	if (eeGameStarted)
	{
		Console.WriteLine(ConsoleColor::Green, "(R5900) Re-executed ELF Entry point (ignored) [addr=0x%08X]",
						  eeElfEntryPoint);
		return;
	}
	eeGameStarted = true;
	if (eeCoreThreadHooks.gameStarted)
		eeCoreThreadHooks.gameStarted();
	if (eeActiveProvider)
		eeActiveProvider->checkExitRequest();
}

bool eeRedirectBootLoader(const std::string& newPath)
{
	static constexpr char osdsys[] = "rom0:OSDSYS";
	static constexpr u32 searchStart = 0x82000;
	static constexpr u32 searchEnd = 0xA2000;
	static constexpr u32 newPathAddress = 0x1100000;

	if (newPath.empty())
		return false;

	const auto matches = [](u32 address)
	{
		for (u32 i = 0; i < sizeof(osdsys) - 1; ++i)
		{
			const u8* host = eePhysicalHost(address + i);
			if (!host || *host != static_cast<u8>(osdsys[i]))
				return false;
		}
		return true;
	};
	// A page without host memory counts as no match.
	u32 found = 0;
	for (u32 address = searchStart; address < searchEnd && !found; address += 8)
		if (matches(address))
			found = address;
	if (!found)
		return false;

	u32 pointer = 0;
	for (u32 address = found - 4; address >= searchStart; address -= 4)
	{
		if (vtlbRead32(address) == found)
		{
			pointer = address;
			break;
		}
	}
	if (!pointer)
		return false;

	u8* target = eePhysicalHost(newPathAddress);
	if (!target)
		return false;
	std::memcpy(target, newPath.c_str(), newPath.size() + 1);
	vtlbWrite32(pointer, newPathAddress);
	return true;
}

void eeReplaceBootPath()
{
	eeFastBootPending = false;

	const wxString bootElf = eeCoreThreadHooks.bootElf ? eeCoreThreadHooks.bootElf() : wxString();
	cdvdReloadElfInfo(bootElf.IsEmpty() ? wxString() : L"host:" + bootElf);

	if (eeElfEntryPoint == 0xFFFFFFFF)
	{
		// Nothing to boot: the firmware goes on to its own menu.
		eeGameStarting();
		return;
	}

	std::string newPath;
	if (!bootElf.IsEmpty())
		newPath = "host:" + bootElf.utf8_string();
	else if (wxString discPath; eeCoreThreadHooks.discElfName && eeCoreThreadHooks.discElfName(discPath) == 2)
		newPath = discPath.utf8_string();
	eeRedirectBootLoader(newPath);
}

namespace
{
void InterpRunUntilExit()
{
	try
	{
		if (eeFastBootPending)
		{
			do
				eeInterpExecOne();
			while (cpuRegs.pc != 0x82000);
			eeReplaceBootPath();
		}

		if (eeElfEntryPoint == 0xFFFFFFFF)
		{
			for (;;)
				eeInterpExecOne();
		}

		do
			eeInterpExecOne();
		while (cpuRegs.pc != eeElfEntryPoint);
		eeGameStarting();
	}
	catch (Exception::ExitCpuExecute&)
	{
	}
}

void InterpCheckExitRequest()
{
	if (eeCoreThreadHooks.isRunning && !eeCoreThreadHooks.isRunning())
		throw Exception::ExitCpuExecute();
}
} // namespace

const R5900CpuProvider eeInterpreterProvider = {
	[] {},
	[] {},
	[] { cpuRegs.branch = 0; },
	eeInterpExecOne,
	InterpRunUntilExit,
	InterpCheckExitRequest,
	[](const Exception::BaseException& ex) { ex.Rethrow(); },
	[](const BaseR5900Exception& ex) { ex.Rethrow(); },
	[](u32, u32) {},
	[]() -> u32 { return 0; },
	[](u32) {},
};
