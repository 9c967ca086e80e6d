/*
 * Opens message boxes, confirmations and the assertion dialog, and checks their layout, their
 * answers and what they remember. Dialogs are answered in two ways: a DialogWatcher runs a
 * callback on the real dialog with the given title, while a MsgboxScript supplies the answers and
 * records what was asked. Showing a dialog blocks, so the watcher or script has to be in place
 * before the call. Where a worker thread asks, the GUI thread pumps events until the worker has
 * its answer. Remembered answers go to a temporary settings file.
 */
#include "DialogCapture.h"
#include "GuiTestSupport.h"

#include "Utilities/Assertions.h"
#include "Utilities/gui/AssertDialog.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/Msgbox.h"
#include "Utilities/gui/wxGuiTools.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/fileconf.h>
#include <wx/textctrl.h>

namespace
{
// Presses a button of the dialog as a click would: the button's own handler gets the event.
void Press(wxDialog& dialog, int id)
{
	wxWindow* button = dialog.FindWindow(id);
	ASSERT_NE(button, nullptr) << id;
	wxCommandEvent evt(wxEVT_BUTTON, id);
	evt.SetEventObject(button);
	button->GetEventHandler()->ProcessEvent(evt);
}

// The ids of the dialog's buttons, in their order in the row.
std::vector<int> ButtonOrder(wxWindow* window)
{
	std::vector<int> ids;
	for (wxWindow* child : window->GetChildren())
	{
		// "button" is the default name of a wxButton, so buttons created under another name are
		// left out.
		if (dynamic_cast<wxButton*>(child) && child->GetName() == L"button")
			ids.push_back(child->GetId());
		// Children come in creation order, so the result matches the row only while the buttons
		// are created from left to right.
		const std::vector<int> inner = ButtonOrder(child);
		ids.insert(ids.end(), inner.begin(), inner.end());
	}
	return ids;
}

// Searches depth first and returns the first check box found, or null if there is none.
wxCheckBox* FindCheckBox(wxWindow* window)
{
	for (wxWindow* child : window->GetChildren())
	{
		if (auto* box = dynamic_cast<wxCheckBox*>(child))
			return box;
		if (wxCheckBox* inner = FindCheckBox(child))
			return inner;
	}
	return nullptr;
}

// A settings object of its own for the remembered answers, given back at the end.
class ScratchSettings
{
public:
	ScratchSettings() : m_previous(wxConfigBase::Set(new wxFileConfig(L"", L"", m_path, L"", wxCONFIG_USE_LOCAL_FILE)))
	{
	}
	~ScratchSettings()
	{
		// Set returns the scratch object it replaces. It is deleted before the file is removed,
		// because a wxFileConfig writes its unsaved changes when destroyed and could bring the
		// file back.
		delete wxConfigBase::Set(m_previous);
		wxRemoveFile(m_path);
	}
	void Store(const wxString& key, const wxString& value)
	{
		wxConfigBase::Get()->Write(L"/PopupDisablers/" + key, value);
	}
	wxString Stored(const wxString& key)
	{
		// A second object reads the file from disk, so values that only sit in the current
		// settings object's memory are not found.
		wxFileConfig file(L"", L"", m_path, L"", wxCONFIG_USE_LOCAL_FILE);
		return file.Read(L"/PopupDisablers/" + key, L"<none>");
	}

private:
	// Must stay declared before m_previous: members are initialised in this order, and the
	// constructor uses the path to build the settings object.
	wxString m_path = wxFileName::CreateTempFileName(L"tavri-popups");
	wxConfigBase* m_previous;
};

// Builds a confirmation's dialog as the callers do.
int Confirm(const MessageButtons& buttons, const wxString& key)
{
	wxDialogWithHelpers dialog(nullptr, L"Confirm");
	dialog.GetSizer()->Add(dialog.MakeWrappedText(L"Really?"));
	return ConfirmationDialogShow(dialog, buttons, key);
}

// Installs its script for as long as it lives. The destructor takes the pointer back, so that no
// later dialog looks at a script that is gone.
struct ScriptScope
{
	MsgboxScript script;
	ScriptScope() { SetMsgboxScript(&script); }
	~ScriptScope() { SetMsgboxScript(nullptr); }
};

// ---------------------------------------------------------------------------------------------------------------------
TEST(MessageButtons, HasAndNames)
{
	MessageButtons b = MessageButtons().YesNo().AllowToAll();
	EXPECT_TRUE(b.Has(wxID_YESTOALL));
	EXPECT_TRUE(b.Has(wxID_NOTOALL));
	EXPECT_FALSE(b.Has(wxID_OK));
	EXPECT_FALSE(b.Has(MsgButtonId_Custom));
	EXPECT_FALSE(MessageButtons().OK().AllowToAll().Has(wxID_YESTOALL)) << "to-all needs Yes or No";
	b.Custom(L"Switch", L"switchmode");
	EXPECT_TRUE(b.Has(MsgButtonId_Custom));
	EXPECT_TRUE(b.Has(17)) << "any id below 5000 is the custom button";
	EXPECT_EQ(b.NameOf(MsgButtonId_Custom), L"switchmode");
	// Cancel has a name although this set does not hold it, whereas IdOfName below finds nothing
	// for "ok", which the set lacks too.
	EXPECT_EQ(b.NameOf(wxID_CANCEL), L"cancel");
	EXPECT_EQ(b.NameOf(wxID_SAVE), L"");
	EXPECT_EQ(b.IdOfName(L"switchmode"), MsgButtonId_Custom);
	EXPECT_EQ(b.IdOfName(L"ok"), MsgButtonId_None);
}

TEST(Msgbox, TheButtonRowIsInItsFixedOrderAndTheFocusOnTheDefault)
{
	struct Case
	{
		MessageButtons buttons;
		std::vector<int> order;
		int focus; // 0: none
	};
	// All eleven low flag bits are on, and with the custom button the row shows all twelve
	// buttons.
	MessageButtons all(0x7FF);
	all.Custom(L"Custom", L"custom");
	const Case cases[] = {
		{all,
		 {MsgButtonId_Custom, wxID_OK, wxID_YES, wxID_YESTOALL, wxID_ABORT, wxID_RETRY, wxID_RESET, wxID_CLOSE, wxID_NO,
		  wxID_NOTOALL, wxID_IGNORE, wxID_CANCEL},
		 wxID_OK},
		{MessageButtons().OKCancel(), {wxID_OK, wxID_CANCEL}, wxID_OK},
		{MessageButtons().No().Cancel(), {wxID_NO, wxID_CANCEL}, wxID_NO},
		{MessageButtons().Close().Retry(), {wxID_RETRY, wxID_CLOSE}, wxID_CLOSE},
		{MessageButtons().Retry().Cancel(), {wxID_RETRY, wxID_CANCEL}, wxID_RETRY},
		{MessageButtons().Cancel(), {wxID_CANCEL}, 0},
		{MessageButtons().OK().AllowToAll(), {wxID_OK}, wxID_OK},
	};
	for (const Case& c : cases)
	{
		std::vector<int> order;
		// Differs from 0, which means no button had the focus, so a dialog that never came up is
		// not mistaken for that.
		int focus = -1;
		DialogWatcher watcher(L"Row",
							  [&](wxDialog& dialog)
							  {
								  order = ButtonOrder(&dialog);
								  wxWindow* focused = wxWindow::FindFocus();
								  focus = focused && focused->GetName() == L"button" ? focused->GetId() : 0;
								  // Ends the dialog directly, since not every row has a button
								  // that could be pressed for this.
								  dialog.EndModal(wxID_CANCEL);
							  });
		ShowMessageDialog(L"Row", L"Which one?", c.buttons);
		EXPECT_EQ(order, c.order);
		EXPECT_EQ(focus, c.focus);
	}
}

TEST(Msgbox, AWorkerWaitsForTheAnswerAndOffTheGuiThreadTheDialogAnswersCancel)
{
	std::atomic<int> answer{0};
	std::atomic<bool> done{false};
	DialogWatcher watcher(L"From a worker", [](wxDialog& dialog) { Press(dialog, wxID_YES); });
	std::thread worker(
		[&]
		{
			answer = MsgboxShow(L"From a worker", L"Go on?", MessageButtons().YesNo());
			done = true;
		});
	// The worker's dialog runs on this thread, so joining without pumping first would leave both
	// threads waiting for each other.
	ASSERT_TRUE(PumpUntil([&] { return done.load(); }, 10000));
	worker.join();
	EXPECT_TRUE(watcher.Seen());
	EXPECT_EQ(answer, wxID_YES);

	int offThread = 0;
	// The join blocks the GUI thread, so this call must return without waiting for it. The answer
	// is Cancel although the box offers only OK.
	std::thread([&] { offThread = ShowMessageDialog(L"x", L"y", MessageButtons().OK()); }).join();
	EXPECT_EQ(offThread, wxID_CANCEL);
	tvMessageBoxEvent evt(L"x", L"y", MessageButtons().OK());
	SyncReplyState reply;
	evt.SetSyncState(reply);
	// Invoking the event on the wrong thread must still fill in the reply, or a caller waiting on
	// it would never wake.
	std::thread([&] { evt.DoInvoke(); }).join();
	EXPECT_EQ(reply.GetReturnCode(), wxID_CANCEL);
}

TEST(Msgbox, LongTextsGetTheWiderDialog)
{
	// 256 characters is the longest text for the 460 pixel dialog, and one more gives 525.
	for (const auto& [length, width] : {std::pair<int, int>{256, 460}, {257, 525}})
	{
		int shown = 0;
		// The length is copied under a new name because a lambda cannot portably capture a
		// structured binding before C++20.
		DialogWatcher watcher(L"Width",
							  [&, n = length](wxDialog& dialog)
							  {
								  shown = dialog.GetSize().x;
								  if (n == 257)
									  SaveDialogScreenshot(dialog, "msgbox-257.png");
								  Press(dialog, wxID_OK);
							  });
		wxString text;
		while (int(text.length()) < length)
			text += L"word ";
		// The words overshoot in steps of five characters, so the text is cut to the exact length.
		text.Truncate(length);
		ShowMessageDialog(L"Width", text, MessageButtons().OK());
		// The 40 pixels of tolerance keep the two ranges apart: 460 to 499 and 525 to 564.
		EXPECT_GE(shown, width) << length;
		EXPECT_LT(shown, width + 40) << length;
	}
}

TEST(Msgbox, RememberedAnswers)
{
	ScratchSettings settings;
	ScriptScope scope;
	struct Case
	{
		const wchar_t* stored;
		MessageButtons buttons;
		int answer;
		bool shown;
	};
	// A stored value is a state and a button name, in any letter case. "disabled", "off" and "no"
	// all suppress the dialog and give the named button, or MsgButtonId_None when the set does not
	// hold it: "disabled,yes" on an OK/Cancel box. With an empty name or "enabled" the dialog is
	// shown and the script's No is the answer.
	const Case cases[] = {
		{L"DISABLED,Yes", MessageButtons().YesNo(), wxID_YES, false},
		{L"disabled,yes", MessageButtons().OKCancel(), MsgButtonId_None, false},
		{L"Off,No", MessageButtons().YesNo(), wxID_NO, false},
		{L"no,switchmode", MessageButtons().Cancel().Custom(L"Switch", L"switchmode"), MsgButtonId_Custom, false},
		{L"disabled,", MessageButtons().YesNo(), wxID_NO, true},
		{L"enabled", MessageButtons().YesNo(), wxID_NO, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(wxString(c.stored).utf8_string());
		settings.Store(L"Test.Key", c.stored);
		// One script serves all the cases, so the record of the previous one has to go.
		scope.script.shown.clear();
		scope.script.answers = {{wxID_NO}};
		EXPECT_EQ(Confirm(c.buttons, L"Test.Key"), c.answer);
		EXPECT_EQ(scope.script.shown.size(), c.shown ? 1u : 0u);
	}
}

TEST(Msgbox, TickingTheBoxRemembersOnlyAnswersTheSetHolds)
{
	ScratchSettings settings;
	{
		// The script ends with this block, because the second half needs the real dialog and its
		// close box.
		ScriptScope scope;
		// The second value ticks the check box along with the answer.
		scope.script.answers = {{wxID_CANCEL, true}};
		EXPECT_EQ(Confirm(MessageButtons().OKCancel(), L"Ticked"), wxID_CANCEL);
		ASSERT_EQ(scope.script.shown.size(), 1u);
		EXPECT_TRUE(scope.script.shown[0].hadCheckBox);
	}
	// Written and flushed: a second reader of the file finds it.
	EXPECT_EQ(settings.Stored(L"Ticked"), L"disabled,cancel");

	// A Yes/No box closed by its close box answers Cancel, which it does not have: nothing is remembered.
	DialogWatcher watcher(L"Confirm",
						  [](wxDialog& dialog)
						  {
							  wxCheckBox* check = FindCheckBox(&dialog);
							  ASSERT_NE(check, nullptr);
							  check->SetValue(true);
							  dialog.Close();
						  });
	EXPECT_EQ(Confirm(MessageButtons().YesNo(), L"ClosedBox"), wxID_CANCEL);
	EXPECT_EQ(settings.Stored(L"ClosedBox"), L"<none>");
}

TEST(Msgbox, WithoutASettingsObjectThereIsNoCheckBox)
{
	wxConfigBase* previous = wxConfigBase::Set(nullptr);
	ScriptScope scope;
	// Asks for a tick as well, but without settings there is nowhere to keep an answer, and the
	// box is not offered.
	scope.script.answers = {{wxID_OK, true}};
	EXPECT_EQ(Confirm(MessageButtons().OK(), L"Early"), wxID_OK);
	ASSERT_EQ(scope.script.shown.size(), 1u);
	EXPECT_FALSE(scope.script.shown[0].hadCheckBox);
	EXPECT_EQ(scope.script.shown[0].caption, L"Confirm");
	EXPECT_EQ(scope.script.shown[0].text, L"Really?");
	wxConfigBase::Set(previous);
}

// ---------------------------------------------------------------------------------------------------------------------
// The assertion dialog
// ---------------------------------------------------------------------------------------------------------------------
TEST(AssertionDialog, LayoutWithAndWithoutATrace)
{
	// 400 letters without a break, wider than the dialog, so it matters that the trace box does
	// not wrap.
	const wxString longLine = L"frame #0: " + wxString(L'x', 400) + L" end";
	for (bool withTrace : {false, true})
	{
		SCOPED_TRACE(withTrace);
		// Each flag starts at the opposite of what the trace case expects, so a callback that does
		// not run or finds no text box fails the test.
		bool resizable = false, hasBox = false, yesFocused = false, wraps = true, atStart = false;
		int width = 0;
		DialogWatcher watcher(L"Assertion Failure - " + GetAppName(),
							  [&](wxDialog& dialog)
							  {
								  width = dialog.GetSize().x;
								  resizable = dialog.HasFlag(wxRESIZE_BORDER);
								  wxWindow* focused = wxWindow::FindFocus();
								  yesFocused = focused && focused->GetId() == wxID_YES;
								  if (auto* text = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(L"text")))
								  {
									  hasBox = true;
									  wraps = !text->HasFlag(wxTE_DONTWRAP);
									  // The trace has to open at its top, not scrolled to the end
									  // of the text.
									  atStart = text->GetInsertionPoint() == 0;
									  SaveDialogScreenshot(dialog, "assertion-dialog.png");
								  }
								  Press(dialog, wxID_NO);
							  });
		EXPECT_EQ(AssertionDialogShow(L"Assertion failed: x > 0", withTrace ? longLine + L"\nframe #1" : L""), wxID_NO);
		EXPECT_GE(width, 720);
		EXPECT_EQ(hasBox, withTrace);
		EXPECT_EQ(resizable, withTrace);
		EXPECT_TRUE(yesFocused);
		if (withTrace)
		{
			EXPECT_FALSE(wraps);
			EXPECT_TRUE(atStart);
		}
	}
}

TEST(AssertionDialog, AnswersAndAWorkerWaitsForThem)
{
	const std::pair<int, AssertAnswer> cases[] = {
		{wxID_YES, AssertAnswer::Stop}, {wxID_NO, AssertAnswer::Continue}, {wxID_IGNORE, AssertAnswer::IgnoreAll}};
	for (const auto& [id, answer] : cases)
	{
		std::atomic<bool> done{false};
		// Needs no atomic: the worker writes it, and it is read only after the join.
		AssertAnswer got = AssertAnswer::Continue;
		DialogWatcher watcher(L"Assertion Failure - " + GetAppName(), [id = id](wxDialog& d) { Press(d, id); });
		std::thread worker(
			[&]
			{
				got = tvShowAssertionDialog(L"broken", L"trace");
				done = true;
			});
		// As with message boxes, the dialog opens on this thread while the worker waits, so events
		// must be pumped before the join.
		ASSERT_TRUE(PumpUntil([&] { return done.load(); }, 10000));
		worker.join();
		EXPECT_EQ(got, answer);
	}
}
} // namespace
