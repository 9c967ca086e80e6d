/*
 * Lists the BIOS images of a folder and stores the chosen one in the configuration. A scan puts
 * the full paths of all files into m_BiosList; DoRefresh shows those that IsBiosFile accepts, each
 * row carrying its index into that array. Apply follows the index back to the path, so array and
 * rows must come from matching scans. The dialog wraps one such panel, applies it on OK and treats
 * a double click as OK.
 */
#include "gui/panels/BiosSelectorPanel.h"

#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "BiosTools.h"
#include "Utilities/Exceptions.h"
#include "Utilities/gui/GuiOdds.h"
#include "gui/AppFolders.h"
#include "gui/DialogLaunchers.h"
#include "gui/panels/DirPickerPanel.h"

// ---------------------------------------------------------------------------------------------------------------------
//  BiosSelectorPanel
// ---------------------------------------------------------------------------------------------------------------------
BiosSelectorPanel::BiosSelectorPanel(wxWindow* parent) : BaseSelectorPanel(parent)
{
	SetMinWidth(480);

	m_ComboBox = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
							   wxLB_SINGLE | wxLB_SORT | wxLB_NEEDED_SB);
	// The descriptions are columns: a fixed-pitch face one point larger than the list's own.
	m_ComboBox->SetFont(ConsoleFont(m_ComboBox->GetFont().GetPointSize() + 1));
	// Keeps the list at least 96 pixels high.
	m_ComboBox->SetMinSize(wxSize(wxDefaultCoord, std::max(m_ComboBox->GetMinSize().GetHeight(), 96)));

	m_FolderPicker =
		new DirPickerPanel(this, FolderId_Bios, _("BIOS Search Path:"), _("Select folder with PS2 BIOS roms"));
	m_FolderPicker->SetStaticDesc(
		_("Click the Browse button to select a different folder where Tavri will look for PS2 BIOS roms."));

	auto* refresh = new wxButton(this, wxID_REFRESH, _("Refresh list"));
	// The button's event bubbles up to the panel, where the base class's handler scans and
	// rebuilds in any case.
	Bind(wxEVT_BUTTON, &BiosSelectorPanel::OnRefreshSelections, this, wxID_REFRESH);

	wxSizer& sizer = *GetSizer();
	sizer.Add(new wxStaticText(this, wxID_ANY, _("Select a BIOS rom:")));
	sizer.Add(m_ComboBox, wxSizerFlags(1).Expand());
	sizer.Add(refresh);
	sizer.AddSpacer(8);
	sizer.Add(m_FolderPicker, wxSizerFlags().Expand());
}

bool BiosSelectorPanel::ValidateEnumerationStatus()
{
	auto bioslist = std::make_unique<wxArrayString>();
	// Read from the picker, not from g_Conf, so a folder that was picked but not yet applied is
	// listed at once.
	const wxString folder = m_FolderPicker->GetPath().ToString();
	// "*": a BIOS image is often named without a dot. Files of the folder itself only, no hidden ones.
	if (wxDir::Exists(folder))
	{
		wxDir dir(folder);
		wxString name;
		for (bool more = dir.IsOpened() && dir.GetFirst(&name, L"*", wxDIR_FILES); more; more = dir.GetNext(&name))
		{
			wxFileName file(folder, name);
			file.MakeAbsolute();
			bioslist->Add(file.GetFullPath());
		}
	}
	// False on the first scan, when there is no earlier list. The comparison includes the order:
	// the same files returned in another order count as a change. A missing folder gives an empty
	// list.
	const bool validated = m_BiosList && *m_BiosList == *bioslist;
	// Replaced even when equal. The indexes held by the rows stay valid then, because contents and
	// order are the same; after a false result the callers rebuild the rows.
	m_BiosList = std::move(bioslist);
	return validated;
}

void BiosSelectorPanel::DoRefresh()
{
	if (!m_BiosList)
		return;
	m_ComboBox->Clear();

	// Both paths are brought to absolute form before they are compared, so that "~/bios/../bios/a"
	// and the full path of the same file match.
	wxFileName configured(BiosFilePath(*g_Conf));
	configured.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
	for (size_t i = 0; i < m_BiosList->GetCount(); ++i)
	{
		wxString description;
		if (!IsBiosFile((*m_BiosList)[i], description))
			continue;
		// The list box sorts its rows, so a row number says nothing about the array. If file 0 is
		// described as "Z" and file 1 as "A", row 0 carries index 1.
		const int item = m_ComboBox->Append(description, reinterpret_cast<void*>(uptr(i)));
		wxFileName file((*m_BiosList)[i]);
		file.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
		if (file.SameAs(configured))
			m_ComboBox->SetSelection(item);
	}
}

void BiosSelectorPanel::Apply()
{
	// Null until the first scan: a page that has never been listed leaves the configured BIOS as
	// it is.
	if (!m_BiosList)
		return;
	const int sel = m_ComboBox->GetSelection();
	// Nothing is selected when the configured image is not in the folder and the user picked no
	// other. The throw makes ApplyAll roll back and keep the dialog open.
	if (sel == wxNOT_FOUND)
		throw Exception::CannotApplySettings(this)
			.SetDiagMsg(L"User did not specify a valid BIOS selection.")
			.SetUserMsg(GetTranslatedText(L"!Notice:BIOS:InvalidSelection",
										  L"Please select a valid BIOS.  If you are unable to make a valid selection "
										  L"then press Cancel to close the Configuration panel."));
	const size_t index = reinterpret_cast<uptr>(m_ComboBox->GetClientData(sel));
	g_Conf->BaseFilenames.Bios = wxFileName((*m_BiosList)[index]);
}

// ---------------------------------------------------------------------------------------------------------------------
//  BiosSelectorDialog
// ---------------------------------------------------------------------------------------------------------------------
const wxChar* BiosSelectorDialog::GetNameStatic()
{
	return DialogNames::BiosSelector;
}

BiosSelectorDialog::BiosSelectorDialog(wxWindow* parent)
	: BaseApplicableDialog(parent, _("BIOS Selector"), DialogStyleFlags::Standard())
{
	SetName(DialogWindowName(GetNameStatic()));
	m_selpan = new BiosSelectorPanel(this);
	GetSizer()->Add(m_selpan, wxSizerFlags(1).Expand().Border(wxALL, 4));
	AddOkCancel();

	Bind(wxEVT_BUTTON, &BiosSelectorDialog::OnOk_Click, this, wxID_OK);
	m_selpan->GetListBox().Bind(wxEVT_LISTBOX_DCLICK, &BiosSelectorDialog::OnDoubleClicked, this);
}

bool BiosSelectorDialog::Show(bool show)
{
	// Showing the dialog does not call Show on the child panel, so the folder check is started
	// from here.
	if (show && m_selpan)
		m_selpan->OnShown();
	return BaseApplicableDialog::Show(show);
}

int BiosSelectorDialog::ShowModal()
{
	if (m_selpan)
		m_selpan->OnShown();
	return BaseApplicableDialog::ShowModal();
}

void BiosSelectorDialog::OnOk_Click(wxCommandEvent& evt)
{
	// The inner block ends the disabler before the dialog closes, so the other windows are enabled
	// again by then.
	bool applied = false;
	{
		wxWindowDisabler disabler;
		applied = m_ApplyState.ApplyAll();
	}
	// Without Skip the event stops here, and the toolkit's OK handling does not close the dialog.
	if (!applied)
		return;
	// A modal dialog ends with OK through the toolkit's own handling; a close request as well would end it twice.
	if (!IsModal())
		Close();
	evt.Skip();
}

void BiosSelectorDialog::OnDoubleClicked(wxCommandEvent& evt)
{
	(void)evt;
	// Sends a made-up click through the OK button, so a double click takes the same path through
	// OnOk_Click, including a refusal.
	wxWindow* forwardButton = FindWindow(wxID_OK);
	if (!forwardButton)
		return;
	wxCommandEvent nextpage(wxEVT_BUTTON, wxID_OK);
	nextpage.SetEventObject(forwardButton);
	forwardButton->GetEventHandler()->ProcessEvent(nextpage);
}
