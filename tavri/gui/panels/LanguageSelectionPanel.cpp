/*
 * Lets the user pick the program's language from a sorted list and apply it at once with a button.
 * m_langs holds the entries and the picker shows their display names; Apply and OnSettingsApplied
 * match the two by that text. Apply switches the language and records its code and id in g_Conf,
 * while OnSettingsApplied selects the entry whose code is stored there.
 */
#include "gui/panels/LanguageSelectionPanel.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/sizer.h>

#include "gui/App.h"

LanguageSelectionPanel::LanguageSelectionPanel(wxWindow* parent) : ApplicablePanelBase(parent, wxHORIZONTAL)
{
	AvailableLanguagesList(m_langs);

	wxArrayString names;
	for (const LanguageEntry& entry : m_langs)
		names.Add(entry.displayName);

	// Sorted by text: the system default's leading blank keeps it first.
	m_picker =
		new wxComboBox(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, names, wxCB_READONLY | wxCB_SORT);
	m_apply = new wxButton(this, LanguageApplyButtonId, _("Apply"));
	m_apply->SetToolTip(_("Make this language my default right now!"));

	wxSizer& sizer = *GetSizer();
	sizer.AddSpacer(5);
	sizer.Add(m_picker, wxSizerFlags().Centre());
	sizer.AddSpacer(5);
	sizer.Add(m_apply, wxSizerFlags().Centre());
	sizer.AddSpacer(5);

	// Until the configuration is shown, the first item stands.
	m_picker->SetSelection(0);

	Bind(wxEVT_BUTTON, &LanguageSelectionPanel::OnApplyLanguage_Clicked, this, LanguageApplyButtonId);
}

// Gives the code that is stored and compared. The English name stands in when no language info is
// found.
wxString LanguageSelectionPanel::CanonicalName(const LanguageEntry& entry)
{
	if (entry.langId == LegacyLanguage_Default)
		return L"default";
	const wxLanguageInfo* info = LegacyLanguageInfo(entry.langId);
	return info ? info->CanonicalName : entry.englishName;
}

void LanguageSelectionPanel::Apply()
{
	if (!m_picker)
		return;
	// The text is used, not the index, because sorting makes the picker's order differ from that
	// of m_langs.
	const wxString chosen = m_picker->GetStringSelection();
	// The default is stored first, so it remains if no entry matches or SetLanguage fails.
	g_Conf->LanguageCode = L"default";
	g_Conf->LanguageId = LegacyLanguage_Default;
	for (const LanguageEntry& entry : m_langs)
	{
		if (entry.displayName != chosen)
			continue;
		const wxString code = CanonicalName(entry);
		if (SetLanguage(entry.langId, code))
		{
			g_Conf->LanguageCode = code;
			g_Conf->LanguageId = entry.langId;
		}
	}
}

void LanguageSelectionPanel::OnSettingsApplied()
{
	if (!m_picker)
		return;
	m_picker->SetSelection(0);
	if (g_Conf->LanguageCode.IsEmpty())
		g_Conf->LanguageCode = L"default";
	for (const LanguageEntry& entry : m_langs)
	{
		// Compared without regard to case; if nothing matches, the first item stays selected.
		if (CanonicalName(entry).IsSameAs(g_Conf->LanguageCode, false))
			m_picker->SetStringSelection(entry.displayName);
	}
}

void LanguageSelectionPanel::OnApplyLanguage_Clicked(wxCommandEvent& evt)
{
	// The wizard ends on this id too.
	evt.Skip();
	Apply();
}
