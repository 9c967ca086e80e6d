// Builds a sample settings panel, shows it and takes a picture of the screen, so that a person can
// look at it (written to $TAVRI_SCREENSHOT, default "sample-panel.png" in the working folder).
#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "GuiTestSupport.h"
#include "ScreenImage.h"
#include "Utilities/gui/HelperControls.h"

namespace
{
TEST(Screenshot, SamplePanel)
{
	auto* frame = new wxFrame(nullptr, wxID_ANY, L"Sample", wxPoint(0, 0), wxSize(480, 560));
	auto* panel = new wxPanelWithHelpers(frame, wxVERTICAL);
	wxSizer& s = *panel->GetSizer();

	AddWithFlags(s, panel->MakeHeading(panel, L"Sample settings panel"), SizerFlagsExpand());
	AddWithFlags(s,
				 panel->MakeWrappedText(
					 panel,
					 L"This label is long enough that it has to be wrapped into several lines to fit the width of the "
					 L"panel it sits in, with its padding on both sides."),
				 SizerFlagsExpand());

	auto* group = new tvCheckedGroup(panel, L"Enable the speed options");
	group->GetGroupSizer()->Add(new wxCheckBox(group->GetGroupParent(), wxID_ANY, L"Skip frames when slow"));
	group->GetGroupSizer()->Add(new wxCheckBox(group->GetGroupParent(), wxID_ANY, L"Limit the frame rate"));
	group->SetValue(true);
	AddWithFlags(s, group, SizerFlagsExpand());

	AddWithFlags(s, new HelperCheckBox(panel, L"A helper check box", L"Its description is wrapped under the box."),
				 SizerFlagsExpand());

	auto* radio = new RadioChoicePanel(panel);
	radio->Append(RadioPanelItem(L"Safest", L"Works with every game, but is slow."))
		.Append(RadioPanelItem(L"Balanced (recommended)", L"The usual choice."))
		.Append(RadioPanelItem(L"Fastest", L"May break some games."));
	radio->SetDefaultItem(1);
	radio->Realize();
	radio->SetSelection(1);
	AddWithFlags(s, radio, SizerFlagsExpand());

	panel->SetMinWidth(460);
	frame->SetClientSize(panel->GetBestSize());
	// The picture is taken once the panel has been painted on the mapped window.
	wxWindow* chosen = radio->GetButton(1);
	bool painted = false;
	panel->Bind(wxEVT_PAINT,
				[&](wxPaintEvent& evt)
				{
					painted = true;
					evt.Skip();
				});
	frame->Show();
	frame->Raise();
	ASSERT_TRUE(WaitUntilMapped(frame));
	// A paint from before the server mapped the window does not count: the panel is painted again onto the screen.
	painted = false;
	panel->Refresh();
	ASSERT_TRUE(PumpUntil([&] { return painted; }, 30000)) << "the panel was never painted";
	frame->Update();
	// Read on another connection once the toolkit's drawing has reached the server.
	const wxRect area = frame->GetScreenRect();
	const wxBitmap bitmap = wxBitmap(ScreenImage(area));
	wxInitAllImageHandlers();
	const char* out = std::getenv("TAVRI_SCREENSHOT");
	EXPECT_TRUE(bitmap.SaveFile(out ? out : "sample-panel.png", wxBITMAP_TYPE_PNG));

	// The default choice's text is drawn in its green.
	const wxImage image = bitmap.ConvertToImage();
	const wxRect button = chosen->GetScreenRect();
	int green = 0;
	for (int y = button.y; y < button.GetBottom(); ++y)
		for (int x = button.x; x < button.GetRight(); ++x)
		{
			const int ix = x - area.x, iy = y - area.y;
			if (ix < 0 || iy < 0 || ix >= image.GetWidth() || iy >= image.GetHeight())
				continue;
			if (std::abs(image.GetRed(ix, iy) - 20) < 30 && std::abs(image.GetGreen(ix, iy) - 128) < 30 &&
				std::abs(image.GetBlue(ix, iy) - 40) < 30)
				++green;
		}
	// The default choice's text is drawn in its green.
	EXPECT_GT(green, 20);

	frame->Destroy();
	PumpEvents(20);
}
TEST(Screenshot, DialogWithButtonRow)
{
	auto* dlg = new wxDialogWithHelpers(nullptr, L"Buttons");
	AddExpanded(dlg, dlg->MakeHeading(L"A dialog with the standard button row"));
	AddWithFlags(*dlg->GetSizer(), dlg->MakeWrappedText(L"The OK, Cancel and Apply buttons sit in one row below."),
				 SizerFlagsExpand());
	dlg->AddOkCancel(true);
	dlg->GetExtraButtonSizer()->Add(new wxButton(dlg, wxID_ANY, L"Extra"));
	dlg->Show();
	PumpEvents(300);
	dlg->Update();
	PumpEvents(50);

	// Pictures only on request.
	const wxRect area = dlg->GetScreenRect();
	if (const char* out = std::getenv("TAVRI_SCREENSHOT_DIALOG"))
	{
		wxInitAllImageHandlers();
		EXPECT_TRUE(wxBitmap(ScreenImage(area)).SaveFile(out, wxBITMAP_TYPE_PNG));
	}

	// One row: the buttons share a line, inside the dialog, below the text.
	const wxRect ok = dlg->FindWindow(wxID_OK)->GetScreenRect();
	const wxRect cancel = dlg->FindWindow(wxID_CANCEL)->GetScreenRect();
	const wxRect apply = dlg->FindWindow(wxID_APPLY)->GetScreenRect();
	EXPECT_EQ(ok.y, cancel.y);
	EXPECT_EQ(ok.y, apply.y);
	for (const wxRect& r : {ok, cancel, apply})
		EXPECT_TRUE(area.Contains(r)) << r.x << "," << r.y;
	dlg->Destroy();
	PumpEvents(20);
}

} // namespace
