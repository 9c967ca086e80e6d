// Builds a sample settings panel, shows it and takes a picture of the screen, so that a person can
// look at it (written to $TAVRI_SCREENSHOT, default "sample-panel.png" in the working folder).
#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "GuiTestSupport.h"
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
	frame->Show();
	frame->Raise();
	PumpEvents(400);
	frame->Update();
	PumpEvents(100);

	const wxRect area = frame->GetScreenRect();
	wxBitmap bitmap(area.width, area.height);
	{
		wxScreenDC screen;
		wxMemoryDC mem(bitmap);
		mem.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
	}
	wxInitAllImageHandlers();
	const char* out = std::getenv("TAVRI_SCREENSHOT");
	EXPECT_TRUE(bitmap.SaveFile(out ? out : "sample-panel.png", wxBITMAP_TYPE_PNG));

	// The default choice's text is drawn in its green.
	const wxImage image = bitmap.ConvertToImage();
	const wxRect button = radio->GetButton(1)->GetScreenRect();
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
	EXPECT_GT(green, 20);

	frame->Destroy();
	PumpEvents(20);
}
} // namespace
