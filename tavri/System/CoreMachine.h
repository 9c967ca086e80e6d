#pragma once

// The machine the core thread runs, on the machine's own units: the host VM memory (GetVmMemory), every engine's
// execution caches, the EE hardware handlers that follow the speed hacks, the EE reset (which resets the whole
// machine), the vsync timing, a state buffer loaded whole, the patches and cheats, and the IOP's "host:" folder.
// A core thread runs it once given it (SysCoreThread::SetMachine); a core thread tested alone keeps the machine
// without a CPU (NoCpuStandIns).

#include "System/SysCoreThread.h"

extern const CoreThreadMachine CoreMachine;

// Points the EE's calls into its core thread (eeCoreThreadHooks) at the process's core thread (GetCoreThread):
// the exit condition, the game's start, the per-vsync step, the ELF given for booting and the disc's boot path.
void ConnectEeToCoreThread();
