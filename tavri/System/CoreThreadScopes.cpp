#include "System/CoreThreadScopes.h"

#include "System/Plugins.h"
#include "System/SysCoreThread.h"

#include "Utilities/Console.h"

namespace
{
// Per thread: the outermost open scope of each kind, and a scope still waiting for its stop reply.
thread_local bool tls_closeActive = false;
thread_local bool tls_pauseActive = false;
thread_local bool tls_starting = false;

ExecQueueThread* Executor()
{
	return GetSysExecutorThread();
}

bool OnExecutorThread()
{
	ExecQueueThread* executor = Executor();
	return executor != nullptr && executor->IsSelf();
}

// Whether a posted event will run: a queue that takes work and a thread that runs it.
bool ExecutorTakesWork()
{
	ExecQueueThread* executor = Executor();
	return executor != nullptr && executor->IsQueueActive() && executor->IsRunning();
}

SysExecThread::ExecutionMode CoreMode()
{
	SysCoreThread& core = GetCoreThread();
	return core.IsRunning() ? core.GetExecutionMode() : SysExecThread::ExecMode_NoThread;
}

// Paused, opened, closing and pausing all count as running for a close.
bool RunningForClose()
{
	return CoreMode() > SysExecThread::ExecMode_Closed;
}

bool RunningForPause()
{
	return CoreMode() > SysExecThread::ExecMode_Paused;
}

} // namespace

// --------------------------------------------------------------------------------------------------------------------
//  CoreThreadScopeEvent
// --------------------------------------------------------------------------------------------------------------------
void CoreThreadScopeEvent::SetScopeRecords(SyncReplyState* stopReply, SyncReplyState* releaseReply,
										   Threading::Mutex* resumeMutex, std::atomic<bool>* started)
{
	m_sync = stopReply;
	m_resumeReply = releaseReply;
	m_resumeMutex = resumeMutex;
	m_started = started;
}

void CoreThreadScopeEvent::MarkStarted()
{
	if (m_started)
		m_started->store(true);
}

void CoreThreadScopeEvent::PostAndWait(CoreThreadScope& executorScope)
{
	DoScopedTask();

	struct Unlock
	{
		Threading::Mutex* mutex;
		~Unlock()
		{
			if (mutex)
				mutex->Release();
		}
	} unlock{m_resumeMutex};
	if (m_resumeMutex)
		m_resumeMutex->AcquireWithoutYield();

	// The scope's constructor returns now and its owner starts the change.
	PostResult();

	if (m_resumeReply == nullptr)
		return;
	const int decision = m_resumeReply->WaitForResult();
	switch (decision)
	{
		case ResumeBlocking:
			if (m_sync)
				m_sync->ClearResult();
			executorScope.PermitResume();
			break;
		case ResumeNonBlocking:
			// The scope may be gone the moment the mutex is released: its records are not ours any more.
			m_sync = nullptr;
			executorScope.PermitResume();
			break;
		default: m_sync = nullptr; break;
	}
	m_resumeReply = nullptr;
	m_started = nullptr;
}

void CoreThreadCloseEvent::InvokeEvent()
{
	MarkStarted();
	CoreThreadCloseScope scope;
	PostAndWait(scope);
	scope.PermitResume();
}

void CoreThreadPauseEvent::InvokeEvent()
{
	MarkStarted();
	CoreThreadPauseScope scope;
	PostAndWait(scope);
	scope.PermitResume();
}

// --------------------------------------------------------------------------------------------------------------------
//  CoreThreadScope
// --------------------------------------------------------------------------------------------------------------------
CoreThreadScope::~CoreThreadScope() = default;

void CoreThreadScope::CheckNotStarting()
{
	if (tls_starting)
		throw Exception::CancelEvent(L"(CoreThreadScope) Another scope on this thread is still starting.");
}

bool CoreThreadScope::RunOnExecutor(CoreThreadScopeEvent* event)
{
	std::unique_ptr<CoreThreadScopeEvent> owned(event);
	if (!owned || OnExecutorThread())
		return false;

	// Nothing would ever answer a posted event: the scope stops nothing.
	if (!ExecutorTakesWork())
	{
		m_alreadyStopped = true;
		return true;
	}

	owned->SetScopeRecords(&m_stopReply, &m_releaseReply, &m_resumeMutex, &m_eventStarted);
	struct Starting
	{
		Starting() { tls_starting = true; }
		~Starting() { tls_starting = false; }
	} starting;
	Executor()->PostEvent(owned.release());
	try
	{
		m_stopReply.WaitForResult();
	}
	catch (Exception::BaseException&)
	{
		// Skipped unrun because the executor shut down meanwhile: no stop happened and nobody reads a decision.
		if (!m_eventStarted.load())
		{
			m_alreadyStopped = true;
			return true;
		}
		throw;
	}
	if (!m_eventStarted.load())
		m_alreadyStopped = true;
	return true;
}

void CoreThreadScope::ReleaseResume()
{
	if (m_alreadyStopped)
		return;
	if (m_direct || OnExecutorThread())
	{
		GetCoreThread().Resume();
		return;
	}
	m_releaseReply.PostResult(m_allowResume ? ResumeNonBlocking : ResumeSkip);
	// Returns once the event has read the decision and let go of the scope's records.
	m_resumeMutex.Acquire();
	m_resumeMutex.Release();
}

void CoreThreadScope::EndScope(bool& activeFlag)
{
	if (m_nested)
		return;
	try
	{
		ReleaseResume();
	}
	catch (Exception::BaseException& ex)
	{
		Console.Error("Unhandled BaseException in %s (ignored!):", "CoreThreadScope::ReleaseResume");
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}
	activeFlag = false;
}

// --------------------------------------------------------------------------------------------------------------------
//  Close and pause
// --------------------------------------------------------------------------------------------------------------------
CoreThreadCloseScope::CoreThreadCloseScope()
{
	if (tls_closeActive)
	{
		m_nested = true;
		return;
	}
	CheckNotStarting();

	if (tls_pauseActive && !OnExecutorThread())
	{
		// This thread's pause scope holds the executor: a posted close would wait behind it for ever.
		m_direct = true;
		m_alreadyStopped = !RunningForClose();
		if (!m_alreadyStopped)
			GetCoreThread().Suspend(true);
	}
	else if (!RunOnExecutor(new CoreThreadCloseEvent()))
	{
		m_alreadyStopped = !RunningForClose();
		if (!m_alreadyStopped)
			GetCoreThread().Suspend(true);
	}
	tls_closeActive = true;
}

CoreThreadCloseScope::~CoreThreadCloseScope()
{
	EndScope(tls_closeActive);
}

CoreThreadPauseScope::CoreThreadPauseScope(CoreThreadScopeEvent* event)
{
	std::unique_ptr<CoreThreadScopeEvent> owned(event);
	if (tls_closeActive || tls_pauseActive)
	{
		m_nested = true;
		return;
	}
	CheckNotStarting();

	if (!RunOnExecutor(owned ? owned.release() : new CoreThreadPauseEvent()))
	{
		m_alreadyStopped = !RunningForPause();
		if (!m_alreadyStopped)
			GetCoreThread().Pause();
	}
	tls_pauseActive = true;
}

CoreThreadPauseScope::~CoreThreadPauseScope()
{
	EndScope(tls_pauseActive);
}

// --------------------------------------------------------------------------------------------------------------------
//  CoreThreadPopupScope
// --------------------------------------------------------------------------------------------------------------------
CoreThreadPopupScope::CoreThreadPopupScope() : m_isPause(GSopen2 != nullptr)
{
	if (m_isPause)
		m_scope = std::make_unique<CoreThreadPauseScope>();
	else
		m_scope = std::make_unique<CoreThreadCloseScope>();
}

CoreThreadPopupScope::~CoreThreadPopupScope() = default;
