/*
 * Shows a modal dialog that lasts until a task-complete event arrives; its handler then waits on
 * the semaphore in m_sync and ends the modal loop.
 */
#include "Utilities/gui/WaitForTaskDialog.h"

#include <wx/intl.h>

#include "Utilities/gui/HelperControls.h"

wxIMPLEMENT_DYNAMIC_CLASS(WaitForTaskDialog, wxDialogWithHelpers);

WaitForTaskDialog::WaitForTaskDialog(const wxString& fallbackHeading, const wxString& heading)
	: wxDialogWithHelpers(nullptr, wxGetTranslation(L"Waiting for tasks..."))
{
	::SetMinWidth(this, 300);

	// A non-empty heading wins over fallbackHeading, which wins over the translated default.
	const wxString fallback = fallbackHeading.IsEmpty() ? wxGetTranslation(L"Waiting for task...") : fallbackHeading;
	const wxString text = heading.IsEmpty() ? fallback : heading;

	wxSizer& sizer = *GetSizer();
	sizer.Add(12, 12);
	WrapTextHeading* label = new WrapTextHeading(this, text);
	label->Unwrapped();
	AddWithFlags(sizer, label, SizerFlagsExpand());
	sizer.Add(12, 12);

	Bind(EvtType_TaskComplete, &WaitForTaskDialog::OnTaskComplete, this);
}

void WaitForTaskDialog::OnTaskComplete(wxCommandEvent& evt)
{
	evt.Skip();
	// A GUI-thread wait: the event loop keeps running while the task finishes.
	m_sync.GetSemaphore().WaitNoCancel();
	EndModal(wxID_OK);
}

int WaitForTaskDialog::ShowModal()
{
	const int result = wxDialogWithHelpers::ShowModal();
	// Rethrown only after the modal loop has ended, so a stored exception reaches ShowModal's
	// caller and not the event dispatch.
	m_sync.RethrowException();
	return result;
}
