// Kestin's configuration sheet under a GUI application, driven by control id through wx events as the toolkit
// sends them; the devices are fakes whose values the tests set. The two screenshot tests read the shared screen
// and run alone.

#include "BackEndFakes.h"
#include "DialogCapture.h"
#include "GuiTestSupport.h"
#include "KestinTestSupport.h"
#include "Utilities/gui/wxAppWithHelpers.h"

#include "ConfigDialog.h"
#include "SettingsFile.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/eventfilter.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/propdlg.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
using namespace Kestin;
using KestinTest::FakeDevice;

// The watchers find the sheet by this exact text, so a change to the product name or version in
// the title needs the same change here, or no test sees its sheet open.
const wchar_t* const SheetTitle = L"Kestin svn 0.10.0 (r4797) Settings";

std::vector<wxString> PageTitles(wxPropertySheetDialog& sheet)
{
	std::vector<wxString> titles;
	for (size_t i = 0; i < sheet.GetBookCtrl()->GetPageCount(); ++i)
		titles.push_back(sheet.GetBookCtrl()->GetPageText(i));
	return titles;
}

// Returns null when no page has this title, which is how a removed pad page shows up. Changing a
// pad's type can put a different window behind the same title, so look the page up again after
// such a change instead of keeping the old pointer.
wxWindow* Page(wxPropertySheetDialog& sheet, const wxString& title)
{
	for (size_t i = 0; i < sheet.GetBookCtrl()->GetPageCount(); ++i)
		if (sheet.GetBookCtrl()->GetPageText(i) == title)
			return sheet.GetBookCtrl()->GetPage(i);
	return nullptr;
}

// Null comes back for a null page, a missing id and a control of another class alike, so one
// ASSERT_NE at the caller covers all three.
template <typename Control>
Control* Find(wxWindow* page, int id)
{
	return page ? dynamic_cast<Control*>(page->FindWindow(id)) : nullptr;
}

// A check box or radio button set as a click sets it, with its event.
void Click(wxWindow* page, int id, bool value = true)
{
	// The page itself must not be null here, unlike in Find. A failed ASSERT leaves only this
	// helper; the calling test goes on.
	wxWindow* window = page->FindWindow(id);
	ASSERT_NE(window, nullptr) << id;
	if (auto* box = dynamic_cast<wxCheckBox*>(window))
	{
		// SetValue changes the box without sending an event, so the handler runs only because of
		// the event built by hand. The value goes in first, since a handler may read either the
		// box or the event.
		box->SetValue(value);
		wxCommandEvent event(wxEVT_CHECKBOX, id);
		event.SetEventObject(box);
		event.SetInt(value);
		box->ProcessWindowEvent(event);
	}
	else if (auto* radio = dynamic_cast<wxRadioButton*>(window))
	{
		// A radio button can only be clicked on, so the value argument has no effect in this
		// branch.
		radio->SetValue(true);
		wxCommandEvent event(wxEVT_RADIOBUTTON, id);
		event.SetEventObject(radio);
		radio->ProcessWindowEvent(event);
	}
	else
	{
		// Everything else is treated as a push button. If its handler opens a modal dialog, Click
		// returns only after that dialog has closed.
		wxCommandEvent event(wxEVT_BUTTON, id);
		event.SetEventObject(window);
		window->ProcessWindowEvent(event);
	}
}

void Choose(wxWindow* page, int id, int item)
{
	auto* choice = Find<wxChoice>(page, id);
	ASSERT_NE(choice, nullptr) << id;
	// SetSelection is silent too, so the choice event has to follow it.
	choice->SetSelection(item);
	wxCommandEvent event(wxEVT_CHOICE, id);
	event.SetEventObject(choice);
	event.SetInt(item);
	choice->ProcessWindowEvent(event);
}

// Selects exactly these rows of a list, with the list's selection events.
void SelectRows(wxListCtrl* list, std::vector<long> rows)
{
	// Old selections are cleared first, because setting the state of one row leaves the others as
	// they were.
	for (long row = 0; row < list->GetItemCount(); ++row)
		list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
	for (long row : rows)
		list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
	// One event goes out even when the row list is empty. It names no row, so the dialog has to
	// take the selection from the list itself.
	wxListEvent event(wxEVT_LIST_ITEM_SELECTED, list->GetId());
	event.SetEventObject(list);
	list->ProcessWindowEvent(event);
}

// Copies the text of every cell, row by row, so the result can still be compared after the dialog
// and its list are gone.
std::vector<std::vector<wxString>> Rows(wxListCtrl* list)
{
	std::vector<std::vector<wxString>> rows;
	for (long row = 0; row < list->GetItemCount(); ++row)
	{
		std::vector<wxString> cells;
		for (int column = 0; column < list->GetColumnCount(); ++column)
			cells.push_back(list->GetItemText(row, column));
		rows.push_back(cells);
	}
	return rows;
}

// Fixture for the tests that open the sheet. Settings, devices and the file prompt are globals of
// the plugin, so SetUp puts them into a known state before the sheet reads them.
class KestinDialogs : public testing::Test
{
protected:
	void SetUp() override
	{
		g_clock = KestinTest::FakeClock::Read;
		g_rawInputAvailable = [] { return true; };
		// Starts each test from freshly loaded settings, so that what an earlier test changed in
		// memory does not carry over.
		LoadSettings(true, nullptr);
		// Stands in for the file prompt: it records what was asked and answers with m_answer. An
		// empty m_answer acts as a cancelled prompt. The lambda holds this fixture, so every test
		// installs its own.
		g_chooseFile = [this](wxWindow*, const FileChoice& choice, std::wstring* path)
		{
			m_choices.push_back(choice);
			if (m_answer.empty())
				return false;
			*path = m_answer;
			return true;
		};
	}
	// Destroys the fakes; pointers from AddFake are invalid from here on.
	void TearDown() override { g_devices.clear(); }

	// A fake with a key, a stick axis, a hat and a relative axis, enabled.
	static std::unique_ptr<FakeDevice> MakeFake(int32_t api = Api_DirectInput, const std::wstring& name = L"Fake Pad")
	{
		// The second argument of each AddPhysicalControl call, 0 to 3, is the id that the tests
		// pass to Uid::Make and Set. The function is static because a back end lambda without
		// captures calls it as well.
		auto device = std::make_unique<FakeDevice>(api, Device_Other, name);
		device->AddPhysicalControl(Control_PushButton, 0, 0, L"Key");
		device->AddPhysicalControl(Control_AbsoluteAxis, 1, 0, L"Stick");
		device->AddPhysicalControl(Control_Pov, 2, 0, L"Hat");
		device->AddPhysicalControl(Control_RelativeAxis, 3, 0, L"Wheel");
		device->enabled = true;
		return device;
	}
	FakeDevice* AddFake(int32_t api = Api_DirectInput, const std::wstring& name = L"Fake Pad")
	{
		// g_devices owns the fake. The returned pointer is valid only until the list is cleared or
		// rebuilt.
		g_devices.push_back(MakeFake(api, name));
		return static_cast<FakeDevice*>(g_devices.back().get());
	}

	// Opens the sheet, runs the action on it, and closes it with Cancel unless the action closed it.
	void WithSheet(const std::function<void(wxPropertySheetDialog&)>& action)
	{
		// Catches a sheet that never opened; without this flag the checks inside the action would
		// be skipped unnoticed.
		bool seen = false;
		// The watcher has to exist before ShowConfigSheet, which blocks in the sheet's modal loop
		// until the callback ends it.
		DialogWatcher watcher(SheetTitle,
							  [&](wxDialog& dialog)
							  {
								  seen = true;
								  auto* sheet = dynamic_cast<wxPropertySheetDialog*>(&dialog);
								  ASSERT_NE(sheet, nullptr);
								  ASSERT_EQ(sheet, ConfigSheet());
								  // A failed ASSERT inside the action returns from the action
								  // alone, so the sheet is still closed below and the test cannot
								  // hang in the modal loop.
								  action(*sheet);
								  if (dialog.IsModal())
									  dialog.EndModal(wxID_CANCEL);
							  });
		ShowConfigSheet();
		EXPECT_TRUE(seen);
	}

	// Every file prompt of the test in order, and the path the next one returns.
	std::vector<FileChoice> m_choices;
	std::wstring m_answer;
};

// The slider runs from 0 to 0x400000 and has two halves. Up to 0x200000 it is linear with 32
// positions per 1/65536, so 0x8000 lands on 0x100000. Above that it is logarithmic from 2^0 to
// 2^7: 2.0 lies 1/7 into the upper half, at 2097152 + 299593 = 2396745.
TEST(KestinTrackBar, PositionsAndValuesFollowTheScale)
{
	struct Case
	{
		// readBack is separate from x because the trip through a position can lose the sign or the
		// last digit: 16.0 comes back as 0x100001 and -1.0 as 1.0.
		int32_t x, position, readBack;
		const wchar_t* text;
	};
	const Case cases[] = {
		{1, 32, 1, L"0.000"},
		{0x8000, 0x100000, 0x8000, L"0.500"},
		{0x10000, 0x200000, 0x10000, L"1.000"},   // the middle
		{0x20000, 2396745, 0x20000, L"2.000"},    // 1/7 of the upper half: 2 is 2^1 of 2^7
		{0x100000, 3295525, 0x100001, L"16.000"}, // the logarithmic steps are coarse
		{0x800000, 0x400000, 0x800000, L"128.000"},
		{-0x10000, 0x200000, 0x10000, L"1.000"}, // the sign is Flip's
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(TrackBarPosition(c.x), c.position) << c.x;
		EXPECT_EQ(TrackBarValue(c.position), c.readBack) << c.position;
		EXPECT_EQ(TrackBarText(c.x), c.text) << c.x;
	}
	// Reading back: linear positions round to the nearest 1/65536, 0 becomes 1, the top is 128.0.
	EXPECT_EQ(TrackBarValue(0), 1);
	// 47 / 32 = 1.47 rounds down to 1 and 48 / 32 = 1.5 rounds up to 2, which pins the rounding on
	// both sides of the half.
	EXPECT_EQ(TrackBarValue(47), 1);
	EXPECT_EQ(TrackBarValue(48), 2);
	EXPECT_EQ(TrackBarValue(0x200001), 0x10000) << "the first logarithmic step";
	EXPECT_EQ(TrackBarValue(0x300000), 741455) << "the upper quarter: 2^3.5 = 11.314";
	EXPECT_EQ(TrackBarText(0x18000), L"1.500");
	// 0x1999 is 6553 / 65536 = 0.09999, which rounding would show as 0.100.
	EXPECT_EQ(TrackBarText(0x1999), L"0.099") << "thousandths are cut, not rounded";
}

// A whole hat shows its raw number, -1 included, while other controls show value / 65536 with
// three decimals. Unlike the track bar text this one rounds: 0x10021 / 65536 = 1.0005 gives 1.001.
TEST(KestinDiagnosticsText, ValuesAndHats)
{
	EXPECT_EQ(DiagnosticsText(Uid::Make(Control_Pov, 2) | Uid::WholePov, 9000), L"9000");
	EXPECT_EQ(DiagnosticsText(Uid::Make(Control_Pov, 2) | Uid::WholePov, -1), L"-1");
	EXPECT_EQ(DiagnosticsText(Uid::Make(Control_PushButton, 0), 0x10000), L"1.000");
	EXPECT_EQ(DiagnosticsText(Uid::Make(Control_AbsoluteAxis, 1, Uid::Negative), -0x8000), L"-0.500");
	EXPECT_EQ(DiagnosticsText(Uid::Make(Control_AbsoluteAxis, 1), 0x10021), L"1.001") << "rounded";
	EXPECT_EQ(DiagnosticsText(Uid::Make(Control_AbsoluteAxis, 1), 0), L"0.000");
}

// The second argument is the shortest common start worth showing. "Lock " with its space has
// exactly 5 characters and is kept, "Left" has 4 and becomes a star. With 0 the common start is
// never shown, only a star for differing texts.
TEST(KestinCommonText, DifferingColumnsShowAStarOrTheirCommonStart)
{
	EXPECT_EQ(CommonText({L"Cross", L"Cross"}, 5), L"Cross");
	EXPECT_EQ(CommonText({L"Cross", L"Circle"}, 5), L"*");
	EXPECT_EQ(CommonText({L"L-Stick Up", L"L-Stick Right"}, 5), L"L-Stick ");
	EXPECT_EQ(CommonText({L"Lock Buttons", L"Lock Input"}, 5), L"Lock ");
	EXPECT_EQ(CommonText({L"Left", L"Lefty"}, 5), L"*") << "four characters are not enough";
	EXPECT_EQ(CommonText({L"L-Stick Up", L"L-Stick Right"}, 0), L"*");
}

// Pages exist for plugged pads only, whereas the list keeps a row for an unplugged pad. The steps
// build on each other: Pad 1 becomes a guitar, then unplugged, then port 2 is split into four
// slots and joined again.
TEST_F(KestinDialogs, TheTitleAndThePagesFollowPadTypesAndMultitaps)
{
	WithSheet(
		[](wxPropertySheetDialog& sheet)
		{
			EXPECT_EQ(sheet.GetTitle(), SheetTitle);
			EXPECT_EQ(PageTitles(sheet), (std::vector<wxString>{L"General", L"Pad 1", L"Pad 2"}));
			wxWindow* general = Page(sheet, L"General");
			auto* pads = Find<wxListCtrl>(general, Id_PadList);
			ASSERT_NE(pads, nullptr);
			EXPECT_EQ(Rows(pads), (std::vector<std::vector<wxString>>{{L"Pad 1", L"Dualshock 2", L"0"},
																	  {L"Pad 2", L"Dualshock 2", L"0"}}));
			EXPECT_EQ(Page(sheet, L"Pad 1")->GetId(), 105);

			// The type choice acts on the selected rows, so Pad 1 is selected before each Choose.
			SelectRows(pads, {0});
			Choose(general, Id_PadType, PadType_Guitar);
			EXPECT_EQ(g_settings.padType[0][0], PadType_Guitar);
			ASSERT_NE(Page(sheet, L"Pad 1"), nullptr);
			EXPECT_EQ(Page(sheet, L"Pad 1")->GetId(), 106) << "the guitar's page";
			EXPECT_NE(Page(sheet, L"Pad 1")->FindWindow(Id_CommandBase + 25), nullptr) << "Fret 1";
			SelectRows(pads, {0});
			Choose(general, Id_PadType, PadType_Unplugged);
			EXPECT_EQ(PageTitles(sheet), (std::vector<wxString>{L"General", L"Pad 2"}));

			Click(general, 1121); // Port 2 Multitap
			EXPECT_EQ(g_settings.multitap[1], 1);
			EXPECT_EQ(PageTitles(sheet),
					  (std::vector<wxString>{L"General", L"Pad 2A", L"Pad 2B", L"Pad 2C", L"Pad 2D"}));
			// Only the name and the type are compared; the binding count in the third column is
			// left out.
			std::vector<wxString> rows;
			for (auto& row : Rows(pads))
				rows.push_back(row[0] + L" " + row[1]);
			EXPECT_EQ(rows, (std::vector<wxString>{L"Pad 1 Unplugged", L"Pad 2A Dualshock 2", L"Pad 2B Dualshock 2",
												   L"Pad 2C Dualshock 2", L"Pad 2D Dualshock 2"}));
			Click(general, 1121, false);
			EXPECT_EQ(PageTitles(sheet), (std::vector<wxString>{L"General", L"Pad 2"}));
		});
}

TEST_F(KestinDialogs, CloseHacksExcludeEachOtherAndTheRadioButtonsSetTheModes)
{
	WithSheet(
		[](wxPropertySheetDialog& sheet)
		{
			wxWindow* general = Page(sheet, L"General");
			// Both orders are tried, Escape then Exit and Exit then Escape, because each box has
			// to clear the other one as well as its bit in closeHacks.
			Click(general, Id_CloseHackEscape);
			EXPECT_EQ(g_settings.closeHacks, CloseHack_SendEscape);
			Click(general, Id_CloseHackExit);
			EXPECT_FALSE(Find<wxCheckBox>(general, Id_CloseHackEscape)->GetValue());
			EXPECT_EQ(g_settings.closeHacks, CloseHack_Exit);
			Click(general, Id_CloseHackEscape);
			EXPECT_FALSE(Find<wxCheckBox>(general, Id_CloseHackExit)->GetValue());
			EXPECT_EQ(g_settings.closeHacks, CloseHack_SendEscape);

			// A pointer to member lets one loop check both the keyboard and the mouse setting. In
			// these rows the value is the id less 1100 for the keyboard and less 1106 for the
			// mouse, so 1103 gives 3 and 1107 gives 1.
			struct Mode
			{
				int id;
				int32_t Settings::*mode;
				int32_t value;
			};
			for (const Mode m : {Mode{1101, &Settings::keyboardMode, 1}, Mode{1103, &Settings::keyboardMode, 3},
								 Mode{1102, &Settings::keyboardMode, 2}, Mode{1106, &Settings::mouseMode, 0},
								 Mode{1109, &Settings::mouseMode, 3}, Mode{1107, &Settings::mouseMode, 1}})
			{
				Click(general, m.id);
				EXPECT_EQ(g_settings.*m.mode, m.value) << m.id;
			}
			Click(general, 1123);
			EXPECT_EQ(g_settings.multipleBinding, 1) << "a switch";
		});
}

TEST_F(KestinDialogs, ThePadMenuSwapsAndClearsPads)
{
	FakeDevice* device = AddFake();
	// Two bindings on Pad 1 and a different type on Pad 2 make the swap visible in both the types
	// and the bindings.
	ASSERT_GE(BindCommand(device, Uid::Make(Control_PushButton, 0), 0, 0, Cmd_Cross, 0, 0, 0), 0);
	ASSERT_GE(BindCommand(device, Uid::Make(Control_AbsoluteAxis, 1, Uid::Positive), 0, 0, 33, 0, 0, 0), 0);
	g_settings.padType[1][0] = PadType_Guitar;
	std::vector<wxString> labels;
	int answer = wxID_NONE;
	// Replaces the popup, which would wait for a user. It notes the labels of the menu it is given
	// and returns the id of the first item that starts with Swap when answer is 0, otherwise with
	// Clear; wxID_NONE means nothing was picked.
	g_popupMenu = [&](wxWindow*, wxMenu& menu)
	{
		labels.clear();
		for (wxMenuItem* item : menu.GetMenuItems())
			labels.push_back(item->IsSeparator() ? L"-" : item->GetItemLabelText());
		for (wxMenuItem* item : menu.GetMenuItems())
			if (item->GetItemLabelText().StartsWith(answer == 0 ? L"Swap" : L"Clear"))
				return item->GetId();
		return static_cast<int>(wxID_NONE);
	};
	WithSheet(
		[&](wxPropertySheetDialog& sheet)
		{
			wxWindow* general = Page(sheet, L"General");
			auto* pads = Find<wxListCtrl>(general, Id_PadList);
			EXPECT_EQ(pads->GetItemText(0, 2), L"2") << "the bindings of Pad 1";
			auto rightClick = [&]
			{
				SelectRows(pads, {0});
				wxListEvent event(wxEVT_LIST_ITEM_RIGHT_CLICK, Id_PadList);
				event.SetEventObject(pads);
				pads->ProcessWindowEvent(event);
			};
			// The answer has to be set before the right click, since the menu is answered while
			// that event is being processed.
			answer = 0;
			rightClick();
			EXPECT_EQ(labels, (std::vector<wxString>{L"Swap with Pad 2", L"-", L"Clear Pad 1 Bindings"}));
			EXPECT_EQ(g_settings.padType[0][0], PadType_Guitar);
			EXPECT_EQ(g_settings.padType[1][0], PadType_DualShock2);
			EXPECT_TRUE(device->bindings[0][0].empty());
			EXPECT_EQ(device->bindings[1][0].size(), 2u);
			EXPECT_EQ(pads->GetItemText(1, 2), L"2");
			// The page follows the swapped type: Pad 1 now has the guitar page.
			EXPECT_EQ(Page(sheet, L"Pad 1")->GetId(), 106);

			// After the swap the two bindings belong to Pad 2, so clearing row 1 has something to
			// remove.
			SelectRows(pads, {1});
			answer = 1;
			wxListEvent event(wxEVT_LIST_ITEM_RIGHT_CLICK, Id_PadList);
			event.SetEventObject(pads);
			pads->ProcessWindowEvent(event);
			EXPECT_EQ(labels.back(), L"Clear Pad 2 Bindings");
			EXPECT_TRUE(device->bindings[1][0].empty());
			EXPECT_EQ(pads->GetItemText(1, 2), L"0");
		});
}

TEST_F(KestinDialogs, BindingFilesLoadAndSaveApplyWritesAndCancelDropsChanges)
{
	std::filesystem::create_directories("configs");
	// Only the pad type is in this file; Mode=2 makes Pad 1 a guitar, which the page id 106 proves
	// after loading.
	std::ofstream("configs/guitar.kestin") << "[Pad 0 0]\nMode=2\n";
	WithSheet(
		[&](wxPropertySheetDialog& sheet)
		{
			wxWindow* general = Page(sheet, L"General");
			m_answer = std::filesystem::absolute("configs/guitar.kestin").wstring();
			Click(general, Id_LoadBindings);
			ASSERT_EQ(m_choices.size(), 1u);
			EXPECT_FALSE(m_choices[0].save);
			EXPECT_EQ(m_choices[0].title, L"Load Kestin Configuration");
			EXPECT_EQ(m_choices[0].folder, L"inis");
			EXPECT_EQ(m_choices[0].name, L"Kestin.kestin");
			EXPECT_EQ(Page(sheet, L"Pad 1")->GetId(), 106) << "the loaded file's pad type";

			m_answer = std::filesystem::absolute("configs/saved.kestin").wstring();
			Click(general, Id_SaveBindings);
			ASSERT_EQ(m_choices.size(), 2u);
			EXPECT_TRUE(m_choices[1].save);
			EXPECT_EQ(m_choices[1].title, L"Save Kestin Configuration");
			EXPECT_EQ(m_choices[1].name, L"guitar.kestin") << "the last file's name";
			EXPECT_TRUE(std::filesystem::exists("configs/saved.kestin"));

			// Apply falls between two changes on purpose: Logging is written to the file, the
			// multitap set afterwards is not. When Cancel reads the file again, the first survives
			// and the second is dropped.
			Click(general, 1114); // Logging, then Apply
			ClickButton(sheet, wxID_APPLY);
			EXPECT_TRUE(sheet.IsModal()) << "Apply keeps the sheet open";
			Click(general, 1118); // Port 1 Multitap, not applied
		});
	EXPECT_EQ(g_settings.logging, 1) << "applied";
	EXPECT_EQ(g_settings.multitap[0], 0) << "closing read the settings again";
	// Reading the file itself shows that Apply wrote the setting and did not just keep it in
	// memory.
	std::ifstream in(g_iniFile);
	std::stringstream text;
	text << in.rdbuf();
	EXPECT_NE(text.str().find("Logging=1"), std::string::npos);
}

TEST_F(KestinDialogs, DiagnosticsShowEveryControlOnTheirTimer)
{
	FakeDevice* device = AddFake(Api_DirectInput, L"Diagnosed Pad");
	AddFake(Api_DirectInput, L"Other Pad");
	// Values are set before the dialog opens, so the first timer tick already delivers them.
	device->Set(Control_PushButton, 0, 0x10000);
	device->Set(Control_AbsoluteAxis, 1, -0x8000);
	device->Set(Control_Pov, 2, 9000);
	// Filled inside the callback and compared after both dialogs have closed.
	std::vector<std::vector<wxString>> shown, inactive;
	WithSheet(
		[&](wxPropertySheetDialog& sheet)
		{
			wxWindow* general = Page(sheet, L"General");
			auto* devices = Find<wxListCtrl>(general, Id_DeviceList);
			ASSERT_EQ(devices->GetItemCount(), 2);
			EXPECT_EQ(devices->GetItemText(0), L"Diagnosed Pad");
			SelectRows(devices, {0});
			// This second watcher serves the dialog opened from within the sheet. It must exist
			// before the click on the test button, because that click blocks until the callback
			// ends the inner dialog.
			DialogWatcher diagnostics(L"Diagnosed Pad",
									  [&](wxDialog& dialog)
									  {
										  auto* list = dynamic_cast<wxListCtrl*>(dialog.FindWindow(Id_DiagnosticsList));
										  ASSERT_NE(list, nullptr);
										  EXPECT_EQ(list->GetItemText(0, 1), L"?") << "before the first tick";
										  // The result of the wait is not checked: after a timeout
										  // the question marks are still in the copied rows and
										  // the comparison with the expected table fails.
										  PumpUntil([&] { return list->GetItemText(0, 1) != L"?"; }, 5000);
										  shown = Rows(list);
										  // From now on the device's update fails, and its rows
										  // must go back to question marks instead of keeping
										  // their last values.
										  device->failUpdate = true;
										  PumpUntil([&] { return list->GetItemText(0, 1) == L"?"; }, 5000);
										  inactive = Rows(list);
										  dialog.EndModal(wxID_OK);
									  });
			Click(general, Id_TestDevice);
			EXPECT_TRUE(diagnostics.Seen());
		});
	// Each axis is listed whole and as two halves, the hat whole and in four directions, so four
	// controls give 1 + 3 + 5 + 3 = 12 rows. The stick stands at -0.5: the whole axis maps -1..1
	// onto 0..1, giving (-0.5 + 1) / 2 = 0.250, the plus half stays at 0 and the minus half shows
	// 0.500. The hat's 9000 is east.
	const std::vector<std::vector<wxString>> expected = {
		{L"Key", L"1.000"},   {L"Stick", L"0.250"}, {L"Stick +", L"0.000"}, {L"Stick -", L"0.500"},
		{L"Hat", L"9000"},    {L"Hat N", L"0.000"}, {L"Hat E", L"1.000"},   {L"Hat S", L"0.000"},
		{L"Hat W", L"0.000"}, {L"Wheel", L"0.000"}, {L"Wheel +", L"0.000"}, {L"Wheel -", L"0.000"},
	};
	EXPECT_EQ(shown, expected);
	ASSERT_EQ(inactive.size(), expected.size());
	for (auto& row : inactive)
		EXPECT_EQ(row[1], L"?") << row[0];
}

// Other programs on the shared display take the focus when they like: while alive, only the activation events a
// test sends itself reach the windows.
class ForeignActivationBlocker : public wxEventFilter
{
public:
	// Filters are global in wx and see the events of every window, so the object has to unregister
	// itself before it goes away.
	ForeignActivationBlocker() { wxEvtHandler::AddFilter(this); }
	~ForeignActivationBlocker() override { wxEvtHandler::RemoveFilter(this); }
	int FilterEvent(wxEvent& event) override
	{
		// Event_Ignore drops the event before any handler sees it, Event_Skip lets it go on as
		// usual.
		return event.GetEventType() == wxEVT_ACTIVATE && !sending ? Event_Ignore : Event_Skip;
	}
	// Set only around an activation event that the test sends itself, so that this one gets
	// through.
	bool sending = false;
};

TEST_F(KestinDialogs, PressingAControlAfterClickingCrossBindsIt)
{
	// Losing the activation ends a detection, so without the blocker a focus change on the display
	// could stop the wait before the key is pressed.
	ForeignActivationBlocker blocker;
	FakeDevice* device = AddFake();
	// The same key already serves Circle on Pad 2; binding it to Cross must take it away there.
	ASSERT_GE(BindCommand(device, Uid::Make(Control_PushButton, 0), 1, 0, Cmd_Circle, 0, 0, 0), 0);
	WithSheet(
		[&](wxPropertySheetDialog& sheet)
		{
			wxWindow* pad = Page(sheet, L"Pad 1");
			ASSERT_NE(pad, nullptr);
			Click(pad, Id_CommandBase + Cmd_Cross);
			EXPECT_TRUE(device->active) << "read while waiting";
			// Lets the detection poll with every control at rest, to show that it does not bind
			// one that has not moved.
			PumpEvents(100);
			EXPECT_TRUE(device->bindings[0][0].empty()) << "nothing pressed yet";
			// The press must come after the click: the change from rest is what the detection is
			// to pick up, on a later poll.
			device->Set(Control_PushButton, 0, 0x10000);
			ASSERT_TRUE(PumpUntil([&] { return !device->bindings[0][0].empty(); }, 5000));
			const Binding& binding = device->bindings[0][0][0];
			EXPECT_EQ(binding.command, Cmd_Cross);
			EXPECT_EQ(binding.sensitivity, 0x10000);
			EXPECT_EQ(binding.deadZone, 0);
			EXPECT_EQ(binding.turbo, 0);
			EXPECT_TRUE(device->bindings[1][0].empty()) << "Multiple Bindings is off: Pad 2's Circle went";
			EXPECT_FALSE(device->active) << "detection ended";
			auto* list = Find<wxListCtrl>(pad, Id_BindingList);
			EXPECT_EQ(Rows(list), (std::vector<std::vector<wxString>>{{L"Fake Pad", L"Key", L"Cross"}}));
			EXPECT_EQ(list->GetItemState(0, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);

			// Each of these ends a detection: nothing is bound when the control is pressed afterwards.
			device->Set(Control_PushButton, 0, 0);
			// Each entry is a label for the failure message and the action that should end the
			// detection.
			const std::vector<std::pair<const char*, std::function<void()>>> stops = {
				{"activation",
				 [&]
				 {
					 // The false makes this a deactivation, as when another window takes the
					 // focus.
					 wxActivateEvent event(wxEVT_ACTIVATE, false, sheet.GetId());
					 event.SetEventObject(&sheet);
					 blocker.sending = true;
					 sheet.ProcessWindowEvent(event);
					 blocker.sending = false;
				 }},
				{"key down",
				 [&]
				 {
					 wxKeyEvent event(wxEVT_KEY_DOWN);
					 event.m_keyCode = 'A';
					 event.SetEventObject(pad);
					 pad->ProcessWindowEvent(event);
				 }},
				{"device change",
				 [&]
				 {
					 // The machine still has the pad: the rebuilt list holds a new device for it.
					 g_backEnds = {[](DeviceVector& into) { into.push_back(MakeFake()); }};
					 ConfigDevicesChanged();
					 // The rebuilt list destroys the old fake, so the captured pointer must move
					 // to the new one before the loop uses it again.
					 device = static_cast<FakeDevice*>(g_devices.at(0).get());
				 }},
			};
			for (auto& [what, stop] : stops)
			{
				Click(pad, Id_CommandBase + Cmd_Circle);
				EXPECT_TRUE(device->active) << what;
				stop();
				EXPECT_FALSE(device->active) << what;
				// The key is pressed after the stop and given time to be polled. It must still
				// have just the Cross binding; a detection left running would bind Circle as well.
				device->Set(Control_PushButton, 0, 0x10000);
				PumpEvents(150);
				device->Set(Control_PushButton, 0, 0);
				// After the device change this also shows that the new device, created without
				// bindings, took over the old one's.
				EXPECT_EQ(device->bindings[0][0].size(), 1u) << what;
			}
		});
}

TEST_F(KestinDialogs, TheEditorFollowsTheSelection)
{
	FakeDevice* device = AddFake();
	// The last three arguments are sensitivity, dead zone and turbo. A sensitivity of 0 stands for
	// the default of 1.0, which the average further down relies on. The negative one on the next
	// binding is what Flip shows.
	BindCommand(device, Uid::Make(Control_PushButton, 0), 0, 0, Cmd_Cross, 0, 0, 1);
	BindCommand(device, Uid::Make(Control_AbsoluteAxis, 1, Uid::Positive), 0, 0, 33, -0x20000, 0x4000, 0);
	BindCommand(device, Uid::Make(Control_AbsoluteAxis, 1, Uid::Negative), 0, 0, 35, 0x10000, 0x8000, 0);
	BindCommand(device, Uid::Make(Control_RelativeAxis, 3, Uid::Positive), 0, 0, Cmd_Circle, 0, 0, 0);
	WithSheet(
		[&](wxPropertySheetDialog& sheet)
		{
			wxWindow* pad = Page(sheet, L"Pad 1");
			auto* list = Find<wxListCtrl>(pad, Id_BindingList);
			ASSERT_EQ(list->GetItemCount(), 4);
			EXPECT_EQ(Rows(list)[1], (std::vector<wxString>{L"Fake Pad", L"Stick +", L"L-Stick Right"}));
			auto* flip = Find<wxCheckBox>(pad, Id_Flip);
			auto* turbo = Find<wxCheckBox>(pad, Id_Turbo);
			auto* command = Find<wxTextCtrl>(pad, Id_BindingCommand);
			auto* control = Find<wxChoice>(pad, Id_BindingControl);
			auto* sensitivity = Find<wxTextCtrl>(pad, Id_SensitivityText);
			auto* deadZone = Find<wxTextCtrl>(pad, Id_DeadZoneText);

			// The sensitivity is stored as -2.0; the text shows the magnitude and the box shows
			// the sign.
			SelectRows(list, {1}); // one flipped stick half
			EXPECT_TRUE(flip->IsEnabled());
			EXPECT_TRUE(flip->GetValue());
			EXPECT_EQ(sensitivity->GetValue(), L"2.000");
			EXPECT_EQ(command->GetValue(), L"L-Stick Right");
			ASSERT_TRUE(control->IsEnabled());
			EXPECT_EQ(control->GetString(0), L"Stick -");
			EXPECT_EQ(control->GetString(1), L"Stick +");
			EXPECT_EQ(control->GetString(2), L"Stick");
			EXPECT_EQ(control->GetSelection(), 1);

			// The key has 1.0 and the stick 2.0 in magnitude, so the average is 1.500. Turbo is on
			// for one and off for the other, hence the third state.
			SelectRows(list, {0, 1}); // a key and a stick
			EXPECT_FALSE(flip->IsEnabled()) << "several bindings";
			EXPECT_EQ(deadZone->GetValue(), L"0.250") << "the stick's alone: buttons have none";
			EXPECT_EQ(sensitivity->GetValue(), L"1.500") << "the average magnitude";
			EXPECT_EQ(turbo->Get3StateValue(), wxCHK_UNDETERMINED);
			EXPECT_EQ(command->GetValue(), L"*");
			EXPECT_FALSE(control->IsEnabled());

			SelectRows(list, {1, 2});
			EXPECT_EQ(command->GetValue(), L"L-Stick ") << "a common first part of five or more";
			EXPECT_EQ(turbo->Get3StateValue(), wxCHK_UNCHECKED);
			// Both stick halves have a dead zone, so this is a real average: (0.250 + 0.500) / 2 =
			// 0.375.
			EXPECT_EQ(deadZone->GetValue(), L"0.375");

			SelectRows(list, {3}); // a relative axis
			EXPECT_FALSE(flip->IsEnabled());
			SelectRows(list, {0});
			EXPECT_TRUE(flip->IsEnabled());
			EXPECT_EQ(turbo->Get3StateValue(), wxCHK_CHECKED);
			EXPECT_FALSE(Find<wxSlider>(pad, Id_DeadZone)->IsEnabled()) << "a key has no dead zone";

			// The slider sets the sensitivity of every selected binding, each keeping its sign.
			SelectRows(list, {1, 2});
			auto* slider = Find<wxSlider>(pad, Id_Sensitivity);
			// 0x100000 is a quarter of the track and stands for 0.5, so the two bindings, formerly
			// -2.0 and 1.0, become -0x8000 and 0x8000. SetValue sends no event, so it is sent by
			// hand.
			slider->SetValue(0x100000);
			wxCommandEvent moved(wxEVT_SLIDER, Id_Sensitivity);
			moved.SetEventObject(slider);
			slider->ProcessWindowEvent(moved);
			EXPECT_EQ(device->bindings[0][0][1].sensitivity, -0x8000);
			EXPECT_EQ(device->bindings[0][0][2].sensitivity, 0x8000);

			// Choosing the whole axis binds the same control's whole.
			SelectRows(list, {1});
			Choose(pad, Id_BindingControl, 2);
			// The binding is looked up by control and command, because rebinding may place it
			// elsewhere in the list.
			bool whole = false;
			for (const Binding& binding : device->bindings[0][0])
				whole = whole || (device->virtualControls[binding.controlIndex].uid ==
									  (Uid::Make(Control_AbsoluteAxis, 1) | Uid::WholeAxis) &&
								  binding.command == 33);
			EXPECT_TRUE(whole);
		});
}

TEST_F(KestinDialogs, IgnoreKeyIsOnlyOnTheFirstPadsPage)
{
	// Set before the sheet opens, so that port 1 has several pages and the key can be shown to
	// belong to the first slot, not to the whole port.
	g_settings.multitap[0] = 1;
	WithSheet(
		[](wxPropertySheetDialog& sheet)
		{
			EXPECT_TRUE(Page(sheet, L"Pad 1A")->FindWindow(Id_IgnoreKey)->IsEnabled());
			EXPECT_FALSE(Page(sheet, L"Pad 1B")->FindWindow(Id_IgnoreKey)->IsEnabled());
			EXPECT_FALSE(Page(sheet, L"Pad 2")->FindWindow(Id_IgnoreKey)->IsEnabled());
		});
}

TEST_F(KestinDialogs, MotorsGetTheirDefaultsPerDeviceKindAndTheEffectEditorShowsTheAxes)
{
	// The expected defaults for one api: the force on each of the two axes for the big and the
	// small motor. A null effect selects the DirectInput setup with two effects to choose from.
	struct Kind
	{
		int32_t api;
		const wchar_t* effect;
		std::vector<int32_t> big, small;
	};
	const Kind kinds[] = {
		{Api_XInput, L"Constant", {0x10000, 0}, {0, 0x10000}},
		{Api_DualShock3, L"Constant", {0x10000, 0}, {0, 0x10000}},
		{Api_DirectInput, nullptr, {0x10000, 1}, {1, 0x10000}},
	};
	// A readable hidraw node, so that the "DualShock 3" setting can stay on.
	auto hid = std::make_unique<KestinTest::FakeHidraw>();
	hid->nodes["/dev/hidraw0"] = {0x054C, 0x0268};
	g_hidraw = std::move(hid);
	for (const Kind& kind : kinds)
	{
		g_settings.dualShock3 = 1; // closing the sheet read the settings file again
		// Leaves only the fake of this pass, whose effect bindings start out empty.
		g_devices.clear();
		FakeDevice* device = AddFake(kind.api, L"Rumbler");
		// Two axes, so the defaults of the motors can differ and the editor has a third row to
		// hide.
		device->AddFFAxis(L"X Axis", 0);
		device->AddFFAxis(L"Y Axis", 1);
		if (kind.effect)
			device->AddEffectType(L"Constant Effect", kind.effect, Effect_Constant);
		else
		{
			// Two effects are offered so that picking by id can be told from taking the first one:
			// the small motor has to find index 1.
			device->AddEffectType(L"Constant Force", L"13541C20-8E33-11D0-9AD0-00A0C9A06E35", Effect_Constant);
			device->AddEffectType(L"Square", L"13541C22-8E33-11D0-9AD0-00A0C9A06E35", Effect_Periodic);
		}
		WithSheet(
			[&](wxPropertySheetDialog& sheet)
			{
				wxWindow* pad = Page(sheet, L"Pad 1");
				Click(pad, Id_BigMotor);
				Click(pad, Id_SmallMotor);
				ASSERT_EQ(device->ffBindings[0][0].size(), 2u) << kind.api;
				EXPECT_EQ(device->ffBindings[0][0][0].axisForces, kind.big) << kind.api;
				EXPECT_EQ(device->ffBindings[0][0][1].axisForces, kind.small) << kind.api;
				if (!kind.effect)
				{
					EXPECT_EQ(device->ffBindings[0][0][0].effectIndex, 0) << "13541C20 for the big motor";
					EXPECT_EQ(device->ffBindings[0][0][1].effectIndex, 1) << "13541C22 for the small one";
				}
				auto* list = Find<wxListCtrl>(pad, Id_BindingList);
				EXPECT_EQ(list->GetItemText(1, 2), L"Small Motor");
				EXPECT_EQ(list->GetItemState(1, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED) << "the new row";

				// Selecting an effect binding swaps the editor: the effect group appears and the
				// group for ordinary bindings is hidden.
				SelectRows(list, {0});
				auto* group = dynamic_cast<wxStaticBox*>(pad->FindWindow(Id_EffectGroup));
				ASSERT_NE(group, nullptr);
				EXPECT_TRUE(group->IsShown());
				EXPECT_FALSE(pad->FindWindow(Id_BindingGroup)->IsShown());
				EXPECT_EQ(group->GetLabel(), L"Rumbler / Big Motor");
				EXPECT_EQ(Find<wxCheckBox>(pad, Id_AxisBox)->GetLabel(), L"Axis 1: X Axis");
				EXPECT_TRUE(Find<wxCheckBox>(pad, Id_AxisBox)->GetValue());
				// The controls of each axis are 16 ids apart, so Id_AxisBox + 32 belongs to the
				// third axis.
				EXPECT_FALSE(pad->FindWindow(Id_AxisBox + 16 * 2)->IsShown()) << "no third axis";
				// Clearing the box of an axis sets its force to 0.
				Click(pad, Id_AxisBox, false);
				EXPECT_EQ(device->ffBindings[0][0][0].axisForces[0], 0);
				// The second axis is switched on before it is flipped, so that there is a force
				// whose sign can turn negative.
				Click(pad, Id_AxisBox + 16);
				Click(pad, Id_AxisFlip + 16);
				EXPECT_LT(device->ffBindings[0][0][0].axisForces[1], 0) << "flipped";
				Click(pad, Id_BackToControls);
				EXPECT_TRUE(pad->FindWindow(Id_BindingGroup)->IsShown());
			});
	}
	// TearDown does not touch g_hidraw, so the fake node is removed here, or later tests in the
	// process would still find it.
	g_hidraw = std::make_unique<HidrawAccess>();
}

// Pictures of the General page and of a pad page, each from a sheet opened on it: GTK draws in the first modal
// session of a test process only, so each picture has a test (and a process) of its own.
class KestinDialogScreenshots : public KestinDialogs, public testing::WithParamInterface<int>
{
};

TEST_P(KestinDialogScreenshots, ShowThePage)
{
	FakeDevice* device = AddFake();
	BindCommand(device, Uid::Make(Control_PushButton, 0), 0, 0, Cmd_Cross, 0, 0, 0);
	// The parameter is the page index: 0 is General and 1 is Pad 1, which exists because both pads
	// are plugged in by default.
	const int page = GetParam();
	int drawn = 0, selection = -1;
	wxString shownTitle;
	DialogWatcher watcher(
		SheetTitle,
		[&](wxDialog& dialog)
		{
			// The picture comes from the screen, so the window is moved into the corner and must
			// be mapped before it is taken.
			dialog.Move(0, 0);
			WaitUntilMapped(&dialog);
			wxBookCtrlBase* book = dynamic_cast<wxPropertySheetDialog*>(&dialog)->GetBookCtrl();
			selection = book->GetSelection();
			shownTitle = book->GetPageText(book->GetSelection());
			// The count is taken while the dialog is still open and compared after it has closed;
			// an empty picture fails the limit of 1000 below.
			drawn = DrawnPixels(SaveDrawnDialogScreenshot(dialog, page == 0 ? "kestin-general.png" : "kestin-pad.png"));
			dialog.EndModal(wxID_CANCEL);
		});
	// WithSheet cannot be used here, since it opens the sheet without naming a page.
	ShowConfigSheet(static_cast<size_t>(page));
	ASSERT_TRUE(watcher.Seen());
	EXPECT_EQ(selection, page);
	EXPECT_EQ(shownTitle, page == 0 ? L"General" : L"Pad 1");
	EXPECT_GT(drawn, 1000);
}

// The suffixes let each picture be run by name in its own process. GoogleTest accepts no spaces in
// them, hence Pad1.
INSTANTIATE_TEST_SUITE_P(Pages, KestinDialogScreenshots, testing::Values(0, 1),
						 [](const testing::TestParamInfo<int>& info)
						 { return info.param == 0 ? std::string("General") : std::string("Pad1"); });
} // namespace

int main(int argc, char** argv)
{
	// The application is passed as a factory, so RunGuiTests decides when it is created.
	return RunGuiTests(argc, argv, [] { return new GuiTestApp<wxAppWithHelpers>(); });
}
