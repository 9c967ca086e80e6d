// What the memory-card manager's buttons and drops do, on real card files: the oracles are the files themselves, the
// card records of the configuration and the UI settings file.

#include "CardFolderFixture.h"
#include "UserModeState.h"

#include "gui/AppSettingsFiles.h"
#include "gui/CreateMemoryCardDialog.h"

#include "IOP/McdFile.h"

#include <wx/button.h>
#include <wx/textctrl.h>

using namespace cardtest;

namespace
{
void Press(wxWindow& button)
{
	wxCommandEvent evt(wxEVT_BUTTON, button.GetId());
	evt.SetEventObject(&button);
	button.GetEventHandler()->ProcessEvent(evt);
}

class McdOperations : public CardFolderTest
{
protected:
	void Select(int row)
	{
		View().Select(row);
		PumpEvents(10);
		Panel().UpdateButtons();
	}
	// The create dialog's answer: the name typed, then Create.
	void CreateNamed(const wxString& name)
	{
		answers.Then(
			[name](wxDialog& d)
			{
				auto& create = static_cast<NewCardDialog&>(d);
				create.NameInput->SetValue(name);
				Press(*create.FindWindow(wxID_OK));
			});
	}
	std::vector<std::string> Shown()
	{
		std::vector<std::string> shown;
		for (const MsgboxScript::Shown& box : script.shown)
			shown.push_back((box.caption + L" | " + box.text).utf8_string());
		return shown;
	}

	ModalAnswers answers;
};
} // namespace

TEST_F(McdOperations, CreateOnTheEmptyPortTwoMakesACardThatCancelDoesNotTakeBack)
{
	CardManagerDialog& d = Open();
	Select(1);
	EXPECT_EQ(Panel().GetCreateButton()->GetLabel(), L"Create ...");
	CreateNamed(L"fresh");
	{
		ConsoleCapture capture;
		Press(*Panel().GetCreateButton());
		EXPECT_EQ(ConsoleCapture::LinesWith("setting new card to slot 1: 'fresh.ps2'").size(), 1u);
	}
	EXPECT_EQ(answers.titles, std::vector<wxString>{L"Create a new memory card"});
	EXPECT_EQ(ReadFile(folder.Path("fresh.ps2")), Erased(CardBytes));
	// Applied at once.
	EXPECT_TRUE(g_Conf->Mcd[1].Enabled);
	EXPECT_EQ(g_Conf->Mcd[1].Filename.GetFullName(), L"fresh.ps2");
	const std::string ini = SavedUiIni();
	EXPECT_NE(ini.find("Slot2_Enable=enabled\nSlot2_Filename=fresh.ps2\n"), std::string::npos) << ini;
	EXPECT_EQ(Cell(1, 1), "  fresh.ps2");

	// Cancel closes (and destroys) the manager; the card stays.
	Press(*d.FindWindow(wxID_CANCEL));
	dialog = nullptr;
	PumpEvents(20);
	EXPECT_EQ(ReadFile(folder.Path("fresh.ps2")), Erased(CardBytes));

	// A slot that holds a card is not created over.
	Open();
	ConsoleCapture capture;
	Panel().CreateCard(Panel().SlotEntry(0));
	EXPECT_EQ(ConsoleCapture::Lines(),
			  std::vector<std::string>{"Error: Aborted: create mcd invoked but but a file is already associated."});
	EXPECT_EQ(answers.titles.size(), 1u);
}

TEST_F(McdOperations, CreateWithNoRowMakesAnUnassignedCardAndACancelledCreateLeavesTheSlotOff)
{
	Open();
	CreateNamed(L"loose");
	ConsoleCapture capture;
	Press(*Panel().GetCreateButton());
	EXPECT_EQ(ConsoleCapture::LinesWith("Created a new unassigned card file: 'loose.ps2'").size(), 1u);
	EXPECT_EQ(ReadFile(folder.Path("loose.ps2")), Erased(CardBytes));
	EXPECT_FALSE(Panel().IsNameInAnySlot(wxFileName(L"loose.ps2")));

	// The create dialog cancelled on port 2's row: the slot is applied switched off.
	g_Conf->Mcd[1].Enabled = true;
	Select(1);
	Press(*Panel().GetCreateButton()); // no answer left: cancelled
	EXPECT_FALSE(g_Conf->Mcd[1].Enabled);
}

TEST_F(McdOperations, RenameRefusesATakenNameBeforeAnyFileChangesAndShowsTheNewBareName)
{
	Open();
	Select(0);
	// "min" is taken; then the user gives up.
	answers.Text(L"min");
	Press(*Panel().GetRenameButton());
	EXPECT_EQ(Shown(), std::vector<std::string>{"Rename memory card | Error (File name already exists)"});
	EXPECT_EQ(answers.titles, (std::vector<wxString>{L"Rename memory card", L"Rename memory card"}));
	EXPECT_EQ(ReadFile(folder.Path("blank.ps2")), Erased(CardBytes));
	EXPECT_EQ(ReadFile(folder.Path("min.ps2")), Erased(540672));
	EXPECT_EQ(g_Conf->Mcd[0].Filename.GetFullName(), L"blank.ps2");

	script.shown.clear();
	answers.Text(L"min");
	answers.Text(L"renamed");
	Press(*Panel().GetRenameButton());
	EXPECT_EQ(Shown(), std::vector<std::string>{"Rename memory card | Error (File name already exists)"});
	EXPECT_FALSE(std::filesystem::exists(folder.Path("blank.ps2")));
	EXPECT_EQ(ReadFile(folder.Path("renamed.ps2")), Erased(CardBytes));
	EXPECT_EQ(ReadFile(folder.Path("min.ps2")), Erased(540672));
	EXPECT_EQ(Cell(0, 1), "  renamed.ps2");
	EXPECT_EQ(Panel().SlotEntry(0).Filename.GetFullPath(), L"renamed.ps2");
	EXPECT_TRUE(g_Conf->Mcd[0].Enabled);
	EXPECT_EQ(g_Conf->Mcd[0].Filename.GetFullName(), L"renamed.ps2");
}

TEST_F(McdOperations, DuplicateMakesAnUnassignedIdenticalCopyAndRefusesAnOccupiedSlot)
{
	Open();
	Select(4); // formatted.ps2, unused while multitap 1 is off
	ASSERT_EQ(Cell(4, 1), "  formatted.ps2");
	answers.Text(L"twin");
	Press(*Panel().GetDuplicateButton());
	EXPECT_EQ(Shown(), std::vector<std::string>{"Success | Memory card 'formatted.ps2' duplicated to 'twin.ps2'."});
	EXPECT_EQ(ReadFile(folder.Path("twin.ps2")), FormattedCard());
	EXPECT_FALSE(Panel().IsNameInAnySlot(wxFileName(L"twin.ps2")));
	EXPECT_EQ(Panel().UnusedCount(), 4);

	// Onto port 1, which holds a card.
	script.shown.clear();
	EXPECT_FALSE(Panel().DuplicateCard(Panel().GetCard(3), Panel().SlotEntry(0)));
	EXPECT_EQ(Shown(), std::vector<std::string>{"Duplicate memory card | Failed: Duplicate is only allowed to an empty "
												"PS2-Port or to the file system."});
	EXPECT_EQ(answers.titles.size(), 1u); // no name was asked for
}

TEST_F(McdOperations, AFailedDuplicateIsReportedAndLeavesNoFile)
{
	Open();
	Select(3); // Card.PS2, removed behind the list's back
	std::filesystem::remove(folder.Path("Card.PS2"));
	answers.Text(L"copy");
	Press(*Panel().GetDuplicateButton());
	EXPECT_EQ(Shown(),
			  std::vector<std::string>{"Copy failed! | Failed: Destination memory card 'copy.ps2' is in use.\n\n"});
	EXPECT_FALSE(std::filesystem::exists(folder.Path("copy.ps2")));
}

TEST_F(McdOperations, ACopyCutShortLeavesNoPartialFileAndACopyNeverOverwrites)
{
	// A file size limit below the card's length in a child process: the copy stops part way.
	const std::string from = CardPath("blank.ps2");
	const std::string to = CardPath("partial.ps2");
	EXPECT_TRUE(HoldsUnderOneMegabyteFileLimit(
		[&]
		{
			const bool copied = CopyCardFile(wxString::FromUTF8(from), wxString::FromUTF8(to));
			return !copied && !std::filesystem::exists(to);
		}));
	EXPECT_FALSE(std::filesystem::exists(to));

	EXPECT_FALSE(CopyCardFile(wxString::FromUTF8(from), wxString::FromUTF8(CardPath("min.ps2"))));
	EXPECT_EQ(ReadFile(folder.Path("min.ps2")), Erased(540672));
	EXPECT_TRUE(CopyCardFile(wxString::FromUTF8(from), wxString::FromUTF8(to)));
	EXPECT_EQ(ReadFile(folder.Path("partial.ps2")), Erased(CardBytes));
}

TEST_F(McdOperations, DeleteAsksOnceForAFormattedCardAndReportsAFailure)
{
	Open();
	Select(4); // formatted.ps2
	EXPECT_EQ(Panel().GetCreateButton()->GetLabel(), L"Delete");
	script.answers.push_back({wxID_NO});
	Press(*Panel().GetCreateButton());
	ASSERT_EQ(script.shown.size(), 1u);
	EXPECT_EQ(script.shown[0].caption, L"Delete memory file?");
	EXPECT_TRUE(std::filesystem::exists(folder.Path("formatted.ps2")));

	script.answers.push_back({wxID_YES});
	Press(*Panel().GetCreateButton());
	EXPECT_EQ(script.shown.size(), 2u);
	EXPECT_FALSE(std::filesystem::exists(folder.Path("formatted.ps2")));

	// An unformatted card goes without a question.
	PumpEvents(20);
	ASSERT_EQ(Cell(4, 1), "  min.ps2");
	Select(4);
	Press(*Panel().GetCreateButton());
	EXPECT_EQ(script.shown.size(), 2u);
	EXPECT_FALSE(std::filesystem::exists(folder.Path("min.ps2")));

	// The file is gone before the delete: the failure is said.
	script.shown.clear();
	Select(0);
	std::filesystem::remove(folder.Path("blank.ps2"));
	Press(*Panel().GetCreateButton());
	EXPECT_EQ(Shown(),
			  std::vector<std::string>{"Delete memory file? | Error: The memory card file could not be deleted."});
	EXPECT_FALSE(g_Conf->Mcd[0].Enabled);
}

TEST_F(McdOperations, InsertListsThePortsAndDisplacesTheCardThere)
{
	Open();
	Select(3); // Card.PS2
	EXPECT_EQ(Panel().GetEjectButton()->GetLabel(), L"Insert ...");
	answers.Choose(0);
	Press(*Panel().GetEjectButton());
	ASSERT_EQ(answers.choices.size(), 1u);
	EXPECT_EQ(answers.titles[0], L"Insert card");
	EXPECT_NE(answers.messages[0].Find(L"Select a target port for 'Card.PS2'"), wxNOT_FOUND);
	wxArrayString expected;
	expected.Add(L" Port-1 / Multitap-1--Port-1   ( blank.ps2 )");
	expected.Add(L" Port-2 / Multitap-2--Port-1   ( Empty )");
	EXPECT_EQ(answers.choices[0], expected);
	EXPECT_EQ(Cell(0, 1), "  Card.PS2");
	EXPECT_TRUE(Panel().SlotEntry(0).IsEnabled);
	// The displaced card is unused now.
	EXPECT_EQ(Cell(3, 1), "  blank.ps2");

	// Into the empty port 2: enabled.
	Select(3);
	answers.Choose(1);
	Press(*Panel().GetEjectButton());
	EXPECT_EQ(Cell(1, 1), "  blank.ps2");
	EXPECT_TRUE(Panel().SlotEntry(1).IsEnabled);
}

TEST_F(McdOperations, EjectThenOkWritesAnEmptyDisabledSlot)
{
	UserModeState userMode;
	UserModeFolders.SettingsFolder = wxDirName(userMode.Scratch().WxPath("settings"));
	UserModeFolders.UseDefaultSettingsFolder = false;
	std::filesystem::create_directories(userMode.Scratch().Path("settings"));
	ApplyFolderSettings(g_Conf->Folders);
	SetFolderSetting(FolderId_MemoryCards, Folder(), false, g_Conf->Folders);

	CardManagerDialog& d = Open();
	Select(0);
	EXPECT_EQ(Panel().GetEjectButton()->GetLabel(), L"Eject");
	Press(*Panel().GetEjectButton());
	EXPECT_EQ(Cell(0, 1), "");
	EXPECT_TRUE(g_Conf->Mcd[0].Enabled); // not before OK
	Press(*d.FindWindow(wxID_OK));       // applies, saves and closes the manager
	dialog = nullptr;
	PumpEvents(20);
	EXPECT_FALSE(g_Conf->Mcd[0].Enabled);
	const std::string ini = ReadFile(ui.Path("Tavri_ui.ini"));
	EXPECT_NE(ini.find("Slot1_Enable=disabled\nSlot1_Filename=\n"), std::string::npos) << ini;
	EXPECT_TRUE(std::filesystem::exists(folder.Path("blank.ps2")));
}

// The drops as the list's drop target takes them from the toolkit (that a pointer drag reaches the target with
// these rows and results is McdManager.DragsReachTheDropHandlerAsMovesCopiesAndDropsOnNoRow's part).
TEST_F(McdOperations, DropsSwapEjectDuplicateOrDoNothing)
{
	Open();
	g_Conf->Mcd[1].Filename = wxFileName(L"Card.PS2");
	g_Conf->Mcd[1].Enabled = true;
	Panel().OnSettingsApplied();
	PumpEvents(50);
	ASSERT_EQ(Cell(1, 1), "  Card.PS2");
	CardDropTarget target(View());

	// Port 1 onto port 2: the two swap.
	EXPECT_EQ(target.DropRow(0, 1, wxDragMove), wxDragMove);
	PumpEvents(30);
	EXPECT_EQ(Cell(0, 1), "  Card.PS2");
	EXPECT_EQ(Cell(1, 1), "  blank.ps2");

	// Onto the same row: nothing.
	EXPECT_EQ(target.DropRow(0, 0, wxDragMove), wxDragNone);
	EXPECT_EQ(Cell(0, 1), "  Card.PS2");

	// Port 2 onto the separator: ejected.
	EXPECT_NE(target.DropRow(1, 2, wxDragMove), wxDragNone);
	PumpEvents(30);
	EXPECT_EQ(Cell(1, 1), "");
	EXPECT_EQ(Cell(3, 1), "  blank.ps2");

	// A copy of port 1 onto the empty port 2: a copy there.
	answers.Text(L"dragged");
	EXPECT_EQ(target.DropRow(0, 1, wxDragCopy), wxDragCopy);
	PumpEvents(100);
	EXPECT_EQ(ReadFile(folder.Path("dragged.ps2")), Erased(CardBytes));
	EXPECT_EQ(Cell(1, 1), "  dragged.ps2");
	EXPECT_EQ(Cell(0, 1), "  Card.PS2");
}
