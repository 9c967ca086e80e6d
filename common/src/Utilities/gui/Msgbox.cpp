/*
 * Builds modal message boxes from a set of buttons and returns the id of the button that closed
 * them. A request made off the GUI thread travels as an event posted to the application, and the
 * caller blocks until the reply arrives; on the GUI thread the dialog runs directly or through the
 * same event. The dialogs end in RunDialog, which shows them or, while a script is installed,
 * records their contents and returns a prepared answer. Confirmations can also be answered from
 * the configuration, where an earlier reply is kept by button name.
 */
#include "Utilities/gui/Msgbox.h"

#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/wxAppWithHelpers.h"
#include "Utilities/gui/wxGuiTools.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

wxIMPLEMENT_DYNAMIC_CLASS(BaseMessageBoxEvent, tvActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(tvMessageBoxEvent, BaseMessageBoxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(tvAssertionEvent, BaseMessageBoxEvent);

namespace
{
// Null means dialogs are really shown. Otherwise RunDialog fills and drains this object instead of
// calling ShowModal.
MsgboxScript* s_script = nullptr;

// Ties a flag of the button set to a window id and to the name written to the configuration.
// Changing a name stops it from matching answers already stored.
struct ButtonRow
{
	// Zero marks the two to-all rows, which have no flag of their own: Has derives them from a
	// pair of flags.
	u32 bit;
	int id;
	const wchar_t* name;
};

// The named buttons of the set, in the order a remembered name is looked up.
const ButtonRow NamedButtons[] = {
	{MessageButtons::Bit_OK, wxID_OK, L"ok"},
	{MessageButtons::Bit_Cancel, wxID_CANCEL, L"cancel"},
	{MessageButtons::Bit_Apply, wxID_APPLY, L"apply"},
	{MessageButtons::Bit_Yes, wxID_YES, L"yes"},
	{MessageButtons::Bit_No, wxID_NO, L"no"},
	{MessageButtons::Bit_Abort, wxID_ABORT, L"abort"},
	{MessageButtons::Bit_Retry, wxID_RETRY, L"retry"},
	{MessageButtons::Bit_Ignore, wxID_IGNORE, L"ignore"},
	{MessageButtons::Bit_Reset, wxID_RESET, L"reset"},
	{MessageButtons::Bit_Close, wxID_CLOSE, L"close"},
	{0, wxID_YESTOALL, L"yestoall"},
	{0, wxID_NOTOALL, L"notoall"},
};

// Every text a dialog shows, one per line: what a script records as the box's text.
void CollectTexts(const wxWindow* window, wxString& out)
{
	for (const wxWindow* child : window->GetChildren())
	{
		wxString text;
		if (const auto* label = dynamic_cast<const WrapTextLabel*>(child))
			text = label->GetLabel();
		else if (const auto* stat = dynamic_cast<const wxStaticText*>(child))
			text = stat->GetLabel();
		else if (const auto* edit = dynamic_cast<const wxTextCtrl*>(child))
			text = edit->GetValue();
		if (!text.IsEmpty())
		{
			if (!out.IsEmpty())
				out += L"\n";
			out += text;
		}
		// A wrapped label is taken as a whole, so its children are not visited; other children are
		// searched to their full depth.
		if (!dynamic_cast<const WrapTextLabel*>(child))
			CollectTexts(child, out);
	}
}

// The first id in this list that the set holds wins: Yes with No focuses No, and OK with Cancel
// focuses OK. A set with none of the four gives null, and the caller then leaves the focus alone.
wxWindow* FindFocusTarget(wxWindow* row, const MessageButtons& buttons)
{
	for (int id : {int(wxID_OK), int(wxID_NO), int(wxID_CLOSE), int(wxID_RETRY)})
		if (buttons.Has(id))
			return row->FindWindow(id);
	return nullptr;
}

// The dialog must be complete, button row included, before it gets here, because both the real run
// and the recorded text use it as it stands.
int RunDialog(wxDialogWithHelpers& dialog, const MessageButtons& buttons, HelperCheckBox* check)
{
	if (!s_script)
		return dialog.ShowModal();

	MsgboxScript::Shown shown;
	shown.caption = dialog.GetTitle();
	CollectTexts(&dialog, shown.text);
	shown.buttons = buttons;
	shown.hadCheckBox = check != nullptr;
	s_script->shown.push_back(shown);
	// Cancel is the answer once the script has run out of prepared ones. Prepared answers are used
	// up front to back, one per dialog, and their ids are not checked against the buttons.
	MsgboxScript::Answer answer{wxID_CANCEL};
	if (!s_script->answers.empty())
	{
		answer = s_script->answers.front();
		s_script->answers.pop_front();
	}
	// Ticking the real control lets ConfirmationDialogShow store a scripted answer by the same
	// path as a user's.
	if (check && answer.checkDontShowAgain)
		check->SetValue(true);
	return answer.id;
}

int ModalRun(wxDialogWithHelpers& dialog, const MessageButtons& buttons, HelperCheckBox* check)
{
	// An unset minimum width is -1, so only dialogs that chose no width get 400; the minimum
	// height is kept.
	if (dialog.GetMinWidth() <= 0)
		dialog.SetMinSize(wxSize(400, dialog.GetMinHeight()));
	// The row is appended last, so it lands below whatever the caller has already put in the
	// dialog's sizer.
	wxWindow* row = MessageButtonRowCreate(buttons, &dialog);
	if (wxSizer* sizer = dialog.GetSizer())
		sizer->Add(row, wxSizerFlags().Centre().Border(wxTOP, 8));
	if (wxWindow* focus = FindFocusTarget(row, buttons))
		focus->SetFocus();
	return RunDialog(dialog, buttons, check);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// MessageButtons
// ---------------------------------------------------------------------------------------------------------------------
bool MessageButtons::Has(int id) const
{
	// Ids below 5000 lie under the toolkit's stock button ids and stand for the custom button,
	// which exists only when it has a label.
	if (id < 5000)
		return !CustomLabel.IsEmpty();
	switch (id)
	{
		case wxID_YESTOALL: return (Bits & Bit_Yes) && (Bits & Bit_AllowToAll);
		case wxID_NOTOALL: return (Bits & Bit_No) && (Bits & Bit_AllowToAll);
		default: break;
	}
	// The to-all ids were settled by the switch, so rows with a zero bit are passed over here. An
	// id that matches no row is reported as not held.
	for (const ButtonRow& row : NamedButtons)
		if (row.id == id && row.bit)
			return (Bits & row.bit) != 0;
	return false;
}

// Gives a name whether or not the set holds the button, so callers that need membership must also
// ask Has. An unknown id gives an empty string.
wxString MessageButtons::NameOf(int id) const
{
	if (id < 5000)
		return CustomName;
	for (const ButtonRow& row : NamedButtons)
		if (row.id == id)
			return row.name;
	return wxString();
}

// The reverse of NameOf, but limited to buttons the set holds: "yes" gives wxID_YES for a Yes/No
// set and MsgButtonId_None for an OK set. The name must already be in lower case, since only the
// custom name is lowered here.
int MessageButtons::IdOfName(const wxString& name) const
{
	for (const ButtonRow& row : NamedButtons)
		if (name == row.name && Has(row.id))
			return row.id;
	if (!CustomLabel.IsEmpty() && !CustomName.IsEmpty() && name == CustomName.Lower())
		return MsgButtonId_Custom;
	return MsgButtonId_None;
}

// ---------------------------------------------------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------------------------------------------------
BaseMessageBoxEvent::BaseMessageBoxEvent(const wxString& content, SyncReplyState* sync)
	: tvActionEvent(sync), Content(content)
{
}

// Runs the virtual Show and hands its result to the waiting thread. Without a reply state nobody
// is waiting, and the result is dropped.
void BaseMessageBoxEvent::InvokeEvent()
{
	const int result = Show();
	if (m_state)
		m_state->PostResult(result);
}

int BaseMessageBoxEvent::Show()
{
	return wxID_CANCEL;
}

tvMessageBoxEvent::tvMessageBoxEvent(const wxString& title, const wxString& content, const MessageButtons& buttons,
									 SyncReplyState* sync)
	: BaseMessageBoxEvent(content, sync), Title(title), Buttons(buttons)
{
}

int tvMessageBoxEvent::Show()
{
	return ShowMessageDialog(Title, Content, Buttons);
}

tvAssertionEvent::tvAssertionEvent(const wxString& content, const wxString& trace, SyncReplyState* sync)
	: BaseMessageBoxEvent(content, sync), Stacktrace(trace)
{
}

// The assertion dialog: the report, the stack listing in a fixed-pitch box that scrolls instead of wrapping, the
// question and Yes, No and Ignore.
int tvAssertionEvent::Show()
{
	// Windows may be created only on the GUI thread; elsewhere the answer is Cancel and no dialog
	// is built.
	if (!Threading::IsGuiThread())
		return wxID_CANCEL;
	const bool hasTrace = !Stacktrace.IsEmpty();
	DialogStyleFlags flags = DialogStyleFlags::Standard().Resize(hasTrace);
	flags.SizerOrient = 0;
	wxDialogWithHelpers dialog(nullptr, _("Assertion Failure - ") + GetAppName(), flags);
	dialog.SetMinSize(wxSize(720, -1));
	auto* grid = new wxFlexGridSizer(1);
	grid->AddGrowableCol(0);
	dialog.SetSizer(grid);

	grid->Add(dialog.MakeWrappedText(Content), wxSizerFlags().Expand().Border(wxALL, 4));
	if (hasTrace)
	{
		auto* trace = new wxTextCtrl(&dialog, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
									 wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxHSCROLL | wxTE_DONTWRAP,
									 wxDefaultValidator, L"text");
		const wxFont font = ConsoleFont(8);
		// The style is set before the text is written because it applies to text added afterwards.
		trace->SetDefaultStyle(wxTextAttr(wxNullColour, wxNullColour, font));
		trace->SetFont(font);
		trace->WriteText(Stacktrace);
		// Room for about 18 lines: a character height of 13 gives 18 * 14 = 252 pixels.
		trace->SetMinSize(wxSize(-1, 18 * (trace->GetCharHeight() + 1)));
		// Writing leaves the insertion point at the end, so it is moved back to show the top of
		// the stack first.
		trace->SetInsertionPoint(0);
		trace->ShowPosition(0);
		grid->Add(trace, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, 8));
	}
	grid->Add(dialog.MakeWrappedText(
				  L"\nDo you want to stop the program [Yes/No]?\nOr press [Ignore] to suppress further assertions."),
			  wxSizerFlags().Expand().Border(wxALL, 4));

	MessageButtons buttons;
	buttons.YesNo().Ignore();
	wxWindow* row = MessageButtonRowCreate(buttons, &dialog);
	grid->Add(row, wxSizerFlags().Center().Border(wxALL, 10));
	// Yes gets the focus here, whereas ModalRun would pick No for the same buttons; that is why
	// this dialog builds its own row and calls RunDialog itself.
	if (wxWindow* yes = row->FindWindow(wxID_YES))
		yes->SetFocus();
	return RunDialog(dialog, buttons, nullptr);
}

// ---------------------------------------------------------------------------------------------------------------------
// Boxes
// ---------------------------------------------------------------------------------------------------------------------
int RunOnGuiThreadAndWait(BaseMessageBoxEvent& evt)
{
	// The reply lives on this stack frame, so the function must not return while the GUI thread
	// may still post to it. WaitForResult provides that.
	SyncReplyState reply;
	SyncReplyState* const previous = evt.GetSyncState();
	evt.SetSyncState(reply);
	wxAppWithHelpers* app = GetAppWithHelpers();
	if (app && !Threading::IsGuiThread())
	{
		app->PostEvent(evt);
		evt.SetSyncState(previous);
		return reply.WaitForResult();
	}
	// Reached on the GUI thread, where waiting for a posted event would block the thread that has
	// to handle it, and also when there is no application object to post to.
	evt.DoInvoke();
	// The earlier state goes back before a possible rethrow, so the event does not leave holding a
	// pointer to the local reply.
	evt.SetSyncState(previous);
	reply.RethrowException();
	return reply.GetReturnCode();
}

int MsgboxShow(const wxString& caption, const wxString& text, const MessageButtons& buttons)
{
	tvMessageBoxEvent evt(caption, text, buttons);
	return RunOnGuiThreadAndWait(evt);
}

// The result is false whatever happens to the box, and an empty caption is replaced by the default
// title.
bool MsgboxAlert(const wxString& text, const wxString& caption)
{
	MsgboxShow(caption.IsEmpty() ? _("Tavri Message") : caption, text, MessageButtons().OK());
	return false;
}

// Anything but Yes counts as false, including the Cancel that a closed box returns.
bool MsgboxYesNo(const wxString& caption, const wxString& text)
{
	const MessageButtons buttons = MessageButtons().YesNo();
	const int result =
		Threading::IsGuiThread() ? ShowMessageDialog(caption, text, buttons) : MsgboxShow(caption, text, buttons);
	return result == wxID_YES;
}

bool MsgboxOkCancel(const wxString& caption, const wxString& text)
{
	const MessageButtons buttons = MessageButtons().OKCancel();
	const int result =
		Threading::IsGuiThread() ? ShowMessageDialog(caption, text, buttons) : MsgboxShow(caption, text, buttons);
	return result == wxID_OK;
}

int AssertionDialogShow(const wxString& message, const wxString& stacktrace)
{
	tvAssertionEvent evt(message, stacktrace);
	return RunOnGuiThreadAndWait(evt);
}

int ShowMessageDialog(const wxString& caption, const wxString& text, const MessageButtons& buttons)
{
	if (!Threading::IsGuiThread())
		return wxID_CANCEL;
	wxDialogWithHelpers dialog(nullptr, caption, DialogStyleFlags::Standard());
	// Longer texts get a wider box: 256 characters use 460 and 257 use 525.
	dialog.SetMinSize(wxSize(text.length() < 257 ? 460 : 525, -1));
	dialog.GetSizer()->Add(dialog.MakeWrappedText(text), wxSizerFlags().Expand().Border(wxALL, 4));
	return ModalButtonDialogRun(dialog, buttons);
}

int ModalButtonDialogRun(wxDialogWithHelpers& dialog, const MessageButtons& buttons)
{
	return ModalRun(dialog, buttons, nullptr);
}

// Returns a remembered answer without showing the dialog, or else adds the check box, runs the
// dialog and stores the answer if asked to. The dialog needs a sizer, as the check box is added to
// it unconditionally.
int ConfirmationDialogShow(wxDialogWithHelpers& dialog, const MessageButtons& buttons, const wxString& disablerKey)
{
	// Passing false avoids creating a configuration object; without one nothing can be remembered,
	// so the dialog runs with no check box.
	wxConfigBase* config = wxConfigBase::Get(false);
	if (!config)
		return ModalRun(dialog, buttons, nullptr);

	wxString stored;
	{
		// The configuration object is shared, so its current path is saved and put back around
		// each access.
		const wxString oldPath = config->GetPath();
		config->SetPath(L"/PopupDisablers");
		// Reading must not write the default back into the file.
		const bool recording = config->IsRecordingDefaults();
		config->SetRecordDefaults(false);
		stored = config->Read(disablerKey, L"enabled");
		config->SetRecordDefaults(recording);
		config->SetPath(oldPath);
	}
	// "disabled,yes" splits into two parts and answers Yes at once. "enabled" has one part, and
	// "disabled," has an empty second part, so both show the dialog.
	const wxArrayString parts = wxStringTokenize(stored.Lower(), L",", wxTOKEN_RET_EMPTY_ALL);
	if (parts.GetCount() >= 2 && (parts[0] == L"disabled" || parts[0] == L"off" || parts[0] == L"no") &&
		!parts[1].IsEmpty())
		return buttons.IdOfName(parts[1]);

	dialog.GetSizer()->AddSpacer(8);
	auto* check = new HelperCheckBox(&dialog, _("Do not show this dialog again."));
	check->SetToolTip(
		buttons == MessageButtons().OK()
			? _("The popup will not be shown again.  This setting can be undone from the settings panels.")
			: _("Disables this popup and whatever response you select here will be automatically used "
				"from now on."));
	dialog.GetSizer()->Add(check, wxSizerFlags().Centre());

	const int result = ModalRun(dialog, buttons, check);
	// A dialog closed by its close box answers Cancel even when it has no Cancel button: only an answer the set
	// holds is remembered.
	const wxString name = buttons.NameOf(result);
	if (check->GetValue() && !name.IsEmpty() && buttons.Has(result))
	{
		const wxString oldPath = config->GetPath();
		config->SetPath(L"/PopupDisablers");
		config->Write(disablerKey, L"disabled," + name);
		config->SetPath(oldPath);
		// Writes the choice out now instead of leaving it to a later flush.
		config->Flush();
	}
	return result;
}

// The order of the tests below fixes the left-to-right order of the buttons. The row is a child of
// the parent, which destroys it.
wxWindow* MessageButtonRowCreate(const MessageButtons& buttons, wxWindow* parent)
{
	auto* row = new wxPanelWithHelpers(parent, wxHORIZONTAL);
	wxSizer* sizer = row->GetSizer();
	const auto add = [&](int id, const wxString& label = wxString())
	{
		auto* button = new wxButton(row, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, L"button");
		// The id is captured by value because the handler outlives this call. EndModal is valid
		// only while a dialog runs modally, so in other windows a click does nothing.
		button->Bind(wxEVT_BUTTON,
					 [id](wxCommandEvent& evt)
					 {
						 wxWindow* top = wxGetTopLevelParent(static_cast<wxWindow*>(evt.GetEventObject()));
						 if (auto* dialog = wxDynamicCast(top, wxDialog); dialog && dialog->IsModal())
							 dialog->EndModal(id);
					 });
		sizer->Add(button, wxSizerFlags().Border(wxALL, 4));
	};
	if (buttons.Has(MsgButtonId_Custom))
		add(MsgButtonId_Custom, buttons.CustomLabel);
	if (buttons.Has(wxID_OK))
		add(wxID_OK);
	if (buttons.Has(wxID_YES))
		add(wxID_YES);
	if (buttons.Has(wxID_YESTOALL))
		add(wxID_YESTOALL);
	if (buttons.Has(wxID_ABORT))
		add(wxID_ABORT);
	if (buttons.Has(wxID_RETRY))
		add(wxID_RETRY);
	if (buttons.Has(wxID_RESET))
		add(wxID_RESET, _("Reset"));
	if (buttons.Has(wxID_CLOSE))
		add(wxID_CLOSE);
	if (buttons.Has(wxID_NO))
		add(wxID_NO);
	if (buttons.Has(wxID_NOTOALL))
		add(wxID_NOTOALL);
	if (buttons.Has(wxID_IGNORE))
		add(wxID_IGNORE, _("Ignore"));
	if (buttons.Has(wxID_CANCEL))
		add(wxID_CANCEL);
	row->Fit();
	return row;
}

// Translations must keep exactly one %d, as the slot number is the single argument.
wxString McdDisabledNotice(int slot)
{
	return wxString::Format(
		GetTranslatedText(L"!Notice:Mcd:HasBeenDisabled",
						  L"The PS2-slot %d has been automatically disabled.  You can correct the problem\nand "
						  L"re-enable it at any time using Config:Memory cards from the main menu."),
		slot);
}

// The pointer is kept as given and not deleted here, so the script must outlive its use; passing
// null brings real dialogs back.
void SetMsgboxScript(MsgboxScript* script)
{
	s_script = script;
}

MsgboxScript* GetMsgboxScript()
{
	return s_script;
}
