/*
 * Opens the about box through its launcher, and also builds it directly, to check its picture,
 * layout, texts, links and closing. The first test follows one dialog from opening to closing: it
 * measures the box as opened, widens it, compares the growth with the first figures, reads the
 * texts and links, then presses the button. The second test reads the frame header in the embedded
 * JPEG's bytes and builds the dialog twice. Both register the wxWidgets image handlers first,
 * because a JPEG is decoded only through a registered handler.
 */
#include "DialogCapture.h"
#include "GuiTestSupport.h"

#include "gui/AboutBox.h"
#include "gui/DialogLaunchers.h"
#include "gui/EmbeddedImage.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace
{
// The texts of the labels under the window, in order.
void Labels(const wxWindow* window, wxArrayString& out)
{
	for (const wxWindow* child : window->GetChildren())
	{
		if (const auto* label = dynamic_cast<const wxStaticText*>(child))
			out.push_back(label->GetLabel());
		// Depth first: a child's own text comes before the texts nested inside it, and a window
		// without children ends the recursion.
		Labels(child, out);
	}
}

// The two credit boxes, developers first.
std::vector<wxStaticBox*> CreditBoxes(wxWindow& dialog)
{
	std::vector<wxStaticBox*> boxes;
	// Only direct children are searched, in the order of the child list, so boxes[0] and boxes[1]
	// in the test depend on that order.
	for (wxWindow* child : dialog.GetChildren())
		if (auto* box = dynamic_cast<wxStaticBox*>(child))
			boxes.push_back(box);
	return boxes;
}
} // namespace

TEST(AboutBox, ThePictureKeepsItsSizeAndCentreAndTheCreditsShareTheWidthFourToThree)
{
	// As the program's start-up does.
	wxInitAllImageHandlers();
	auto* dialog = dynamic_cast<AboutBoxDialog*>(OpenAboutBox(nullptr));
	ASSERT_NE(dialog, nullptr);
	ASSERT_TRUE(WaitUntilMapped(dialog));
	// A second request raises the same box.
	EXPECT_EQ(OpenAboutBox(nullptr), dialog);
	EXPECT_EQ(dialog->GetName(), L"Dialog:AboutBox");
	EXPECT_EQ(dialog->GetTitle(), L"About TavriTest");
	EXPECT_EQ(dialog->GetMinSize().x, 460);
	EXPECT_GE(dialog->GetMinSize().y, 400);
	EXPECT_TRUE(dialog->HasFlag(wxRESIZE_BORDER));

	wxStaticBitmap* picture = dialog->Picture();
	ASSERT_NE(picture, nullptr);
	EXPECT_EQ(picture->GetName(), L"staticBitmap");
	EXPECT_TRUE(picture->HasFlag(wxBORDER_SUNKEN));
	EXPECT_EQ(picture->GetBitmap().GetSize(), wxSize(380, 180));

	const std::vector<wxStaticBox*> boxes = CreditBoxes(*dialog);
	ASSERT_EQ(boxes.size(), 2u);
	SaveDialogScreenshot(*dialog, "AboutBox.png");

	struct Size
	{
		int width, height;
	};
	int developersBefore = 0, contributorsBefore = 0;
	wxSize pictureSize;
	// The zero entry must come first: it leaves the opened size alone and records the widths and
	// picture size that the 900 by 700 pass is compared with.
	for (const Size s : {Size{0, 0}, Size{900, 700}})
	{
		SCOPED_TRACE(s.width);
		if (s.width)
		{
			dialog->SetSize(s.width, s.height);
			dialog->Layout();
			PumpEvents(50);
		}
		// The picture stays unscaled and in the middle of the box.
		if (!s.width)
			pictureSize = picture->GetSize();
		EXPECT_EQ(picture->GetSize(), pictureSize);
		EXPECT_GE(picture->GetClientSize().x, 380);
		EXPECT_GE(picture->GetClientSize().y, 180);
		EXPECT_EQ(picture->GetBitmap().GetSize(), wxSize(380, 180));
		// The position is relative to the dialog's client area, so it compares directly with half
		// the client width. A picture 384 wide at x 38 has its centre at 230, the middle of a 460
		// wide area.
		const int centre = picture->GetPosition().x + picture->GetSize().x / 2;
		EXPECT_NEAR(centre, dialog->GetClientSize().x / 2, 3);
		if (!s.width)
		{
			developersBefore = boxes[0]->GetSize().x;
			contributorsBefore = boxes[1]->GetSize().x;
		}
		else
		{
			// The extra width is shared 4 to 3.
			const int developersGrew = boxes[0]->GetSize().x - developersBefore;
			const int contributorsGrew = boxes[1]->GetSize().x - contributorsBefore;
			// Guards the division below and shows that the widening reached the boxes. Growth of
			// 200 and 150 pixels would give 1.333.
			ASSERT_GT(contributorsGrew, 0);
			EXPECT_NEAR(double(developersGrew) / contributorsGrew, 4.0 / 3.0, 0.05);
		}
	}
	dialog->Refresh();
	dialog->Update();
	PumpEvents(200);
	SaveDialogScreenshot(*dialog, "AboutBoxWide.png");

	// The texts, in English without a catalogue, and the links at the project's addresses.
	wxArrayString labels;
	Labels(dialog, labels);
	for (const wchar_t* text : {L"TavriTest", L"A Playstation 2 Emulator", L"Developers", L"Contributors"})
		EXPECT_NE(labels.Index(text), wxNOT_FOUND) << text;
	std::vector<wxString> urls;
	for (wxWindow* child : dialog->GetChildren())
		if (auto* link = dynamic_cast<wxHyperlinkCtrl*>(child))
		{
			EXPECT_EQ(link->GetName(), L"hyperlink");
			urls.push_back(link->GetURL());
		}
	EXPECT_EQ(urls, (std::vector<wxString>{TavriWebsiteUrl, TavriSourceUrl}));
	auto* close = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_OK));
	ASSERT_NE(close, nullptr);
	EXPECT_EQ(close->GetLabel(), L"I've seen enough");

	// The button closes the box.
	wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
	press.SetEventObject(close);
	close->GetEventHandler()->ProcessEvent(press);
	PumpUntil([] { return FindDialogWindow(L"AboutBox") == nullptr; });
	EXPECT_EQ(FindDialogWindow(L"AboutBox"), nullptr);
}

TEST(AboutBox, EveryBoxDecodesThePictureAgain)
{
	wxInitAllImageHandlers();
	const EmbeddedPicture& picture = AboutPicture();
	// A baseline JPEG with three components: SOI, then a baseline frame (SOF0) before any scan.
	ASSERT_GT(picture.Length, 4u);
	EXPECT_EQ(picture.Data[0], 0xFF);
	EXPECT_EQ(picture.Data[1], 0xD8);
	bool baseline = false;
	// The search starts after the two SOI bytes and stops while nine more bytes can still be read.
	// Only the first C0 or C2 frame counts; C2, a progressive frame, leaves the flag false.
	for (size_t i = 2; i + 9 < picture.Length; ++i)
		if (picture.Data[i] == 0xFF && (picture.Data[i + 1] == 0xC0 || picture.Data[i + 1] == 0xC2))
		{
			baseline = picture.Data[i + 1] == 0xC0;
			// Sizes are stored high byte first: 380 is 01 7C, so 1 * 256 + 124.
			EXPECT_EQ((picture.Data[i + 5] << 8) | picture.Data[i + 6], 180);
			EXPECT_EQ((picture.Data[i + 7] << 8) | picture.Data[i + 8], 380);
			EXPECT_EQ(picture.Data[i + 9], 3);
			break;
		}
	EXPECT_TRUE(baseline);
	for (int i = 0; i < 2; ++i)
	{
		AboutBoxDialog dialog;
		EXPECT_EQ(dialog.Picture()->GetBitmap().GetSize(), wxSize(380, 180));
	}
}
