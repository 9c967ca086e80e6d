/*
 * Builds the credits dialog entirely in its constructor and supplies the JPEG it shows. The
 * picture is decoded first, then the two credit texts are composed and put side by side in a grid.
 * Headings, grid, links, picture and button are added to the dialog's own sizer in display order.
 * The size limits come last, because they depend on the finished layout.
 */
#include "gui/AboutBox.h"

#include "gui/EmbeddedImage.h"

#include "Utilities/gui/HelperControls.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

extern const unsigned char EmbeddedJpeg_AboutPicture[];
extern const unsigned int EmbeddedJpeg_AboutPicture_size;

// The record is built on the first call and lives until the program ends, so callers may keep the
// reference.
const EmbeddedPicture& AboutPicture()
{
	static const EmbeddedPicture picture = {L"", EmbeddedJpeg_AboutPicture, EmbeddedJpeg_AboutPicture_size,
											wxBITMAP_TYPE_JPEG};
	return picture;
}

namespace
{
// GetFont returns a copy, so the heavier weight takes effect only once the font is set back on the
// label.
wxStaticText* BoldText(wxWindow* parent, const wxString& text)
{
	auto* label = new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
	wxFont font = label->GetFont();
	font.SetWeight(wxFONTWEIGHT_BOLD);
	label->SetFont(font);
	return label;
}
} // namespace

AboutBoxDialog::AboutBoxDialog(wxWindow* parent)
	: wxDialogWithHelpers(parent, wxString::Format(_("About %s"), wxTheApp->GetAppName()),
						  DialogStyleFlags::Standard().Resize().MinSize(460, -1))
{
	// Inside a constructor the virtual call resolves to this class's own version, so the name is
	// "Dialog:AboutBox" even for a derived dialog.
	SetName(L"Dialog:" + GetDialogName());

	{
		// Decoded for every box; the control keeps its own copy of the bitmap.
		EmbeddedImage image(AboutPicture());
		m_bitmap_logo = new wxStaticBitmap(this, wxID_ANY, wxBitmap(image.Get()), wxDefaultPosition, wxDefaultSize,
										   wxBORDER_SUNKEN, L"staticBitmap");
	}

	// Only the headings passed as arguments go through translation; their order must match the %s
	// marks.
	const wxString developers = wxString::Format(L"The Tavri development team\n\n"
												 L"%s: the authors of the earlier Tavri builds\n\n"
												 L"%s: everyone who ran the test builds and said what broke\n\n"
												 L"%s: the people who keep the Tavri site running",
												 _("Previous versions"), _("Betatesting"), _("Webmasters"));
	const wxString contributors =
		wxString::Format(L"Everyone who sent a fix, a translation or a careful bug report\n\n"
						 L"%s: the writers of the Tavri plug-ins for graphics, sound, pads and discs\n\n"
						 L"%s: the users of Tavri, who keep telling us what to do next",
						 _("Plugin Specialists"), _("Special thanks to"));

	auto* grid = new wxFlexGridSizer(2, wxSize(4, 0));
	// Spare width is split 4 to 3: 70 extra pixels give the left column 40 and the right one 30.
	grid->AddGrowableCol(0, 4);
	grid->AddGrowableCol(1, 3);

	auto* pictureRow = new wxBoxSizer(wxHORIZONTAL);
	// The boxes carry no title of their own; the bold labels added below serve as headings.
	auto* developersBox = new wxStaticBoxSizer(wxVERTICAL, this);
	auto* contributorsBox = new wxStaticBoxSizer(wxVERTICAL, this);

	// The texts live inside their boxes, as the toolkit draws a box's contents best.
	auto* developersText = new WrapTextLabel(developersBox->GetStaticBox(), developers);
	// Only the minimum width is replaced; the height stays what the label already asked for.
	developersText->SetMinSize(wxSize(240, developersText->GetMinSize().GetHeight()));
	auto* contributorsText = new WrapTextLabel(contributorsBox->GetStaticBox(), contributors);
	contributorsText->SetMinSize(wxSize(200, contributorsText->GetMinSize().GetHeight()));

	const wxSizerFlags item = wxSizerFlags().Expand().Border(wxALL, 4);
	developersBox->Add(BoldText(developersBox->GetStaticBox(), _("Developers")), item);
	developersBox->Add(developersText, item);
	contributorsBox->Add(BoldText(contributorsBox->GetStaticBox(), _("Contributors")), item);
	contributorsBox->Add(contributorsText, item);

	grid->Add(developersBox, item);
	grid->Add(contributorsBox, item);

	// Equal stretch on both sides keeps the picture centred at any width.
	pictureRow->AddStretchSpacer();
	pictureRow->Add(m_bitmap_logo, wxSizerFlags().Border(wxALL, 4));
	pictureRow->AddStretchSpacer();

	wxSizer& sizer = *GetSizer();
	sizer.AddSpacer(4);
	wxStaticText* name = BoldText(this, wxTheApp->GetAppName());
	sizer.Add(name, wxSizerFlags().Expand());
	sizer.Add(new wxStaticText(this, wxID_ANY, _("A Playstation 2 Emulator"), wxDefaultPosition, wxDefaultSize,
							   wxALIGN_CENTRE_HORIZONTAL),
			  wxSizerFlags().Expand());
	sizer.Add(grid, wxSizerFlags().Expand().Border(wxALL, 4));
	// Proportion 1 lets the two links share the sizer's spare length; the other rows added here
	// take none.
	const wxSizerFlags link = wxSizerFlags(1).Border(wxALL, 3).Centre();
	sizer.Add(new wxHyperlinkCtrl(this, wxID_ANY, _("Tavri Official Website and Forums"), TavriWebsiteUrl,
								  wxDefaultPosition, wxDefaultSize, wxHL_DEFAULT_STYLE, L"hyperlink"),
			  link);
	sizer.Add(new wxHyperlinkCtrl(this, wxID_ANY, _("Tavri source repository"), TavriSourceUrl, wxDefaultPosition,
								  wxDefaultSize, wxHL_DEFAULT_STYLE, L"hyperlink"),
			  link);
	sizer.Add(pictureRow, wxSizerFlags().Expand().Border(wxALL, 4));
	sizer.Add(new wxButton(this, wxID_OK, _("I've seen enough")), wxSizerFlags().Centre().Border(wxALL, 10));

	Fit();
	// An unset minimum height is -1, so the best height stands in. A best height of 350 then
	// becomes 400, while 620 stays 620.
	const int minHeight = GetMinSize().GetHeight() > 0 ? GetMinSize().GetHeight() : GetBestSize().GetHeight();
	SetMinSize(wxSize(GetMinSize().GetWidth(), std::max(minHeight, 400)));
}
