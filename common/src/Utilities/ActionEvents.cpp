/*
 * Carries calls to another thread and brings their outcome back. A posted tvActionEvent is copied
 * into the queue; DoInvoke runs the copy, stores what it throws in the shared SyncReplyState and
 * posts the semaphore on which the poster waits. WaitForResult then rethrows the exception or
 * returns the code. Exceptions that arrive after the reply was posted go to the application target
 * as a tvExceptionEvent.
 */
#include "Utilities/ActionEvents.h"

// Registered in this order, during static construction.
wxDEFINE_EVENT(EvtType_DeleteObject, wxCommandEvent);
wxDEFINE_EVENT(EvtType_DeleteThread, wxCommandEvent);
wxDEFINE_EVENT(EvtType_KickIdleTimer, tvSimpleEvent);
wxDEFINE_EVENT(EvtType_InvokeAction, tvActionEvent);
wxDEFINE_EVENT(EvtType_SyncCommand, tvSynchronousCommandEvent);
wxDEFINE_EVENT(EvtType_TaskComplete, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(tvSimpleEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(tvActionEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(tvRpcEvent, tvActionEvent);

namespace
{
std::atomic<wxEvtHandler*> s_appTarget{nullptr};

} // namespace

const wxChar* const ActionEventsDroppedReplyText = L"The GUI event loop ended before the posted request was run.";

void SetAppEventTarget(wxEvtHandler* app)
{
	s_appTarget.store(app);
}

wxEvtHandler* GetAppEventTarget()
{
	return s_appTarget.load();
}

// ---------------------------------------------------------------------------------------------
// SyncReplyState
// ---------------------------------------------------------------------------------------------
void SyncReplyState::PostResult()
{
	// The exchange lets one post through per request, even when the handler and the event both
	// report completion.
	if (!m_posted.exchange(true))
		m_sema.Post();
}

void SyncReplyState::PostResult(int code)
{
	// Stored before the post, so that the woken waiter reads the new code.
	m_retcode = code;
	PostResult();
}

void SyncReplyState::ClearResult()
{
	m_posted.store(false);
	m_except.reset();
}

bool SyncReplyState::TakePosted()
{
	// Also clears the mark, so the next PostResult posts the semaphore again.
	return m_posted.exchange(false);
}

void SyncReplyState::SetException(Exception::BaseException* ex)
{
	if (!m_posted.load())
	{
		// Storing the held object again must neither replace nor delete it.
		if (ex != m_except.get())
			m_except.reset(ex);
		return;
	}
	if (ex != nullptr && ex == m_except.get())
		return;

	// The waiter may already have gone on, so the exception is raised from the event loop instead.
	if (wxEvtHandler* app = GetAppEventTarget())
		app->QueueEvent(new tvExceptionEvent(ex));
	else
		delete ex;
}

void SyncReplyState::RethrowException() const
{
	if (m_except)
		m_except->Rethrow();
}

int SyncReplyState::WaitForResult()
{
	m_sema.WaitNoCancel();
	RethrowException();
	return m_retcode;
}

int SyncReplyState::WaitForResultNoRethrow()
{
	m_sema.WaitNoCancel();
	return m_retcode;
}

// ---------------------------------------------------------------------------------------------
// tvActionEvent
// ---------------------------------------------------------------------------------------------
tvActionEvent::tvActionEvent(SyncReplyState* sema, wxEventType type) : wxEvent(0, type), m_state(sema) {}

// The copy is the queued one. The poster's original keeps m_queued false, so destroying it
// releases nobody.
tvActionEvent::tvActionEvent(const tvActionEvent& src)
	: wxEvent(src), m_state(src.m_state), m_queued(true), m_invoked(src.m_invoked)
{
}

tvActionEvent::~tvActionEvent()
{
	// A queued copy dropped unrun would leave its poster waiting for ever.
	if (m_queued && !m_invoked && m_state && !m_state->IsPosted())
	{
		// Stored before the post; afterwards it would be sent to the application and the waiter
		// would miss it.
		m_state->SetException(new Exception::CancelEvent(ActionEventsDroppedReplyText));
		m_state->PostResult();
	}
}

void tvActionEvent::SetException(Exception::BaseException* ex)
{
	std::unique_ptr<Exception::BaseException> owned(ex);
	owned->DiagMsg() = wxString::Format(L"(%s) ", GetClassInfo()->GetClassName()) + owned->DiagMsg();

	// Nobody waits for a reply, so the exception leaves through the running handler; `owned` frees
	// the clone.
	if (!m_state)
		owned->Rethrow();
	m_state->SetException(owned.release());
}

void tvActionEvent::DoInvoke()
{
	try
	{
		InvokeEvent();
	}
	catch (Exception::BaseException& ex)
	{
		SetException(ex.Clone());
	}
	catch (std::runtime_error& ex)
	{
		SetException(Exception::RuntimeError::FromStdException(ex).Clone());
	}

	// Set before the post: the woken poster may destroy the state, and the destructor must then
	// not touch it.
	m_invoked = true;
	if (m_state)
		m_state->PostResult();
}

// ---------------------------------------------------------------------------------------------
// tvRpcEvent, tvExceptionEvent
// ---------------------------------------------------------------------------------------------
void tvRpcEvent::InvokeEvent()
{
	if (m_Method)
		m_Method();
}

tvExceptionEvent::tvExceptionEvent(const tvExceptionEvent& src)
	: tvActionEvent(src), m_except(src.m_except ? src.m_except->Clone() : nullptr)
{
}

void tvExceptionEvent::InvokeEvent()
{
	// Moved out first, so a second run throws nothing.
	std::unique_ptr<Exception::BaseException> ex(std::move(m_except));
	if (ex)
		ex->Rethrow();
}
