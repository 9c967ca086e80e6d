// The memory-card manager's list over a folder of real card files: the rows and cells the virtual list draws, the
// multitap rows, the colours, the column widths, drags with real pointer input, the folder, Apply and the
// suspension of the machine while the dialog shows.

#include "CardFolderFixture.h"
#include "DialogCapture.h"

#include "IOP/Sio.h"

#include <wx/button.h>
#include <wx/menu.h>

using namespace cardtest;

namespace
{
using Cells = std::vector<std::string>;

std::string Date(const std::string& path, bool modified)
{
	wxDateTime created, changed;
	wxFileName(wxString::FromUTF8(path)).GetTimes(nullptr, &changed, &created);
	return "  " + (modified ? changed : created).Format(L"%x").utf8_string();
}

bool IsLightGrey(const wxItemAttr* attr)
{
	return attr && attr->HasTextColour() && attr->GetTextColour() == wxColour(211, 211, 211);
}

// Records what a drop hands to the operations, and changes nothing.
class RecordingDropTarget : public CardDropTarget
{
public:
	explicit RecordingDropTarget(CardListViewBase& view) : CardDropTarget(view) {}

	wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override
	{
		overRow = m_view.RowAt(wxPoint(x, y));
		overResult = def;
		return CardDropTarget::OnDragOver(x, y, def);
	}
	// For the pointer's thread: the drag has been seen over this row with this result.
	std::function<bool()> Over(int row, wxDragResult result)
	{
		overRow = NoRowYet;
		return [this, row, result] { return overRow == row && overResult == result; };
	}

	wxDragResult OnDropCard(CardEntry& source, CardEntry& dest, wxDragResult result) override
	{
		drops.push_back({&source, &dest, result});
		return wxDragNone;
	}

	struct Drop
	{
		CardEntry* source;
		CardEntry* dest;
		wxDragResult result;
	};
	std::vector<Drop> drops;

	static constexpr int NoRowYet = -2;
	std::atomic<int> overRow{NoRowYet};
	std::atomic<wxDragResult> overResult{wxDragNone};
};

class McdManager : public CardFolderTest
{
};
} // namespace

TEST_F(McdManager, TheListShowsTheSlotsTheSeparatorAndTheUnusedCardsOfTheFolder)
{
	ConsoleCapture capture;
	CardManagerDialog& d = Open();
	EXPECT_EQ(d.GetTitle(), L"MemoryCard Manager");
	EXPECT_EQ(d.GetName(), L"Dialog:McdConfig");
	EXPECT_GE(d.GetMinSize().GetWidth(), 600);
	EXPECT_EQ(View().GetName(), L"listCtrl");

	// Multitaps off: port 1, port 2, the separator, then Card.PS2, formatted.ps2 (its slot 3 is hidden) and
	// min.ps2. The truncated card, the hidden file, the folder and the text file are not listed.
	EXPECT_EQ(Panel().UnusedCount(), 3);
	EXPECT_EQ(Panel().GetLength(), Panel().UnusedCount() + 3);
	EXPECT_EQ(View().GetItemCount(), 6);
	const std::string blank = CardPath("blank.ps2");
	const std::vector<Cells> rows = {
		{" Port-1 / Multitap-1--Port-1", "  blank.ps2", "  8 MB", "  No", Date(blank, true), Date(blank, false)},
		{" Port-2 / Multitap-2--Port-1", "", "  ", "  ", "  ", "  "},
		{"", "[-- Unused cards --]", "  ", "  ", "  ", "  "},
		{"", "  Card.PS2", "  8 MB", "  No", Date(CardPath("Card.PS2"), true), Date(CardPath("Card.PS2"), false)},
		{"", "  formatted.ps2", "  8 MB", "  Yes", Date(CardPath("formatted.ps2"), true),
		 Date(CardPath("formatted.ps2"), false)},
		{"", "  min.ps2", "  0 MB", "  No", Date(CardPath("min.ps2"), true), Date(CardPath("min.ps2"), false)},
	};
	for (int row = 0; row < static_cast<int>(rows.size()); ++row)
	{
		SCOPED_TRACE(row);
		EXPECT_EQ(Row(row), rows[row]);
		EXPECT_EQ(View().OnGetItemImage(row), -1);
		EXPECT_EQ(View().OnGetItemColumnImage(row, 1), -1);
	}
	EXPECT_EQ(ConsoleCapture::LinesWith("... MemoryCard appears to be truncated.  Ignoring.").size(), 1u);
	EXPECT_TRUE(Panel().IsNameInAnySlot(wxFileName(L"formatted.ps2")));
	EXPECT_FALSE(Panel().IsNameInShownSlot(wxFileName(L"formatted.ps2")));
	EXPECT_THROW(Panel().GetCard(6), std::out_of_range);
	EXPECT_EQ(&Panel().GetCard(-1), &Panel().GetCard(2));

	// A folder with no unused card.
	for (const char* name : {"Card.PS2", "formatted.ps2", "min.ps2"})
		std::filesystem::remove(folder.Path(name));
	Panel().RefreshSelections();
	EXPECT_EQ(Panel().GetLength(), 3);
	EXPECT_EQ(Cell(2, 1), "[-- No unused cards --]");

	// No source: no rows, and the callbacks answer with the toolkit's defaults.
	View().SetSource(nullptr);
	EXPECT_EQ(View().GetItemCount(), 0);
	EXPECT_EQ(View().OnGetItemAttr(0), nullptr);
	EXPECT_EQ(Cell(0, 1), "");
}

TEST_F(McdManager, EnablingMultitapOneShowsItsSlotsAndMovesPortTwoDown)
{
	Open();
	EXPECT_EQ(Panel().PortRowCount(), 2);
	EXPECT_EQ(Cell(4, 1), "  formatted.ps2"); // among the unused cards

	g_Conf->VmSettings.MultitapPort0_Enabled = true;
	Panel().OnSettingsApplied();
	PumpEvents(50); // the switch's refresh is queued
	EXPECT_EQ(Panel().PortRowCount(), 5);
	EXPECT_EQ(Panel().GetLength(), 5 + 2 + 1);
	const std::vector<std::pair<std::string, std::string>> ports = {
		{" Port-1 / Multitap-1--Port-1", "  blank.ps2"},
		{"              Multitap-1--Port-2", ""},
		{"              Multitap-1--Port-3", "  formatted.ps2"},
		{"              Multitap-1--Port-4", ""},
		{" Port-2 / Multitap-2--Port-1", ""},
	};
	for (int row = 0; row < 5; ++row)
	{
		SCOPED_TRACE(row);
		EXPECT_EQ(Cell(row, 0), ports[row].first);
		EXPECT_EQ(Cell(row, 1), ports[row].second);
	}
	EXPECT_EQ(Cell(5, 1), "[-- Unused cards --]");
	EXPECT_EQ(Cell(6, 1), "  Card.PS2");
	EXPECT_EQ(Cell(7, 1), "  min.ps2");
	EXPECT_EQ(PortSlotLabel(6), L"              Multitap-2--Port-3");

	// Both multitaps: slots 5-7 follow port 2.
	g_Conf->VmSettings.MultitapPort1_Enabled = true;
	Panel().OnSettingsApplied();
	PumpEvents(50);
	const int slots[] = {0, 2, 3, 4, 1, 5, 6, 7};
	for (int row = 0; row < 8; ++row)
		EXPECT_EQ(Panel().RowToSlot(row), slots[row]) << row;
}

TEST_F(McdManager, UnusedAndDisabledCardsAreGreyOnTheScreenToo)
{
	g_Conf->Mcd[1].Filename = wxFileName(L"Card.PS2");
	g_Conf->Mcd[1].Enabled = true;
	CardManagerDialog& d = Open();
	// Slot 1 present but switched off in the panel.
	Panel().SlotEntry(1).IsEnabled = false;
	View().Refresh();

	EXPECT_FALSE(IsLightGrey(View().OnGetItemAttr(0)));
	for (int row : {1, 2, 3, 4})
		EXPECT_TRUE(IsLightGrey(View().OnGetItemAttr(row))) << row;

	d.SetPosition(wxPoint(0, 0));
	d.Show();
	ASSERT_TRUE(WaitUntilMapped(&d));
	PumpEvents(300);
	const wxImage shot = SaveDialogScreenshot(d, "McdManager.png");
	const wxPoint origin = d.GetScreenPosition();
	// Darkest pixel of a row's name cell.
	const auto darkest = [&](int row)
	{
		wxRect rect;
		View().GetItemRect(row, rect);
		const wxPoint at = View().ClientToScreen(rect.GetTopLeft()) - origin;
		int low = 255;
		for (int y = at.y; y < at.y + rect.GetHeight(); ++y)
			for (int x = at.x + 154; x < at.x + 154 + 120; ++x)
				if (x >= 0 && y >= 0 && x < shot.GetWidth() && y < shot.GetHeight())
					low = std::min({low, int(shot.GetRed(x, y)), int(shot.GetGreen(x, y)), int(shot.GetBlue(x, y))});
		return low;
	};
	EXPECT_LT(darkest(0), 120); // black text
	EXPECT_EQ(darkest(1), 211); // the disabled card
	EXPECT_EQ(darkest(3), 211); // an unused card
	d.Hide();
}

TEST_F(McdManager, AColumnWidthIsStoredAndComesBackOnReopen)
{
	Open();
	EXPECT_EQ(View().GetColumnWidth(2), 60);
	EXPECT_EQ(View().GetColumnInfo(2).name, L"Card size");
	View().SetColumnWidth(2, 97);
	Panel().Apply();
	EXPECT_EQ(wxConfigBase::Get(false)->ReadLong(L"MemoryCardListPanel/ColumnWidth_Card size", 0), 97);
	dialog->Destroy();
	dialog = nullptr;
	PumpEvents(30);

	Open();
	EXPECT_EQ(View().GetColumnWidth(2), 97);
	EXPECT_EQ(View().GetColumnWidth(0), 154);
}

TEST_F(McdManager, DragsReachTheDropHandlerAsMovesCopiesAndDropsOnNoRow)
{
	CardManagerDialog& d = Open();
	auto* target = new RecordingDropTarget(View());
	View().SetDropTarget(target);
	d.SetPosition(wxPoint(0, 0));
	d.Show();
	ASSERT_TRUE(WaitUntilMapped(&d));
	PumpEvents(300);

	ASSERT_TRUE(DragRow(0, RowOnScreen(1), false, target->Over(1, wxDragMove)));
	ASSERT_TRUE(PumpUntil([&] { return target->drops.size() == 1; }, 5000));
	ASSERT_TRUE(DragRow(0, RowOnScreen(1), true, target->Over(1, wxDragCopy)));
	ASSERT_TRUE(PumpUntil([&] { return target->drops.size() == 2; }, 5000));
	// Below the last row: no row.
	wxRect last;
	View().GetItemRect(View().GetItemCount() - 1, last);
	ASSERT_TRUE(DragRow(0, View().ClientToScreen(wxPoint(60, last.GetBottom() + 2 * last.GetHeight())), false,
						target->Over(-1, wxDragMove)));
	ASSERT_TRUE(PumpUntil([&] { return target->drops.size() == 3; }, 5000));

	ASSERT_EQ(target->drops.size(), 3u);
	EXPECT_EQ(target->drops[0].source, &Panel().GetCard(0));
	EXPECT_EQ(target->drops[0].dest, &Panel().GetCard(1));
	EXPECT_EQ(target->drops[0].result, wxDragMove);
	EXPECT_EQ(target->drops[1].dest, &Panel().GetCard(1));
	EXPECT_EQ(target->drops[1].result, wxDragCopy);
	EXPECT_EQ(target->drops[2].dest, &Panel().GetCard(-1));
	EXPECT_EQ(View().GetTargetIndex(), -1);
	d.Hide();
}

TEST_F(McdManager, AnotherFolderKeepsTheSlotNamesAndAFolderDropWithoutSlashIsTaken)
{
	ScratchDir other{"tavri-memcards-other"};
	other.Write("blank.ps2", FormattedCard());
	other.Write("extra.ps2", Erased(CardBytes));
	Open();
	EXPECT_EQ(Cell(0, 3), "  No");

	wxArrayString dropped;
	dropped.Add(wxString::FromUTF8(other.Root())); // no trailing separator, as a file manager drops it
	EXPECT_TRUE(Panel().OnDropFolder(dropped));
	EXPECT_EQ(Panel().GetCardFolder(), wxDirName(wxString::FromUTF8(other.Root())));
	// The slot's name is looked up in the new folder, whose card of that name is formatted.
	EXPECT_EQ(Cell(0, 1), "  blank.ps2");
	EXPECT_EQ(Cell(0, 3), "  Yes");
	EXPECT_EQ(Panel().UnusedCount(), 1);
	EXPECT_EQ(Cell(3, 1), "  extra.ps2");

	wxArrayString file;
	file.Add(wxString::FromUTF8(other.Path("extra.ps2").string()));
	EXPECT_FALSE(Panel().OnDropFolder(file));
	wxArrayString two = dropped;
	two.Add(dropped[0]);
	EXPECT_FALSE(Panel().OnDropFolder(two));
}

TEST_F(McdManager, ApplyWritesTheSlotsAndForcesBothPortsCardsOut)
{
	Open();
	autoEjectCount[0] = autoEjectCount[1] = 0;
	{
		ConsoleCapture capture;
		Panel().Apply();
		// Slot 3 is hidden but keeps its card.
		EXPECT_EQ(ConsoleCapture::Lines(),
				  (std::vector<std::string>{"Apply Memory cards:", "slot[0]='blank.ps2'", "slot[3]='formatted.ps2'"}));
	}
	EXPECT_EQ(autoEjectCount[0], 128);
	EXPECT_EQ(autoEjectCount[1], 128);
	EXPECT_TRUE(g_Conf->Mcd[0].Enabled);
	EXPECT_FALSE(g_Conf->Mcd[1].Enabled);
	EXPECT_TRUE(g_Conf->Mcd[3].Enabled);
	EXPECT_EQ(g_Conf->Mcd[3].Filename.GetFullName(), L"formatted.ps2");

	for (int slot = 0; slot < 8; ++slot)
		Panel().SlotEntry(slot).IsEnabled = false;
	autoEjectCount[0] = autoEjectCount[1] = 0;
	ConsoleCapture capture;
	Panel().Apply();
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"Apply Memory cards:", "No active slots"}));
	EXPECT_EQ(autoEjectCount[0], 128);
	EXPECT_EQ(autoEjectCount[1], 128);
	autoEjectCount[0] = autoEjectCount[1] = 0;
}

TEST_F(McdManager, AnEnabledSlotWhoseCardIsMissingGetsANewCard)
{
	g_Conf->Mcd[1].Filename = wxFileName(L"made.ps2");
	g_Conf->Mcd[1].Enabled = true;
	{
		ConsoleCapture capture;
		Open();
		EXPECT_EQ(ConsoleCapture::LinesWith("memcard created: '" + CardPath("made.ps2") + "'.").size(), 1u);
	}
	EXPECT_EQ(ReadFile(folder.Path("made.ps2")), Erased(CardBytes));
	EXPECT_EQ(Cell(1, 1), "  made.ps2");
	EXPECT_TRUE(Panel().SlotEntry(1).IsEnabled);
	dialog->Destroy();
	dialog = nullptr;
	PumpEvents(30);

	// A slot whose card cannot be made (an invalid name) is cleared.
	g_Conf->Mcd[1].Filename = wxFileName(L"a.ps"); // shorter than a card name may be
	ConsoleCapture capture;
	Open();
	EXPECT_EQ(ConsoleCapture::LinesWith("memcard was enabled but had an invalid file name").size(), 1u);
	EXPECT_FALSE(Panel().SlotEntry(1).IsEnabled);
	EXPECT_FALSE(Panel().SlotEntry(1).Filename.IsOk());
	EXPECT_FALSE(std::filesystem::exists(folder.Path("a.ps")));
}

TEST_F(McdManager, AFailedAutomaticCreationIsReportedAndLeavesNoFile)
{
	// The name check's probe file is made; the card's 8 MB then exceed the file size limit of a child process.
	const std::string path = CardPath("limited.ps2");
	EXPECT_TRUE(HoldsUnderOneMegabyteFileLimit(
		[&]
		{
			ConsoleCapture capture;
			const bool made = CreateMissingCard(wxFileName(wxString::FromUTF8(path)), Folder());
			const bool logged =
				ConsoleCapture::LinesWith("Automatic createion of MCD '" + path + "' failed. Hope for the best...")
					.size() == 1;
			return !made && logged && !std::filesystem::exists(path);
		}));
	EXPECT_FALSE(std::filesystem::exists(path));
}

namespace
{
// The manager with the machine's thread replaced by a count of suspends and resumes.
class CountingManager : public CardManagerDialog
{
public:
	CountingManager() : CardManagerDialog(nullptr) {}
	~CountingManager() override { Show(false); }

	bool started = true;
	int suspends = 0;
	int resumes = 0;

protected:
	bool CoreThreadStarted() const override { return started; }
	void SuspendCore() override { ++suspends; }
	void ResumeCore() override { ++resumes; }
};
} // namespace

TEST_F(McdManager, ShowingTheManagerSuspendsAStartedMachineAndClosingResumesItOnce)
{
	auto* d = new CountingManager;
	PumpEvents(30);
	d->Show();
	EXPECT_EQ(d->suspends, 1);
	EXPECT_TRUE(d->HasSuspendedCore());
	d->Close();
	d->Show(false);
	EXPECT_EQ(d->resumes, 1);
	EXPECT_FALSE(d->HasSuspendedCore());

	// Not started: nothing to suspend.
	d->started = false;
	d->Show();
	d->Show(false);
	EXPECT_EQ(d->suspends, 1);
	EXPECT_EQ(d->resumes, 1);
	d->Destroy();
	PumpEvents(30);
}

TEST_F(McdManager, ARightClickOpensTheMenuOfTheRowUnderThePointer)
{
	CardManagerDialog& d = Open();
	struct Shown
	{
		long selected;
		std::string first;
	};
	std::vector<Shown> shown;
	Panel().ShowContextMenu = [&](wxMenu& menu) {
		shown.push_back({View().GetFirstSelected(), menu.FindItemByPosition(0)->GetItemLabelText().utf8_string()});
	};
	d.SetPosition(wxPoint(0, 0));
	d.Show();
	ASSERT_TRUE(WaitUntilMapped(&d));
	// Where the pointer last entered the list, on the screen: each click waits until the list has taken the pointer
	// in over its row, so that the click reaches the list where the row is.
	auto pointer = std::make_shared<wxPoint>(wxDefaultPosition);
	const wxWindowList lists = View().GetChildren();
	const auto seen = [pointer](wxMouseEvent& evt)
	{
		if (auto* from = wxDynamicCast(evt.GetEventObject(), wxWindow))
			*pointer = from->ClientToScreen(evt.GetPosition());
		evt.Skip();
	};
	for (wxWindow* child : lists)
		child->Bind(wxEVT_ENTER_WINDOW, seen);

	struct Case
	{
		int row;
		const char* first;
	};
	const Case cases[] = {{3, "Insert card ..."}, {0, "Eject card"}, {1, "Create a new card ..."}, {0, "Eject card"}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.row);
		const size_t before = shown.size();
		const wxPoint at = RowOnScreen(c.row);
		// Out of the dialog first: the pointer enters the list at the row.
		const wxPoint outside(d.GetScreenRect().GetRight() + 20, at.y);
		std::thread(
			[at, outside]
			{
				XTestMove(outside.x, outside.y);
				XTestMove(at.x, at.y);
			})
			.join();
		ASSERT_TRUE(PumpUntil([&] { return *pointer == at; }, 10000)) << "the pointer never entered the list there";
		std::thread(
			[]
			{
				XTestButton(true, 3);
				XTestButton(false, 3);
			})
			.join();
		ASSERT_TRUE(PumpUntil([&] { return shown.size() > before; }, 10000));
		EXPECT_EQ(shown.back().selected, c.row);
		EXPECT_EQ(shown.back().first, c.first);
	}
	for (wxWindow* child : lists)
		child->Unbind(wxEVT_ENTER_WINDOW, seen);
	d.Hide();
}

TEST_F(McdManager, TheButtonsAndTheContextMenuFollowTheSelectedRow)
{
	Open();
	const auto items = [&](int row)
	{
		std::unique_ptr<wxMenu> menu(Panel().MakeContextMenu(row));
		std::vector<std::pair<int, std::string>> found;
		for (wxMenuItem* item : menu->GetMenuItems())
			found.emplace_back(item->GetId(), item->GetItemLabelText().utf8_string());
		return found;
	};
	using Items = std::vector<std::pair<int, std::string>>;
	EXPECT_EQ(items(0), (Items{{2187, "Eject card"},
							   {2188, "Duplicate card ..."},
							   {2185, "Rename card ..."},
							   {2184, "Delete card"},
							   {wxID_SEPARATOR, ""},
							   {2186, "Refresh List"}}));
	EXPECT_EQ(items(3)[0], (std::pair<int, std::string>{2187, "Insert card ..."}));
	EXPECT_EQ(items(1), (Items{{2184, "Create a new card ..."}, {wxID_SEPARATOR, ""}, {2186, "Refresh List"}}));
	EXPECT_EQ(items(-1), items(1));

	struct Case
	{
		int row; // -1: none selected
		const char* eject;
		const char* create;
		bool present;
	};
	for (const Case c : {Case{-1, "Eject", "Create ...", false}, Case{0, "Eject", "Delete", true},
						 Case{1, "Eject", "Create ...", false}, Case{3, "Insert ...", "Delete", true}})
	{
		SCOPED_TRACE(c.row);
		if (c.row >= 0)
			View().Select(c.row);
		else if (View().GetFirstSelected() >= 0)
			View().Select(View().GetFirstSelected(), false);
		Panel().UpdateButtons();
		EXPECT_EQ(Panel().GetCreateButton()->GetLabel().utf8_string(), c.create);
		EXPECT_TRUE(Panel().GetCreateButton()->IsEnabled());
		EXPECT_EQ(Panel().GetRenameButton()->IsEnabled(), c.present);
		EXPECT_EQ(Panel().GetDuplicateButton()->IsEnabled(), c.present);
		EXPECT_EQ(Panel().GetEjectButton()->IsEnabled(), c.present);
		if (c.row >= 0)
		{
			EXPECT_EQ(Panel().GetEjectButton()->GetLabel().utf8_string(), c.eject);
		}
	}
	View().Select(1);
	Panel().UpdateButtons();
	EXPECT_EQ(Panel().GetCreateButton()->GetToolTipText(), L"Create a new memory card and assign it to this Port.");
}
