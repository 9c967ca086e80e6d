/*
 * Checks the helper controls, the busy cursor and small GUI functions against real wx windows.
 * Tests built on FrameFixture parent their controls to a fresh frame, which takes them along when
 * it is destroyed. The label tests work out the expected wrapping or extent themselves, with the
 * label's own font, and compare it with what the label reports. The cursor tests record the
 * requested kinds through a hook or ask GDK what a window really shows. Some expectations depend
 * on the test run itself: the application name set at start-up and a display 1024 pixels wide.
 */
#include <dlfcn.h>
#include <vector>

#include <gtest/gtest.h>
#include <wx/cursor.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/tooltip.h>
#include <wx/utils.h>

#include "GuiTestSupport.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"

namespace
{
struct FrameFixture : testing::Test
{
	wxFrame* frame = nullptr;
	void SetUp() override { frame = new wxFrame(nullptr, wxID_ANY, L"helpers", wxPoint(0, 0), wxSize(500, 400)); }
	void TearDown() override
	{
		frame->Destroy();
		// Destroying a top-level window is deferred, so the loop has to turn before the frame and
		// its children are really gone.
		PumpEvents(20);
	}
};

using RadioChoice = FrameFixture;
using CheckedGroup = FrameFixture;
using WrapLabel = FrameFixture;
using ToolTips = FrameFixture;

// Three items, of which the second has no description and is the only one with a tooltip; the null
// checks and the sizer count depend on that. The array is gone when this returns, while the tests
// call Realize later, so the panel must not refer back to it.
RadioChoicePanel* MakeRadio(wxWindow* parent)
{
	const RadioPanelItem items[] = {
		RadioPanelItem(L"First", L"The first option, with a description."),
		RadioPanelItem(L"Second").SetToolTip(L"A tip"),
		RadioPanelItem(L"Third", L"Third's description."),
	};
	return new RadioChoicePanel(parent, items, 3);
}

TEST_F(RadioChoice, NothingBeforeRealize)
{
	RadioChoicePanel* radio = MakeRadio(frame);
	EXPECT_EQ(radio->GetButton(0), nullptr);
	EXPECT_EQ(radio->GetDescription(0), nullptr);
	EXPECT_EQ(radio->GetSelection(), 0);
	// The two setters differ before Realize: the default item is stored, but a selection has no
	// button to act on and is lost, so GetSelection still answers 0.
	radio->SetSelection(2).SetDefaultItem(1);
	EXPECT_EQ(radio->GetDefaultItem(), 1);
	EXPECT_EQ(radio->GetSelection(), 0);
}

TEST_F(RadioChoice, RealizeBuildsButtonsAndDescriptions)
{
	RadioChoicePanel* radio = MakeRadio(frame);
	radio->Realize();
	radio->Realize(); // twice does nothing
	ASSERT_NE(radio->GetButton(2), nullptr);
	// An index past the last item gives null.
	EXPECT_EQ(radio->GetButton(3), nullptr);
	// Only the first button opens a radio group; the flag on a later one would split the set, and
	// two buttons could then be selected at once.
	EXPECT_TRUE(radio->GetButton(0)->HasFlag(wxRB_GROUP));
	EXPECT_FALSE(radio->GetButton(1)->HasFlag(wxRB_GROUP));
	EXPECT_EQ(radio->GetButton(1)->GetName(), L"radioButton");
	EXPECT_NE(radio->GetDescription(0), nullptr);
	EXPECT_EQ(radio->GetDescription(1), nullptr);
	// 3 buttons, 2 descriptions, 3 spacers.
	EXPECT_EQ(radio->GetSizer()->GetItemCount(), 8u);
	ASSERT_NE(radio->GetButton(1)->GetToolTip(), nullptr);
	EXPECT_EQ(radio->GetButton(1)->GetToolTip()->GetTip(), L"A tip");

	radio->SetSelection(2);
	EXPECT_EQ(radio->GetSelection(), 2);
	// Disabling an item has to cover its description as well as its button.
	radio->EnableItem(2, false);
	EXPECT_FALSE(radio->GetButton(2)->IsEnabled());
	EXPECT_FALSE(radio->GetDescription(2)->IsEnabled());
}

TEST_F(RadioChoice, DefaultItemIsBoldGreenAndRestored)
{
	RadioChoicePanel* radio = MakeRadio(frame);
	// Set before the buttons exist, so Realize has to apply the highlight when it builds them.
	radio->SetDefaultItem(1);
	radio->Realize();
	wxRadioButton* b1 = radio->GetButton(1);
	EXPECT_EQ(b1->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
	EXPECT_EQ(b1->GetForegroundColour(), wxColour(20, 128, 40));
	EXPECT_NE(radio->GetButton(0)->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);

	// Moving the default after Realize must undo the old highlight: button 1 goes back to the
	// panel's own font and colour.
	radio->SetDefaultItem(2);
	EXPECT_EQ(b1->GetFont(), radio->GetFont());
	EXPECT_EQ(b1->GetForegroundColour(), radio->GetForegroundColour());
	EXPECT_EQ(radio->GetButton(2)->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
	EXPECT_EQ(radio->GetButton(2)->GetForegroundColour(), wxColour(20, 128, 40));
}

TEST_F(CheckedGroup, CheckBoxSwitchesTheGroup)
{
	auto* group = new tvCheckedGroup(frame, L"Enable the group");
	// Content goes under GetGroupParent and into GetGroupSizer, not under the group itself; that
	// is how the check box can disable it without disabling itself.
	auto* child = new wxCheckBox(group->GetGroupParent(), wxID_ANY, L"inner");
	group->GetGroupSizer()->Add(child);

	group->SetValue(false);
	EXPECT_FALSE(child->IsEnabled());
	// The box must stay usable while the group is off, or nobody could switch the group on again.
	EXPECT_TRUE(group->GetCheckBox()->IsEnabled());
	group->SetValue(true);
	EXPECT_TRUE(child->IsEnabled());
	EXPECT_TRUE(group->GetValue());

	group->Enable(false);
	EXPECT_FALSE(child->IsEnabled());
	// The box is still ticked, so enabling the whole control brings the child back too.
	group->Enable(true);
	EXPECT_TRUE(child->IsEnabled());
	EXPECT_GE(group->GetMinWidth(), group->GetCheckBox()->GetSize().GetWidth() + 32);
}

TEST_F(CheckedGroup, HelperCheckBoxForwardsClicksAsItself)
{
	auto* check = new HelperCheckBox(frame, L"Check me", L"A description under the box.");
	int seen = 0;
	check->Bind(wxEVT_CHECKBOX,
				[&](wxCommandEvent& e)
				{
					// Counts only events that carry the outer control's id and object, so the
					// inner box's own event bubbling up would not count.
					if (e.GetId() == check->GetId() && e.GetEventObject() == check)
						++seen;
					e.Skip();
				});
	// Imitates a click on the inner wxCheckBox; the outer control has to send it on under its own
	// identity, exactly once.
	wxCommandEvent click(wxEVT_CHECKBOX, check->GetCheckBox()->GetId());
	click.SetEventObject(check->GetCheckBox());
	check->GetCheckBox()->GetEventHandler()->ProcessEvent(click);
	EXPECT_EQ(seen, 1);
	ASSERT_NE(check->GetDescription(), nullptr);
	check->SetSubPadding(12).SetValue(true);
	EXPECT_TRUE(check->GetValue());
	// The box was ticked just before, so this shows that the third state reads as false.
	check->SetIndeterminate();
	EXPECT_FALSE(check->GetValue());
}

TEST_F(WrapLabel, WrapsToItsWidth)
{
	auto* label = new WrapTextLabel(frame, L"one two three four five six seven eight nine ten");
	const int charW = label->GetTextExtent(L"0").GetWidth();
	// The label keeps 7 pixels of padding on each side, so 14 extra pixels leave exactly 30
	// character widths for the text.
	label->SetSize(30 * charW + 14, 60);
	label->UpdateWrapping(true);
	EXPECT_EQ(label->GetWrappedLabel(), WrapTextToString(label->GetLabel(), *label, 30 * charW));
	EXPECT_NE(label->GetWrappedLabel().Find(L'\n'), wxNOT_FOUND);

	label->SetLabel(L"short");
	EXPECT_EQ(label->GetLabel(), L"short");
	EXPECT_EQ(label->GetWrappedLabel(), L"short");

	// With wrapping off, the best width is the unbroken line plus the same 14 pixels of padding.
	label->Unwrapped();
	EXPECT_FALSE(label->IsAutoWrap());
	const wxSize best = label->GetBestSize();
	EXPECT_EQ(best.GetWidth(), label->GetTextExtent(L"short").GetWidth() + 14);
}

TEST_F(WrapLabel, BestSizeWrapsToTheNarrowestParentMinimum)
{
	auto* outer = new wxPanel(frame);
	// Wider than the inner panel's 300, so the inner minimum has to win.
	outer->SetMinSize(wxSize(400, -1));
	auto* inner = new wxPanel(outer);
	inner->SetMinSize(wxSize(300, -1));
	const wxString text = L"a label long enough to need several lines at three hundred pixels wide, surely";
	auto* label = new WrapTextLabel(inner, text);

	// One level up: 300 - 8; the padding of 7 on each side comes off for the wrapping.
	const wxString wrapped = WrapTextToString(text, *label, 300 - 8 - 14);
	const wxSize best = label->GetBestSize();
	wxClientDC dc(label);
	dc.SetFont(label->GetFont());
	const wxSize extent = dc.GetMultiLineTextExtent(wrapped);
	// The padding is added back, so that the paint wraps the text at the width it was measured at.
	EXPECT_EQ(best.GetWidth(), extent.GetWidth() + 14);
	// The vertical padding adds 2 pixels in all.
	EXPECT_EQ(best.GetHeight(), extent.GetHeight() + 2);
	EXPECT_LE(best.GetWidth(), 300 - 8);
	EXPECT_NE(wrapped.Find(L'\n'), wxNOT_FOUND);
}

// A label given exactly its best size paints the lines it was measured with: none is wrapped again and pushed past
// the edges, and a blank line between paragraphs takes its line.
TEST_F(WrapLabel, AtItsBestSizeTheTextFitsWithItsBlankLines)
{
	const wxString text = L"/home/someone/Tavri/bios/a-rather-long-bios-file-name.bin\n\nThe selected BIOS file is not "
						  L"a valid PS2 BIOS.  Please re-configure.\n\nPress Ok to go to the BIOS Configuration Panel.";
	for (const bool heading : {true, false})
	{
		SCOPED_TRACE(heading ? "heading" : "label");
		auto* panel = new wxPanel(frame);
		panel->SetMinSize(wxSize(360, -1));
		WrapTextLabel* label = heading ? new WrapTextHeading(panel, text) : new WrapTextLabel(panel, text);
		const wxSize best = label->GetBestSize();
		// No slack at all: a best size one pixel too narrow could make the label wrap a line again
		// and grow taller than it was measured.
		label->SetSize(best);
		label->UpdateWrapping(true);
		wxClientDC dc(label);
		dc.SetFont(label->GetFont());
		const wxString painted = label->GetWrappedLabel();
		EXPECT_LE(dc.GetMultiLineTextExtent(painted).GetHeight() + 2, best.GetHeight()) << painted.utf8_string();

		wxBitmap bitmap(best.GetWidth(), 4 * best.GetHeight());
		wxMemoryDC memory(bitmap);
		memory.SetFont(label->GetFont());
		WindowTextWriter writer(memory);
		writer.SetY(0);
		writer.WriteText(painted);
		// The writer must advance over the blank lines by as much as the measured extent counts
		// for them, or centred text would sit off the middle.
		EXPECT_EQ(writer.GetY(), memory.GetMultiLineTextExtent(painted).GetHeight()) << "the height it is centred by";
		panel->Destroy();
	}
}

// The best size leaves the text its width inside whatever padding is set; a share of half the width or more on
// each side can leave it none at any width, and the label then asks for the text and its fixed padding.
TEST_F(WrapLabel, BestSizeFitsTheTextInsideAnyPadding)
{
	const struct
	{
		// Share of the label's width taken as padding on each side, on top of 5 fixed pixels. With
		// 0.3 and a text 60 pixels wide, the width must be (60 + 10) / 0.4 = 175: the shares take
		// 105, the fixed part 10, and 60 remain. At 0.5 the shares alone use up any width.
		float pct;
		bool fits;
	} cases[] = {{0.0f, true}, {0.08f, true}, {0.3f, true}, {0.49f, true}, {0.5f, false}, {0.75f, false}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.pct);
		// One word, which no wrapping breaks.
		auto* label = new WrapTextLabel(frame, L"measured");
		label->SetPadding(5, c.pct, 1, 0.0f);
		// wx caches the best size, so one worked out before the padding changed could be returned
		// again.
		label->InvalidateBestSize();
		const wxSize best = label->GetBestSize();
		wxClientDC dc(label);
		dc.SetFont(label->GetFont());
		const int text = dc.GetTextExtent(L"measured").GetWidth();
		const int inside = best.GetWidth() - 10 - static_cast<int>(2 * c.pct * best.GetWidth());
		if (c.fits)
		{
			EXPECT_GE(inside, text);
			// Two pixels of slack allow for rounding to whole pixels.
			EXPECT_LE(inside, text + 2) << "no wider than it needs";
		}
		else
		{
			EXPECT_EQ(best.GetWidth(), text + 10);
		}
		label->Destroy();
	}
}

TEST_F(WrapLabel, HeadingPadding)
{
	// A heading starts centred with 4 pixels and 8 percent on each side; SetPaddingNormal gives it
	// the plain label's 7 pixels and no share.
	auto* heading = new WrapTextHeading(frame, L"A heading");
	EXPECT_EQ(heading->GetAlignment(), wxALIGN_CENTRE);
	EXPECT_EQ(heading->GetPaddingPixH(), 4);
	EXPECT_FLOAT_EQ(heading->GetPaddingPctH(), 0.08f);
	heading->SetPaddingNormal();
	EXPECT_EQ(heading->GetPaddingPixH(), 7);
	EXPECT_FLOAT_EQ(heading->GetPaddingPctH(), 0.0f);
}

TEST(BusyCursor, StackThroughItsHook)
{
	std::vector<int> shown;
	// The hook holds a reference to the local vector, so it has to be cleared before the test
	// returns.
	SetBusyCursorHook([&](int kind) { shown.push_back(kind); });
	ASSERT_EQ(BusyCursorDepth(), 0u);
	{
		Threading::BusyCursorScope outer(Cursor_ReallyBusy);
		EXPECT_EQ(BusyCursorTop(), Cursor_ReallyBusy);
		{
			Threading::BusyCursorScope inner(Cursor_KindaBusy);
			EXPECT_EQ(BusyCursorTop(), Cursor_ReallyBusy); // never weaker than the scope outside
		}
		// The inner scope has been popped, and the outer one is still in force.
		EXPECT_EQ(BusyCursorDepth(), 1u);
	}
	EXPECT_EQ(BusyCursorDepth(), 0u);
	SetBusyCursorHook(nullptr);
	// Hourglass shown once, kept by the nested scope, default restored at the end.
	EXPECT_EQ(shown, (std::vector<int>{Cursor_ReallyBusy, Cursor_NotBusy}));
}

TEST(BusyCursor, StrongerNestedScopeIsShownAndUndone)
{
	std::vector<int> shown;
	SetBusyCursorHook([&](int kind) { shown.push_back(kind); });
	{
		Threading::BusyCursorScope outer(Cursor_KindaBusy);
		// Scopes end in reverse order: leaving this one shows the weaker cursor again, and leaving
		// the outer one shows the default, which makes four changes in all.
		Threading::BusyCursorScope inner(Cursor_ReallyBusy);
	}
	SetBusyCursorHook(nullptr);
	EXPECT_EQ(shown, (std::vector<int>{Cursor_KindaBusy, Cursor_ReallyBusy, Cursor_KindaBusy, Cursor_NotBusy}));
}

namespace
{
// The cursor GDK shows over a window (null: the parent's, normally the arrow).
void* GdkCursorOf(wxWindow* window)
{
	using GetWindowFn = void* (*)(void*);
	using GetCursorFn = void* (*)(void*);
	// Both functions are looked up by name in the running process, so no GTK headers are needed. A
	// missing function, or a window without a GDK window yet, also gives null.
	static const auto getWindow = reinterpret_cast<GetWindowFn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
	static const auto getCursor = reinterpret_cast<GetCursorFn>(dlsym(RTLD_DEFAULT, "gdk_window_get_cursor"));
	void* gdkWindow = getWindow && getCursor ? getWindow(window->GetHandle()) : nullptr;
	return gdkWindow ? getCursor(gdkWindow) : nullptr;
}
} // namespace

TEST(BusyCursor, RealCursorsReachTheScreen)
{
	auto* frame = new wxFrame(nullptr, wxID_ANY, L"cursor");
	frame->Show();
	// The cursor is read from the GDK window, so the frame has to be on the screen first.
	ASSERT_TRUE(WaitUntilMapped(frame));
	// The pump gives the cursor change time to reach the window before it is read back.
	const auto shownAfter = [&](int kind)
	{
		SetBusyCursor(kind);
		PumpEvents(20);
		return GdkCursorOf(frame);
	};
	void* const kinda = shownAfter(Cursor_KindaBusy);
	void* const really = shownAfter(Cursor_ReallyBusy);
	EXPECT_NE(kinda, nullptr);
	EXPECT_NE(really, nullptr);
	// (GTK may give both kinds one watch shape, so they are not compared with each other.)
	EXPECT_EQ(shownAfter(7), really) << "an unknown kind changes nothing";
	EXPECT_EQ(shownAfter(Cursor_NotBusy), nullptr);
	frame->Destroy();
	PumpEvents(20);
}

TEST_F(ToolTips, WrapWidthFollowsTheScreen)
{
	// The width stops growing: 1024 and 2000 both give 600, while 640 gives 480.
	EXPECT_EQ(ToolTipWrapWidth(1024), 600);
	EXPECT_EQ(ToolTipWrapWidth(640), 480);
	EXPECT_EQ(ToolTipWrapWidth(2000), 600);

	// The test display is 1024 pixels wide.
	ASSERT_EQ(ScreenArea().GetWidth(), 1024);
	wxString text;
	// Long enough to wrap differently at 600 and at 480, so the comparisons below can tell which
	// width was used.
	for (int i = 0; i < 60; ++i)
		text += L"word ";
	const wxString wrapped = WrapForToolTip(frame, text);
	EXPECT_EQ(wrapped, WrapTextToString(text, *frame, 600));
	EXPECT_NE(wrapped, WrapTextToString(text, *frame, 480));
	// Without a window the text comes back unwrapped.
	EXPECT_EQ(WrapForToolTip(nullptr, text), text);

	tvSetToolTip(frame, text);
	ASSERT_NE(frame->GetToolTip(), nullptr);
	EXPECT_EQ(frame->GetToolTip()->GetTip(), wrapped);
}

TEST(GuiOdds, TranslatedTextFallsBackWithoutALocale)
{
	EXPECT_EQ(GetTranslatedText(L"!Notice:Test", L"Fallback text"), L"Fallback text");
}

TEST(GuiOdds, NamesAndFonts)
{
	EXPECT_EQ(GetAppName(), L"TavriTest");
	// The %s stands for the application name, and a text without it passes through unchanged.
	EXPECT_EQ(FormatWideString(L"About %s"), L"About TavriTest");
	EXPECT_EQ(FormatWideString(L"Emulation Settings - %s"), L"Emulation Settings - TavriTest");
	EXPECT_EQ(FormatWideString(L"No name here"), L"No name here");
	const wxFont font = ConsoleFont(9, wxFONTWEIGHT_BOLD);
	EXPECT_TRUE(font.IsOk());
	EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
	EXPECT_EQ(font.GetPointSize(), 9);

	// Fixed pitch whether or not "Lucida Console" is installed: narrow and wide letters take the same room.
	wxBitmap bitmap(64, 16);
	// The bitmap only makes the DC valid for measuring; nothing is drawn on it.
	wxMemoryDC dc(bitmap);
	dc.SetFont(ConsoleFont(8));
	EXPECT_EQ(dc.GetTextExtent(L"iiii").x, dc.GetTextExtent(L"WWWW").x);
}
} // namespace
