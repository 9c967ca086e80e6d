#pragma once

// The BIOS selector: the BIOS images of the BIOS folder, each described by its region, version and date, one of
// which becomes the configured BIOS; and the stand-alone dialog that holds it.

#include <memory>

#include <wx/arrstr.h>

#include "gui/panels/BaseSelectorPanel.h"

class DirPickerPanel;
class wxListBox;

class BiosSelectorPanel : public BaseSelectorPanel
{
public:
	explicit BiosSelectorPanel(wxWindow* parent);
	~BiosSelectorPanel() override = default;

	void Apply() override;
	void OnSettingsApplied() override {}

	wxListBox& GetListBox() const { return *m_ComboBox; }
	DirPickerPanel& GetDirPicker() const { return *m_FolderPicker; }
	// The files of the last listing; null before the first.
	const wxArrayString* FileList() const { return m_BiosList.get(); }

protected:
	void DoRefresh() override;
	bool ValidateEnumerationStatus() override;

	std::unique_ptr<wxArrayString> m_BiosList;
	wxListBox* m_ComboBox = nullptr;
	DirPickerPanel* m_FolderPicker = nullptr;
};

class BiosSelectorDialog : public BaseApplicableDialog
{
public:
	BiosSelectorDialog(wxWindow* parent = nullptr);

	static const wxChar* GetNameStatic();
	wxString GetDialogName() const override { return GetNameStatic(); }

	bool Show(bool show = true) override;
	int ShowModal() override;

	BiosSelectorPanel& GetSelector() const { return *m_selpan; }

protected:
	void OnOk_Click(wxCommandEvent& evt);
	void OnDoubleClicked(wxCommandEvent& evt);

	BiosSelectorPanel* m_selpan = nullptr;
};
