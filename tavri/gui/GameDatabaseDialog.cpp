/*
 * Moves one record of the game database between the form's controls and the database. Each
 * transfer makes a short-lived GameDatabaseEditor: PopulateFields lets it look the record up and
 * copies the result into the controls with FromEditor, while Apply and WriteFieldsToDatabase go
 * the other way with ToEditor. Between these calls the edits live only in the controls, so a
 * search discards what was typed.
 */
#include "gui/GameDatabaseDialog.h"

#include "gui/DialogLaunchers.h"

#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

GameDatabaseListView::GameDatabaseListView(wxWindow* parent)
	: wxListView(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL, wxDefaultValidator,
				 L"listCtrl")
{
	AppendColumn(_("Serial"), wxLIST_FORMAT_LEFT, 96);
	AppendColumn(_("Title"), wxLIST_FORMAT_LEFT, 132);
	AppendColumn(_("Region"), wxLIST_FORMAT_CENTRE, 72);
	AppendColumn(_("Compat"), wxLIST_FORMAT_CENTRE, 48);
	AppendColumn(_("Patches"), wxLIST_FORMAT_CENTRE, 48);
}

namespace
{
using FixState = GameDatabaseEditor::FixState;

// Inverse of SetState; the three check box values map one to one, so a fix left undetermined comes
// back undetermined.
FixState StateOf(const HelperCheckBox& box)
{
	switch (box.GetCheckBox()->Get3StateValue())
	{
		case wxCHK_CHECKED: return FixState::Checked;
		case wxCHK_UNDETERMINED: return FixState::Undetermined;
		default: return FixState::Unchecked;
	}
}

void SetState(HelperCheckBox& box, FixState state)
{
	box.GetCheckBox()->Set3StateValue(state == FixState::Checked        ? wxCHK_CHECKED
									  : state == FixState::Undetermined ? wxCHK_UNDETERMINED
																		: wxCHK_UNCHECKED);
}
} // namespace

GameDatabasePanel::GameDatabasePanel(wxWindow* parent) : ApplicablePanelBase(parent, wxVERTICAL)
{
	// Made before the fields, so it precedes them in the tab order, which wxWidgets takes from the
	// order of creation, although it is laid out after the serial.
	m_search = new wxButton(this, wxID_ANY, _("Search"));
	const auto field = [this](long style = 0)
	{
		auto* text = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, style);
		SetDigitsWidth(text, 40);
		return text;
	};
	m_serial = field();
	m_name = field();
	m_region = field();
	m_compat = field();
	m_comments = field(wxTE_MULTILINE);
	m_patches = field(wxTE_MULTILINE);

	auto* fixesBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Gamefixes"));
	// The index of a box is also its index in GameFixNames and in the editor's Fixes. The style
	// lets the user bring back the third state by clicking.
	for (int fix = 0; fix < GamefixId_COUNT; ++fix)
		m_fixes[fix] = new HelperCheckBox(fixesBox->GetStaticBox(), GameFixNames[fix],
										  wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER);

	auto* title = new wxStaticText(this, wxID_ANY, _("Game Database Editor"));
	wxFont bold = title->GetFont();
	bold.SetWeight(wxFONTWEIGHT_BOLD);
	title->SetFont(bold);

	wxSizer& sizer = *GetSizer();
	sizer.Add(title, wxSizerFlags().Expand().Border(wxALL, 4));
	sizer.Add(new GameDatabaseListView(this), wxSizerFlags().Expand().Border(wxALL, 4));

	auto* grid = new wxFlexGridSizer(5, 4, 0);
	// Each call must fill exactly five cells (label, gap, control, gap, last item), or later rows
	// would shift; missing parts are therefore replaced by an empty text or a spacer.
	const auto row = [this, grid](const wxString& label, wxWindow* control, wxWindow* last)
	{
		grid->Add(new wxStaticText(this, wxID_ANY, label), wxSizerFlags().Right().CentreVertical());
		grid->AddSpacer(5);
		if (control)
			grid->Add(control, wxSizerFlags().Expand());
		else
			grid->Add(new wxStaticText(this, wxID_ANY, wxString()), wxSizerFlags().Centre());
		grid->AddSpacer(5);
		if (last)
			grid->Add(last);
		else
			grid->AddSpacer(0);
	};
	row(wxString(), nullptr, nullptr);
	row(L"Serial: ", m_serial, m_search);
	row(_("Name: "), m_name, nullptr);
	row(_("Region: "), m_region, nullptr);
	row(_("Compatibility: "), m_compat, nullptr);
	row(_("Comments: "), m_comments, nullptr);
	row(_("Patches: "), m_patches, nullptr);
	row(wxString(), nullptr, nullptr);
	sizer.Add(grid);

	// Fourteen fixes in three columns make five rows, the last with two boxes.
	auto* fixGrid = new wxFlexGridSizer(3, 0, 16);
	for (HelperCheckBox* box : m_fixes)
		fixGrid->Add(box, wxSizerFlags().Expand());
	fixesBox->Add(fixGrid, wxSizerFlags().Centre().Border(wxALL, 10));
	sizer.Add(fixesBox);

	m_search->Bind(wxEVT_BUTTON, &GameDatabasePanel::OnSearch, this);
	// Has to come after the controls are made, because FromEditor writes to all of them.
	PopulateFields();
}

void GameDatabasePanel::FromEditor(const GameDatabaseEditor& editor)
{
	m_serial->SetValue(editor.Serial);
	m_name->SetValue(editor.Name);
	m_region->SetValue(editor.Region);
	m_compat->SetValue(editor.Compat);
	m_comments->SetValue(editor.Comments);
	m_patches->SetValue(editor.Patches);
	for (int fix = 0; fix < GamefixId_COUNT; ++fix)
		SetState(*m_fixes[fix], editor.Fixes[fix]);
}

void GameDatabasePanel::ToEditor(GameDatabaseEditor& editor) const
{
	editor.Serial = m_serial->GetValue();
	editor.Name = m_name->GetValue();
	editor.Region = m_region->GetValue();
	editor.Compat = m_compat->GetValue();
	editor.Comments = m_comments->GetValue();
	editor.Patches = m_patches->GetValue();
	for (int fix = 0; fix < GamefixId_COUNT; ++fix)
		editor.Fixes[fix] = StateOf(*m_fixes[fix]);
}

void GameDatabasePanel::PopulateFields(const wxString& serial)
{
	GameDatabaseEditor editor(LoadGameDatabaseOnce());
	editor.PopulateFields(serial);
	FromEditor(editor);
}

bool GameDatabasePanel::WriteFieldsToDatabase()
{
	// A fresh editor is enough here: ToEditor fills in the texts and fixes, including the serial
	// that names the record to write.
	GameDatabaseEditor editor(LoadGameDatabaseOnce());
	ToEditor(editor);
	return editor.StoreFields();
}

void GameDatabasePanel::Apply()
{
	GameDatabaseEditor editor(LoadGameDatabaseOnce());
	ToEditor(editor);
	editor.Apply();
}

void GameDatabasePanel::OnSearch(wxCommandEvent& evt)
{
	// The serial is read before the fields are overwritten; an empty one brings back the current
	// game's record.
	PopulateFields(m_serial->GetValue());
	evt.Skip();
}

GameDatabaseDialog::GameDatabaseDialog(wxWindow* parent)
	: SettingsDialogBase(parent, wxString::Format(_("Game database - %s"), wxTheApp->GetAppName()), 580)
{
	// Reading the database may wait for the loader that start-up runs.
	Threading::BusyCursorScope busy(Cursor_ReallyBusy);
	SetName(DialogWindowName(GetDialogName()));
	// The panel's constructor already reads the database, which is why the busy cursor is set
	// before it.
	m_panel = new GameDatabasePanel(this);
	GetSizer()->Add(m_panel, wxSizerFlags().Expand().Border(wxALL, 4));
	AddOkCancelAndSnapshot();
	Fit();
}

wxString& GameDatabaseDialog::SelectedPageSetting()
{
	// A reference to the stored setting, so a caller's write through it changes g_Conf directly.
	return g_Conf->GameDatabaseTabName;
}
