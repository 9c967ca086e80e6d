#pragma once

// The application base of the GUI: cross-thread calls onto the GUI thread (with and without waiting
// for their result), a private idle queue, and deferred deletion of finished thread objects and
// other objects on the GUI thread.
//
// Idle queue: events added from any thread wait in a first-in first-out list under one mutex that is
// never held while an event runs, so handlers may add more. The first event added to an empty queue
// posts a kick that starts a 100-ms one-shot timer; the queue is run at the next toolkit idle event,
// or by the timer when the toolkit sends none. While the GUI thread yields inside a wait, thread
// deletions are postponed to a later run, so no thread object is deleted under a wait in progress.
//
// The application installs the GUI hooks of the utility library's waits while it exists.

#include <atomic>
#include <deque>
#include <functional>

#include <wx/app.h>
#include <wx/timer.h>

#include "Utilities/ActionEvents.h"
#include "Utilities/Console.h"
#include "Utilities/Threading.h"

// The "AppEvents" log source: idle event processing and other uncommon event usages. Off by default.
extern ConsoleLogSource tvConsoleAppEventsLog;

// Objects that must be deleted on the GUI thread. Inherit it virtually.
class DeferredDeletable
{
protected:
	std::atomic<bool> m_IsBeingDeleted{false};

public:
	virtual ~DeferredDeletable() = default;

	// Schedules the deletion once; later calls do nothing.
	virtual void MarkAndDelete();
	virtual bool IsDeletionPending() const { return m_IsBeingDeleted.load(); }

protected:
	virtual void ScheduleDeletion();
};

class wxAppWithHelpers : public wxApp
{
	wxDECLARE_DYNAMIC_CLASS(wxAppWithHelpers);

protected:
	std::deque<wxEvent*> m_IdleEventQueue;
	Threading::Mutex m_IdleEventMutex;
	wxTimer m_IdleEventTimer;
	bool m_HelpersBound = false;

public:
	wxAppWithHelpers();
	~wxAppWithHelpers() override;

	bool OnInit() override;
	int OnRun() override;
	void CleanUp() override;

	// Any thread:
	void PostMethod(FnType_Void* method);
	void QueueIdleMethod(FnType_Void* method);
	bool InvokeOnMainThread(FnType_Void* method);
	bool InvokeOnMainThreadSync(FnType_Void* method);
	void ProcessMethodSync(FnType_Void* method);
	// Runs `work` on the GUI thread and waits for it (at once when called there); what it throws reaches the caller.
	// For reading what the GUI thread owns into the caller's variables. Like InvokeOnMainThreadSync, it is served
	// also by a GUI-thread wait nested in another's yield, which runs no other event (so it may overtake events the
	// caller posted before without waiting).
	void ProcessFunctionSync(const std::function<void()>& work);
	void ProcessAction(tvActionEvent& evt);
	bool ProcessEventSync(wxEvtHandler* handler, tvActionEvent& evt);
	void AddIdleEvent(const wxEvent& evt);
	void PostEvent(const wxEvent& evt);
	void Ping();
	void DeleteThread(Threading::tvThread* thread);
	void DeleteObject(DeferredDeletable* obj);

	// GUI thread only.
	void DispatchIdleQueue(const wxString& label = wxString());
	// Drops every request still queued for the GUI thread; posters waiting for one are released
	// with a cancellation error. Runs when the main loop has ended.
	void ReleasePendingReplies();

	size_t GetIdleQueueLength();
	bool IsIdleTimerRunning() const { return m_IdleEventTimer.IsRunning(); }

protected:
	// Off the GUI thread: posts the call and waits until it ran, through the event loop or through a nested
	// GUI-thread wait, whichever comes first.
	void CallOnGuiThreadAndWait(tvActionEvent& call);
	void HandleSyncCommand(tvSynchronousCommandEvent& evt);
	void HandleInvokeAction(tvActionEvent& evt);
	void OnStartIdleTimer(tvSimpleEvent& evt);
	void HandleDeleteObject(wxCommandEvent& evt);
	void OnDeleteThread(wxCommandEvent& evt);
	void OnIdleEvent(wxIdleEvent& evt);
	void OnIdleTimeout(wxTimerEvent& evt);
};

// The application object when it is a wxAppWithHelpers, else null.
wxAppWithHelpers* GetAppWithHelpers();
