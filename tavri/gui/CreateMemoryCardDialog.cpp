/*
 * Builds the dialog that asks for a new card's name and size, and creates the card file from the
 * answers. The constructor lays out the controls and leads both the Create button and the Enter
 * key in the name box to OnCreate. OnCreate checks the name, makes the file and closes the dialog
 * only on success; a failure shows a message and leaves the dialog open for another try. The
 * caller reads the result from CreatedFileName.
 */
#include "gui/CreateMemoryCardDialog.h"

#include "gui/AppOptions.h"

#include "IOP/McdFile.h"

#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/Msgbox.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

wxString GetMcdNtfsCompressHelpText()
{
	return GetTranslatedText(L"!Panel:Mcd:NtfsCompress",
							 L"NTFS compression is built-in, fast, and completely reliable; and typically compresses "
							 L"memory cards very well (this option is highly recommended).");
}

NewCardDialog::NewCardDialog(wxWindow* parent, const wxDirName& cardFolder, const wxString& defaultName)
	: wxDialogWithHelpers(parent, _("Create a new memory card"), DialogStyleFlags::Standard().MinSize(472, -1)),
	  m_CardFolder(cardFolder)
{
	NtfsCheckBox =
		new HelperCheckBox(this, _("Use NTFS compression when creating this card."), GetMcdNtfsCompressHelpText());
	NtfsCheckBox->SetToolTip(GetTranslatedText(
		L"!ContextTip:ChangingNTFS",
		L"NTFS compression can be changed manually at any time by using file properties from Windows Explorer."));
	// The stored setting is loaded although the box is hidden, because OnCreate writes the box's
	// state back and would otherwise replace the user's setting.
	NtfsCheckBox->SetValue(g_Conf && g_Conf->McdCompressNTFS);
	NtfsCheckBox->Hide();

	// Without wxTE_PROCESS_ENTER the box would not send the wxEVT_TEXT_ENTER event bound below.
	NameInput = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER,
							   wxDefaultValidator, L"text");
	NameInput->SetMinSize(wxSize(150, 20));

	const RadioPanelItem sizes[] = {
		RadioPanelItem(
			_("8 MB [most compatible]"),
			_("This is the standard Sony-provisioned size, and is supported by all games and BIOS versions."))
			.SetToolTip(_("Always use this option if you want the safest and surest memory card behavior.")),
		RadioPanelItem(_("16 MB"), _("A typical size for 3rd-party memory cards which should work with most games."))
			.SetToolTip(_("16 and 32 MB cards have roughly the same compatibility factor.")),
		RadioPanelItem(_("32 MB"), _("A typical size for 3rd-party memory cards which should work with most games."))
			.SetToolTip(_("16 and 32 MB cards have roughly the same compatibility factor.")),
		RadioPanelItem(_("64 MB"), _("Low compatibility warning: Yes it's very big, but may not work with many games."))
			.SetToolTip(_("Use at your own risk.  Erratic memory card behavior is possible (though unlikely).")),
	};
	SizeChoice = new RadioChoicePanel(this);
	// Runs parallel to the sizes above, so a new size needs an entry in both arrays. Each item
	// carries its megabytes in SomeInt, where OnCreate reads them: the third choice gives 32.
	const int megabytes[] = {8, 16, 32, 64};
	for (size_t i = 0; i < std::size(sizes); ++i)
	{
		RadioPanelItem item = sizes[i];
		item.SomeInt = megabytes[i];
		SizeChoice->Append(item);
	}
	SizeChoice->SetDefaultItem(0);
	SizeChoice->Realize();
	SizeChoice->SetSelection(0);

	// GetName drops folder and extension, so "Card1.ps2" appears as "Card1"; the label beside the
	// box shows the ending and OnCreate adds it again.
	NameInput->SetValue(wxFileName(m_CardFolder.ToString(), defaultName).GetName());

	wxSizer& sizer = *GetSizer();
	const wxSizerFlags line = wxSizerFlags().Expand().Border(wxALL, 4);
	sizer.Add(new wxStaticText(this, wxID_ANY, _("New memory card:")), line);
	sizer.Add(new wxStaticText(this, wxID_ANY, _("At folder:    ") + m_CardFolder.ToString(), wxDefaultPosition,
							   wxDefaultSize, wxST_NO_AUTORESIZE),
			  line);
	auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
	nameRow->Add(new wxStaticText(this, wxID_ANY, _("Select file name: ")), wxSizerFlags().Centre());
	nameRow->Add(NameInput, wxSizerFlags(1).Centre());
	nameRow->Add(new wxStaticText(this, wxID_ANY, L".ps2"), wxSizerFlags().Centre());
	sizer.Add(nameRow, line);
	sizer.Add(SizeChoice, line);
	sizer.Add(NtfsCheckBox, line);
	sizer.AddSpacer(12);

	auto* buttons = new wxBoxSizer(wxHORIZONTAL);
	auto* create = new wxButton(this, wxID_OK, _("Create"));
	buttons->Add(create, wxSizerFlags().Border(wxRIGHT, 8));
	buttons->Add(new wxButton(this, wxID_CANCEL));
	sizer.Add(buttons, wxSizerFlags().Centre().Border(wxALL, 10));
	create->SetDefault();

	// OnCreate does not skip the event, so the toolkit's own handling of wxID_OK, which would
	// close the dialog, does not run. Cancel keeps that stock handling.
	create->Bind(wxEVT_BUTTON, &NewCardDialog::OnCreate, this);
	NameInput->Bind(wxEVT_TEXT_ENTER, &NewCardDialog::OnCreate, this);

	Fit();
	NameInput->SetFocus();
	NameInput->SelectAll();
}

void NewCardDialog::OnCreate(wxCommandEvent&)
{
	if (g_Conf)
		g_Conf->McdCompressNTFS = NtfsCheckBox->GetValue();
	// This marker stays after either early return below, so a real name is found here only once a
	// card has been made. A dialog cancelled before any attempt leaves the string empty.
	CreatedFileName = L"_INVALID_FILE_NAME_";

	wxString name = NameInput->GetValue();
	// Only trailing blanks go, so that none end up between the name and its extension.
	name.Trim(true);
	name += L".ps2";

	wxString reason;
	if (!FileMcd_IsValidNewFileName(name, m_CardFolder.ToString(), reason, 5))
	{
		MsgboxShow(_("Create memory card"), wxString::Format(_("Error (%s)"), reason), MessageButtons().OK());
		NameInput->SetFocus();
		NameInput->SelectAll();
		return;
	}

	const int selected = SizeChoice ? SizeChoice->GetSelection() : -1;
	// With nothing selected the card gets 8 MB, the same size as the default choice.
	const u32 megabytes = selected >= 0 ? u32(SizeChoice->GetItem(selected).SomeInt) : 8;
	if (!CreateCardFile(m_CardFolder.Combine(wxFileName(name)).GetFullPath(), megabytes))
	{
		MsgboxShow(_("Create memory card"), _("Error: The memory card could not be created."), MessageButtons().OK());
		return;
	}
	// The bare file name is handed back; the caller has to combine it with the card folder to
	// reach the file.
	CreatedFileName = name;
	EndModal(wxID_OK);
}
