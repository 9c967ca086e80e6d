#include "Utilities/gui/AssertDialog.h"

#include <wx/msgdlg.h>

#include "Utilities/gui/wxAppWithHelpers.h"

namespace
{
AssertAnswer ShowOnGuiThread(const wxString& text, const wxString& details)
{
	wxMessageDialog dialog(
		nullptr,
		text + L"\nDo you want to stop the program [Yes/No]?\nOr press [Ignore] to suppress further assertions.",
		L"Assertion failed", wxYES_NO | wxCANCEL | wxICON_ERROR);
	dialog.SetExtendedMessage(details);
	dialog.SetYesNoCancelLabels(L"Yes", L"No", L"Ignore");
	switch (dialog.ShowModal())
	{
		case wxID_YES: return AssertAnswer::Stop;
		case wxID_CANCEL: return AssertAnswer::IgnoreAll;
		default: return AssertAnswer::Continue;
	}
}

// Carries the dialog to the GUI thread for a handler running elsewhere.
class AssertDialogEvent : public tvActionEvent
{
public:
	wxString m_text;
	wxString m_details;
	AssertAnswer* m_answer;

	AssertDialogEvent(const wxString& text, const wxString& details, AssertAnswer* answer)
		: m_text(text), m_details(details), m_answer(answer)
	{
	}
	wxEvent* Clone() const override { return new AssertDialogEvent(*this); }

protected:
	void InvokeEvent() override { *m_answer = ShowOnGuiThread(m_text, m_details); }
};
} // namespace

AssertAnswer tvShowAssertionDialog(const wxString& text, const wxString& details)
{
	wxAppWithHelpers* app = GetAppWithHelpers();
	if (!app)
		return AssertAnswer::Continue;
	if (Threading::IsGuiThread())
		return ShowOnGuiThread(text, details);

	AssertAnswer answer = AssertAnswer::Continue;
	AssertDialogEvent evt(text, details, &answer);
	app->ProcessAction(evt);
	return answer;
}
