/*
 * Turns show, folder-change and refresh events into calls of the two virtuals that scan the folder
 * and rebuild the page.
 */
#include "gui/panels/BaseSelectorPanel.h"

BaseSelectorPanel::BaseSelectorPanel(wxWindow* parent) : ApplicablePanelBase(parent, wxVERTICAL)
{
	Bind(wxEVT_DIRPICKER_CHANGED, &BaseSelectorPanel::OnFolderChanged, this);
	Bind(wxEVT_SHOW, &BaseSelectorPanel::OnShow, this);
}

bool BaseSelectorPanel::Show(bool show)
{
	if (show)
		OnShown();
	return ApplicablePanelBase::Show(show);
}

void BaseSelectorPanel::RefreshSelections()
{
	// The result is not needed: the call is made for the new scan, which DoRefresh then reads.
	ValidateEnumerationStatus();
	DoRefresh();
}

void BaseSelectorPanel::OnShown()
{
	if (!ValidateEnumerationStatus())
		DoRefresh();
}

void BaseSelectorPanel::OnFolderChanged(wxFileDirPickerEvent& evt)
{
	evt.Skip();
	OnShown();
}

void BaseSelectorPanel::OnShow(wxShowEvent& evt)
{
	evt.Skip();
	if (evt.IsShown())
		OnShown();
}

void BaseSelectorPanel::OnRefreshSelections(wxCommandEvent& evt)
{
	evt.Skip();
	RefreshSelections();
}
