/*
 * Runs virtual machine commands on one worker thread. A posted event enters the pending or idle
 * list of tvEvtQueue, the semaphore m_wakeup wakes the loop in RunThreadBody, and ProcessEvents
 * pops the event, runs it through DoInvokeEvent and deletes it. A BaseException or runtime_error
 * thrown by an event ends in SetException, which picks the waiting poster, the GUI or the log.
 * m_mtx guards both lists but is let go while an event runs, and m_quitting makes later posts end
 * in Discard.
 */
#include "System/Executor.h"

#include "System/SysCoreThread.h"

#include "Utilities/HostSystem.h"

namespace
{
constexpr LogSourceDescriptor SysEventsDescriptor = {L"SysEvents", L"SysVM Control Events",
													 L"Logs events as they are passed to the PS2 virtual machine."};
ExecQueueThread* s_executor = nullptr;
} // namespace

constinit ConsoleLogSource SysExecutorEventLog(SysEventsDescriptor);

ExecQueueThread* GetSysExecutorThread()
{
	return s_executor;
}

void SetSysExecutorThread(ExecQueueThread* executor)
{
	s_executor = executor;
}

// --------------------------------------------------------------------------------------
//  SysExecEvent
// --------------------------------------------------------------------------------------
void SysExecEvent::DoInvokeEvent()
{
	// Each step gets its own try block, so CleanupEvent still runs after InvokeEvent has thrown.
	// The default cleanup is what posts the result to a waiting poster.
	const auto guarded = [this](void (SysExecEvent::*step)())
	{
		try
		{
			(this->*step)();
		}
		catch (Exception::BaseException& ex)
		{
			SetException(ex.Clone());
		}
		catch (std::runtime_error& ex)
		{
			SetException(Exception::RuntimeError::FromStdException(ex).Clone());
		}
	};
	guarded(&SysExecEvent::InvokeEvent);
	guarded(&SysExecEvent::CleanupEvent);
}

void SysExecEvent::PostResult() const
{
	if (m_sync)
		m_sync->PostResult();
}

void SysExecEvent::SetException(Exception::BaseException* ex)
{
	if (ex == nullptr)
		return;
	// The prefix goes on first because the paths below hand ex over.
	ex->DiagMsg() = wxString::Format(L"(%s) ", GetEventName()) + ex->DiagMsg();

	// Once the result is posted the poster no longer waits, so a later failure, say from a cleanup
	// that throws after posting, takes the GUI or log path.
	if (m_sync && !m_sync->IsPosted())
	{
		m_sync->SetException(ex);
		return;
	}
	if (wxEvtHandler* app = GetAppEventTarget())
	{
		app->QueueEvent(new tvExceptionEvent(ex));
		return;
	}
	// Nobody waits and there is no GUI to report it: the log is the last place where the failure shows.
	ScopedExcept owned(ex);
	Console.Error(L"%ls", owned->GetDiagnosticMessage().wc_str());
}

// --------------------------------------------------------------------------------------
//  tvEvtQueue
// --------------------------------------------------------------------------------------
tvEvtQueue::~tvEvtQueue()
{
	for (SysExecEvent* evt : m_pendingEvents)
		delete evt;
	for (SysExecEvent* evt : m_idleEvents)
		delete evt;
}

void tvEvtQueue::Log(const SysExecEvent& evt, const wxString& text) const
{
	if (SysExecutorEventLog.IsActive())
		SysExecutorEventLog.Write(L"(%ls:%ls) %ls", GetName().wc_str(), evt.GetEventName().wc_str(), text.wc_str());
}

void tvEvtQueue::ShutdownQueue()
{
	// The exchange lets just the first call signal, so repeated shutdowns add no extra wake-ups.
	if (m_quitting.exchange(1) == 0)
		m_wakeup.Post();
}

void tvEvtQueue::SetActiveThread()
{
	// Stores 0 when the calling thread has no thread object.
	m_ownerThreadId = Threading::CurrentThreadObject() ? Threading::CurrentThreadObject()->GetId() : 0;
}

void tvEvtQueue::Discard(SysExecEvent* evt)
{
	// A waiting poster must not take a skipped command for one that ran.
	SyncReplyState* sync = evt->GetSyncState();
	if (sync && !sync->IsPosted())
		sync->SetException(new Exception::CancelEvent(
			wxString::Format(L"The %s command was skipped: the executor is shutting down.", evt->GetEventName())));
	evt->PostResult();
	delete evt;
}

void tvEvtQueue::Post(SysExecEvent* evt)
{
	if (evt == nullptr)
		return;
	if (IsShuttingDown())
	{
		Discard(evt);
		return;
	}
	Threading::ScopedLock lock(m_mtx);
	Log(*evt, wxString::Format(L"Posting event! (pending=%d, idle=%d)", int(m_pendingEvents.size()),
							   int(m_idleEvents.size())));
	m_pendingEvents.push_back(evt);
	// One signal per change from empty to non-empty is enough, since ProcessEvents drains the
	// whole list. A running event has already been popped, so its own post can signal again; the
	// worker then wakes to an empty list and simply goes round once more.
	if (m_pendingEvents.size() == 1)
		m_wakeup.Post();
}

void tvEvtQueue::PostIdle(SysExecEvent* evt)
{
	if (evt == nullptr)
		return;
	if (IsShuttingDown())
	{
		Discard(evt);
		return;
	}
	Threading::ScopedLock lock(m_mtx);
	Log(*evt, wxString::Format(L"Posting event! (pending=%d, idle=%d) [idle]", int(m_pendingEvents.size()),
							   int(m_idleEvents.size())));
	// Idle work is held back only behind pending work. With nothing pending the event goes
	// straight into the pending list with a signal, because an entry in m_idleEvents sends none
	// and waits for the worker's next round.
	if (!m_pendingEvents.empty())
	{
		m_idleEvents.push_back(evt);
		return;
	}
	m_pendingEvents.push_back(evt);
	m_wakeup.Post();
}

void tvEvtQueue::ProcessEvents(std::deque<SysExecEvent*>& list, bool isIdle)
{
	Threading::ScopedLock lock(m_mtx);
	while (!list.empty())
	{
		SysExecEvent* evt = list.front();
		list.pop_front();

		// Tested for each event, so a shutdown that begins halfway through the list already skips
		// the non-critical rest.
		if (IsShuttingDown() && !evt->IsCriticalEvent())
		{
			Log(*evt, L"Skipping Event: " + evt->GetEventName());
			lock.Release();
			Discard(evt);
			lock.Acquire();
			continue;
		}

		m_runningSince = GetCpuTicks();
		lock.Release();

		const bool cancellable = evt->AllowCancelOnExit();
		Log(*evt, wxString::Format(L"Executing... [%s]%s", cancellable ? L"Cancelable" : L"Noncancelable",
								   isIdle ? L"(Idle)" : L""));
		// A destructor does the closing work so that it also happens when an exception leaves the
		// event. It logs before the delete, since the log needs the event's name, and takes the
		// mutex back because the loop reads the list next. With 10,000,000 ticks a second,
		// 2,500,000 elapsed ticks give 250 ms.
		struct Finish
		{
			tvEvtQueue& queue;
			SysExecEvent* evt;
			Threading::ScopedLock& lock;
			~Finish()
			{
				const u64 elapsed = GetCpuTicks() - queue.m_runningSince.load();
				queue.Log(*evt,
						  wxString::Format(L"Event completed in %ums", unsigned(elapsed * 1000 / GetTickFrequency())));
				delete evt;
				lock.Acquire();
				queue.m_runningSince = 0;
			}
		} finish{*this, evt, lock};

		if (cancellable)
			evt->DoInvokeEvent();
		else
		{
			// Cancellation of the executor waits until the event has finished.
			Threading::NoCancelScope noCancel;
			evt->DoInvokeEvent();
		}
	}
}

// --------------------------------------------------------------------------------------
//  ExecQueueThread
// --------------------------------------------------------------------------------------
ExecQueueThread::ExecQueueThread(tvEvtQueue* queue) : m_queue(queue) {}

ExecQueueThread::~ExecQueueThread()
{
	// The queue goes first; the base destructor then waits for a thread that still runs.
	delete m_queue;
	m_queue = nullptr;
}

void ExecQueueThread::OnStart()
{
	SetName(L"SysExecutor");
	tvThread::OnStart();
}

void ExecQueueThread::OnThreadEnd()
{
	tvThread::OnThreadEnd();
}

void ExecQueueThread::RunThreadBody()
{
	if (m_queue == nullptr)
		return;
	m_queue->SetActiveThread();
	while (m_queue)
	{
		// Idle events left from the last round run before the thread sleeps, pending ones after it
		// wakes. The shutdown test stands after the pending pass, so critical events there still
		// run before the loop ends.
		m_queue->ProcessIdleEvents();
		m_queue->Idle();
		m_queue->WaitForWork(); // the executor's cancellation point
		m_queue->ProcessPendingEvents();
		if (m_queue->IsShuttingDown())
			break;
	}
}

void ExecQueueThread::PostEvent(SysExecEvent* evt)
{
	if (m_queue)
		m_queue->Post(evt);
	else
		delete evt;
}

void ExecQueueThread::PostIdleEvent(SysExecEvent* evt)
{
	if (m_queue)
		m_queue->PostIdle(evt);
	else
		delete evt;
}

bool ExecQueueThread::ProcessMethodSelf(const std::function<void()>& method, const wxString& name)
{
	if (IsSelf())
		return false;
	// The event keeps a pointer to this local, so the function must not return before the result
	// is posted.
	SyncReplyState sync;
	PostEvent(SysExecEvent_MethodVoid(method, name, &sync));
	sync.WaitForResult(); // cancellation held off; rethrows with the class kept
	return true;
}

bool ExecQueueThread::RunSuspendRequest()
{
	if (IsSelf())
		return false;
	// Posted without a SyncReplyState, so a failure in Suspend goes to the GUI or the log, not to
	// the caller.
	PostEvent(new SysExecEvent_MethodVoid([] { GetCoreThread().Suspend(true); }, L"AppCoreThread::Suspend"));
	return true;
}

void ExecQueueThread::ShutdownQueue()
{
	if (m_queue && !m_queue->IsShuttingDown())
		m_queue->ShutdownQueue();
	Block();
}
