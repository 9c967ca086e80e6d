#pragma once

// The VU1 worker thread "MTVU".
//
// With the microVU VU1 recompiler and the vuThread speed hack on (vuThreadInUse()), VU1 runs on a thread of its
// own. The core thread then never touches VU1 memory or runs VU1 programs itself: writes to VU1 memory, VIF1 ROW/COL
// settings, VIF1 unpacks and program starts become commands in a single-producer ring of 32-bit words, which the
// worker executes in order. Each finished program hands one GS packet record to the GS worker, which picks it up at
// the matching GS ring command.
//
// Ring protocol: the producer writes the words of a command behind the published end and then publishes them by
// moving writePos; the worker moves readPos word by word. A command that would cross the end of the ring is
// preceded by a Wrap command and written from word 0. The producer waits for space by taking and releasing
// busyMutex, which the worker holds while it executes a batch.

#include "Utilities/Threading.h"
#include "Utilities/Types.h"

#include <atomic>
#include <memory>

enum MtvuRingCommand : u32
{
	MTVU_VU_EXECUTE = 0,
	MTVU_VU_WRITE_MICRO = 1,
	MTVU_VU_WRITE_DATA = 2,
	MTVU_VIF_WRITE_COL = 3,
	MTVU_VIF_WRITE_ROW = 4,
	MTVU_VIF_UNPACK = 5,
	MTVU_NULL_PACKET = 6, // Wrap: the next command starts at word 0
};

class MtvuThread final
{
public:
	static constexpr u32 RingWords = 0x400000;
	static constexpr u32 RingMask = RingWords - 1;
	// Sizes of VIF1's per-unit state and register block as the worker keeps its copies.
	static constexpr u32 VifStateSize = 112;
	static constexpr u32 VifRegistersSize = 392;
	// The bytes of VIF1's state an unpack sends (tagAddr .. usn) and where they sit in it.
	static constexpr u32 UnpackStateOffset = 0x20;
	static constexpr u32 UnpackStateSize = 25;

	MtvuThread();
	~MtvuThread();
	MtvuThread(const MtvuThread&) = delete;
	MtvuThread& operator=(const MtvuThread&) = delete;

	// Starts the worker thread (once; the microVU VU1 engine does it when it opens). The thread object is made
	// then, not when this object is built: that happens while the program's statics are still being constructed.
	void Start();
	bool IsRunning() const;

	// Producer side (the core thread).
	void ReserveSpace(u32 words);
	// Starts VU1 (start address in bytes or 0xFFFFFFFF) with VIF1's TOP and ITOP; charges the EE an estimate of the
	// run: min(average of the last four runs, 3000) x VUCycleSteal cycles.
	void QueueExecute(u32 start, u32 top, u32 itop);
	// Writes to VU1 micro and data memory; they wrap at the memory's size. They do not wake the worker.
	void WriteMicroMem(u32 address, const void* data, u32 size);
	void WriteDataMem(u32 address, const void* data, u32 size);
	void WriteCol(const u32 col[4]);
	void WriteRow(const u32 row[4]);
	// A VIF1 unpack on the worker's copies: the state bytes tagAddr..usn, the 392-byte register block, the data.
	void VifUnpack(const void* vifState, const void* vifRegisters, const void* data, u32 size);
	void KickStart();
	// The GS worker, about to wait for a program's XGKICK: besides KickStart's rule it posts whenever no wake is
	// pending, because a worker that is just ending its batch (busy still set) would otherwise miss the program
	// published meanwhile, and the GS worker would wait for its XGKICK for ever.
	void KickStartForXgkick();
	// Wakes posted that the worker has not taken yet.
	int PendingWakes() { return m_wakeSemaphore.Count(); }
	// Returns once the worker has executed every queued command (at once when it never started or has nothing).
	void WaitUntilIdle();

	// The worker's copies of VIF1's state and registers; TOP and ITOP are read by VU1's XTOP and XITOP.
	u32 vifRegs[VifRegistersSize / 4] = {};
	// Aligned as VifState is: the unpack code runs on this copy and loads ROW and COL with aligned loads.
	alignas(16) u8 vif[VifStateSize] = {};
	u32& Top() { return vifRegs[0xE0 / 4]; }
	u32& Itop() { return vifRegs[0xD0 / 4]; }

	// Cycle counts of the last four VU1 programs, written round-robin.
	std::atomic<u32> vuCycles[4] = {};
	u32 vuCycleIndex = 0;

	// Posted once per finished VU1 program; the GS worker takes it once per packet command.
	Threading::Semaphore xgkickSemaphore;

	// The worker thread's CPU time in 100-ns units; 0 while it does not run.
	u64 GetCpuTime() const;

	u32 ReadPos() const { return m_readPos.load(); }
	u32 WritePos() const { return m_writePos.load(); }
	bool IsBusy() const { return m_busy.load(); }

private:
	class Worker;
	void WorkerLoop();
	void Write(u32 word);
	void WriteBytes(const void* data, u32 size);
	void Publish();
	void WaitForSpace(u32 words);
	u32 Read();
	void ReadBytes(void* dest, u32 size);
	void ExecuteRing();

	Worker* m_worker = nullptr;
	std::unique_ptr<u32[]> m_ring;
	std::atomic<u32> m_readPos{0};
	std::atomic<bool> m_busy{false};
	std::atomic<u32> m_writePos{0};
	u32 m_writeOffset = 0;
	Threading::Mutex m_busyMutex;
	Threading::Semaphore m_wakeSemaphore;
};

// The one worker of the machine.
extern MtvuThread vu1Thread;

// Whether VU1 runs on the worker (the same test as vuThreadInUse, VuMicro.h).
bool vu1WorkerInUse();
