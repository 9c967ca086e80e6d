#pragma once

#include "Utilities/ActionEvents.h"
#include "Utilities/gui/wxGuiTools.h"

// A modal dialog shown while a background task runs. The task posts EvtType_TaskComplete to the
// dialog and, when it ends, posts the dialog's reply state (storing any exception in it); the
// modal show then returns, rethrowing the task's exception.
class WaitForTaskDialog : public wxDialogWithHelpers
{
	wxDECLARE_DYNAMIC_CLASS_NO_COPY(WaitForTaskDialog);

protected:
	SyncReplyState m_sync;

public:
	explicit WaitForTaskDialog(const wxString& fallbackHeading = wxEmptyString,
							   const wxString& heading = wxEmptyString);
	~WaitForTaskDialog() override = default;

	int ShowModal() override;
	SyncReplyState& GetSyncState() { return m_sync; }

protected:
	void OnTaskComplete(wxCommandEvent& evt);
};
