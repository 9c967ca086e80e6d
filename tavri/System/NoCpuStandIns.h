#pragma once

// The "no CPU" configuration of the core thread: what it runs with until it is given the machine (CoreMachine) and
// an EE engine is active, as when it is tested alone. With them the core thread idles: the null EE engine waits one
// frame per vsync, runs the per-vsync step and leaves when a state change is pending.

#include "System/CpuProviders.h"
#include "System/SysCoreThread.h"

namespace NoCpuStandIns
{
// The EE engine without a CPU: runUntilExit repeats { wait one frame (1/60 s), PerVsync, the exit check } on the
// calling core thread; every other operation does nothing.
extern const R5900CpuProvider eeNullProvider;

// The machine without a CPU: there is nothing to commit, reset, time or load.
extern const CoreThreadMachine Machine;

} // namespace NoCpuStandIns
