// Builds every helper and layout preset in real sizers: wx 3.2 asserts on inconsistent sizer flags,
// and the test program turns any wx assertion into a failure.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "GuiTestSupport.h"
#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/WaitForTaskDialog.h"

namespace
{
TEST(BuildEveryHelper, PresetsInBoxSizers)
{
	auto* frame = new wxFrame(nullptr, wxID_ANY, L"presets");
	auto* panel = new wxPanelWithHelpers(frame, wxVERTICAL);
	// The order matters: the checks below match sizer item i with presets[i].
	const SizerFlagSet presets[] = {SizerFlagsBorder(),
									SizerFlagsSubGroup(),
									SizerFlagsExpand(),
									SizerFlagsBottomGap(6),
									SizerFlagsLeftGap(6),
									SizerFlagsCustom(wxALL, 3),
									SizerFlagsExpandCustom(1, wxALL, 2),
									SizerFlagsBorderRight(),
									ApplyAlignment(AlignCentre, SizerFlagsBorder()),
									ApplyAlignment(AlignRight, SizerFlagsBorder()),
									ApplyAlignment(AlignLeft, SizerFlagsExpand())};
	for (const SizerFlagSet& set : presets)
		AddWithFlags(*panel->GetSizer(), new wxStaticText(panel, wxID_ANY, L"item"), set);

	// Middle and bottom alignment act vertically, so they are tried in a horizontal sizer; in the
	// panel's vertical one they would conflict with its direction.
	auto* row = new wxBoxSizer(wxHORIZONTAL);
	AddWithFlags(*row, new wxStaticText(panel, wxID_ANY, L"a"), ApplyAlignment(AlignMiddle, SizerFlagsBorder()));
	AddWithFlags(*row, new wxStaticText(panel, wxID_ANY, L"b"), ApplyAlignment(AlignBottom, SizerFlagsBorder()));
	AddWithFlags(*row, new wxStaticText(panel, wxID_ANY, L"c"), SizerFlagsCentreBig());
	AddWithFlags(*panel->GetSizer(), row, SizerFlagsExpand());

	frame->Fit();
	frame->Show();
	PumpEvents(20);

	// The layout as built: every preset's item in order with its flags, one under the other, expanded items as
	// wide as the panel less their borders, and the row's three labels side by side.
	panel->Fit();
	panel->Layout();
	wxSizer& sizer = *panel->GetSizer();
	// One item for each preset, plus the row sizer at the end.
	ASSERT_EQ(sizer.GetItemCount(), std::size(presets) + 1);
	const int panelWidth = sizer.GetSize().GetWidth();
	// Starts below zero so that a first item at the very top still passes the strict comparison.
	int lastTop = -1;
	for (size_t i = 0; i < std::size(presets); ++i)
	{
		SCOPED_TRACE(i);
		const wxSizerItem& item = *sizer.GetItem(i);
		ASSERT_NE(item.GetWindow(), nullptr);
		EXPECT_EQ(static_cast<wxStaticText*>(item.GetWindow())->GetLabel(), L"item");
		// Compares what the sizer actually stored, so a flag dropped or added on the way through
		// AddWithFlags shows up.
		EXPECT_EQ((SizerFlagSet{item.GetProportion(), item.GetFlag(), item.GetBorder()}), presets[i]);
		const wxRect rect = item.GetWindow()->GetRect();
		EXPECT_GT(rect.GetTop(), lastTop);
		lastTop = rect.GetTop();
		if (presets[i].flags & wxEXPAND)
		{
			// A border takes width only on the sides its flags name. For SizerFlagsExpandCustom(1,
			// wxALL, 2) both sides count, so the label is 2 + 2 = 4 pixels narrower than the
			// panel.
			const int borders = ((presets[i].flags & wxLEFT) ? presets[i].border : 0) +
								((presets[i].flags & wxRIGHT) ? presets[i].border : 0);
			EXPECT_EQ(rect.GetWidth(), panelWidth - borders);
		}
	}
	const wxSizerItem& rowItem = *sizer.GetItem(std::size(presets));
	ASSERT_EQ(rowItem.GetSizer(), row);
	ASSERT_EQ(row->GetItemCount(), 3u);
	int lastLeft = -1;
	for (size_t i = 0; i < 3; ++i)
	{
		wxWindow* label = row->GetItem(i)->GetWindow();
		EXPECT_EQ(static_cast<wxStaticText*>(label)->GetLabel(), wxString(wxUniChar('a' + i)));
		EXPECT_GT(label->GetRect().GetLeft(), lastLeft);
		lastLeft = label->GetRect().GetLeft();
	}
	// lastTop still holds the top of the last preset's label. The row's labels are also children
	// of the panel, since a sizer is not a window, so the two positions share one coordinate
	// system.
	EXPECT_GT(row->GetItem(size_t(0))->GetWindow()->GetRect().GetTop(), lastTop);

	// A top-level window is destroyed later, from the event loop, so the pump lets that happen
	// inside this test.
	frame->Destroy();
	PumpEvents(20);
}

TEST(BuildEveryHelper, FactoriesAndWindowHelpers)
{
	// Turns on every optional frame feature at once, so the style checks cover the flags set
	// through the chained calls as well as those set directly.
	DialogStyleFlags flags = DialogStyleFlags::Standard().Resize().MinSize(200, 100);
	flags.HasContextHelp = true;
	flags.HasMinimizeBox = true;
	flags.HasMaximizeBox = true;
	auto* dlg = new wxDialogWithHelpers(nullptr, L"Everything", flags);
	EXPECT_TRUE(dlg->HasFlag(wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCAPTION | wxCLOSE_BOX));
	EXPECT_FALSE(dlg->HasExtraStyle(wxTOPLEVEL_EX_DIALOG));
	EXPECT_EQ(dlg->GetMinSize(), wxSize(200, 100));

	wxSizer& s = *dlg->GetSizer();
	wxStaticText* label = dlg->MakeLabel(L"A label");
	EXPECT_EQ(label->GetName(), L"staticText");
	AddWithFlags(s, label, SizerFlagsExpand());
	AddWithFlags(s, dlg->MakeWrappedText(L"Wrapped text that goes on for a while."), SizerFlagsExpand());
	AddExpanded(dlg, dlg->MakeHeading(L"Heading"));
	AddSpacer(dlg, 8);

	auto* panel = new wxPanelWithHelpers(dlg, L"Framed panel");
	EXPECT_NE(dynamic_cast<wxStaticBoxSizer*>(panel->GetSizer()), nullptr);
	EXPECT_EQ(panel->GetName(), L"panel");
	// Controls laid out by a static box sizer are created as children of its box, so the box is
	// passed as parent to the factories below.
	wxWindow* box = static_cast<wxStaticBoxSizer*>(panel->GetSizer())->GetStaticBox();
	wxTextCtrl* num = MakeNumericInput(box, 4, wxTE_RIGHT);
	EXPECT_EQ(num->GetName(), L"text");
	EXPECT_TRUE(num->HasFlag(wxTE_RIGHT));
	// Four digits get the width of five zeros plus 10 pixels, measured in the control's own font.
	EXPECT_EQ(num->GetMinWidth(), num->GetTextExtent(L"00000").GetWidth() + 10);
	panel->GetSizer()->Add(num);
	wxTextCtrl* spin = MakeNumericInput(box, 2);
	SetSpinWidth(spin);
	// SetSpinWidth replaces the width chosen for two digits with that of seven zeros plus 28
	// pixels.
	EXPECT_EQ(spin->GetMinWidth(), spin->GetTextExtent(L"0000000").GetWidth() + 28);
	panel->GetSizer()->Add(spin);
	AddWithFlags(*panel->GetSizer(), panel->MakeLabel(box, L"panel label"), SizerFlagsBorder());
	AddWithFlags(*panel->GetSizer(), panel->MakeWrappedText(box, L"panel text"), SizerFlagsExpand());
	AddWithFlags(*panel->GetSizer(), panel->MakeHeading(box, L"panel heading"), SizerFlagsExpand());
	SetMinHeight(panel, 90);
	EXPECT_EQ(panel->GetMinHeight(), 90);
	AddExpanded(&s, panel);

	auto* label3 = new WrapTextLabel(dlg, L"three lines");
	label3->SetHeightInLines(3);
	// Three text rows plus 2 pixels: with a row height of 15 the minimum would be 47.
	EXPECT_EQ(label3->GetMinHeight(), 3 * TextRowHeight(label3) + 2);
	label3->SetBold();
	EXPECT_EQ(label3->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
	AddExpanded(&s, label3);

	// The wxCHK_3STATE style is required here, as wxWidgets allows the undetermined state only on
	// a three-state box.
	auto* check = new HelperCheckBox(dlg, L"Three states", wxCHK_3STATE);
	check->SetIndeterminate();
	EXPECT_EQ(check->GetCheckBox()->Get3StateValue(), wxCHK_UNDETERMINED);
	check->SetToolTip(L"tip");
	AddExpanded(&s, check);

	RadioChoicePanel* radio = new RadioChoicePanel(dlg, RadioPanelItem(L"a"), RadioPanelItem(L"b", L"sub b"),
												   RadioPanelItem(L"c"), RadioPanelItem(L"d", L"sub d", L"tip d"));
	// The setters return the panel, so they can be chained, and they are applied before Realize.
	radio->SetDefaultItem(3).SetPaddingHoriz(2).SetIndentation(30);
	radio->Realize();
	EXPECT_EQ(radio->GetItemCount(), 4u);
	AddExpanded(&s, radio);

	// Passing true also adds the Apply button. The extra styles are checked after this call, once
	// the button row is in place.
	dlg->AddOkCancel(true);
	EXPECT_TRUE(dlg->HasExtraStyle(wxDIALOG_EX_CONTEXTHELP));
	EXPECT_TRUE(dlg->HasExtraStyle(wxWS_EX_BLOCK_EVENTS));
	EXPECT_EQ(dlg->GetCharHeight(), TextRowHeight(dlg));
	dlg->Show();
	PumpEvents(30);
	dlg->Destroy();
	PumpEvents(20);

	// Shown without ShowModal and destroyed with no task ever posting a result, so only its
	// construction and layout are exercised.
	auto* waiter = new WaitForTaskDialog(L"Fallback");
	waiter->Show();
	PumpEvents(20);
	waiter->Destroy();
	PumpEvents(20);
}
} // namespace
