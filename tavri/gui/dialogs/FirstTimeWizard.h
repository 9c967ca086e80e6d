#pragma once

// The first-time wizard: a welcome page with the UI language, the plug-in selector and the BIOS selector. Each page
// applies its panels when the user moves forward, so the configuration is filled page by page; leaving the welcome
// page while settings files already exist asks whether to import or overwrite them.

#include <wx/wizard.h>

#include "Utilities/gui/wxGuiTools.h"
#include "gui/panels/ApplicablePanels.h"

class BiosSelectorPanel;
class LanguageSelectionPanel;
class PluginSelectorPanel;
class wxHyperlinkCtrl;

// The online configuration guide the welcome page links to.
extern const wxChar* const ConfigurationGuideUrl;

class FirstTimeWelcomePanel : public wxPanelWithHelpers
{
public:
	explicit FirstTimeWelcomePanel(wxWindow* parent);

	LanguageSelectionPanel& GetLanguagePanel() const { return *m_language; }
	wxHyperlinkCtrl& GetGuideLink() const { return *m_guide; }
	wxHyperlinkCtrl& GetFaqLink() const { return *m_faq; }

	// The offline FAQ's address inside the program's folder.
	static wxString FaqUrl();

protected:
	LanguageSelectionPanel* m_language = nullptr;
	wxHyperlinkCtrl* m_guide = nullptr;
	wxHyperlinkCtrl* m_faq = nullptr;
};

// "Import Existing Settings?": take the settings folder over as it is, or with the defaults written over it.
class ImportSettingsDialog : public wxDialogWithHelpers
{
public:
	explicit ImportSettingsDialog(wxWindow* parent);

	wxButton& GetImportButton() const { return *m_import; }
	wxButton& GetOverwriteButton() const { return *m_overwrite; }
	// True once Import bound the existing settings (the start-up must then keep the UI file as it is).
	bool Imported() const { return m_imported; }

protected:
	void OnImport_Click(wxCommandEvent& evt);
	void OnOverwrite_Click(wxCommandEvent& evt);
	// Binds the settings folder (overwriting it or not) and makes the BIOS folder; false when it failed and the
	// user was told.
	bool TakeOverSettingsFolder(bool overwrite);

	wxButton* m_import = nullptr;
	wxButton* m_overwrite = nullptr;
	bool m_imported = false;
};

class FirstTimeWizard : public wxWizard
{
public:
	// The pages' window ids.
	enum PageId
	{
		Page_Welcome = 0,
		Page_Plugins = 1,
		Page_Bios = 2,
	};

	explicit FirstTimeWizard(wxWindow* parent);
	~FirstTimeWizard() override;

	wxWizardPage* GetFirstPage() const { return m_page_intro; }
	ApplicableWizardPage& GetWelcomePage() const { return *m_page_intro; }
	ApplicableWizardPage& GetPluginsPage() const { return *m_page_plugins; }
	ApplicableWizardPage& GetBiosPage() const { return *m_page_bios; }
	FirstTimeWelcomePanel& GetWelcomePanel() const { return *m_panel_Intro; }
	PluginSelectorPanel& GetPluginSelector() const { return *m_panel_PluginSel; }
	BiosSelectorPanel& GetBiosSelector() const { return *m_panel_BiosSel; }

	// True when the import question was last answered with Import (the existing settings folder is bound).
	bool ImportedSettings() const { return m_imported; }

	// Runs a fresh wizard from its welcome page: OK when finished, the restart code after a language change, else
	// what the wizard ended with. Sets importBound when the user imported the existing settings.
	static int Run(bool& importBound);

protected:
	virtual void OnPageChanging(wxWizardEvent& evt);
	virtual void OnPageChanged(wxWizardEvent& evt);
	virtual void OnDoubleClicked(wxCommandEvent& evt);
	void OnRestartWizard(wxCommandEvent& evt);

	ApplicableWizardPage* m_page_intro = nullptr;
	ApplicableWizardPage* m_page_plugins = nullptr;
	ApplicableWizardPage* m_page_bios = nullptr;

	FirstTimeWelcomePanel* m_panel_Intro = nullptr;
	PluginSelectorPanel* m_panel_PluginSel = nullptr;
	BiosSelectorPanel* m_panel_BiosSel = nullptr;
	bool m_imported = false;
};
