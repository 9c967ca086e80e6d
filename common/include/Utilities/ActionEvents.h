#pragma once

// Cross-thread events: work that any thread hands to the GUI thread's event loop, with or without
// waiting for its completion, and the reply record (SyncReplyState) a waiting poster keeps on its
// own stack. The executor's post-and-wait shares the same record.
//
// A posted event holds only a pointer to the poster's reply record. When the toolkit drops a
// queued event without running it (the event loop has ended and the application is going away),
// the event releases its waiter with a cancellation error, so no poster waits for ever.

#include <atomic>
#include <memory>

#include <wx/event.h>

#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"

class tvSimpleEvent;
class tvActionEvent;
class tvSynchronousCommandEvent;

wxDECLARE_EVENT(EvtType_DeleteObject, wxCommandEvent);
wxDECLARE_EVENT(EvtType_DeleteThread, wxCommandEvent);
wxDECLARE_EVENT(EvtType_KickIdleTimer, tvSimpleEvent);
wxDECLARE_EVENT(EvtType_InvokeAction, tvActionEvent);
wxDECLARE_EVENT(EvtType_SyncCommand, tvSynchronousCommandEvent);
wxDECLARE_EVENT(EvtType_TaskComplete, wxCommandEvent);

typedef void FnType_Void();

// Stored in a waiter's reply when its request is dropped unrun.
extern const wxChar* const ActionEventsDroppedReplyText;

// The handler that receives exceptions posted after their waiter was released: the application
// object, registered by the GUI library while it exists. Null: such exceptions are dropped.
void SetAppEventTarget(wxEvtHandler* app);
wxEvtHandler* GetAppEventTarget();

// ---------------------------------------------------------------------------------------------
// SyncReplyState
// ---------------------------------------------------------------------------------------------
class SyncReplyState
{
protected:
	std::atomic<bool> m_posted{false};
	Threading::Semaphore m_sema;
	std::unique_ptr<Exception::BaseException> m_except;
	int m_retcode = 0;

public:
	SyncReplyState() = default;
	virtual ~SyncReplyState() = default;
	SyncReplyState(const SyncReplyState&) = delete;
	SyncReplyState& operator=(const SyncReplyState&) = delete;

	// Posts the semaphore once; later calls do nothing.
	void PostResult();
	void PostResult(int code);
	void ClearResult();
	bool TakePosted();
	bool IsPosted() const { return m_posted.load(); }

	// Takes ownership. After the result was posted the waiter has gone: the exception is then
	// rethrown on the GUI thread (or dropped when there is no application object).
	void SetException(Exception::BaseException* ex);
	void SetException(const Exception::BaseException& ex) { SetException(ex.Clone()); }
	bool HasPendingException() const { return m_except != nullptr; }

	// Wait with cancellation of the calling thread disabled; then rethrow or return the code.
	int WaitForResult();
	int WaitForResultNoRethrow();

	Threading::Semaphore& GetSemaphore() { return m_sema; }
	int GetReturnCode() const { return m_retcode; }
	// The code a later PostResult hands to the waiter.
	void SetReturnCode(int code) { m_retcode = code; }
	void RethrowException() const;
};

// ---------------------------------------------------------------------------------------------
// tvSimpleEvent
// ---------------------------------------------------------------------------------------------
class tvSimpleEvent : public wxEvent
{
	wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(tvSimpleEvent);

public:
	explicit tvSimpleEvent(wxEventType type = wxEVT_NULL) : wxEvent(0, type) {}
	tvSimpleEvent(const tvSimpleEvent&) = default;
	wxEvent* Clone() const override { return new tvSimpleEvent(*this); }
};

// ---------------------------------------------------------------------------------------------
// tvActionEvent: an action run on the GUI thread (InvokeEvent), its exception carried back to the
// waiting poster through the reply state.
// ---------------------------------------------------------------------------------------------
class tvActionEvent : public wxEvent
{
	wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(tvActionEvent);

protected:
	SyncReplyState* m_state = nullptr;
	bool m_queued = false;  // a copy the toolkit or the idle queue owns
	bool m_invoked = false; // DoInvoke ran: the reply is not ours to touch any more

public:
	explicit tvActionEvent(SyncReplyState* sema = nullptr, wxEventType type = EvtType_InvokeAction);
	explicit tvActionEvent(SyncReplyState& sema, wxEventType type = EvtType_InvokeAction) : tvActionEvent(&sema, type)
	{
	}
	tvActionEvent(const tvActionEvent& src);
	~tvActionEvent() override;

	wxEvent* Clone() const override { return new tvActionEvent(*this); }

	virtual void SetException(Exception::BaseException* ex);
	void SetException(const Exception::BaseException& ex) { SetException(ex.Clone()); }
	virtual void DoInvoke();

	SyncReplyState* GetSyncState() const { return m_state; }
	void SetSyncState(SyncReplyState* obj) { m_state = obj; }
	void SetSyncState(SyncReplyState& obj) { m_state = &obj; }

protected:
	virtual void InvokeEvent() {}
};

// ---------------------------------------------------------------------------------------------
// tvRpcEvent: calls a plain function on the GUI thread.
// ---------------------------------------------------------------------------------------------
class tvRpcEvent : public tvActionEvent
{
	wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(tvRpcEvent);

protected:
	FnType_Void* m_Method = nullptr;

public:
	explicit tvRpcEvent(FnType_Void* method = nullptr, SyncReplyState* sema = nullptr)
		: tvActionEvent(sema), m_Method(method)
	{
	}
	tvRpcEvent(FnType_Void* method, SyncReplyState& sema) : tvActionEvent(sema), m_Method(method) {}
	tvRpcEvent(const tvRpcEvent&) = default;

	wxEvent* Clone() const override { return new tvRpcEvent(*this); }
	void SetMethod(FnType_Void* method) { m_Method = method; }

protected:
	void InvokeEvent() override;
};

// ---------------------------------------------------------------------------------------------
// tvExceptionEvent: rethrows an exception on the GUI thread. It reports tvActionEvent's class.
// ---------------------------------------------------------------------------------------------
class tvExceptionEvent : public tvActionEvent
{
protected:
	std::unique_ptr<Exception::BaseException> m_except;

public:
	explicit tvExceptionEvent(Exception::BaseException* ex = nullptr) : m_except(ex) {}
	explicit tvExceptionEvent(const Exception::BaseException& ex) : m_except(ex.Clone()) {}
	tvExceptionEvent(const tvExceptionEvent& src);

	wxEvent* Clone() const override { return new tvExceptionEvent(*this); }
	const Exception::BaseException* GetException() const { return m_except.get(); }

protected:
	void InvokeEvent() override;
};

// ---------------------------------------------------------------------------------------------
// tvSynchronousCommandEvent: a command event processed on the GUI thread under its real type while
// the poster waits.
// ---------------------------------------------------------------------------------------------
class tvSynchronousCommandEvent : public wxCommandEvent
{
	wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(tvSynchronousCommandEvent);

protected:
	SyncReplyState* m_sync = nullptr;
	wxEventType m_realEvent = wxEVT_NULL;
	bool m_queued = false;
	bool m_handled = false;

public:
	tvSynchronousCommandEvent(wxEventType commandType = wxEVT_NULL, int winid = 0, SyncReplyState* sema = nullptr);
	tvSynchronousCommandEvent(const wxCommandEvent& evt, SyncReplyState* sema = nullptr);
	tvSynchronousCommandEvent(const tvSynchronousCommandEvent& src);
	~tvSynchronousCommandEvent() override;

	wxEvent* Clone() const override { return new tvSynchronousCommandEvent(*this); }

	SyncReplyState* GetSyncState() const { return m_sync; }
	void SetSyncState(SyncReplyState* sema) { m_sync = sema; }
	wxEventType GetRealEventType() const { return m_realEvent; }
	void SetRealEventType(wxEventType type) { m_realEvent = type; }
	// The GUI thread has answered the poster.
	void MarkHandled() { m_handled = true; }
};
