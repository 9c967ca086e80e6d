/*
 * Runs the first-time configuration as a modal wizard of three pages: welcome, plug-ins and BIOS.
 * Each forward step first applies the page being left, and a failure or a cancelled import
 * question vetoes the step and keeps the user there. Once a page is shown, its selector panel is
 * told so. Applying a new language ends the wizard with a restart code, and Run hands that code to
 * its caller together with whether existing settings were imported.
 */
#include "gui/dialogs/FirstTimeWizard.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/hyperlink.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/Msgbox.h"
#include "gui/App.h"
#include "gui/AppFolders.h"
#include "gui/AppUserMode.h"
#include "gui/panels/BiosSelectorPanel.h"
#include "gui/panels/LanguageSelectionPanel.h"
#include "gui/panels/PluginSelectorPanel.h"

// A const pointer at namespace scope is private to its source file unless declared extern first;
// the declaration in the header included above gives it external linkage.
const wxChar* const ConfigurationGuideUrl = L"https://tavri.github.io/docs/configuration";

// ---------------------------------------------------------------------------------------------------------------------
// The welcome page
// ---------------------------------------------------------------------------------------------------------------------
FirstTimeWelcomePanel::FirstTimeWelcomePanel(wxWindow* parent) : wxPanelWithHelpers(parent, wxVERTICAL)
{
	SetMinWidth(600);

	auto* langBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Language selector"));
	// The parent is the static box, not this panel: wxWidgets wants the controls inside a static
	// box sizer to be children of its box. The wrapped text below follows the same rule.
	m_language = new LanguageSelectionPanel(langBox->GetStaticBox());
	langBox->Add(m_language, wxSizerFlags().Centre().Border(wxALL, 10));
	langBox->Add(MakeWrappedText(langBox->GetStaticBox(),
								 _("Change the language only if you need to.\nThe system default should be fine for "
								   "most operating systems.")),
				 wxSizerFlags().Expand());
	langBox->AddSpacer(8);

	wxStaticText* welcome = MakeLabel(this, _("Welcome to Tavri!"));
	welcome->SetFont(welcome->GetFont().Bold());

	wxSizer& sizer = *GetSizer();
	sizer.Add(langBox, wxSizerFlags().Expand());
	sizer.Add(welcome);
	sizer.AddSpacer(GetCharHeight());
	sizer.Add(MakeWrappedText(
				  this, wxString::Format(
							GetTranslatedText(L"!Wizard:Welcome",
											  L"This wizard will help guide you through configuring plugins, memory "
											  L"cards, and BIOS.  It is recommended if this is your first time "
											  L"installing %s that you view the readme and configuration guide."),
							GetAppName())),
			  wxSizerFlags().Expand());

	m_guide = new wxHyperlinkCtrl(this, wxID_ANY, _("Configuration Guides (online)"), ConfigurationGuideUrl);
	m_faq = new wxHyperlinkCtrl(this, wxID_ANY, _("Readme / FAQ (Offline/PDF)"), FaqUrl());
	sizer.Add(m_guide);
	sizer.Add(m_faq);
}

wxString FirstTimeWelcomePanel::FaqUrl()
{
	// The folder is absolute: its own leading separator is the third slash of the address.
	wxString folder = ProgramFolder().ToString();
	while (folder.EndsWith(L"/"))
		folder.RemoveLast();
	while (folder.StartsWith(L"/"))
		folder.Remove(0, 1);
	return wxString::Format(L"file:///%s/Docs/Tavri_FAQ_%u.%u.%u.pdf", folder, 0u, 9u, 9u);
}

// ---------------------------------------------------------------------------------------------------------------------
// The import question
// ---------------------------------------------------------------------------------------------------------------------
ImportSettingsDialog::ImportSettingsDialog(wxWindow* parent)
	: wxDialogWithHelpers(parent, _("Import Existing Settings?"), DialogStyleFlags::Standard().MinSize(440, -1))
{
	::SetMinWidth(this, 440);

	m_import = new wxButton(this, wxID_ANY, _("Import"));
	m_overwrite = new wxButton(this, wxID_ANY, _("Overwrite"));

	wxSizer& sizer = *GetSizer();
	sizer.Add(MakeWrappedText(wxString::Format(
				  GetTranslatedText(L"!Notice:ImportExistingSettings",
									L"Existing %s settings have been found in the configured settings folder.  Would "
									L"you like to import these settings or overwrite them with %s default "
									L"values?\n\n(or press Cancel to select a different settings folder)"),
				  GetAppName(), GetAppName())),
			  wxSizerFlags().Expand());
	sizer.AddSpacer(12);

	auto* buttons = new wxBoxSizer(wxHORIZONTAL);
	buttons->Add(m_import);
	buttons->AddSpacer(16);
	buttons->Add(m_overwrite);
	buttons->AddSpacer(16);
	// Needs no handler of its own: wxDialog ends a modal dialog with wxID_CANCEL when the button
	// with that id is pressed.
	buttons->Add(new wxButton(this, wxID_CANCEL));
	sizer.Add(buttons, wxSizerFlags().Centre().Border(wxALL, 10));

	m_import->Bind(wxEVT_BUTTON, &ImportSettingsDialog::OnImport_Click, this);
	m_overwrite->Bind(wxEVT_BUTTON, &ImportSettingsDialog::OnOverwrite_Click, this);
	Fit();
}

// The result speaks for the settings folder alone. Only exceptions derived from BaseException
// become a message and false; others pass through to the caller.
bool ImportSettingsDialog::TakeOverSettingsFolder(bool overwrite)
{
	try
	{
		ChangeSettingsFolder(overwrite);
	}
	catch (Exception::BaseException& ex)
	{
		// Nothing was deleted: the user may cancel and choose another folder.
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
		MsgboxAlert(ex.GetUserMessage(), _("Import Existing Settings?"));
		return false;
	}
	// Read after ChangeSettingsFolder, so that the BIOS folder is the one in force once the
	// settings folder has been taken over.
	const wxDirName bios = g_Conf->Folders.Bios;
	if (!bios.Exists())
	{
		// Silences wxWidgets' own log messages while the folder is made; a failure here does not
		// change the result.
		wxLogNull quiet;
		wxDirName(bios).Mkdir();
	}
	return true;
}

void ImportSettingsDialog::OnImport_Click(wxCommandEvent&)
{
	// On failure the question stays open, so the user can try the other button or cancel.
	if (!TakeOverSettingsFolder(false))
		return;
	m_imported = true;
	EndModal(wxID_OK);
}

void ImportSettingsDialog::OnOverwrite_Click(wxCommandEvent&)
{
	if (!TakeOverSettingsFolder(true))
		return;
	// Both buttons end with wxID_OK, so the caller tells them apart by Imported() and not by the
	// return code.
	m_imported = false;
	EndModal(wxID_OK);
}

// ---------------------------------------------------------------------------------------------------------------------
// The wizard
// ---------------------------------------------------------------------------------------------------------------------
namespace
{
// Hands back the same page twice: as the result for its sizer and id, and through panelParent as
// the plain window that the panel is created in. The wizard is the page's parent and owns it.
// OnPageChanging recognises the page by the id set here.
ApplicableWizardPage* MakePage(wxWizard* wizard, int id, wxWindow*& panelParent)
{
	auto* page = new ApplicableWizardPage(wizard);
	page->SetId(id);
	page->SetSizer(new wxBoxSizer(wxVERTICAL));
	panelParent = page;
	return page;
}
} // namespace

FirstTimeWizard::FirstTimeWizard(wxWindow* parent)
	: wxWizard(parent, wxID_ANY, wxString::Format(_("%s First Time Configuration"), GetAppName()))
{
	wxWindow* at = nullptr;
	m_page_intro = MakePage(this, Page_Welcome, at);
	m_panel_Intro = new FirstTimeWelcomePanel(at);
	m_page_intro->GetSizer()->Add(m_panel_Intro, wxSizerFlags(1).Expand());

	m_page_plugins = MakePage(this, Page_Plugins, at);
	m_panel_PluginSel = new PluginSelectorPanel(at);
	m_page_plugins->GetSizer()->Add(m_panel_PluginSel, wxSizerFlags(1).Expand());

	m_page_bios = MakePage(this, Page_Bios, at);
	m_panel_BiosSel = new BiosSelectorPanel(at);
	m_page_bios->GetSizer()->Add(m_panel_BiosSel, wxSizerFlags(1).Expand());
	m_page_bios->GetSizer()->AddSpacer(12);
	m_page_bios->GetSizer()->Add(
		new WrapTextLabel(m_page_bios,
						  GetTranslatedText(L"!Wizard:Bios:Tutorial",
											L"Tavri requires a *legal* copy of the PS2 BIOS in order to run "
											L"games.\nYou cannot use a copy obtained from a friend or the "
											L"Internet.\nYou must dump the BIOS from your *own* Playstation 2 "
											L"console."),
						  wxALIGN_LEFT),
		wxSizerFlags().Expand().Border(wxALL, 4));

	// Chain links both directions. The welcome page is left without a predecessor and the BIOS
	// page without a successor, which is how the wizard knows where Back is disabled and where
	// Next becomes Finish.
	wxWizardPageSimple::Chain(m_page_intro, m_page_plugins);
	wxWizardPageSimple::Chain(m_page_plugins, m_page_bios);

	// The page area fits every page: the BIOS page, with its notice, is the tallest and would otherwise cover the
	// buttons.
	GetPageAreaSizer()->Add(m_page_intro);
	GetPageAreaSizer()->Add(m_page_plugins);
	GetPageAreaSizer()->Add(m_page_bios);

	Bind(wxEVT_WIZARD_PAGE_CHANGED, &FirstTimeWizard::OnPageChanged, this);
	Bind(wxEVT_WIZARD_PAGE_CHANGING, &FirstTimeWizard::OnPageChanging, this);
	// Command events travel up through parent windows, so this one binding catches double clicks
	// from list boxes inside the pages' panels.
	Bind(wxEVT_LISTBOX_DCLICK, &FirstTimeWizard::OnDoubleClicked, this);
	Bind(wxEVT_BUTTON, &FirstTimeWizard::OnRestartWizard, this, LanguageApplyButtonId);
}

FirstTimeWizard::~FirstTimeWizard() = default;

void FirstTimeWizard::OnPageChanging(wxWizardEvent& evt)
{
	// Direction is false when moving back. Nothing is applied then, so Back cannot be held up by
	// an invalid choice.
	if (!evt.GetPage() || !evt.GetDirection())
		return;

	auto* page = dynamic_cast<ApplicableWizardPage*>(evt.GetPage());
	if (!page || page->GetId() < 0)
		return;
	// Finish on the last page comes here too: the BIOS choice is applied before the wizard ends.
	if (!page->PrepForApply() || !page->GetApplyState().ApplyAll())
	{
		// Reached when PrepForApply refuses, in which case ApplyAll is not run at all, or when
		// ApplyAll itself fails. The veto keeps the page in front so the user can correct it.
		evt.Veto();
		return;
	}

	if (page->GetId() != Page_Welcome)
		return;
	// One of the two files is enough to ask. The test comes after the page was applied, so the
	// paths reflect the choices made on it. Passing this page again while a file exists asks anew,
	// and the new answer replaces the old.
	if (!wxFileName::FileExists(UiSettingsFilePath()) && !wxFileName::FileExists(VmSettingsFilePath()))
		return;
	ImportSettingsDialog question(this);
	if (question.ShowModal() != wxID_OK)
	{
		// Another settings folder may be chosen on this page.
		evt.Veto();
		return;
	}
	m_imported = question.Imported();
}

void FirstTimeWizard::OnPageChanged(wxWizardEvent& evt)
{
	// All pages are built in the constructor, long before they are seen, so the selectors get
	// their notice here, each time their page comes up from either direction.
	if (evt.GetPage() == m_page_plugins)
		m_panel_PluginSel->OnShown();
	else if (evt.GetPage() == m_page_bios)
		m_panel_BiosSel->OnShown();
}

// Makes a double click on a list entry act as the forward button. The made-up press goes through
// the wizard's normal handling, so OnPageChanging still applies the page and may veto. On the last
// page the same button is Finish, so a double click there completes the wizard.
void FirstTimeWizard::OnDoubleClicked(wxCommandEvent&)
{
	wxWindow* forwardButton = FindWindow(wxID_FORWARD);
	if (!forwardButton)
		return;
	wxCommandEvent nextpage(wxEVT_BUTTON, wxID_FORWARD);
	nextpage.SetEventObject(forwardButton);
	forwardButton->GetEventHandler()->ProcessEvent(nextpage);
}

void FirstTimeWizard::OnRestartWizard(wxCommandEvent& evt)
{
	// The language panel applied the language already; a new wizard shows its texts.
	EndModal(WizardRestartCode);
	evt.Skip();
}

int FirstTimeWizard::Run(bool& importBound)
{
	// Built anew for each run, so that after a language change its texts are created in the new
	// language.
	FirstTimeWizard wizard(nullptr);
	const bool finished = wizard.RunWizard(wizard.GetFirstPage());
	// Set however the wizard ended, because an import takes effect as soon as it is answered: a
	// user who imports and then cancels on the plug-ins page yields wxID_CANCEL with importBound
	// true.
	importBound = wizard.ImportedSettings();
	if (finished)
		return wxID_OK;
	// RunWizard is true only after Finish, so both a cancel and the language restart arrive here,
	// and the return code tells them apart.
	return wizard.GetReturnCode();
}
