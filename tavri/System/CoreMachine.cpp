/*
 * Connects the core thread to the emulated machine in both directions: CoreMachine is the table of
 * machine operations for the core thread, and ConnectEeToCoreThread fills the hooks through which
 * the EE code reaches that thread.
 */
#include "System/CoreMachine.h"

#include "CDVD/BootElf.h"
#include "EE/Counters.h"
#include "EE/Interpreter.h"
#include "IOP/IopHle.h"
#include "Memory/EeMemory.h"
#include "Patch.h"
#include "SaveState.h"
#include "System/CpuProviderPack.h"
#include "System/HostVmMemory.h"

#include <cstring>

namespace
{
// A state buffer from LoadStateCopy: memory images, BIOS block, sections and plug-in blocks, as a save wrote them.
void LoadState(std::span<const u8> state)
{
	// StateLoader reads from a SafeArray, so the span is copied first.
	SafeArray<u8> buffer(static_cast<int>(state.size()), L"LoadStateCopy");
	if (!state.empty())
		std::memcpy(buffer.GetPtr(), state.data(), state.size());
	StateLoader loader(buffer);
	loader.FreezeAll();
}
} // namespace

// The entries are matched to the members of CoreThreadMachine by position, so their order must
// follow its declaration.
const CoreThreadMachine CoreMachine = {
	[] { GetVmMemory().CommitAll(); },
	[] { GetVmMemory().DecommitAll(); },
	ResetExecutionCaches,
	eeMemBindIntcStatHandlers,
	eeCpuReset,
	[] { UpdateVSyncRate(); },
	LoadState,
	[](bool atGameStart) { ApplyPatchesAndCheats(atGameStart ? OnceOnLoad : Continuously); },
	hleHostSetRootFromElfPath,
};

void ConnectEeToCoreThread()
{
	// The hook asks whether to go on, the thread whether to stop, hence the negation.
	eeCoreThreadHooks.isRunning = [] { return !GetCoreThread().ShouldExitCpu(); };
	eeCoreThreadHooks.gameStarted = [] { GetCoreThread().GameStarted(GameCrc); };
	eeCoreThreadHooks.perVsync = [] { GetCoreThread().PerVsync(); };
	eeCoreThreadHooks.bootElf = [] { return GetCoreThread().GetElfOverride(); };
	eeCoreThreadHooks.discElfName = GetElfName;
}
