#pragma once

// The executor: the one worker thread ("SysExecutor") that carries out commands on the virtual machine, one at a
// time and in posting order, off the GUI thread.
//
// Commands are SysExecEvent objects. Any thread posts them to the queue (tvEvtQueue), which owns every event it
// holds; a poster that must know the outcome lends a SyncReplyState and waits on it. The queue's mutex is never
// held while an event runs, so an event may post further events; they run after it. A failure inside an event never
// stops the executor: it goes to the waiting poster, or to the GUI thread as an exception event.
//
// At shutdown the queue stops taking work: what is still pending runs only when it is critical; every other event
// is skipped, and a poster waiting for it receives Exception::CancelEvent, never a silent success.

#include "Utilities/ActionEvents.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"

#include <atomic>
#include <deque>
#include <functional>

#include <wx/string.h>

// Log source of every step of the executor's events ("SysEvents"); off by default.
extern ConsoleLogSource SysExecutorEventLog;

// --------------------------------------------------------------------------------------
//  SysExecEvent
// --------------------------------------------------------------------------------------
class SysExecEvent
{
public:
	explicit SysExecEvent(SyncReplyState* sync = nullptr) : m_sync(sync) {}
	SysExecEvent(const SysExecEvent&) = default;
	SysExecEvent& operator=(const SysExecEvent&) = delete;

	// A heap copy: posting an event by reference posts its clone.
	virtual SysExecEvent* Clone() const { return new SysExecEvent(*this); }
	virtual ~SysExecEvent() = default;

	// Critical events still run after shutdown began.
	virtual bool IsCriticalEvent() const { return false; }
	// False keeps the executor thread from being cancelled while the event runs.
	virtual bool AllowCancelOnExit() const { return true; }
	// InvokeEvent, then CleanupEvent; what either throws goes to SetException.
	virtual void DoInvokeEvent();
	// Releases a waiting poster (once).
	virtual void PostResult() const;
	virtual wxString GetEventName() const { return wxString(); }
	virtual wxString GetEventMessage() const { return GetEventName(); }
	virtual int GetSyncResult() const { return m_sync ? m_sync->GetReturnCode() : 0; }
	// Takes ownership. Puts "(name) " in front of the diagnostic text; a waiting poster receives it, otherwise the GUI
	// thread does (or the console, when there is no GUI).
	virtual void SetException(Exception::BaseException* ex);
	void SetException(const Exception::BaseException& ex) { SetException(ex.Clone()); }

	SyncReplyState* GetSyncState() const { return m_sync; }
	void SetSyncState(SyncReplyState* sync) { m_sync = sync; }

protected:
	virtual void InvokeEvent() {}
	virtual void CleanupEvent() { PostResult(); }

	SyncReplyState* m_sync;
};

// Runs a plain function ("VoidMethod").
class SysExecEvent_MethodVoid : public SysExecEvent
{
public:
	explicit SysExecEvent_MethodVoid(std::function<void()> method = {}, const wxString& name = L"VoidMethod",
									 SyncReplyState* sync = nullptr)
		: SysExecEvent(sync), m_method(std::move(method)), m_name(name)
	{
	}
	SysExecEvent_MethodVoid* Clone() const override { return new SysExecEvent_MethodVoid(*this); }
	wxString GetEventName() const override { return m_name; }

	bool IsCriticalEvent() const override { return m_critical; }
	// A critical method runs to its end even while the executor is being cancelled.
	bool AllowCancelOnExit() const override { return !m_critical; }
	SysExecEvent_MethodVoid& Critical(bool critical = true)
	{
		m_critical = critical;
		return *this;
	}

protected:
	void InvokeEvent() override
	{
		if (m_method)
			m_method();
	}

	std::function<void()> m_method;
	wxString m_name;
	bool m_critical = false;
};

// --------------------------------------------------------------------------------------
//  tvEvtQueue
// --------------------------------------------------------------------------------------
class tvEvtQueue
{
public:
	tvEvtQueue() = default;
	virtual ~tvEvtQueue();
	tvEvtQueue(const tvEvtQueue&) = delete;
	tvEvtQueue& operator=(const tvEvtQueue&) = delete;

	virtual wxString GetName() const { return L"tvEvtQueue"; }
	// Stops taking work and wakes the worker, which then runs only what is critical and ends.
	virtual void ShutdownQueue();
	// Called by the worker each time the idle list has been run, before it sleeps.
	virtual void Idle() {}

	// Both take ownership, also of an event they refuse.
	void Post(SysExecEvent* evt);
	void Post(const SysExecEvent& evt) { Post(evt.Clone()); }
	void PostIdle(SysExecEvent* evt);
	void PostIdle(const SysExecEvent& evt) { PostIdle(evt.Clone()); }

	// The worker's side.
	void ProcessPendingEvents() { ProcessEvents(m_pendingEvents, false); }
	void ProcessIdleEvents() { ProcessEvents(m_idleEvents, true); }
	void WaitForWork() { m_wakeup.WaitWithoutYield(); }
	void SetActiveThread();

	bool IsShuttingDown() const { return m_quitting.load() != 0; }
	// The thread that runs the queue's events (0 before its loop started).
	u32 OwnerThreadId() const { return m_ownerThreadId.load(); }
	// Performance counter at the start of the event that runs now; 0 while none runs.
	u64 RunningEventStart() const { return m_runningSince.load(); }

protected:
	void ProcessEvents(std::deque<SysExecEvent*>& list, bool isIdle);
	// Releases and deletes an event the queue will not run; a waiting poster receives Exception::CancelEvent.
	void Discard(SysExecEvent* evt);
	void Log(const SysExecEvent& evt, const wxString& text) const;

	std::deque<SysExecEvent*> m_pendingEvents;
	std::deque<SysExecEvent*> m_idleEvents;
	mutable Threading::RecursiveMutex m_mtx;
	Threading::Semaphore m_wakeup;
	std::atomic<u32> m_ownerThreadId{0};
	std::atomic<int> m_quitting{0};
	std::atomic<u64> m_runningSince{0};
};

// --------------------------------------------------------------------------------------
//  ExecQueueThread
// --------------------------------------------------------------------------------------
class ExecQueueThread : public Threading::tvThread
{
public:
	explicit ExecQueueThread(tvEvtQueue* queue = new tvEvtQueue());
	~ExecQueueThread() override;

	// Forward to the queue; given a reference they post a clone. Without a queue the event is deleted.
	void PostEvent(SysExecEvent* evt);
	void PostEvent(const SysExecEvent& evt) { PostEvent(evt.Clone()); }
	void PostIdleEvent(SysExecEvent* evt);
	void PostIdleEvent(const SysExecEvent& evt) { PostIdleEvent(evt.Clone()); }

	// Runs the function on the executor and waits for it; its exception is rethrown here with its class. False on
	// the executor itself, which must call the function directly (a self-post would wait for ever).
	bool ProcessMethodSelf(const std::function<void()>& method, const wxString& name = L"VoidMethod");
	// Posts a blocking close of the core thread ("AppCoreThread::Suspend") without waiting; false on the executor.
	bool RunSuspendRequest();

	// Shuts the queue down and waits for the thread to end.
	virtual void ShutdownQueue();

	// The executor takes work while it has a queue that is not shutting down.
	bool IsQueueActive() const { return m_queue && !m_queue->IsShuttingDown(); }
	tvEvtQueue* Queue() const { return m_queue; }

protected:
	void OnStart() override;
	void OnThreadEnd() override;
	void RunThreadBody() override;

	tvEvtQueue* m_queue;
};

// The program's executor; the application owns it (tests may install their own).
ExecQueueThread* GetSysExecutorThread();
void SetSysExecutorThread(ExecQueueThread* executor);
