#pragma once

// SysExecThread: a worker thread whose machine other threads close, pause and resume without ever stopping it in
// the middle of its work.
//
// The thread changes state only at its own state check (ApplyPendingState), which its work reaches regularly.
// Other threads ask for a change under the exec-mode mutex and then wait on the running lock, which the thread
// holds exactly while it is neither closed nor paused: taking and releasing that lock is how a caller learns that
// the thread has stopped. The core thread ("EE Core") and the GS worker are SysExecThreads.

#include "Utilities/Threading.h"

#include <atomic>

class SysExecThread : public Threading::tvThread
{
public:
	enum ExecutionMode : s32
	{
		ExecMode_NoThread = 0, // no thread running
		ExecMode_Closed,       // plug-ins closed, thread waiting
		ExecMode_Paused,       // plug-ins open, thread waiting
		ExecMode_Opened,       // running
		ExecMode_Closing,      // close requested or in progress
		ExecMode_Pausing,      // pause requested
	};

	explicit SysExecThread(const wxString& name = L"tvThread") : tvThread(name) {}
	~SysExecThread() override = default;

	// Starts the thread, sleeps 1 ms and lets it enter its loop.
	void Start() override;
	// Asks the machine to close; with isBlocking returns only once it is closed. Without isBlocking while another
	// thread pauses the machine: Exception::CancelEvent.
	virtual void Suspend(bool isBlocking = true);
	// Starts the thread when needed and lets a closed or paused machine run.
	virtual void Resume();
	// Asks the machine to pause (plug-ins stay open) and returns once it is paused.
	virtual void Pause();

	ExecutionMode GetExecutionMode() const { return m_ExecMode.load(); }
	bool IsOpen() const { return IsRunning() && m_ExecMode.load() > ExecMode_Closed; }
	bool IsClosed() const { return !IsOpen(); }
	bool IsPaused() const { return !IsRunning() || m_ExecMode.load() <= ExecMode_Paused; }
	// True while the thread may touch the machine: it runs and is neither closed nor paused.
	bool IsClosing() const
	{
		return !IsRunning() || m_ExecMode.load() == ExecMode_Closing || m_ExecMode.load() == ExecMode_Pausing;
	}
	// Whether the thread's work must leave at once: a state change is pending.
	bool StateChangeInProgress() const { return m_ExecMode.load() >= ExecMode_Closing; }

protected:
	void OnStart() override;
	void OnThreadBegin() override;

	// The state check the thread calls at its test points; true when the machine was just resumed.
	bool ApplyPendingState();
	// Whether the thread may resume from closed or paused now (the core thread asks whether every plug-in is
	// loaded).
	virtual bool CanResume() const { return true; }
	// Called by Resume right before the state becomes Opened; false when nothing may run.
	virtual bool PrepareResume() { return true; }

	// Hooks of the state check, on the thread itself.
	virtual void OnPauseInThread() {}
	virtual void OnSuspendInThread() {}
	virtual void OnResumeInThread(bool isSuspended) { (void)isSuspended; }

	// Waits (GUI-aware) until the thread has stopped: it lets go of the running lock.
	void WaitForRunningLock();
	// At the thread's end (also after a cancellation inside a wait, when the thread does not hold it).
	void ReleaseRunningLockInThread();

	std::atomic<ExecutionMode> m_ExecMode{ExecMode_NoThread};
	Threading::RecursiveMutex m_ExecModeMutex;
	Threading::Semaphore m_sem_Resume;
	Threading::Semaphore m_sem_Resumed; // posted by the thread once it holds the running lock after a resume
	Threading::Semaphore m_sem_ChangingExecMode;
	Threading::Mutex m_RunningLock;
	bool m_runningLockHeld = false; // by the thread itself
};
