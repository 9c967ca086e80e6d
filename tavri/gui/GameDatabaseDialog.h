#pragma once

// The game database dialog: one record of the game database, found by serial (the current game's when the dialog
// opens), its texts and its fourteen game fixes with a third state for "not said"; OK writes the record back and
// saves the database.

#include "GameDatabase.h"

#include "Utilities/gui/wxGuiTools.h"
#include "gui/dialogs/ConfigurationDialog.h"
#include "gui/panels/ApplicablePanels.h"

#include <array>

#include <wx/listctrl.h>

class HelperCheckBox;
class wxButton;
class wxTextCtrl;

// The empty list of games above the fields.
class GameDatabaseListView : public wxListView
{
public:
	explicit GameDatabaseListView(wxWindow* parent);
};

class GameDatabasePanel : public ApplicablePanelBase
{
public:
	explicit GameDatabasePanel(wxWindow* parent);

	// Fills the controls from the record of the serial, or of the current game when it is empty.
	void PopulateFields(const wxString& serial = wxEmptyString);
	// The controls into the database in memory; false when nothing was written (no serial).
	bool WriteFieldsToDatabase();
	// The record written, then the whole database saved; never refuses.
	void Apply() override;
	// The form shows one record, found by the user: nothing to fill from the settings.
	void OnSettingsApplied() override {}

	wxButton* SearchButton() const { return m_search; }
	wxTextCtrl* Serial() const { return m_serial; }
	wxTextCtrl* Name() const { return m_name; }
	wxTextCtrl* Region() const { return m_region; }
	wxTextCtrl* Compat() const { return m_compat; }
	wxTextCtrl* Comments() const { return m_comments; }
	wxTextCtrl* Patches() const { return m_patches; }
	HelperCheckBox* Fix(int fix) const { return m_fixes.at(fix); }

protected:
	void OnSearch(wxCommandEvent& evt);
	void ToEditor(GameDatabaseEditor& editor) const;
	void FromEditor(const GameDatabaseEditor& editor);

	wxButton* m_search = nullptr;
	wxTextCtrl* m_serial = nullptr;
	wxTextCtrl* m_name = nullptr;
	wxTextCtrl* m_region = nullptr;
	wxTextCtrl* m_compat = nullptr;
	wxTextCtrl* m_comments = nullptr;
	wxTextCtrl* m_patches = nullptr;
	std::array<HelperCheckBox*, GamefixId_COUNT> m_fixes{};
};

class GameDatabaseDialog : public SettingsDialogBase
{
public:
	explicit GameDatabaseDialog(wxWindow* parent = nullptr);

	wxString GetDialogName() const override { return L"GameDatabase"; }
	wxString& SelectedPageSetting() override;
	GameDatabasePanel* Panel() const { return m_panel; }

protected:
	GameDatabasePanel* m_panel = nullptr;
};
