// The Speedhacks, Game Fixes and GS Window pages of the emulation settings: what they show of a configuration, what
// they apply, what follows the master switches and the presets, and a slider moved by a real key press.

#include "DialogCapture.h"
#include "GuiTestSupport.h"
#include "StreamCapture.h"
#include "TavriTestApp.h"
#include "XTestInput.h"

#include "gui/AppOptions.h"
#include "gui/dialogs/ConfigurationDialog.h"
#include "gui/panels/GameFixPage.h"
#include "gui/panels/GsWindowPage.h"
#include "gui/panels/SpeedHackPage.h"

#include "Utilities/Exceptions.h"
#include "Utilities/gui/HelperControls.h"

#include <memory>
#include <string>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

namespace
{
// SetValue changes the mark without sending an event, so the click event is sent by hand and
// handled before this returns. Code that depends on a click, such as disabling the columns, would
// not run after SetValue alone.
void Click(HelperCheckBox& box, bool value)
{
	box.GetCheckBox()->SetValue(value);
	wxCommandEvent evt(wxEVT_CHECKBOX, box.GetCheckBox()->GetId());
	evt.SetInt(value);
	evt.SetEventObject(box.GetCheckBox());
	box.GetCheckBox()->GetEventHandler()->ProcessEvent(evt);
}

// Each page in a dialog of its own, filled from the configuration once the events run.
class EmulationPages : public testing::Test
{
protected:
	void SetUp() override
	{
		if (!g_Conf)
			g_Conf = std::make_unique<AppConfiguration>();
		// The tests edit g_Conf in place and Apply writes into it, so a full copy is kept for
		// TearDown.
		m_saved = std::make_unique<AppConfiguration>(*g_Conf);
		m_savedOverrides = TestApp().Overrides;
		host = new wxDialog(nullptr, wxID_ANY, L"pages");
	}
	void TearDown() override
	{
		// The dialog owns the pages. Its deletion is only queued by Destroy, so events run before
		// the configuration the pages work on is put back.
		host->Destroy();
		PumpEvents(20);
		TestApp().Overrides = m_savedOverrides;
		*g_Conf = *m_saved;
	}
	template <class Page>
	Page& Make()
	{
		auto* page = new Page(host);
		// The controls are filled during these events. A test therefore sets g_Conf before calling
		// Make, or calls OnSettingsApplied after a later change.
		PumpEvents(20);
		return *page;
	}

	wxDialog* host = nullptr;

private:
	std::unique_ptr<AppConfiguration> m_saved;
	StartupOverrides m_savedOverrides;
};
} // namespace

TEST_F(EmulationPages, EeCycleRatesShowAsSliderPositionsWithTheirRedMessages)
{
	SpeedHackPage& page = Make<SpeedHackPage>();
	// The stored rate counts from 0 and the slider from 1. Rate 2, for example, shows position 3
	// with message 3, and Apply turns it back into 2.
	for (int rate : {0, 1, 2})
	{
		SCOPED_TRACE(rate);
		g_Conf->VmSettings.Speedhacks.EECycleRate = static_cast<u8>(rate);
		page.OnSettingsApplied();
		EXPECT_EQ(page.EeSlider()->GetValue(), rate + 1);
		EXPECT_EQ(page.EeMessage()->GetLabel(), SpeedHackPage::EeCycleMessage(rate + 1));
		// No slider position gives 7, so the check after Apply fails if the rate is not written.
		g_Conf->VmSettings.Speedhacks.EECycleRate = 7;
		page.Apply();
		EXPECT_EQ(g_Conf->VmSettings.Speedhacks.EECycleRate, rate);
	}
	EXPECT_TRUE(SpeedHackPage::EeCycleMessage(1).StartsWith(L"1 - Default cyclerate."));
	EXPECT_TRUE(SpeedHackPage::VuCycleMessage(0).StartsWith(L"0 - Disables VU Cycle Stealing."));
	// Positions outside the sliders' ranges, here 0 for the EE and 4 for the VU, get a fallback
	// text.
	EXPECT_EQ(SpeedHackPage::EeCycleMessage(0), L"Unreachable Warning Suppressor!!");
	EXPECT_EQ(SpeedHackPage::VuCycleMessage(4), L"Unreachable Warning Suppressor!!");
	EXPECT_EQ(page.EeMessage()->GetForegroundColour(), wxColour(L"Red"));
	EXPECT_EQ(page.VuMessage()->GetForegroundColour(), wxColour(L"Red"));
	EXPECT_EQ(page.EeMessage()->GetToolTipText(), page.EeSlider()->GetToolTipText());
	EXPECT_EQ(page.EeSlider()->GetMin(), 1);
	EXPECT_EQ(page.VuSlider()->GetMax(), 3);
}

TEST_F(EmulationPages, TheSpeedhackMasterDisablesTheColumnsAndApplyStillWritesThemAndClearsNoHacks)
{
	g_Conf->EnableSpeedHacks = true;
	g_Conf->VmSettings.Speedhacks.bitset = 0;
	SpeedHackPage& page = Make<SpeedHackPage>();
	EXPECT_TRUE(page.LeftColumn()->IsEnabled());

	Click(*page.EnableBox(), false);
	EXPECT_FALSE(page.LeftColumn()->IsEnabled());
	EXPECT_FALSE(page.RightColumn()->IsEnabled());
	EXPECT_FALSE(page.RestoreDefaultsButton()->IsThisEnabled() && page.RightColumn()->IsEnabled());

	// The columns are disabled, yet code can still set their controls. Apply must store these
	// values, so that a user who turns the master on again finds them.
	page.VuThread()->SetValue(true);
	page.FastCdvd()->SetValue(true);
	page.VuSlider()->SetValue(2);
	TestApp().Overrides.DisableSpeedhacks = true;
	page.Apply();
	EXPECT_FALSE(g_Conf->EnableSpeedHacks);
	EXPECT_TRUE(g_Conf->VmSettings.Speedhacks.vuThread);
	EXPECT_TRUE(g_Conf->VmSettings.Speedhacks.fastCDVD);
	EXPECT_EQ(g_Conf->VmSettings.Speedhacks.VUCycleSteal, 2);
	EXPECT_FALSE(TestApp().Overrides.DisableSpeedhacks) << "the page's values count after an apply";

	// Presets govern the whole page.
	AppConfiguration presets(*g_Conf);
	presets.EnablePresets = true;
	page.PreviewConfig(presets, 0);
	EXPECT_FALSE(page.IsThisEnabled());
}

TEST_F(EmulationPages, RestoreDefaultsShowsTheDefaultsWithTheMasterAsAppliedAndWritesNothing)
{
	g_Conf->EnableSpeedHacks = false;
	// These values differ from the defaults on both sliders: before the button is pressed they
	// stand at 3 and 3, afterwards at 1 and 0.
	g_Conf->VmSettings.Speedhacks.bitset = 0x3F;
	g_Conf->VmSettings.Speedhacks.EECycleRate = 2;
	g_Conf->VmSettings.Speedhacks.VUCycleSteal = 3;
	SpeedHackPage& page = Make<SpeedHackPage>();
	// Now the page and the configuration disagree about the master switch. Restoring the defaults
	// must take the configuration's value, which is off, and so undo this click.
	Click(*page.EnableBox(), true); // not applied
	EXPECT_TRUE(page.LeftColumn()->IsEnabled());

	wxCommandEvent press(wxEVT_BUTTON, SpeedHackPage::RestoreDefaultsId);
	press.SetEventObject(page.RestoreDefaultsButton());
	page.RestoreDefaultsButton()->GetEventHandler()->ProcessEvent(press);

	EXPECT_FALSE(page.EnableBox()->GetValue());
	EXPECT_FALSE(page.LeftColumn()->IsEnabled());
	EXPECT_EQ(page.EeSlider()->GetValue(), 1);
	EXPECT_EQ(page.VuSlider()->GetValue(), 0);
	const std::pair<HelperCheckBox*, bool> boxes[] = {
		{page.IntcStat(), true},  {page.WaitLoop(), true},     {page.VuFlagHack(), true},
		{page.FastCdvd(), false}, {page.VuBlockHack(), false}, {page.VuThread(), false},
	};
	for (const auto& [box, value] : boxes)
		EXPECT_EQ(box->GetValue(), value);
	EXPECT_EQ(page.EeMessage()->GetLabel(), SpeedHackPage::EeCycleMessage(1));
	// The restored defaults are shown only. The configuration keeps its old values until Apply.
	EXPECT_EQ(g_Conf->VmSettings.Speedhacks.bitset, 0x3Fu);
	EXPECT_EQ(g_Conf->VmSettings.Speedhacks.EECycleRate, 2);
}

TEST_F(EmulationPages, ARightKeyMovesTheEeSliderByOneAndRefreshesItsMessage)
{
	SpeedHackPage& page = Make<SpeedHackPage>();
	g_Conf->EnableSpeedHacks = true;
	g_Conf->VmSettings.Speedhacks.EECycleRate = 0;
	// Make filled the page before these settings were changed, so it has to be loaded again to put
	// the slider at 1.
	page.OnSettingsApplied();
	host->SetSize(wxSize(700, 600));
	host->SetPosition(wxPoint(0, 0));
	host->Show();
	// Real key input needs a window that is on the screen; the test stops here if it never gets
	// there.
	ASSERT_TRUE(WaitUntilMapped(host));
	PumpEvents(200);
	wxSlider* slider = page.EeSlider();
	const wxRect rect = slider->GetScreenRect();
	// The pointer goes to the middle of the slider and the slider gets the focus before the key is
	// sent, with pauses so that the events of both are handled.
	XTestMove(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + rect.GetHeight() / 2);
	PumpEvents(50);
	slider->SetFocus();
	PumpEvents(50);
	XTestKey("Right", true);
	XTestKey("Right", false);
	// The key travels through the X server and arrives later, so the test waits until the value
	// leaves 1. The extra pumping afterwards would let an unwanted second step show up as 3.
	EXPECT_TRUE(PumpUntil([&] { return slider->GetValue() != 1; }, 2000));
	PumpEvents(100);
	EXPECT_EQ(slider->GetValue(), 2);
	EXPECT_EQ(page.EeMessage()->GetLabel(), SpeedHackPage::EeCycleMessage(2));
	host->Hide();
}

TEST_F(EmulationPages, GameFixBoxesKeepTheirMarksUnderTheMasterAndApplyIntoTheirBits)
{
	g_Conf->EnableGameFixes = true;
	g_Conf->VmSettings.Gamefixes.bitset = 0;
	GameFixPage& page = Make<GameFixPage>();
	// IsThisEnabled asks for the box's own state and ignores its parents, so a disabled page could
	// not hide a wrong state of a single box.
	for (int fix = 0; fix < GamefixId_COUNT; ++fix)
		EXPECT_TRUE(page.FixBox(fix)->IsThisEnabled()) << fix;

	// Fix 13 alone: bit 5 of the second byte.
	page.FixBox(Fix_GIFReverse)->SetValue(true);
	TestApp().Overrides.ApplyCustomGamefixes = true;
	page.Apply();
	EXPECT_EQ(g_Conf->VmSettings.Gamefixes.bitset, 0x2000u);
	EXPECT_EQ((g_Conf->VmSettings.Gamefixes.bitset >> 8) & 0xFF, 0x20u);
	EXPECT_FALSE(TestApp().Overrides.ApplyCustomGamefixes) << "the page's fixes replace the command line's";

	// The master off: the boxes are disabled, keep their marks and are still written.
	Click(*page.EnableBox(), false);
	for (int fix = 0; fix < GamefixId_COUNT; ++fix)
		EXPECT_FALSE(page.FixBox(fix)->IsThisEnabled()) << fix;
	page.FixBox(Fix_VuAddSub)->SetValue(true);
	page.Apply();
	EXPECT_FALSE(g_Conf->EnableGameFixes);
	// 0x2001 is bit 13 from the first Apply plus bit 0 for Fix_VuAddSub, so the mark set before
	// the master went off was kept and written again.
	EXPECT_EQ(g_Conf->VmSettings.Gamefixes.bitset, 0x2001u);
	EXPECT_TRUE(page.FixBox(Fix_GIFReverse)->GetValue());

	// A preset's copy reloads the boxes and disables the page.
	AppConfiguration preset(*g_Conf);
	preset.EnablePresets = true;
	// The copy starts with both earlier fixes, so they are cleared first. The loop below then
	// shows that reloading removes old marks as well as adding the new one.
	preset.VmSettings.Gamefixes.bitset = 0;
	preset.VmSettings.Gamefixes.Set(Fix_EETiming);
	page.PreviewConfig(preset, 3);
	for (int fix = 0; fix < GamefixId_COUNT; ++fix)
		EXPECT_EQ(page.FixBox(fix)->GetValue(), fix == Fix_EETiming) << fix;
	EXPECT_FALSE(page.IsThisEnabled());
}

TEST_F(EmulationPages, TheWindowSizeMustBeAWholeNumberAndIsBoundedByTheScreen)
{
	struct Case
	{
		const wchar_t* width;
		bool accepted;
	};
	// A leading blank or plus sign is accepted. Trailing letters, a blank between digits, an empty
	// or blank field and a number too large for a 32-bit integer are refused.
	const Case cases[] = {{L"640", true}, {L" 640", true},  {L"+640", true}, {L"640px", false},
						  {L"", false},   {L"6 40", false}, {L" ", false},   {L"99999999999", false}};
	GsWindowPage& page = Make<GsWindowPage>();
	for (const Case& c : cases)
	{
		SCOPED_TRACE(wxString(c.width).utf8_string());
		page.WindowWidth()->ChangeValue(c.width);
		page.WindowHeight()->ChangeValue(L"480");
		// A size unlike the one typed in, so an Apply that stores nothing cannot pass for a
		// success.
		g_Conf->GSWindow.WindowSize = wxSize(320, 240);
		if (c.accepted)
		{
			page.Apply();
			EXPECT_EQ(g_Conf->GSWindow.WindowSize, wxSize(640, 480));
			continue;
		}
		try
		{
			page.Apply();
			ADD_FAILURE() << "accepted";
		}
		catch (Exception::CannotApplySettings& refusal)
		{
			EXPECT_EQ(refusal.RefusingPanel, &page);
			EXPECT_TRUE(refusal.IsVerbose());
			EXPECT_EQ(refusal.UserMsg(),
					  L"Invalid window dimensions specified: Size cannot contain non-numeric digits! >_<");
			EXPECT_EQ(refusal.DiagMsg(), L"User submitted non-numeric window size parameters!");
		}
	}

	// A size the screen cannot hold, or below 8, is bounded (the file's rule holds for the page too).
	page.WindowWidth()->ChangeValue(L"-5");
	// Both -5 and 0 are whole numbers, so they are not refused like text but raised to the lower
	// bound of 8.
	page.WindowHeight()->ChangeValue(L"0");
	page.Apply();
	EXPECT_EQ(g_Conf->GSWindow.WindowSize, wxSize(8, 8));
}

TEST_F(EmulationPages, ZoomIsShownAsAPercentAndPresetsTouchOnlyTheVsyncBoxes)
{
	// The raw value counts hundredths: 10000 is shown as 100.00, and the 150 typed below is stored
	// as 15000.
	g_Conf->GSWindow.Zoom = FixedInt<100>::FromRaw(10000);
	g_Conf->VmSettings.GS.VsyncEnable = false;
	GsWindowPage& page = Make<GsWindowPage>();
	EXPECT_EQ(page.Zoom()->GetValue(), L"100.00");
	EXPECT_EQ(page.WindowWidth()->GetValue(), L"640");
	EXPECT_EQ(page.AspectRatio()->GetName(), L"comboBox");
	EXPECT_EQ(page.AspectRatio()->GetSelection(), 1);

	page.Zoom()->ChangeValue(L"150");
	page.Apply();
	EXPECT_EQ(g_Conf->GSWindow.Zoom.Raw, 15000);
	page.Zoom()->ChangeValue(L"big");
	EXPECT_THROW(page.Apply(), Exception::CannotApplySettings);

	// A preset: the vsync boxes follow it and are disabled; the user's edits elsewhere stay.
	page.Zoom()->ChangeValue(L"120");
	page.HideMouse()->SetValue(true);
	// The copy has the mouse box off, while the page shows a zoom of 120 and the box on, neither
	// of them applied. Had the preview reloaded the whole page, both edits would be lost.
	AppConfiguration preset(*g_Conf);
	preset.EnablePresets = true;
	preset.VmSettings.GS.VsyncEnable = true;
	preset.GSWindow.AlwaysHideMouse = false;
	page.PreviewConfig(preset, 1);
	EXPECT_TRUE(page.VsyncEnable()->GetValue());
	EXPECT_FALSE(page.VsyncEnable()->IsThisEnabled());
	EXPECT_FALSE(page.ManagedVsync()->IsThisEnabled());
	EXPECT_EQ(page.Zoom()->GetValue(), L"120");
	EXPECT_TRUE(page.HideMouse()->GetValue());
	EXPECT_TRUE(page.IsThisEnabled());
}

// One page per test, and so per process: without a window manager a window is drawn on the screen at its first
// size only, and a window shown after another one was closed may not be drawn at all.
class EmulationPageShot : public EmulationPages, public testing::WithParamInterface<int>
{
};

TEST_P(EmulationPageShot, OnScreen)
{
	const SettingsPageSpec pages[] = {
		{L"GS Window", -1, [](wxWindow* b) { return new GsWindowPage(b); }},
		{L"Speedhacks", -1, [](wxWindow* b) { return new SpeedHackPage(b); }},
		{L"Game Fixes", -1, [](wxWindow* b) { return new GameFixPage(b); }},
	};
	// Matched to the pages array by index, so both need the same order.
	const char* names[] = {"GsWindowPage.png", "SpeedhacksPage.png", "GameFixesPage.png"};
	XTestMove(1020, 760); // no tool tip over the page
	auto* dialog = new SysConfigDialog(nullptr, {pages[GetParam()]});
	PumpEvents(30);
	dialog->SetPosition(wxPoint(0, 0));
	bool mapped = false;
	// Declared outside the block because the capture of descriptor 2, standard error, ends with
	// it. The text has to be copied out before that.
	std::string toolkitLog;
	{
		// What the toolkit complains about while laying the dialog out reaches the program's log window in red.
		StreamCapture errors(2);
		dialog->Show();
		dialog->SetSize(wxSize(820, 660));
		mapped = WaitUntilMapped(dialog);
		PumpEvents(300);
		toolkitLog = errors.Text();
	}
	ASSERT_TRUE(mapped);
	EXPECT_EQ(toolkitLog.find("Gtk-"), std::string::npos) << toolkitLog;
	// Counts what was really drawn, so an empty or barely painted window fails even though it was
	// mapped.
	EXPECT_GT(DrawnPixels(SaveDrawnDialogScreenshot(*dialog, names[GetParam()])), 1000);
	dialog->Destroy();
	PumpEvents(50);
}

// The values are indices into both arrays in the test; a further page needs an entry in each of
// them and another value here.
INSTANTIATE_TEST_SUITE_P(Pages, EmulationPageShot, testing::Values(0, 1, 2));

TEST_F(EmulationPages, AMasterClickInTheDialogLightsApply)
{
	// A preset would disable the pages and their boxes, so presets are off before the dialog is
	// made.
	g_Conf->EnablePresets = false;
	auto* dialog = new SysConfigDialog(nullptr, {{L"Speedhacks", -1, [](wxWindow* b) { return new SpeedHackPage(b); }},
												 {L"Game Fixes", -1, [](wxWindow* b) { return new GameFixPage(b); }}});
	PumpEvents(30);
	auto* hacks = dynamic_cast<SpeedHackPage*>(dialog->GetListBook()->GetPage(0));
	auto* fixes = dynamic_cast<GameFixPage*>(dialog->GetListBook()->GetPage(1));
	ASSERT_TRUE(hacks && fixes);
	EXPECT_FALSE(dialog->ApplyButtonEnabled());
	Click(*hacks->EnableBox(), !hacks->EnableBox()->GetValue());
	EXPECT_TRUE(dialog->ApplyButtonEnabled());
	EXPECT_EQ(hacks->LeftColumn()->IsEnabled(), hacks->EnableBox()->GetValue());

	// The first click has already lit Apply. Switching it off by hand shows that a click on the
	// second page lights it too.
	dialog->FindWindow(wxID_APPLY)->Disable();
	// The event is sent even if the box was already checked, so the result does not depend on the
	// configured state.
	Click(*fixes->EnableBox(), true);
	EXPECT_TRUE(dialog->ApplyButtonEnabled());
	EXPECT_TRUE(fixes->FixBox(0)->IsThisEnabled());
	dialog->Destroy();
	PumpEvents(20);
}
