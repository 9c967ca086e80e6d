#pragma once

// One configurable folder: a directory picker bound to a folder id, in the full form with a "Use default setting" box
// that makes the folder follow the user mode's default, and an "Open in Explorer" button. On apply a missing folder
// is offered for creation, then the path and the flag are stored.

#include <wx/filepicker.h>

#include "gui/AppOptions.h"
#include "gui/panels/ApplicablePanels.h"

class HelperCheckBox;
class wxButton;

class DirPickerPanel : public ApplicablePanelBase
{
public:
	// The full form: a box titled with the label around the picker, the check box and the button.
	DirPickerPanel(wxWindow* parent, FoldersEnum_t folderId, const wxString& label, const wxString& dialogLabel);
	// The compact form for the memory-card folder: the picker and the button on one row.
	DirPickerPanel(wxWindow* parent, const wxString& dialogLabel);

	wxDirName GetPath() const;
	// A description under the picker.
	DirPickerPanel& SetStaticDesc(const wxString& text);
	void Reset();
	bool Enable(bool enable = true) override;

	void Apply() override;
	void OnSettingsApplied() override { Reset(); }

	FoldersEnum_t GetFolderId() const { return m_FolderId; }
	wxDirPickerCtrl& Picker() const { return *m_pickerCtrl; }
	HelperCheckBox* UseDefaultBox() const { return m_checkCtrl; }

protected:
	void Init(const wxString& dialogLabel, bool isCompact);
	void UseDefaultPath_Click(wxCommandEvent& evt);
	void Explore_Click(wxCommandEvent& evt);
	void UpdateCheckStatus(bool checked);

	FoldersEnum_t m_FolderId;
	wxDirPickerCtrl* m_pickerCtrl = nullptr;
	HelperCheckBox* m_checkCtrl = nullptr;
	wxButton* m_openButton = nullptr;
};

// The folder of the id as the pickers show it: its default while it follows the default, else its value; normalised.
wxDirName PickerFolderOf(FoldersEnum_t folderId);

// The components dialog's "Folders" page: savestates, snapshots and logs.
class FolderSettingsPanel : public wxPanelWithHelpers
{
public:
	explicit FolderSettingsPanel(wxWindow* parent);
};
