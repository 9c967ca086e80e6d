#pragma once

// The VU1 worker thread ("MTVU"): with it in use, VU1 runs on a thread of its own and the core thread
// never touches VU1 memory itself; it queues writes to the worker and waits for the worker to be idle
// before reading.

#include "Config.h"
#include "Utilities/Types.h"

class MtvuThread
{
public:
	// Returns when the worker has drained its ring.
	void WaitUntilIdle();
	// Queue a write of `size` bytes at `offset` of VU1 micro or data memory.
	void WriteMicroMem(u32 offset, const void* data, u32 size);
	void WriteDataMem(u32 offset, const void* data, u32 size);
};

extern MtvuThread vu1Thread;

// The one test of whether VU1 runs on the worker: VU1 recompiled with microVU and the speed hack on.
inline bool vu1WorkerInUse()
{
	const EmuSettings::RecompilerOptions& rec = EmuConfig.Cpu.Recompiler;
	return rec.EnableVU1 && rec.UseMicroVU1 && EmuConfig.Speedhacks.vuThread;
}
