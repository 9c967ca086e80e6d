#pragma once

// The GS worker thread "MTGS": the GS plug-in runs on it, fed through a single-producer ring of 16-byte commands.
// The ring carries no GIF data: a GS-packet command names an offset and a size inside a GIF path buffer, and the
// worker releases those bytes by lowering the path's readAmount once the plug-in has taken them.
//
// The worker also owns the GS plug-in's life: resuming the worker from closed opens the GS plug-in on it
// (OpenPlugin, which posts the open semaphore once the plug-in reports success, or leaves the failure for
// RethrowException), suspending it closes the plug-in on it (ClosePlugin), and the plug-in manager's freeze of the
// GS travels as a ring command. The plug-in manager starts the worker with the first open and cancels it at
// shutdown.

#include "System/SysThreadBase.h"

#include "PluginInterface.h"
#include "Utilities/Types.h"

#include <atomic>

enum MtgsRingCommand : u32
{
	GS_RINGTYPE_VSYNC = 3,
	GS_RINGTYPE_FRAMESKIP = 4,
	GS_RINGTYPE_FREEZE = 5,
	GS_RINGTYPE_RESET = 6,
	GS_RINGTYPE_SOFTRESET = 7,
	GS_RINGTYPE_MODECHANGE = 8,
	GS_RINGTYPE_CRC = 9,
	GS_RINGTYPE_GSPACKET = 10,
	GS_RINGTYPE_MTVU_GSPACKET = 11,
};

// A freeze request of the GS plug-in carried to the worker: the worker stores the manager's result (-1 on failure).
struct MtgsFreezeData
{
	freezeData* fdata;
	s32 retval;
};

class MtgsThread : public SysExecThread
{
public:
	MtgsThread() : SysExecThread(L"MTGS") {}

	// Queues one command entry.
	void SendSimplePacket(MtgsRingCommand command, u32 data0, u32 data1, u32 data2);
	// A GS-packet command; wakes the worker once more than 8192 quadwords were queued since it last woke.
	void SendPointerPacket(MtgsRingCommand command, u32 offset, u32 size, u32 path);
	// Blocks until the worker has drained its ring; with syncRegs the worker then takes the GS register block.
	// A weak wait also returns once the VU1 worker's packet count for path 1 changed (or is 0).
	void WaitForIdle(bool syncRegs = true, bool weakWait = false, bool isMtvu = false);
	// Drops unread commands and queues a GS reset.
	void ResetGS();

	// Opens the GS plug-in through the plug-in manager and queues its freeze (ring command 5); the result is in
	// data once the worker has drained its ring (Resume, then WaitForIdle).
	void Freeze(s32 mode, MtgsFreezeData& data);
	// Returns once the GS plug-in reports open: resumes the worker, waits 2 s and then 12 s more on the open
	// semaphore, rethrowing what the worker stored; Exception::PluginOpenError when it never reports.
	void WaitForOpen();

	// On the worker: opens the GS plug-in unless it is open.
	void OpenPlugin();
	// On the worker: when the GS plug-in is open, clears the flag and has the plug-in manager close it.
	void ClosePlugin();

	// Whether the caller runs on the worker: the thread runs (not detached) and the caller is it.
	bool IsWorkerThread() const { return IsRunning() && !IsDetached() && IsSelf(); }
	bool IsGsOpened() const { return m_Opened.load(std::memory_order_acquire); }

	// Posted once per successful GS open.
	Threading::Semaphore m_sem_OpenDone;

protected:
	// The thread body: waits for work, runs its state check, executes the ring.
	void ExecuteTaskInThread();

	void RunThreadBody() override { ExecuteTaskInThread(); }
	// Before Resume wakes the thread: the open about to happen posts a fresh semaphore.
	bool PrepareResume() override
	{
		m_sem_OpenDone.Reset();
		return true;
	}
	void OnSuspendInThread() override { ClosePlugin(); }
	void OnResumeInThread(bool isSuspended) override
	{
		if (isSuspended)
			OpenPlugin();
	}
	void OnThreadEnd() override
	{
		ClosePlugin();
		m_ExecMode = ExecMode_NoThread;
		SysExecThread::OnThreadEnd();
		ReleaseRunningLockInThread();
	}

	std::atomic<bool> m_Opened{false};
};

extern MtgsThread mtgsThread;
