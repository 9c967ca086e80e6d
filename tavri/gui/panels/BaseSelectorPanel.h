#pragma once

// A settings page that lists what it finds in a folder (plug-ins, BIOS images, memory cards). Each time the page is
// shown or its folder changes it asks whether the folder still holds what it listed last, and lists it anew when
// not; a refresh lists it anew in any case.

#include <wx/filepicker.h>

#include "gui/panels/ApplicablePanels.h"

class BaseSelectorPanel : public ApplicablePanelBase
{
public:
	explicit BaseSelectorPanel(wxWindow* parent);

	bool Show(bool show = true) override;

	// Checks the folder, then lists it anew whatever the check found.
	virtual void RefreshSelections();
	// Lists the folder anew only when it changed.
	virtual void OnShown();
	virtual void OnFolderChanged(wxFileDirPickerEvent& evt);

protected:
	// Rebuilds the page from what the last check found.
	virtual void DoRefresh() = 0;
	// Scans the folder again; true when it holds what was listed last.
	virtual bool ValidateEnumerationStatus() = 0;

	void OnShow(wxShowEvent& evt);
	void OnRefreshSelections(wxCommandEvent& evt);
};
