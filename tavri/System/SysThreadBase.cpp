#include "System/SysThreadBase.h"

#include "Utilities/Exceptions.h"

void SysExecThread::OnStart()
{
	if (m_ExecMode.load() == ExecMode_NoThread)
	{
		m_sem_Resume.Reset();
		m_sem_Resumed.Reset();
		m_sem_ChangingExecMode.Reset();
		RestartMutex(m_ExecModeMutex);
		RestartMutex(m_RunningLock);
	}
	tvThread::OnStart();
}

// Before the start-up semaphore is posted: a starter that returns from Start finds the running lock held and the
// state at Closing, never NoThread.
void SysExecThread::OnThreadBegin()
{
	m_RunningLock.AcquireWithoutYield();
	m_runningLockHeld = true;
	tvThread::OnThreadBegin();
	m_ExecMode = ExecMode_Closing;
}

void SysExecThread::Start()
{
	tvThread::Start();
	Threading::Sleep(1);
	m_sem_event.Post();
}

void SysExecThread::ReleaseRunningLockInThread()
{
	if (m_runningLockHeld)
		m_RunningLock.Release();
	m_runningLockHeld = false;
}

void SysExecThread::WaitForRunningLock()
{
	Threading::ScopedLock lock(m_RunningLock);
}

void SysExecThread::Suspend(bool isBlocking)
{
	if (IsSelf() || !IsRunning() || m_ExecMode.load() == ExecMode_Closed)
		return;
	{
		Threading::ScopedLock lock(m_ExecModeMutex);
		ExecutionMode mode = m_ExecMode.load();
		switch (mode)
		{
			case ExecMode_Closed: return;

			case ExecMode_Pausing:
				// The thread may be paused by now; if not, it sees the close before it pauses.
				if (m_ExecMode.compare_exchange_strong(mode, ExecMode_Closing))
					break;
				[[fallthrough]];
			case ExecMode_Paused:
				if (!isBlocking)
					throw Exception::CancelEvent(
						L"Cannot suspend in non-blocking fashion: Another thread is pausing the VM state.");
				// Wake the paused thread and wait until it has taken the running lock back to close.
				m_ExecMode = ExecMode_Closing;
				m_sem_Resume.Post();
				m_sem_ChangingExecMode.Wait();
				break;

			case ExecMode_Opened: m_ExecMode = ExecMode_Closing; break;

			case ExecMode_Closing:
			case ExecMode_NoThread: break;
		}
		m_sem_event.Post();
	}
	if (isBlocking)
		WaitForRunningLock();
}

void SysExecThread::Pause()
{
	if (IsSelf() || !IsRunning())
		return;
	const ExecutionMode seen = m_ExecMode.load();
	if (seen == ExecMode_Closed || seen == ExecMode_Paused)
		return;
	{
		Threading::ScopedLock lock(m_ExecModeMutex);
		const ExecutionMode mode = m_ExecMode.load();
		if (mode == ExecMode_Closed || mode == ExecMode_Paused)
			return;
		if (mode == ExecMode_Opened)
			m_ExecMode = ExecMode_Pausing;
		m_sem_event.Post();
	}
	WaitForRunningLock();
}

void SysExecThread::Resume()
{
	if (IsSelf() || m_ExecMode.load() == ExecMode_Opened)
		return;

	Threading::ScopedLock lock(m_ExecModeMutex);
	switch (m_ExecMode.load())
	{
		case ExecMode_Opened: return;

		case ExecMode_NoThread:
			Start();
			if (!IsRunning() || m_ExecMode.load() == ExecMode_NoThread)
				throw Exception::ThreadCreationError(this);
			if (m_ExecMode.load() == ExecMode_Opened)
				return;
			[[fallthrough]];
		case ExecMode_Closing:
		case ExecMode_Pausing:
			WaitForRunningLock();
			if (!IsRunning())
				return;
			if (m_ExecMode.load() != ExecMode_Closed && m_ExecMode.load() != ExecMode_Paused)
				return;
			if (!CanResume())
				return;
			break;

		case ExecMode_Closed:
		case ExecMode_Paused: break;
	}

	PrepareResume();
	m_ExecMode = ExecMode_Opened;
	m_sem_Resume.Post();
	// Until the thread holds the running lock again, a caller waiting on that lock would take a machine that is
	// about to run for a stopped one. The thread acknowledges once it holds the lock.
	while (!m_sem_Resumed.WaitWithoutYield(100))
		if (!IsRunning())
			return;
}

bool SysExecThread::ApplyPendingState()
{
	for (;;)
	{
		ExecutionMode mode = m_ExecMode.load();
		switch (mode)
		{
			case ExecMode_Opened:
			case ExecMode_NoThread: TestCancel(); return false;

			case ExecMode_Pausing:
				OnPauseInThread();
				// A close that arrived meanwhile wins: the thread then closes without pausing first.
				if (!m_ExecMode.compare_exchange_strong(mode, ExecMode_Paused))
					continue;
				ReleaseRunningLockInThread();
				[[fallthrough]];
			case ExecMode_Paused:
				while (m_ExecMode.load() == ExecMode_Paused)
					m_sem_Resume.WaitWithoutYield();
				m_RunningLock.AcquireWithoutYield();
				m_runningLockHeld = true;
				if (m_ExecMode.load() == ExecMode_Closing)
				{
					// A blocking close arrived while paused; its caller waits for this hand-shake.
					m_sem_ChangingExecMode.Post();
					continue;
				}
				m_sem_Resumed.Post();
				OnResumeInThread(false);
				return true;

			case ExecMode_Closing:
				OnSuspendInThread();
				m_ExecMode = ExecMode_Closed;
				ReleaseRunningLockInThread();
				[[fallthrough]];
			case ExecMode_Closed:
				while (m_ExecMode.load() == ExecMode_Closed)
					m_sem_Resume.WaitWithoutYield();
				m_RunningLock.AcquireWithoutYield();
				m_runningLockHeld = true;
				m_sem_Resumed.Post();
				OnResumeInThread(true);
				return true;
		}
	}
}
