#pragma once

// The UI language chooser: the languages that have a translation here, and "Apply" to switch to the chosen one at
// once. On the first-time wizard's welcome page the same button also has the wizard built anew in that language.

#include "gui/Languages.h"
#include "gui/panels/ApplicablePanels.h"

class wxButton;
class wxComboBox;

// The "Apply" button's command id (the first-time wizard ends with it, to be built again in the new language).
constexpr int LanguageApplyButtonId = 4899;

class LanguageSelectionPanel : public ApplicablePanelBase
{
public:
	explicit LanguageSelectionPanel(wxWindow* parent);

	// The chosen entry into LanguageCode and LanguageId when the system can switch to it; else "default" and 0.
	void Apply() override;
	// Shows the configured LanguageCode (any letter case); an unknown code leaves the first item.
	void OnSettingsApplied() override;

	const LanguageList& GetLanguages() const { return m_langs; }
	wxComboBox* GetComboBox() const { return m_picker; }
	wxButton* GetApplyButton() const { return m_apply; }

	// The canonical name stored for an entry: "default" for the system default, else the toolkit's name of the
	// language (such as "de_DE").
	static wxString CanonicalName(const LanguageEntry& entry);

protected:
	void OnApplyLanguage_Clicked(wxCommandEvent& evt);

	LanguageList m_langs;
	wxComboBox* m_picker = nullptr;
	wxButton* m_apply = nullptr;
};
