// Merrow's settings dialog on fake input and a fake clock: the binding names, the controls, and the capture of an
// input within ten seconds, stepped as the dialog's timer steps it.

#include "DialogCapture.h"
#include "GuiTestSupport.h"
#include "MerrowTestSupport.h"

#include "SettingsDialog.h"
#include "XTestInput.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace
{
using namespace Merrow;
using namespace MerrowTest;

// Drives the settings dialog from a control's binding code to the name shown in its field, and
// back from an input to a new code. A click starts a capture, which keeps the keyboard state of
// that moment; each step then reads the fake input and the fake clock and either binds, goes on or
// ends. Most tests call the step themselves, so the time is exact, while one relies on the real
// timer. The dialog edits the global bindings directly, which is why tests set these before it is
// made and read them afterwards.
TEST(MerrowBindingNames, EveryKindOfCodeHasItsName)
{
	struct Case
	{
		int32_t code;
		// The control matters to the name: on a stick an axis loses its direction, as the whole
		// axis is used, so the same kind of code reads J1_AXIS2_MIN on Cross but J2_AXIS0 on
		// LeftX.
		int index;
		const char* name;
	};
	// Controllers, axes and hats are numbered from 0 in the names but buttons from 1, so button 0
	// of controller 0 is J0_1. Codes that belong to no kind give an empty name, unlike a key code
	// without a key, which is shown as a number.
	const Case cases[] = {
		{CodeNone, Cross, "NONE"},
		{0x1E, Cross, "A"},
		{0x01, Cross, "Escape"},
		{0xC8, Up, "Up"},
		{0x59, Cross, "Keyboard 0x59"}, // no key gives this code
		{0xFF, Cross, "Keyboard 0xFF"},
		{ButtonCode(0, 0), Cross, "J0_1"},
		{ButtonCode(3, 31), Cross, "J3_32"},
		{AxisCode(1, 2, 0), Cross, "J1_AXIS2_MIN"},
		{AxisCode(1, 7, 1), AnalogToggle, "J1_AXIS7_MAX"},
		{AxisCode(2, 0, 0), LeftX, "J2_AXIS0"},
		{AxisCode(2, 0, 1), LeftY, "J2_AXIS0"},
		{AxisCode(0, 5, 1), RightX, "J0_AXIS5"},
		{AxisCode(0, 5, 0), RightY, "J0_AXIS5"},
		{ButtonCode(1, 4), RightY, "J1_5"},
		{HatCode(2, 1, 0), Cross, "J2_POV1_FOWARD"},
		{HatCode(2, 1, 1), Cross, "J2_POV1_RIGHT"},
		{HatCode(2, 1, 2), Cross, "J2_POV1_BACK"},
		{HatCode(2, 1, 3), LeftX, "J2_POV1_LEFT"},
		{0x100, Cross, ""},
		{CodeEnd, Cross, ""},
		{-1, Cross, ""},
	};
	for (const Case& c : cases)
		EXPECT_EQ(BindingName(c.code, c.index), c.name) << std::hex << c.code << " at " << std::dec << c.index;
}

// Keeps one dialog per test on two fake controllers. The dialog is destroyed before the base puts
// the real input and clock back, so it cannot step a capture on them.
class MerrowDialog : public MerrowFixture
{
protected:
	void SetUp() override
	{
		MerrowFixture::SetUp();
		m_input->joysticks = 2;
		FakeClock::now = 50000;
	}
	void TearDown() override
	{
		m_dialog.reset();
		MerrowFixture::TearDown();
	}

	// Made at the first use, so that a test can fill the bindings before the fields are set from
	// them.
	SettingsDialog& Dialog()
	{
		if (!m_dialog)
			m_dialog = std::make_unique<SettingsDialog>(nullptr);
		return *m_dialog;
	}
	// Buttons and fields have consecutive ids in the order of the control indices, so an index is
	// enough to find either.
	wxString Field(int index) { return FindControl<wxTextCtrl>(Dialog(), FirstNameFieldId + index)->GetValue(); }
	bool ButtonEnabled(int index) { return Dialog().FindWindow(FirstCaptureButtonId + index)->IsEnabled(); }
	void Click(int index) { ClickButton(Dialog(), FirstCaptureButtonId + index); }
	// One timer tick, ms after the last.
	void Tick(uint32_t ms = CaptureTimerMs)
	{
		// The clock moves before the step, so the step sees the new time.
		FakeClock::now += ms;
		Dialog().CaptureStep();
	}

	std::unique_ptr<SettingsDialog> m_dialog;
};

TEST_F(MerrowDialog, HasItsControlsAndShowsPadOnesNames)
{
	g_bindings.code[0][Cross] = 0x2D;
	g_bindings.code[0][LeftX] = AxisCode(1, 0, 1);
	g_bindings.code[1][Cross] = ButtonCode(1, 2);
	SettingsDialog& dialog = Dialog();
	EXPECT_EQ(dialog.GetId(), DialogResourceId);
	EXPECT_EQ(dialog.GetTitle(), L"PAD Settings");
	auto* tabs = FindControl<wxNotebook>(dialog, TabControlId);
	ASSERT_NE(tabs, nullptr);
	ASSERT_EQ(tabs->GetPageCount(), 2u);
	EXPECT_EQ(tabs->GetPageText(0), L"PAD1");
	EXPECT_EQ(tabs->GetPageText(1), L"PAD2");
	// In the order of the control indices, which is also the order of the codes in the settings
	// file.
	const wchar_t* const captions[ControlCount] = {
		L"Select", L"L3",       L"R3",     L"Start", L"Up",     L"Right",  L"Down", L"Left", L"L2", L"R2", L"L1",
		L"R1",     L"Triangle", L"Circle", L"Cross", L"Square", L"Analog", L"LX",   L"LY",   L"RX", L"RY"};
	for (int i = 0; i < ControlCount; ++i)
	{
		auto* button = FindControl<wxButton>(dialog, FirstCaptureButtonId + i);
		ASSERT_NE(button, nullptr) << i;
		EXPECT_EQ(button->GetLabel(), captions[i]);
		auto* field = FindControl<wxTextCtrl>(dialog, FirstNameFieldId + i);
		ASSERT_NE(field, nullptr) << i;
		EXPECT_FALSE(field->IsEditable());
		EXPECT_EQ(field->GetPosition().x, button->GetPosition().x) << "the name lies below its button";
		EXPECT_GT(field->GetPosition().y, button->GetPosition().y);
	}
	EXPECT_NE(FindControl<wxButton>(dialog, wxID_OK), nullptr);
	EXPECT_NE(FindControl<wxButton>(dialog, wxID_CANCEL), nullptr);
	EXPECT_EQ(dialog.GetClientSize(), dialog.ConvertDialogToPixels(wxSize(442, 239)));
	// 0x2D is the scan code of the X key, and the name shown is the key's, not the code.
	EXPECT_EQ(Field(Cross), L"X");
	EXPECT_EQ(Field(LeftX), L"J1_AXIS0");
	EXPECT_EQ(Field(Circle), L"NONE");
}

// One capture from a click: what the input does before the click and after it, and what the first tick gives.
struct CaptureCase
{
	const char* what;
	int index;
	// The first runs before the click, so its keys count as held when the capture starts. The
	// second runs between the click and the tick, so its keys are new.
	std::function<void(FakeInput&)> before, after;
	int32_t binding;   // what the control is bound to after the tick (it starts bound to X, 0x2D)
	bool stillRunning; // the capture goes on
};

class MerrowCapture : public MerrowDialog
{
};

// Together the rows fix an order of preference: any controller input over a key, the lower
// joystick over the higher, and on one joystick a hat over an axis over a button, each time the
// lowest number. Among new keys the highest code wins. Keys held at the start do not count, but a
// button held since then does. A stick control ignores keys and buttons and goes on waiting.
TEST_F(MerrowCapture, TheFirstTickTakesTheInputThatWins)
{
	const auto key = [](int code) { return [code](FakeInput& input) { input.Press(code); }; };
	const auto none = [](FakeInput&) {};
	const auto button = [](int device, int number)
	{ return [device, number](FakeInput& input) { input.states[device].buttons[number] = 0x80; }; };
	const auto axis = [](int device, int number, int32_t value)
	{ return [device, number, value](FakeInput& input) { input.states[device].axes[number] = value; }; };
	const auto hat = [](int device, int number, uint32_t value)
	{ return [device, number, value](FakeInput& input) { input.states[device].hats[number] = value; }; };
	const auto both = [](std::function<void(FakeInput&)> a, std::function<void(FakeInput&)> b)
	{ return [a, b](FakeInput& input) { a(input), b(input); }; };
	// For axes, -64 and 63 are still rest while -65 is taken, with direction 0 for negative values
	// and 1 for positive. Hats are split into quarter turns centred on the four directions: 4499
	// is still forward and 4500 is right, and forward begins again at 31500. The failure rows show
	// that joystick 1 failing also hides joystick 0's button, so the key wins, while joystick 0
	// failing leaves joystick 1's button in place.
	const CaptureCase cases[] = {
		{"a key", Up, none, key(0x1E), 0x1E, false},
		{"Escape keeps the binding", Up, none, key(0x01), 0x2D, false},
		{"nothing", Up, none, none, 0x2D, true},
		{"a key held since the start", Up, key(0x1E), none, 0x2D, true},
		{"a new key beside a held one", Up, key(0x1E), key(0x1F), 0x1F, false},
		{"the highest new key", Up, none, both(key(0x1F), key(0x2C)), 0x2C, false},
		{"a controller over a key", Up, none, both(key(0x1E), button(1, 0)), ButtonCode(1, 0), false},
		{"a button held since the start", Up, button(1, 3), none, ButtonCode(1, 3), false},
		{"the lowest button", Up, none, both(button(1, 9), button(1, 4)), ButtonCode(1, 4), false},
		{"an axis over a button", Up, none, both(button(0, 0), axis(0, 5, -65)), AxisCode(0, 5, 0), false},
		{"the lowest axis", Up, none, both(axis(0, 6, 64), axis(0, 1, 127)), AxisCode(0, 1, 1), false},
		{"an axis inside the dead zone", Up, none, both(axis(0, 1, -64), axis(0, 2, 63)), 0x2D, true},
		{"a hat over an axis", Up, none, both(axis(0, 0, 100), hat(0, 3, 9000)), HatCode(0, 3, 1), false},
		{"the lowest hat", Up, none, both(hat(1, 2, 0), hat(1, 1, 18000)), HatCode(1, 1, 2), false},
		{"the lowest joystick", Up, none, both(hat(1, 0, 0), button(0, 7)), ButtonCode(0, 7), false},
		{"joystick 0's hat over joystick 1's button", Up, none, both(button(1, 0), hat(0, 0, 27000)), HatCode(0, 0, 3),
		 false},
		{"a stick waits through a key", LeftX, none, key(0x1E), 0x2D, true},
		{"a stick waits through a button", LeftX, none, button(0, 0), 0x2D, true},
		{"a stick takes an axis", LeftX, none, both(button(1, 0), axis(1, 3, -128)), AxisCode(1, 3, 0), false},
		{"with an axis a hat wins the stick", RightY, none, both(axis(1, 3, 90), hat(1, 0, 0)), HatCode(1, 0, 0),
		 false},
		{"hat 0 forward", Up, none, hat(0, 0, 0), HatCode(0, 0, 0), false},
		{"hat 4499 forward", Up, none, hat(0, 0, 4499), HatCode(0, 0, 0), false},
		{"hat 4500 right", Up, none, hat(0, 0, 4500), HatCode(0, 0, 1), false},
		{"hat 13499 right", Up, none, hat(0, 0, 13499), HatCode(0, 0, 1), false},
		{"hat 13500 back", Up, none, hat(0, 0, 13500), HatCode(0, 0, 2), false},
		{"hat 22499 back", Up, none, hat(0, 0, 22499), HatCode(0, 0, 2), false},
		{"hat 22500 left", Up, none, hat(0, 0, 22500), HatCode(0, 0, 3), false},
		{"hat 31499 left", Up, none, hat(0, 0, 31499), HatCode(0, 0, 3), false},
		{"hat 31500 forward", Up, none, hat(0, 0, 31500), HatCode(0, 0, 0), false},
		{"hat 35999 forward", Up, none, hat(0, 0, 35999), HatCode(0, 0, 0), false},
		{"hat 36000 nowhere", Up, none, hat(0, 0, 36000), 0x2D, true},
		{"a centred hat", Up, none, hat(0, 0, HatCentred), 0x2D, true},
		{"the last joystick failing ends the scan", Up, none,
		 both(key(0x1E), both(button(0, 0), [](FakeInput& input) { input.failJoystick[1] = true; })), 0x1E, false},
		{"the first joystick failing keeps the last's", Up, none,
		 both(button(1, 6), [](FakeInput& input) { input.failJoystick[0] = true; }), ButtonCode(1, 6), false},
		{"a failed keyboard read waits", Up, none,
		 both(button(1, 6), [](FakeInput& input) { input.failKeyboard = true; }), 0x2D, true},
	};
	for (const CaptureCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		*m_input = FakeInput();
		m_input->joysticks = 2;
		g_bindings.code[0][c.index] = 0x2D;
		// Rows that leave their capture running would otherwise carry it into the next one. The
		// new dialog also shows the binding just set.
		m_dialog.reset();
		Dialog();
		c.before(*m_input);
		Click(c.index);
		// Capturing gives the id of the clicked button, and 0 when no capture runs.
		EXPECT_EQ(Dialog().Capturing(), FirstCaptureButtonId + c.index);
		EXPECT_FALSE(ButtonEnabled(c.index));
		c.after(*m_input);
		Tick();
		EXPECT_EQ(g_bindings.code[0][c.index], c.binding);
		EXPECT_EQ(Dialog().Capturing(), c.stillRunning ? FirstCaptureButtonId + c.index : 0);
		EXPECT_EQ(ButtonEnabled(c.index), !c.stillRunning);
		// One tick after the click less than a second has passed, so a running capture still shows
		// the full ten.
		EXPECT_EQ(Field(c.index),
				  c.stillRunning ? wxString(L"Timeout: 10") : wxString::FromUTF8(BindingName(c.binding, c.index)));
	}
}

TEST_F(MerrowCapture, TenSecondsWithoutInputClearTheBinding)
{
	g_bindings.code[0][Square] = 0x2D;
	const uint32_t start = FakeClock::now;
	Click(Square);
	for (uint32_t shown = 10; shown >= 1; --shown)
		for (uint32_t into : {0u, 999u}) // whole seconds
		{
			// The first and last millisecond of each shown second: 10 covers 0 to 999 ms after the
			// click and 1 covers 9000 to 9999.
			FakeClock::now = start + (10 - shown) * 1000 + into;
			Tick(0);
			EXPECT_EQ(Field(Square), wxString::Format(L"Timeout: %u", shown)) << into;
			EXPECT_EQ(g_bindings.code[0][Square], 0x2D);
		}
	// The clock stood at 9999 ms after the click; this one millisecond completes the ten seconds.
	// Unlike Escape, running out of time clears the binding.
	Tick(1);
	EXPECT_EQ(g_bindings.code[0][Square], CodeNone);
	EXPECT_EQ(Field(Square), L"NONE");
	EXPECT_EQ(Dialog().Capturing(), 0);
	EXPECT_TRUE(ButtonEnabled(Square));
	m_input->Press(0x1E);
	Tick();
	EXPECT_EQ(g_bindings.code[0][Square], CodeNone) << "no capture runs";
}

TEST_F(MerrowCapture, ChangingTabsOrCapturesEndsTheRunningOneUnchanged)
{
	g_bindings.code[0][Cross] = 0x2D;
	g_bindings.code[1][Cross] = ButtonCode(1, 1);
	Click(Cross);
	// The tick puts the countdown into Cross's field, so that finding X there later proves that
	// the field was restored.
	Tick();
	Click(Circle);
	EXPECT_TRUE(ButtonEnabled(Cross)) << "a second click ends the first capture";
	EXPECT_FALSE(ButtonEnabled(Circle));
	EXPECT_EQ(Field(Cross), L"X") << "the ended capture's field shows its binding again";
	EXPECT_EQ(Dialog().Capturing(), FirstCaptureButtonId + Circle);

	auto* tabs = FindControl<wxNotebook>(Dialog(), TabControlId);
	// SetSelection sends the page change events, as a user's click on the tab does, and these end
	// the capture.
	tabs->SetSelection(1);
	EXPECT_EQ(Dialog().CurrentTab(), 1);
	EXPECT_EQ(Dialog().Capturing(), 0);
	EXPECT_TRUE(ButtonEnabled(Circle));
	EXPECT_EQ(Field(Cross), L"J1_2");
	EXPECT_EQ(Field(Circle), L"NONE");
	// A new key after the change of tabs: had the capture survived, the tick would bind it on one
	// of the pads.
	m_input->Press(0x1E);
	Tick();
	EXPECT_EQ(g_bindings.code[0][Circle], CodeNone);
	EXPECT_EQ(g_bindings.code[1][Circle], CodeNone);

	// Pad 2's bindings are captured on its tab.
	m_input->Press(0x1E, false);
	Click(Select);
	// Pressed after the click, since a key already down when the capture starts would be ignored.
	m_input->Press(0x1F);
	Tick();
	EXPECT_EQ(g_bindings.code[1][Select], 0x1F);
	EXPECT_EQ(g_bindings.code[0][Select], CodeNone);
	tabs->SetSelection(0);
	EXPECT_EQ(Field(Cross), L"X");
}

TEST_F(MerrowCapture, TheTimerStepsTheCapture)
{
	Dialog().Show();
	Click(R2);
	// The fake clock stands still here, so the countdown stays at 10 and the capture cannot run
	// out, however long the real timer takes.
	ASSERT_TRUE(PumpUntil([&] { return Field(R2) == L"Timeout: 10"; }, 10000));
	m_input->Press(0x10);
	ASSERT_TRUE(PumpUntil([&] { return Dialog().Capturing() == 0; }, 10000));
	EXPECT_EQ(g_bindings.code[0][R2], 0x10);
	EXPECT_EQ(Field(R2), L"Q");
}

// PADconfigure runs the dialog modally, loading the file first, and saves the bindings only with OK.
TEST_F(MerrowDialog, ConfigureSavesOnlyWithOk)
{
	g_bindings.code[0][Start] = 0x2D;
	SaveSettings();
	// Cancel comes first, while the file has no code for Triangle. After an OK the file would hold
	// 0x2E already, and a cancel that saved could not be told from one that did not.
	for (int ending : {wxID_CANCEL, wxID_OK})
	{
		int32_t shownStart = -1;
		// Set up before Configure, which does not return until the modal dialog has ended; the
		// callback does all the work inside that call.
		DialogWatcher watcher(L"PAD Settings",
							  [&](wxDialog& dialog)
							  {
								  auto& settings = dynamic_cast<SettingsDialog&>(dialog);
								  // Noted before the capture, to show what the dialog started
								  // from. In the second pass it still has to be the saved 0x2D.
								  shownStart = g_bindings.code[0][Start];
								  ClickButton(dialog, FirstCaptureButtonId + Triangle);
								  m_input->Press(0x2E);
								  settings.CaptureStep();
								  // Released again so that the key is new in the next pass; held
								  // over the click, it would not be captured.
								  m_input->Press(0x2E, false);
								  ClickButton(dialog, ending);
							  });
		Configure();
		ASSERT_TRUE(watcher.Seen());
		EXPECT_EQ(shownStart, 0x2D) << "the file's bindings";
		// Emptied first, so that what is compared below can come from nowhere but the file.
		g_bindings = {};
		LoadSettings();
		EXPECT_EQ(g_bindings.code[0][Triangle], ending == wxID_OK ? 0x2E : CodeNone) << ending;
	}

	ASSERT_EQ(Open(nullptr), 0);
	// Should a dialog appear after all, the callback ends it, so the test fails on the check below
	// instead of hanging in a modal loop.
	DialogWatcher watcher(L"PAD Settings", [](wxDialog& dialog) { dialog.EndModal(wxID_CANCEL); });
	Configure();
	// Gives a dialog that was merely scheduled the time to appear before its absence is checked.
	PumpEvents(100);
	EXPECT_FALSE(watcher.Seen()) << "not while open";
}

class MerrowDialogScreenshot : public MerrowDialog
{
};

TEST_F(MerrowDialogScreenshot, ShowsEveryControlOverTheTabs)
{
	g_bindings.code[0][Cross] = 0x2D;
	g_bindings.code[0][LeftX] = AxisCode(0, 0, 1);
	g_bindings.code[0][Up] = HatCode(0, 0, 0);
	SettingsDialog& dialog = Dialog();
	dialog.Move(0, 0);
	dialog.Show();
	ASSERT_TRUE(WaitUntilMapped(&dialog));
	// Leaves a capture running, so the picture also holds a disabled button and a countdown.
	Click(Circle);
	Tick();
	const wxImage picture = SaveDrawnDialogScreenshot(dialog, "merrow-settings.png");
	// A low bar that shows something was drawn; it does not compare the layout.
	EXPECT_GT(DrawnPixels(picture), 1000);
	dialog.Hide();
}
// Real clicks through the X server: the controls lie over the tabs' pages, and take the clicks on either tab.
class MerrowDialogClicks : public MerrowDialog
{
};

TEST_F(MerrowDialogClicks, AClickOnAControlStartsItsCaptureOnEitherTab)
{
	SettingsDialog& dialog = Dialog();
	dialog.Move(0, 0);
	dialog.Show();
	ASSERT_TRUE(WaitUntilMapped(&dialog));
	auto* tabs = FindControl<wxNotebook>(dialog, TabControlId);
	// The dialog starts on tab 0, so each entry is a real change of page. Setting the tab already
	// shown would send no change and leave the last capture running.
	for (int tab : {1, 0, 1})
	{
		SCOPED_TRACE(tab);
		tabs->SetSelection(tab); // the change ends a running capture
		PumpEvents(50);
		ASSERT_EQ(tabs->GetSelection(), tab);
		ASSERT_TRUE(ButtonEnabled(Cross));
		wxWindow* button = dialog.FindWindow(FirstCaptureButtonId + Cross);
		// The middle of the button in screen coordinates, because the pointer is moved on the
		// whole display and not within the dialog.
		const wxPoint at = button->ClientToScreen(wxPoint(button->GetSize().x / 2, button->GetSize().y / 2));
		// Joined at once, so the move, press and release have been issued before the main thread
		// begins to pump events.
		std::thread(
			[at]
			{
				XTestMove(at.x, at.y);
				XTestButton(true);
				XTestButton(false);
			})
			.join();
		// A disabled button is the visible sign of a started capture. A page lying over the
		// controls would take the click, and the button would stay enabled.
		EXPECT_TRUE(PumpUntil([&] { return !ButtonEnabled(Cross); }, 10000)) << "the click reached the button";
	}
	dialog.Hide();
}
} // namespace

// These tests need a main of their own, as wx windows can be made only once an application object
// exists.
int main(int argc, char** argv)
{
	return RunGuiTests(argc, argv, [] { return new GuiTestApp<wxApp>(); });
}
