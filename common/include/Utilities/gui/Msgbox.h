#pragma once

// Message boxes and confirmations that any thread may ask for. Off the GUI thread (once it is known) the request
// is queued on the application and the asking thread waits, with cancellation held off, until the GUI thread has
// shown the box and the user answered; on the GUI thread the box runs at once.
//
// Every box ends with the standard button row; a confirmation can also remember its answer: its check box "Do
// not show this dialog again." stores "disabled,<button name>" under "/PopupDisablers" in the settings file, and
// from then on the box is not shown and answers that button.
//
// Tests answer boxes from a script (MsgboxScript): the dialog is built as usual, and instead of running it the
// next scripted answer is taken and the box's caption and texts are recorded.

#include "Utilities/ActionEvents.h"

#include <wx/string.h>

#include <deque>
#include <vector>

class wxDialogWithHelpers;
class wxWindow;

// Button ids, which are the toolkit's.
enum MsgButtonId
{
	MsgButtonId_Custom = 4998,
	MsgButtonId_None = -3,
};

class MessageButtons
{
public:
	enum : u32
	{
		Bit_OK = 0x1,
		Bit_Cancel = 0x2,
		Bit_Yes = 0x4,
		Bit_No = 0x8,
		Bit_AllowToAll = 0x10, // Yes to all and No to all beside Yes and No
		Bit_Apply = 0x20,      // never shown
		Bit_Abort = 0x40,
		Bit_Retry = 0x80,
		Bit_Ignore = 0x100,
		Bit_Reset = 0x200,
		Bit_Close = 0x400,
	};

	u32 Bits = 0;
	wxString CustomLabel;
	wxString CustomName;

	MessageButtons() = default;
	explicit MessageButtons(u32 bits) : Bits(bits) {}

	MessageButtons& OK() { return Set(Bit_OK); }
	MessageButtons& Cancel() { return Set(Bit_Cancel); }
	MessageButtons& Yes() { return Set(Bit_Yes); }
	MessageButtons& No() { return Set(Bit_No); }
	MessageButtons& YesNo() { return Set(Bit_Yes | Bit_No); }
	MessageButtons& OKCancel() { return Set(Bit_OK | Bit_Cancel); }
	MessageButtons& AllowToAll() { return Set(Bit_AllowToAll); }
	MessageButtons& Abort() { return Set(Bit_Abort); }
	MessageButtons& Retry() { return Set(Bit_Retry); }
	MessageButtons& Ignore() { return Set(Bit_Ignore); }
	MessageButtons& Reset() { return Set(Bit_Reset); }
	MessageButtons& Close() { return Set(Bit_Close); }
	MessageButtons& Custom(const wxString& label, const wxString& name)
	{
		CustomLabel = label;
		CustomName = name;
		return *this;
	}

	// Whether the set shows the button of that id (an id below 5000 is the custom button).
	bool Has(int id) const;
	// The name a remembered answer stores for the id; empty for an id that has none.
	wxString NameOf(int id) const;
	// The id of a button of the set by its stored name (lower case); MsgButtonId_None when there is none.
	int IdOfName(const wxString& name) const;

	bool operator==(const MessageButtons& right) const = default;

private:
	MessageButtons& Set(u32 bit)
	{
		Bits |= bit;
		return *this;
	}
};

// ---------------------------------------------------------------------------------------------------------------------
// Events that carry a box to the GUI thread
// ---------------------------------------------------------------------------------------------------------------------
class BaseMessageBoxEvent : public tvActionEvent
{
	wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(BaseMessageBoxEvent);

public:
	explicit BaseMessageBoxEvent(const wxString& content = wxString(), SyncReplyState* sync = nullptr);
	BaseMessageBoxEvent(const BaseMessageBoxEvent&) = default;
	wxEvent* Clone() const override { return new BaseMessageBoxEvent(*this); }

	wxString Content;

protected:
	void InvokeEvent() override;
	// The answer; the base answers Cancel without showing anything.
	virtual int Show();
};

class tvMessageBoxEvent : public BaseMessageBoxEvent
{
	wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(tvMessageBoxEvent);

public:
	tvMessageBoxEvent(const wxString& title = wxString(), const wxString& content = wxString(),
					  const MessageButtons& buttons = MessageButtons(), SyncReplyState* sync = nullptr);
	tvMessageBoxEvent(const tvMessageBoxEvent&) = default;
	wxEvent* Clone() const override { return new tvMessageBoxEvent(*this); }

	wxString Title;
	MessageButtons Buttons;

protected:
	int Show() override;
};

class tvAssertionEvent : public BaseMessageBoxEvent
{
	wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(tvAssertionEvent);

public:
	explicit tvAssertionEvent(const wxString& content = wxString(), const wxString& trace = wxString(),
							  SyncReplyState* sync = nullptr);
	tvAssertionEvent(const tvAssertionEvent&) = default;
	wxEvent* Clone() const override { return new tvAssertionEvent(*this); }

	wxString Stacktrace;

protected:
	int Show() override;
};

// ---------------------------------------------------------------------------------------------------------------------
// Boxes
// ---------------------------------------------------------------------------------------------------------------------
// The pressed button's id; from any thread.
int MsgboxShow(const wxString& caption, const wxString& text, const MessageButtons& buttons);
// OK only; always false.
bool MsgboxAlert(const wxString& text, const wxString& caption = wxString());
bool MsgboxYesNo(const wxString& caption, const wxString& text);
bool MsgboxOkCancel(const wxString& caption, const wxString& text);
// The assertion dialog's answer (5103 stop, 5104 continue, 5117 ignore the rest); from any thread.
int AssertionDialogShow(const wxString& message, const wxString& stacktrace);
// Runs the box's event on the GUI thread, waiting for it from elsewhere; the result is the answer.
int RunOnGuiThreadAndWait(BaseMessageBoxEvent& evt);

// The message dialog itself (GUI thread).
int ShowMessageDialog(const wxString& caption, const wxString& text, const MessageButtons& buttons);
// Adds the button row below the dialog's contents and runs it modally (GUI thread).
int ModalButtonDialogRun(wxDialogWithHelpers& dialog, const MessageButtons& buttons);
// The same, unless a remembered answer stands under "/PopupDisablers" for the key; with a settings object the
// dialog gets the "Do not show this dialog again." check box (GUI thread).
int ConfirmationDialogShow(wxDialogWithHelpers& dialog, const MessageButtons& buttons, const wxString& disablerKey);
// The row of buttons in their fixed order; each ends the modal run of its dialog with its id.
wxWindow* MessageButtonRowCreate(const MessageButtons& buttons, wxWindow* parent);

// What the memory-card files add when they had to disable a slot ("!Notice:Mcd:HasBeenDisabled").
wxString McdDisabledNotice(int slot);

// ---------------------------------------------------------------------------------------------------------------------
// Answers from a script, for tests
// ---------------------------------------------------------------------------------------------------------------------
struct MsgboxScript
{
	struct Answer
	{
		int id;
		bool checkDontShowAgain = false; // tick the confirmation's check box first
	};
	struct Shown
	{
		wxString caption;
		wxString text; // every text the dialog holds, one per line
		MessageButtons buttons;
		bool hadCheckBox = false;
	};

	std::deque<Answer> answers; // an empty script answers Cancel (5101)
	std::vector<Shown> shown;
};
// While set (GUI thread), boxes are built but answered from the script.
void SetMsgboxScript(MsgboxScript* script);
MsgboxScript* GetMsgboxScript();
