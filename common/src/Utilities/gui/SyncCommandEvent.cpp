// The command event that a poster waits for. It lives apart from the other cross-thread events because it is a
// command event, whose class comes with the toolkit's GUI library: programs without a GUI link the rest alone.

#include "Utilities/ActionEvents.h"

wxIMPLEMENT_DYNAMIC_CLASS(tvSynchronousCommandEvent, wxCommandEvent);

// ---------------------------------------------------------------------------------------------
// tvSynchronousCommandEvent
// ---------------------------------------------------------------------------------------------
tvSynchronousCommandEvent::tvSynchronousCommandEvent(wxEventType commandType, int winid, SyncReplyState* sema)
	: wxCommandEvent(EvtType_SyncCommand, winid), m_sync(sema), m_realEvent(commandType)
{
}

tvSynchronousCommandEvent::tvSynchronousCommandEvent(const wxCommandEvent& evt, SyncReplyState* sema)
	: wxCommandEvent(evt), m_sync(sema), m_realEvent(evt.GetEventType())
{
	SetEventType(EvtType_SyncCommand);
}

tvSynchronousCommandEvent::tvSynchronousCommandEvent(const tvSynchronousCommandEvent& src)
	: wxCommandEvent(src), m_sync(src.m_sync), m_realEvent(src.m_realEvent), m_queued(true), m_handled(src.m_handled)
{
}

tvSynchronousCommandEvent::~tvSynchronousCommandEvent()
{
	if (m_queued && !m_handled && m_sync && !m_sync->IsPosted())
	{
		m_sync->SetException(new Exception::CancelEvent(ActionEventsDroppedReplyText));
		m_sync->PostResult();
	}
}
