#include "Utilities/gui/wxAppWithHelpers.h"

#include <deque>
#include <memory>
#include <mutex>

#include <wx/window.h>

#include "Utilities/gui/AssertDialog.h"
#include "Utilities/gui/GuiOdds.h"

namespace
{
const LogSourceDescriptor AppEventsDescriptor = {
	L"AppEvents",
	L"App Events",
	L"Includes idle event processing and some other uncommon event usages.",
};

std::atomic<bool> s_appAlive{false};

bool HookAppExists()
{
	return s_appAlive.load();
}

void HookYieldEvents()
{
	if (wxTheApp)
		wxTheApp->Yield(true);
}

void HookPushBusyCursor(int kind)
{
	BusyCursorPush(kind);
}

void HookPopBusyCursor()
{
	BusyCursorPop();
}

const char* Utf8(const wxString& s, wxScopedCharBuffer& keep)
{
	keep = s.utf8_str();
	return keep.data();
}

void AppEventsLog(const char* fmt, const wxString& a, const wxString& b = wxString())
{
	if (!tvConsoleAppEventsLog.IsActive())
		return;
	wxScopedCharBuffer ka, kb;
	tvConsoleAppEventsLog.Write(fmt, Utf8(a, ka), Utf8(b, kb));
}

wxString ClassNameOf(const wxEvent& evt)
{
	const wxClassInfo* info = evt.GetClassInfo();
	return info ? wxString(info->GetClassName()) : wxString(L"wxEvent");
}

bool OnGuiThread()
{
	return Threading::IsGuiThread();
}

// A synchronous call that another thread posted to the GUI thread and waits for. The event loop runs it through
// its event; a GUI-thread wait that may not let the loop in (one nested in another's yield) runs it from the list
// of waiting calls. Whichever comes first runs it, the other finds it taken. The poster's action stays alive on
// its stack until then, since the poster waits for the run.
struct WaitingCall
{
	explicit WaitingCall(tvActionEvent& call) : action(&call) {}
	bool Take() { return !taken.exchange(true); }

	tvActionEvent* action;
	std::atomic<bool> taken{false};
};

std::mutex s_waitingCallsLock;
std::deque<std::shared_ptr<WaitingCall>> s_waitingCalls;

void AddWaitingCall(const std::shared_ptr<WaitingCall>& call)
{
	std::lock_guard<std::mutex> lock(s_waitingCallsLock);
	s_waitingCalls.push_back(call);
}

void ForgetWaitingCall(const std::shared_ptr<WaitingCall>& call)
{
	std::lock_guard<std::mutex> lock(s_waitingCallsLock);
	for (auto it = s_waitingCalls.begin(); it != s_waitingCalls.end(); ++it)
		if (*it == call)
		{
			s_waitingCalls.erase(it);
			return;
		}
}

// The oldest call nobody has run yet, taken; null when there is none.
std::shared_ptr<WaitingCall> TakeWaitingCall()
{
	std::lock_guard<std::mutex> lock(s_waitingCallsLock);
	while (!s_waitingCalls.empty())
	{
		std::shared_ptr<WaitingCall> call = std::move(s_waitingCalls.front());
		s_waitingCalls.pop_front();
		if (call->Take())
			return call;
	}
	return nullptr;
}

// Runs the waiting calls in the order they were posted, calls posted meanwhile too; nothing else of the queue.
void HookServeWaitingCalls()
{
	if (!OnGuiThread())
		return;
	while (std::shared_ptr<WaitingCall> call = TakeWaitingCall())
		call->action->DoInvoke();
}

// The event loop's way to a waiting call.
class tvWaitingCallEvent : public tvActionEvent
{
public:
	explicit tvWaitingCallEvent(std::shared_ptr<WaitingCall> call) : m_call(std::move(call)) {}
	tvWaitingCallEvent(const tvWaitingCallEvent&) = default;
	~tvWaitingCallEvent() override
	{
		// Dropped unrun (the loop has ended) and not run by a wait either: the poster must not wait for ever.
		if (m_queued && !m_invoked && m_call && m_call->Take())
		{
			SyncReplyState* reply = m_call->action->GetSyncState();
			reply->SetException(new Exception::CancelEvent(ActionEventsDroppedReplyText));
			reply->PostResult();
		}
	}
	wxEvent* Clone() const override { return new tvWaitingCallEvent(*this); }

protected:
	void InvokeEvent() override
	{
		if (m_call->Take())
			m_call->action->DoInvoke();
	}

	std::shared_ptr<WaitingCall> m_call;
};
} // namespace

ConsoleLogSource tvConsoleAppEventsLog(AppEventsDescriptor);

// ---------------------------------------------------------------------------------------------
// DeferredDeletable
// ---------------------------------------------------------------------------------------------
void DeferredDeletable::MarkAndDelete()
{
	if (!m_IsBeingDeleted.exchange(true))
		ScheduleDeletion();
}

void DeferredDeletable::ScheduleDeletion()
{
	if (wxAppWithHelpers* app = GetAppWithHelpers())
		app->DeleteObject(this);
}

// ---------------------------------------------------------------------------------------------
// wxAppWithHelpers
// ---------------------------------------------------------------------------------------------
wxIMPLEMENT_DYNAMIC_CLASS(wxAppWithHelpers, wxApp);

wxAppWithHelpers* GetAppWithHelpers()
{
	// Through the console base: in a program with a console application the toolkit's GUI cast would be wrong.
	return dynamic_cast<wxAppWithHelpers*>(wxAppConsole::GetInstance());
}

wxAppWithHelpers::wxAppWithHelpers() : m_IdleEventTimer(this, wxWindow::NewControlId())
{
	s_appAlive.store(true);
	SetAppEventTarget(this);

	Threading::GuiWaitHooks hooks;
	hooks.AppExists = HookAppExists;
	hooks.YieldEvents = HookYieldEvents;
	hooks.PushBusyCursor = HookPushBusyCursor;
	hooks.PopBusyCursor = HookPopBusyCursor;
	hooks.ServeWaitingCalls = HookServeWaitingCalls;
	Threading::SetGuiWaitHooks(hooks);
	tvAssertDialogHook = tvShowAssertionDialog;
}

wxAppWithHelpers::~wxAppWithHelpers()
{
	if (tvAssertDialogHook == tvShowAssertionDialog)
		tvAssertDialogHook = nullptr;
	Threading::SetGuiWaitHooks(Threading::GuiWaitHooks());
	SetAppEventTarget(nullptr);
	s_appAlive.store(false);

	m_IdleEventTimer.Stop();
	wxWindow::UnreserveControlId(m_IdleEventTimer.GetId());
	ReleasePendingReplies();
}

void wxAppWithHelpers::ReleasePendingReplies()
{
	// Deleting a queued event that was never run releases a poster still waiting for it.
	DeletePendingEvents();
	std::deque<wxEvent*> leftover;
	{
		Threading::ScopedLock lock(m_IdleEventMutex);
		leftover.swap(m_IdleEventQueue);
	}
	for (wxEvent* evt : leftover)
		delete evt;
}

int wxAppWithHelpers::OnRun()
{
	const int result = wxApp::OnRun();
	// Nothing runs the queued requests any more: no poster may wait for them for ever.
	ReleasePendingReplies();
	return result;
}

bool wxAppWithHelpers::OnInit()
{
	// A second initialisation (a restarted start-up) must not run every helper event twice.
	if (m_HelpersBound)
		return wxApp::OnInit();
	m_HelpersBound = true;
	Bind(EvtType_SyncCommand, &wxAppWithHelpers::HandleSyncCommand, this);
	Bind(EvtType_InvokeAction, &wxAppWithHelpers::HandleInvokeAction, this);
	Bind(EvtType_KickIdleTimer, &wxAppWithHelpers::OnStartIdleTimer, this);
	Bind(EvtType_DeleteObject, &wxAppWithHelpers::HandleDeleteObject, this);
	Bind(EvtType_DeleteThread, &wxAppWithHelpers::OnDeleteThread, this);
	Bind(wxEVT_IDLE, &wxAppWithHelpers::OnIdleEvent, this);
	Bind(wxEVT_TIMER, &wxAppWithHelpers::OnIdleTimeout, this, m_IdleEventTimer.GetId());

	return wxApp::OnInit();
}

void wxAppWithHelpers::CleanUp()
{
	wxApp::CleanUp();
}

// ---------------------------------------------------------------------------------------------
// Posting
// ---------------------------------------------------------------------------------------------
void wxAppWithHelpers::PostEvent(const wxEvent& evt)
{
	AddPendingEvent(evt);
}

void wxAppWithHelpers::PostMethod(FnType_Void* method)
{
	PostEvent(tvRpcEvent(method));
}

void wxAppWithHelpers::QueueIdleMethod(FnType_Void* method)
{
	AddIdleEvent(tvRpcEvent(method));
}

bool wxAppWithHelpers::InvokeOnMainThread(FnType_Void* method)
{
	if (OnGuiThread())
		return false;
	PostEvent(tvRpcEvent(method));
	return true;
}

bool wxAppWithHelpers::InvokeOnMainThreadSync(FnType_Void* method)
{
	if (OnGuiThread())
		return false;
	tvRpcEvent call(method);
	CallOnGuiThreadAndWait(call);
	return true;
}

void wxAppWithHelpers::ProcessMethodSync(FnType_Void* method)
{
	if (OnGuiThread())
	{
		method();
		return;
	}
	InvokeOnMainThreadSync(method);
}

namespace
{
// Calls a function the waiting poster keeps on its stack.
class tvFunctionEvent : public tvActionEvent
{
public:
	explicit tvFunctionEvent(const std::function<void()>& work) : m_work(&work) {}
	tvFunctionEvent(const tvFunctionEvent&) = default;
	wxEvent* Clone() const override { return new tvFunctionEvent(*this); }

protected:
	void InvokeEvent() override { (*m_work)(); }

	const std::function<void()>* m_work;
};
} // namespace

void wxAppWithHelpers::ProcessFunctionSync(const std::function<void()>& work)
{
	if (OnGuiThread())
	{
		work();
		return;
	}
	tvFunctionEvent call(work);
	CallOnGuiThreadAndWait(call);
}

void wxAppWithHelpers::CallOnGuiThreadAndWait(tvActionEvent& call)
{
	SyncReplyState sync;
	SyncReplyState* const previous = call.GetSyncState();
	call.SetSyncState(sync);
	auto waiting = std::make_shared<WaitingCall>(call);
	AddWaitingCall(waiting);
	PostEvent(tvWaitingCallEvent(waiting));
	sync.WaitForResultNoRethrow();
	ForgetWaitingCall(waiting);
	call.SetSyncState(previous);
	sync.RethrowException();
}

void wxAppWithHelpers::ProcessAction(tvActionEvent& evt)
{
	if (OnGuiThread())
	{
		evt.DoInvoke();
		return;
	}
	SyncReplyState sync;
	SyncReplyState* const previous = evt.GetSyncState();
	evt.SetSyncState(sync);
	PostEvent(evt);
	evt.SetSyncState(previous);
	sync.WaitForResult();
}

bool wxAppWithHelpers::ProcessEventSync(wxEvtHandler* handler, tvActionEvent& evt)
{
	if (!handler)
		return false;
	if (OnGuiThread())
		return handler->ProcessEvent(evt);

	SyncReplyState sync;
	SyncReplyState* const previous = evt.GetSyncState();
	evt.SetSyncState(sync);
	handler->AddPendingEvent(evt);
	evt.SetSyncState(previous);
	sync.WaitForResult();
	return true;
}

void wxAppWithHelpers::Ping()
{
	ThreadLog_Write(Threading::GetCurrentThreadName(), L"App Event Ping Requested.");
	SyncReplyState sync;
	AddIdleEvent(tvActionEvent(sync));
	sync.WaitForResult();
}

// ---------------------------------------------------------------------------------------------
// Idle queue
// ---------------------------------------------------------------------------------------------
void wxAppWithHelpers::AddIdleEvent(const wxEvent& evt)
{
	Threading::ScopedLock lock(m_IdleEventMutex);
	if (m_IdleEventQueue.empty())
		PostEvent(tvSimpleEvent(EvtType_KickIdleTimer));
	m_IdleEventQueue.push_back(evt.Clone());
}

size_t wxAppWithHelpers::GetIdleQueueLength()
{
	Threading::ScopedLock lock(m_IdleEventMutex);
	return m_IdleEventQueue.size();
}

void wxAppWithHelpers::OnStartIdleTimer(tvSimpleEvent&)
{
	Threading::ScopedLock lock(m_IdleEventMutex);
	if (!m_IdleEventQueue.empty())
		m_IdleEventTimer.Start(100, wxTIMER_ONE_SHOT);
}

void wxAppWithHelpers::OnIdleEvent(wxIdleEvent&)
{
	m_IdleEventTimer.Stop();
	DispatchIdleQueue();
}

void wxAppWithHelpers::OnIdleTimeout(wxTimerEvent&)
{
	DispatchIdleQueue(L"[Timeout]");
}

void wxAppWithHelpers::DispatchIdleQueue(const wxString& label)
{
	std::deque<wxEvent*> postponed;
	Threading::ScopedLock lock(m_IdleEventMutex);

	// Whatever happens while an event runs, postponed events go back to the front of the queue.
	struct RestorePostponed
	{
		std::deque<wxEvent*>& postponed;
		std::deque<wxEvent*>& queue;
		Threading::ScopedLock& lock;
		~RestorePostponed()
		{
			if (postponed.empty())
				return;
			if (!lock.IsLocked())
				lock.Acquire();
			queue.insert(queue.begin(), postponed.begin(), postponed.end());
			postponed.clear();
		}
	} restore{postponed, m_IdleEventQueue, lock};

	while (!m_IdleEventQueue.empty())
	{
		std::unique_ptr<wxEvent> evt(m_IdleEventQueue.front());
		m_IdleEventQueue.pop_front();
		lock.Release();

		if (Threading::IsYieldingToGui() && evt->GetEventType() == EvtType_DeleteThread)
		{
			auto* thread = static_cast<Threading::tvThread*>(static_cast<wxCommandEvent*>(evt.get())->GetClientData());
			ThreadLog_Write(thread ? thread->GetName() : wxString(L"null"),
							L"Deletion postponed due to mutex or semaphore dependency.");
			postponed.push_back(evt.release());
		}
		else
		{
			AppEventsLog("(AppIdleQueue%s) Dispatching event '%s'", label, ClassNameOf(*evt));
			ProcessEvent(*evt);
		}

		lock.Acquire();
		evt.reset();
	}

	if (!postponed.empty())
	{
		const size_t count = postponed.size();
		m_IdleEventQueue.swap(postponed);
		postponed.clear();
		if (tvConsoleAppEventsLog.IsActive())
		{
			wxScopedCharBuffer keep;
			tvConsoleAppEventsLog.Write("(AppIdleQueue%s) %d events postponed due to dependencies.", Utf8(label, keep),
										static_cast<int>(count));
		}
		// No kick comes for a queue that is not empty: without the timer a quiet program would
		// never retry the postponed events.
		m_IdleEventTimer.Start(100, wxTIMER_ONE_SHOT);
	}
}

// ---------------------------------------------------------------------------------------------
// Deferred deletion
// ---------------------------------------------------------------------------------------------
void wxAppWithHelpers::DeleteObject(DeferredDeletable* obj)
{
	wxCommandEvent evt(EvtType_DeleteObject);
	evt.SetClientData(obj);
	AddIdleEvent(evt);
}

void wxAppWithHelpers::DeleteThread(Threading::tvThread* thread)
{
	if (thread)
		ThreadLog_Write(thread->GetName(), L"Scheduling for deletion...");
	wxCommandEvent evt(EvtType_DeleteThread);
	evt.SetClientData(thread);
	AddIdleEvent(evt);
}

void wxAppWithHelpers::HandleDeleteObject(wxCommandEvent& evt)
{
	delete static_cast<DeferredDeletable*>(evt.GetClientData());
}

void wxAppWithHelpers::OnDeleteThread(wxCommandEvent& evt)
{
	std::unique_ptr<Threading::tvThread> thread(static_cast<Threading::tvThread*>(evt.GetClientData()));
	if (!thread)
	{
		ThreadLog_Write(L"null", L"OnDeleteThread: NULL thread object received (and ignored).");
		return;
	}

	wxString text(L"Thread object deleted successfully");
	if (thread->HasPendingException())
		text += L" [exception pending!]";
	ThreadLog_Write(thread->GetName(), text);

	// The object goes in every case; a pending exception leaves after the deletion.
	thread->RethrowException();
}

// ---------------------------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------------------------
void wxAppWithHelpers::HandleInvokeAction(tvActionEvent& evt)
{
	evt.DoInvoke();
}

void wxAppWithHelpers::HandleSyncCommand(tvSynchronousCommandEvent& evt)
{
	AppEventsLog("%s", L"(App) Executing command event synchronously...");

	SyncReplyState* const sync = evt.GetSyncState();
	evt.SetEventType(evt.GetRealEventType());

	try
	{
		ProcessEvent(evt);
	}
	catch (Exception::BaseException& ex)
	{
		if (!sync)
			throw;
		sync->SetException(ex.Clone());
	}
	catch (std::runtime_error& ex)
	{
		Exception::RuntimeError err = Exception::RuntimeError::FromStdException(ex, ClassNameOf(evt));
		if (!sync)
			throw err;
		sync->SetException(err.Clone());
	}

	if (sync)
	{
		evt.MarkHandled();
		sync->GetSemaphore().Post();
	}
}
