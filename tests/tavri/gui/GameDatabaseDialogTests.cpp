/*
 * Drives the game database form against a two-record GameIndex.dbf in a scratch folder and checks
 * what reaches the record and the file. The fixture points the process's shared database at that
 * folder and releases the loaded copy before and after each test, so the next lookup reads the
 * right file. The tests fill the form by a search, edit its controls and apply it, then read the
 * record back, once from memory and once after a release that forces a reload from disk. The last
 * test uses real pointer input and therefore needs the dialog mapped on a screen.
 */
#include "DialogCapture.h"
#include "FileText.h"
#include "GuiTestSupport.h"
#include "ScratchDir.h"
#include "XTestInput.h"

#include "gui/DialogLaunchers.h"
#include "gui/GameDatabaseDialog.h"

#include "CDVD/BootElf.h"
#include "GameDatabase.h"

#include "Utilities/gui/HelperControls.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

namespace
{
// A database of two games beside a scratch program, made the process's database.
class GameDbDialog : public testing::Test
{
protected:
	void SetUp() override
	{
		// The stream is a temporary and closes at the end of the statement, so the file is
		// complete before the database first reads it. The keys cover a fix that is on, one that
		// is off and many that are absent, plus OwnKey, which the form has no field for.
		std::ofstream(scratch.Path("GameIndex.dbf")) << "Serial = SLUS-00001\nName = First Game\nRegion = NTSC-U\n"
														"Compat = 5\nOwnKey = kept\nVuAddSubHack = 1\nXGKickHack = 0\n"
														"\nSerial = SLES-00002\nName = Second Game\n";
		SetGameDatabaseFolder(wxString::FromUTF8(scratch.Root()));
		ReleaseGameDatabase();
		// The form starts from the serial of the running disc. It is cleared so that the form
		// opens empty, and put back in TearDown().
		m_serial = DiscSerial;
		DiscSerial.clear();
	}
	void TearDown() override
	{
		DiscSerial = m_serial;
		ReleaseGameDatabase();
		SetGameDatabaseFolder(wxString());
	}

	// Loads the database again if it was released. An unknown serial is reported as a failure but
	// still returns an empty record, so the caller's checks go on.
	GameRecord Record(const wxString& serial)
	{
		GameRecord game;
		EXPECT_TRUE(LoadGameDatabaseOnce().FindGame(game, serial)) << serial;
		return game;
	}
	// Sends the button's event directly, so a search works on a dialog that was never shown.
	static void Search(GameDatabasePanel& panel, const wxString& serial)
	{
		panel.Serial()->SetValue(serial);
		wxCommandEvent press(wxEVT_BUTTON, panel.SearchButton()->GetId());
		press.SetEventObject(panel.SearchButton());
		panel.SearchButton()->GetEventHandler()->ProcessEvent(press);
	}
	static wxCheckBoxState State(GameDatabasePanel& panel, GamefixId fix)
	{
		return panel.Fix(fix)->GetCheckBox()->Get3StateValue();
	}

	ScratchDir scratch{"tavri-gamedb-dialog"};
	wxString m_serial;
};
} // namespace

TEST_F(GameDbDialog, WithNoGameBootedTheFormIsEmptyAndASearchFillsIt)
{
	GameDatabaseDialog dialog;
	EXPECT_EQ(dialog.GetName(), L"Dialog:GameDatabase");
	EXPECT_EQ(dialog.GetTitle(), L"Game database - TavriTest");
	EXPECT_GE(dialog.GetMinSize().x, 580);
	GameDatabasePanel& panel = *dialog.Panel();
	EXPECT_TRUE(panel.Serial()->IsEmpty());
	EXPECT_TRUE(panel.Name()->IsEmpty());
	for (int fix = 0; fix < GamefixId_COUNT; ++fix)
		EXPECT_EQ(State(panel, GamefixId(fix)), wxCHK_UNCHECKED) << fix;
	auto* list = dynamic_cast<wxListView*>(dialog.FindWindow(L"listCtrl"));
	ASSERT_NE(list, nullptr);
	EXPECT_EQ(list->GetColumnCount(), 5);
	EXPECT_EQ(list->GetItemCount(), 0);

	Search(panel, L"SLUS-00001");
	EXPECT_EQ(panel.Name()->GetValue(), L"First Game");
	EXPECT_EQ(panel.Region()->GetValue(), L"NTSC-U");
	EXPECT_EQ(panel.Compat()->GetValue(), L"5");
	// VuAddSubHack = 1 gives a checked box and XGKickHack = 0 an unchecked one. A key that is
	// absent gives the third state, so "off" and "not stated" stay apart.
	EXPECT_EQ(State(panel, Fix_VuAddSub), wxCHK_CHECKED);
	EXPECT_EQ(State(panel, Fix_XGKick), wxCHK_UNCHECKED);
	// The record says nothing about the other fixes.
	EXPECT_EQ(State(panel, Fix_FpuMultiply), wxCHK_UNDETERMINED);

	// An unknown serial clears the boxes; none is left undetermined.
	Search(panel, L"NONE-99999");
	EXPECT_TRUE(panel.Serial()->IsEmpty());
	for (int fix = 0; fix < GamefixId_COUNT; ++fix)
		EXPECT_EQ(State(panel, GamefixId(fix)), wxCHK_UNCHECKED) << fix;
}

TEST_F(GameDbDialog, ApplyingWritesTheRecordAndSavesTheFile)
{
	// The check runs twice for each case, on the record in memory and on the reloaded one, so it
	// must not change the record it is given.
	struct Case
	{
		const char* name;
		std::function<void(GameDatabasePanel&)> edit;
		std::function<void(GameRecord&)> check;
	};
	// The cases share one file and run in this order: the third works on SLUS-00001 as the second
	// left it, without Region and VuAddSubHack.
	const Case cases[] = {
		{"a new serial gets fourteen fix keys",
		 [](GameDatabasePanel& p)
		 {
			 Search(p, L"NEW-00003");
			 // The search for an unknown serial has emptied the field and unchecked the boxes, so
			 // the serial is typed again. Unchecked boxes are written as false keys, not left out.
			 p.Serial()->SetValue(L"NEW-00003");
			 p.Name()->SetValue(L"Third Game");
			 p.Fix(Fix_EETiming)->GetCheckBox()->Set3StateValue(wxCHK_CHECKED);
		 },
		 [](GameRecord& g)
		 {
			 EXPECT_EQ(g.GetValue(L"Name"), L"Third Game");
			 for (int fix = 0; fix < GamefixId_COUNT; ++fix)
			 {
				 ASSERT_TRUE(g.HasKey(GameFixKey(fix))) << fix;
				 EXPECT_EQ(g.GetBool(GameFixKey(fix)), fix == Fix_EETiming) << fix;
			 }
		 }},
		{"an undetermined box and an emptied field remove their keys",
		 [](GameDatabasePanel& p)
		 {
			 Search(p, L"SLUS-00001");
			 p.Fix(Fix_VuAddSub)->GetCheckBox()->Set3StateValue(wxCHK_UNDETERMINED);
			 p.Region()->SetValue(wxString());
		 },
		 [](GameRecord& g)
		 {
			 EXPECT_FALSE(g.HasKey(L"VuAddSubHack"));
			 EXPECT_FALSE(g.HasKey(L"Region"));
			 EXPECT_EQ(g.GetValue(L"OwnKey"), L"kept");
		 }},
		{"a serial typed without a search keeps the record's other keys",
		 [](GameDatabasePanel& p)
		 {
			 p.Serial()->SetValue(L"SLUS-00001");
			 p.Name()->SetValue(L"Renamed");
		 },
		 [](GameRecord& g)
		 {
			 EXPECT_EQ(g.GetValue(L"Name"), L"Renamed");
			 EXPECT_EQ(g.GetValue(L"OwnKey"), L"kept");
		 }},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		GameDatabaseDialog dialog;
		c.edit(*dialog.Panel());
		// Taken before Apply(), so the lookup does not depend on what applying does to the field.
		const wxString serial = dialog.Panel()->Serial()->GetValue();
		dialog.Panel()->Apply();
		GameRecord game = Record(serial);
		c.check(game);
		// The file holds it too, and no temporary file is left.
		ReleaseGameDatabase();
		game = Record(serial);
		c.check(game);
		EXPECT_FALSE(std::filesystem::exists(scratch.Path("GameIndex.dbf.tmp")));
	}
}

TEST_F(GameDbDialog, AnEmptySerialOrCancelWritesNothing)
{
	const std::string before = ReadFileText(scratch.Path("GameIndex.dbf"));
	{
		GameDatabaseDialog dialog;
		// With no serial there is no record to write to, and the return value says so.
		EXPECT_FALSE(dialog.Panel()->WriteFieldsToDatabase());
		dialog.Panel()->Apply();
	}
	{
		auto* dialog = dynamic_cast<GameDatabaseDialog*>(OpenGameDatabaseDialog(nullptr));
		ASSERT_NE(dialog, nullptr);
		// A second request returns the window already open instead of making another.
		EXPECT_EQ(OpenGameDatabaseDialog(nullptr), dialog);
		ASSERT_TRUE(WaitUntilMapped(dialog));
		// OK would apply the panel with the dialog's pages.
		EXPECT_EQ(dialog->GetApplyState().Panels, std::vector<ApplicablePanelBase*>{dialog->Panel()});
		Search(*dialog->Panel(), L"SLUS-00001");
		dialog->Panel()->Name()->SetValue(L"Not kept");
		SaveDialogScreenshot(*dialog, "GameDatabase.png");
		wxWindow* cancel = dialog->FindWindow(wxID_CANCEL);
		wxCommandEvent press(wxEVT_BUTTON, wxID_CANCEL);
		press.SetEventObject(cancel);
		cancel->GetEventHandler()->ProcessEvent(press);
		// The closed dialog is deleted from the event loop, so it would still be found without
		// this pump.
		PumpEvents(50);
		EXPECT_EQ(FindDialogWindow(DialogNames::GameDatabase), nullptr); // closed and gone
	}
	EXPECT_EQ(ReadFileText(scratch.Path("GameIndex.dbf")), before);
	// The file alone would not show an edit left in the loaded database, so the record is looked
	// up as well.
	EXPECT_EQ(Record(L"SLUS-00001").GetValue(L"Name"), L"First Game");
}

TEST_F(GameDbDialog, AFixBoxCyclesThroughItsThreeStatesUnderClicks)
{
	GameDatabaseDialog dialog;
	dialog.Show();
	ASSERT_TRUE(WaitUntilMapped(&dialog));
	PumpEvents(100);
	wxCheckBox* box = dialog.Panel()->Fix(Fix_IpuWait)->GetCheckBox();
	// A fixed start for the cycle: from unchecked, three clicks give checked, undetermined and
	// unchecked again.
	box->Set3StateValue(wxCHK_UNCHECKED);
	const wxCheckBoxState expected[] = {wxCHK_CHECKED, wxCHK_UNDETERMINED, wxCHK_UNCHECKED};
	for (const wxCheckBoxState state : expected)
	{
		// A test beside this one on the same screen may move the pointer: a click that changed nothing is tried
		// again.
		const wxCheckBoxState before = box->Get3StateValue();
		// Ends as soon as the state differs from the one before, so a click that worked is not
		// followed by another that would skip a state.
		for (int attempt = 0; attempt < 3 && box->Get3StateValue() == before; ++attempt)
		{
			const wxRect rect = box->GetScreenRect();
			// Eight pixels in from the left edge and at half the height, which aims at the box
			// itself and not at its label.
			XTestMove(rect.GetLeft() + 8, rect.GetTop() + rect.GetHeight() / 2);
			PumpEvents(30);
			XTestButton(true);
			PumpEvents(30);
			XTestButton(false);
			// Gives the click up to a second to arrive, and returns early once the state has
			// changed.
			PumpUntil([&] { return box->Get3StateValue() != before; }, 1000);
		}
		EXPECT_EQ(box->Get3StateValue(), state) << int(state);
	}
}
