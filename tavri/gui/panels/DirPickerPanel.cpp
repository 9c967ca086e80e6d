/*
 * Binds a directory picker to one configured folder. Reset shows the stored folder, the user edits
 * it or ticks the default box, and Apply stores the path with the box's state, after making sure
 * that the folder exists. The compact form has no default box, so m_checkCtrl stays null there and
 * is tested before use. The stand-alone page at the end builds one full picker for each row of a
 * table.
 */
#include "gui/panels/DirPickerPanel.h"

#include <wx/button.h>
#include <wx/log.h>
#include <wx/sizer.h>

#include "Utilities/Exceptions.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/Msgbox.h"
#include "gui/AppFolders.h"

wxDirName PickerFolderOf(FoldersEnum_t folderId)
{
	// The Documents folder is kept out of the default test, here and in Reset, and is always read
	// from its stored value.
	wxDirName folder = folderId != FolderId_Documents && IsDefaultFolder(folderId, g_Conf->Folders)
						   ? DefaultFolderPath(folderId)
						   : FolderOfId(folderId, g_Conf->Folders);
	folder.Normalize(FullPathNormalisation);
	return folder;
}

namespace
{
MessageButtons CreateOrCancel()
{
	// Callers compare the answer with wxID_CANCEL alone, so any other result counts as "Create".
	return MessageButtons().Custom(_("Create"), L"create").Cancel();
}
} // namespace

DirPickerPanel::DirPickerPanel(wxWindow* parent, FoldersEnum_t folderId, const wxString& label,
							   const wxString& dialogLabel)
	: ApplicablePanelBase(parent, label), m_FolderId(folderId)
{
	Init(dialogLabel, false);
}

DirPickerPanel::DirPickerPanel(wxWindow* parent, const wxString& dialogLabel)
	: ApplicablePanelBase(parent, wxVERTICAL), m_FolderId(FolderId_MemoryCards)
{
	Init(dialogLabel, true);
}

void DirPickerPanel::Init(const wxString& dialogLabel, bool isCompact)
{
	m_pickerCtrl = new wxDirPickerCtrl(this, wxID_ANY, wxEmptyString, dialogLabel, wxDefaultPosition, wxDefaultSize,
									   wxDIRP_USE_TEXTCTRL, wxDefaultValidator, L"dirpicker");
	m_openButton = new wxButton(this, wxID_ANY, _("Open in Explorer"));
	tvSetToolTip(m_openButton, _("Open an explorer window to this folder."));

	if (isCompact)
	{
		// The first column grows, so the picker takes the spare width and the button keeps its
		// size.
		auto* row = new wxFlexGridSizer(2, 0, 4);
		row->AddGrowableCol(0);
		row->Add(m_pickerCtrl, wxSizerFlags().Expand());
		row->Add(m_openButton, wxSizerFlags().Centre());
		GetSizer()->Add(row, wxSizerFlags().Expand());
	}
	else
	{
		m_checkCtrl = new HelperCheckBox(this, _("Use default setting"));
		m_checkCtrl->SetToolTip(GetTranslatedText(L"!ContextTip:DirPicker:UseDefault",
												  L"When checked this folder will automatically reflect the default "
												  L"associated with Tavri's current usermode setting. "));
		GetSizer()->Add(m_pickerCtrl, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, 4));
		auto* row = new wxBoxSizer(wxHORIZONTAL);
		row->Add(m_checkCtrl, wxSizerFlags().Centre());
		row->AddStretchSpacer();
		row->Add(m_openButton, wxSizerFlags().Centre().Border(wxALL, 4));
		GetSizer()->Add(row, wxSizerFlags().Expand());
		// Bound on the panel for the box's id only. The compact form has no box, so
		// UpdateCheckStatus never runs there.
		Bind(wxEVT_CHECKBOX, &DirPickerPanel::UseDefaultPath_Click, this, m_checkCtrl->GetId());
	}
	m_openButton->Bind(wxEVT_BUTTON, &DirPickerPanel::Explore_Click, this);

	// A folder that does not exist yet is no error here: the apply offers to make it.
	wxLogNull quiet;
	// Needs the controls built above: it fills the picker and, in the full form, the box from
	// g_Conf.
	Reset();
}

DirPickerPanel& DirPickerPanel::SetStaticDesc(const wxString& text)
{
	// Position 1 is right after the picker, or after the compact form's row. A second call would
	// put its text above the first one's.
	GetSizer()->Insert(1, MakeWrappedText(this, text), wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 4));
	return *this;
}

wxDirName DirPickerPanel::GetPath() const
{
	return wxDirName(m_pickerCtrl->GetPath());
}

void DirPickerPanel::Reset()
{
	// The same test as in PickerFolderOf, so a ticked box and the default path appear together.
	const bool isDefault = m_FolderId != FolderId_Documents && IsDefaultFolder(m_FolderId, g_Conf->Folders);
	if (m_checkCtrl)
		m_checkCtrl->SetValue(isDefault);
	// The path can be edited only while the panel is enabled and no ticked box fixes it to the
	// default.
	m_pickerCtrl->Enable(IsEnabled() && (!m_checkCtrl || !isDefault));
	m_pickerCtrl->SetPath(PickerFolderOf(m_FolderId).ToString());
}

bool DirPickerPanel::Enable(bool enable)
{
	// Enabling the panel must not unlock a picker whose box is ticked, so the box is asked again
	// here.
	m_pickerCtrl->Enable(enable && (!m_checkCtrl || !m_checkCtrl->GetValue()));
	return ApplicablePanelBase::Enable(enable);
}

void DirPickerPanel::UseDefaultPath_Click(wxCommandEvent& evt)
{
	evt.Skip();
	UpdateCheckStatus(evt.IsChecked());
}

void DirPickerPanel::UpdateCheckStatus(bool checked)
{
	m_pickerCtrl->Enable(!checked);
	// After unticking, the picker keeps the default path as a starting point for editing.
	if (!checked)
		return;
	wxDirName folder = DefaultFolderPath(m_FolderId);
	folder.Normalize(FullPathNormalisation);
	m_pickerCtrl->SetPath(folder.ToString());

	// An enclosing selector lists the files of the folder it shows now.
	wxFileDirPickerEvent changed(wxEVT_DIRPICKER_CHANGED, m_pickerCtrl, m_pickerCtrl->GetId(), folder.ToString());
	// Sent by hand because the path was set by code, not picked by the user; handlers bound
	// further up the window tree hear of it this way.
	m_pickerCtrl->GetEventHandler()->ProcessEvent(changed);
}

void DirPickerPanel::Apply()
{
	wxDirName path = GetPath();
	if (!path.Exists())
	{
		wxDialogWithHelpers dialog(this, _("Create folder?"));
		wxSizer& sizer = *dialog.GetSizer();
		sizer.Add(dialog.MakeWrappedText(wxString::Format(
					  _("A configured folder does not exist.  Should %s try to create it?"), GetAppName())),
				  wxSizerFlags().Expand());
		sizer.Add(12, 12);
		sizer.Add(dialog.MakeLabel(path.ToString()), wxSizerFlags().Centre());
		// Cancelling throws before SetFolderSetting is reached, so the stored folder stays as it
		// was.
		if (ConfirmationDialogShow(dialog, CreateOrCancel(), L"CreateNewFolder") == wxID_CANCEL)
			throw Exception::CannotApplySettings(this);
	}

	// Asked again because the folder may have come into being while the dialog was open; Mkdir is
	// then not needed.
	if (!path.Exists())
	{
		wxLogNull quiet; // the refusal below says it
		// A folder that cannot be made must not be stored: everything that used it later would fail.
		if (!path.Mkdir())
		{
			Exception::CannotApplySettings refusal(this);
			// Adds the path to the message, since several pickers can take part in one apply and
			// the user must know which folder failed.
			refusal.SetUserMsg(refusal.UserMsg() + L"\n\n" + path.ToString());
			throw refusal;
		}
	}
	// Without a box the flag is false, and the path is stored as an explicit choice.
	SetFolderSetting(m_FolderId, path, m_checkCtrl && m_checkCtrl->GetValue(), g_Conf->Folders);
}

void DirPickerPanel::Explore_Click(wxCommandEvent&)
{
	// Works on the path shown in the picker, applied or not, and stores nothing in g_Conf.
	wxDirName path = GetPath();
	if (path.ToString().IsEmpty())
		return;

	if (!path.Exists())
	{
		wxDialogWithHelpers dialog(this, _("Path does not exist"));
		dialog.SetMinSize(wxSize(600, -1));
		wxSizer& sizer = *dialog.GetSizer();
		sizer.Add(dialog.MakeLabel(path.ToString()), wxSizerFlags().Centre().Border(wxALL, 10));
		sizer.Add(dialog.MakeWrappedText(
					  GetTranslatedText(L"!Notice:DirPicker:CreatePath",
										L"The specified path/directory does not exist.  Would you like to create it?")),
				  wxSizerFlags().Expand());
		// Cancelling here just ends the click; unlike in Apply, there is nothing to refuse.
		if (ConfirmationDialogShow(dialog, CreateOrCancel(), L"DirPicker:CreateOnExplore") == wxID_CANCEL)
			return;
		wxLogNull quiet;
		path.Mkdir();
	}
	// Handed on as a path: a URL would have its %-escapes decoded on the way.
	OpenWithDefaultHandler(path.ToString());
}

// ---------------------------------------------------------------------------------------------------------------------
FolderSettingsPanel::FolderSettingsPanel(wxWindow* parent) : wxPanelWithHelpers(parent, wxVERTICAL)
{
	// One row for each picker. The table is a plain local, so its _() texts are looked up each
	// time the page is built; the tips are translated in the loop by their keys.
	const struct
	{
		FoldersEnum_t id;
		wxString label, title, tipKey, tip;
	} folders[] = {
		{FolderId_Savestates, _("Savestates:"), _("Select folder for Savestates"), L"!ContextTip:Folders:Savestates",
		 L"This folder is where Tavri records savestates; which are recorded either by using menus/toolbars, or by "
		 L"pressing F1/F3 (save/load)."},
		{FolderId_Snapshots, _("Snapshots:"), _("Select a folder for Snapshots"), L"!ContextTip:Folders:Snapshots",
		 L"This folder is where Tavri saves screenshots.  Actual screenshot image format and style may vary "
		 L"depending on the GS plugin being used."},
		{FolderId_Logs, _("Logs/Dumps:"), _("Select a folder for logs/dumps"), L"!ContextTip:Folders:Logs",
		 L"This folder is where Tavri saves its logfiles and diagnostic dumps.  Most plugins will also adhere to "
		 L"this folder, however some older plugins may ignore it."},
	};
	wxSizer& sizer = *GetSizer();
	sizer.AddSpacer(5);
	for (const auto& f : folders)
	{
		// No pointer is kept: the page owns the pickers as its child windows, and each applies its
		// own folder.
		auto* picker = new DirPickerPanel(this, f.id, f.label, f.title);
		tvSetToolTip(picker, GetTranslatedText(f.tipKey, f.tip));
		sizer.Add(picker, wxSizerFlags().Expand());
	}
	sizer.AddSpacer(5);
	sizer.SetMinSize(wxSize(475, -1));
}
