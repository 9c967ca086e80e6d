#pragma once

// A memory-card folder of real card files, the UI settings file that names the slots' cards, and the card manager
// opened on them. The configuration and the toolkit's settings object are put back at the end.

#include "ConsoleCapture.h"
#include "GuiTestSupport.h"
#include "ScratchDir.h"
#include "XTestInput.h"

#include "gui/AppFolders.h"
#include "gui/AppOptions.h"
#include "gui/dialogs/McdConfigDialog.h"
#include "gui/panels/MemoryCardPanels.h"

#include "Utilities/IniInterface.h"
#include "Utilities/gui/Msgbox.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/choicdlg.h>
#include <wx/fileconf.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>

namespace cardtest
{
constexpr size_t CardBytes = 8650752;

// Runs the check in a forked child whose files may not grow past 1 MB (a write past it fails instead of killing the
// child); true when the check held there.
inline bool HoldsUnderOneMegabyteFileLimit(const std::function<bool()>& check)
{
	const pid_t pid = fork();
	if (pid == 0)
	{
		const rlimit limit{1 << 20, 1 << 20};
		signal(SIGXFSZ, SIG_IGN);
		setrlimit(RLIMIT_FSIZE, &limit);
		_exit(check() ? 0 : 1);
	}
	int status = -1;
	return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::string Erased(size_t n)
{
	return std::string(n, '\xff');
}

inline std::string FormattedCard()
{
	std::string card = Erased(CardBytes);
	card.replace(0, 27, "Sony PS2 Memory Card Format");
	return card;
}

inline std::string ReadFile(const std::filesystem::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Answers the toolkit's text-entry and single-choice dialogs and the card creation dialog, in order, from inside
// their modal loops; a dialog with no answer left is cancelled. Records each dialog's title and message.
class ModalAnswers : public wxModalDialogHook
{
public:
	using Answer = std::function<void(wxDialog&)>;

	ModalAnswers() { Register(); }
	~ModalAnswers() override { Unregister(); }

	// The text typed into a text-entry dialog, then OK.
	void Text(const wxString& text)
	{
		answers.push_back(
			[text](wxDialog& d)
			{
				static_cast<wxTextEntryDialog&>(d).SetValue(text);
				d.EndModal(wxID_OK);
			});
	}
	// The item chosen in a single-choice dialog, then OK.
	void Choose(int item)
	{
		answers.push_back(
			[item](wxDialog& d)
			{
				static_cast<wxSingleChoiceDialog&>(d).SetSelection(item);
				d.EndModal(wxID_OK);
			});
	}
	void Then(Answer answer) { answers.push_back(std::move(answer)); }

	std::deque<Answer> answers;
	std::vector<wxString> titles;
	std::vector<wxString> messages;
	std::vector<wxArrayString> choices;

protected:
	int Enter(wxDialog* dialog) override
	{
		titles.push_back(dialog->GetTitle());
		if (auto* text = dynamic_cast<wxTextEntryDialog*>(dialog))
			messages.push_back(FindMessage(*text));
		if (auto* choice = dynamic_cast<wxSingleChoiceDialog*>(dialog))
		{
			messages.push_back(FindMessage(*choice));
			wxArrayString items;
			for (wxWindow* child : choice->GetChildren())
				if (auto* list = dynamic_cast<wxListBox*>(child))
					items = list->GetStrings();
			choices.push_back(items);
		}
		Answer answer;
		if (!answers.empty())
		{
			answer = std::move(answers.front());
			answers.pop_front();
		}
		dialog->CallAfter(
			[dialog, answer]
			{
				if (answer)
					answer(*dialog);
				else
					dialog->EndModal(wxID_CANCEL);
			});
		return wxID_NONE;
	}
	void Exit(wxDialog*) override {}

private:
	static wxString FindMessage(wxWindow& dialog)
	{
		wxString text;
		for (wxWindow* child : dialog.GetChildren())
			if (auto* label = dynamic_cast<wxStaticText*>(child))
				text += (text.IsEmpty() ? L"" : L"\n") + label->GetLabel();
		return text;
	}
};

class CardFolderTest : public testing::Test
{
protected:
	void SetUp() override
	{
		if (!g_Conf)
			g_Conf = std::make_unique<AppConfiguration>();
		m_savedConf = std::make_unique<AppConfiguration>(*g_Conf);
		m_savedStore = wxConfigBase::Set(nullptr);
		m_savedDevel = DevelLogEnabled;
		DevelLogEnabled = false;
		SetMsgboxScript(&script);

		folder.Write("blank.ps2", Erased(CardBytes));
		folder.Write("formatted.ps2", FormattedCard());
		folder.Write("short.ps2", Erased(540671));
		folder.Write("min.ps2", Erased(540672));
		folder.Write("Card.PS2", Erased(CardBytes));
		folder.Write(".x.ps2", Erased(CardBytes));
		std::filesystem::create_directory(folder.Path("sub.ps2"));
		folder.Write("readme.txt", "not a card");

		SetFolderSetting(FolderId_MemoryCards, Folder(), false, g_Conf->Folders);
		// Slots 0 and 3 hold cards; slot 1 (port 2) is empty.
		UseUiIni("[MemoryCards]\n"
				 "Slot1_Enable=enabled\nSlot1_Filename=blank.ps2\n"
				 "Slot2_Enable=disabled\nSlot2_Filename=\n"
				 "Multitap1_Slot2_Enable=disabled\nMultitap1_Slot2_Filename=\n"
				 "Multitap1_Slot3_Enable=enabled\nMultitap1_Slot3_Filename=formatted.ps2\n"
				 "Multitap1_Slot4_Enable=disabled\nMultitap1_Slot4_Filename=\n"
				 "Multitap2_Slot2_Enable=disabled\nMultitap2_Slot2_Filename=\n"
				 "Multitap2_Slot3_Enable=disabled\nMultitap2_Slot3_Filename=\n"
				 "Multitap2_Slot4_Enable=disabled\nMultitap2_Slot4_Filename=\n");
		g_Conf->VmSettings.MultitapPort0_Enabled = false;
		g_Conf->VmSettings.MultitapPort1_Enabled = false;
	}

	void TearDown() override
	{
		if (dialog)
		{
			dialog->Destroy();
			dialog = nullptr;
			PumpEvents(30);
		}
		SetMsgboxScript(nullptr);
		delete wxConfigBase::Set(m_savedStore);
		DevelLogEnabled = m_savedDevel;
		*g_Conf = *m_savedConf;
	}

	wxDirName Folder() const { return wxDirName(wxString::FromUTF8(folder.Root())); }
	std::string CardPath(const std::string& name) const { return folder.Path(name).string(); }

	// The UI settings file with this text, read into the configuration's card records; it stays the toolkit's
	// settings object, so the list's column widths go there too.
	void UseUiIni(const std::string& text)
	{
		delete wxConfigBase::Set(nullptr);
		{
			std::ofstream(ui.Path("Tavri_ui.ini"), std::ios::trunc) << text;
		}
		auto* config = new wxFileConfig(wxEmptyString, wxEmptyString, ui.WxPath("Tavri_ui.ini"), wxEmptyString,
										wxCONFIG_USE_LOCAL_FILE);
		config->SetExpandEnvVars(false);
		wxConfigBase::Set(config);
		IniReader reader(*config);
		g_Conf->LoadSaveMemcards(reader);
	}

	// The card records written back into the UI settings file, and its text.
	std::string SavedUiIni()
	{
		wxConfigBase* config = wxConfigBase::Get(false);
		IniWriter writer(*config);
		g_Conf->LoadSaveMemcards(writer);
		config->Flush();
		return ReadFile(ui.Path("Tavri_ui.ini"));
	}

	// The manager, built and filled (its panels fill themselves from the configuration once the events run).
	CardManagerDialog& Open()
	{
		dialog = new CardManagerDialog(nullptr);
		PumpEvents(50);
		return *dialog;
	}
	CardListPanel& Panel() { return *dialog->GetListPanel(); }
	CardListView& View() { return *Panel().GetListView(); }

	// Every cell of a row, as the list draws it.
	std::vector<std::string> Row(int row)
	{
		std::vector<std::string> cells;
		for (int col = 0; col < CardListView::ColumnCount; ++col)
			cells.push_back(View().OnGetItemText(row, col).utf8_string());
		return cells;
	}
	std::string Cell(int row, int col) { return View().OnGetItemText(row, col).utf8_string(); }

	// The row's centre on the screen.
	wxPoint RowOnScreen(int row)
	{
		wxRect rect;
		View().GetItemRect(row, rect);
		return View().ClientToScreen(wxPoint(rect.GetLeft() + 60, rect.GetTop() + rect.GetHeight() / 2));
	}

	// A pointer drag of one row onto another from a thread, Ctrl held for a copy; the GUI thread runs the drag's
	// loop meanwhile. The button is let go only once overTarget() (called on the input thread, so it reads atomics)
	// says the drop target has seen the pointer where it should drop: under load the toolkit can take the last
	// motion before its drag has begun, so the pointer nudges by a pixel until the target sees it. True when the
	// drag ended.
	bool DragRow(int fromRow, wxPoint to, bool copy, const std::function<bool()>& overTarget)
	{
		const wxPoint from = RowOnScreen(fromRow);
		std::atomic<bool> done{false};
		std::atomic<bool> seen{false};
		std::thread input(
			[&]
			{
				XTestMove(from.x, from.y);
				std::this_thread::sleep_for(std::chrono::milliseconds(100));
				if (copy)
					XTestControlKey(true);
				XTestButton(true);
				for (int i = 1; i <= 10; ++i)
				{
					std::this_thread::sleep_for(std::chrono::milliseconds(30));
					XTestMove(from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10);
				}
				for (int nudge = 0; nudge < 400 && !(seen = overTarget()); ++nudge)
				{
					std::this_thread::sleep_for(std::chrono::milliseconds(20));
					XTestMove(to.x + 1 + (nudge & 1), to.y);
				}
				XTestButton(false);
				if (copy)
					XTestControlKey(false);
				done = true;
			});
		const bool ended = PumpUntil([&] { return done.load(); }, 15000);
		input.join();
		PumpEvents(100);
		return ended && seen;
	}

	ScratchDir folder{"tavri-memcards"};
	ScratchDir ui{"tavri-memcards-ui"};
	MsgboxScript script;
	CardManagerDialog* dialog = nullptr;

private:
	std::unique_ptr<AppConfiguration> m_savedConf;
	wxConfigBase* m_savedStore = nullptr;
	bool m_savedDevel = false;
};
} // namespace cardtest
