// The language panel and the first-time wizard: its pages applied on every forward move, the import question, the
// language restart, and the first start of the user mode through the wizard with real plug-ins and a real BIOS.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/listbox.h>
#include <wx/tooltip.h>
#include <wx/translation.h>

#include "BiosTools.h"
#include "ConsoleCapture.h"
#include "DialogCapture.h"
#include "FileText.h"
#include "GuiTestSupport.h"
#include "MessageCatalog.h"
#include "UserModeState.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/Msgbox.h"
#include "WizardDriver.h"
#include "gui/App.h"
#include "gui/AppFolders.h"
#include "gui/AppSettingsFiles.h"
#include "gui/AppUserMode.h"
#include "gui/Languages.h"
#include "gui/dialogs/FirstTimeWizard.h"
#include "gui/panels/BiosSelectorPanel.h"
#include "gui/panels/LanguageSelectionPanel.h"
#include "gui/panels/PluginSelectorPanel.h"

namespace
{
// Returns the entries in the control's own order, so an index here can be compared with
// GetSelection().
std::vector<wxString> Items(const wxComboBox& combo)
{
	std::vector<wxString> items;
	for (unsigned i = 0; i < combo.GetCount(); ++i)
		items.push_back(combo.GetString(i));
	return items;
}

// SetStringSelection() changes the selection without sending an event, so the event a user's pick
// would cause is built and processed by hand. A text that is not in the list ends this function at
// the assertion, with no event sent, while the calling test goes on.
void Choose(wxComboBox& combo, const wxString& text)
{
	ASSERT_TRUE(combo.SetStringSelection(text)) << text;
	wxCommandEvent changed(wxEVT_COMBOBOX, combo.GetId());
	changed.SetEventObject(&combo);
	changed.SetInt(combo.GetSelection());
	combo.GetEventHandler()->ProcessEvent(changed);
}

// ---------------------------------------------------------------------------------------------------------------------
// The language panel
// ---------------------------------------------------------------------------------------------------------------------
class LanguagePanel : public testing::Test
{
protected:
	// Root of the catalogue search for the test. Empty unless InstallGerman() fills it, so by
	// default no translation can be found here.
	ScratchDir dir{"tavri-langpanel"};
	wxFrame* frame = nullptr;
	LanguageSelectionPanel* panel = nullptr;

	void SetUp() override
	{
		// A fresh configuration keeps one test's stored language out of the next. The variables
		// that outrank LANG are then removed, so LANG=C alone decides the system language,
		// whatever the machine is set to.
		g_Conf = std::make_unique<AppConfiguration>();
		::unsetenv("LC_ALL");
		::unsetenv("LC_MESSAGES");
		::unsetenv("LANGUAGE");
		::setenv("LANG", "C", 1);
		wxFileTranslationsLoader::AddCatalogLookupPathPrefix(dir.WxPath(""));
	}
	// Destroy() on a frame only schedules its deletion. The pump lets that happen before the
	// languages are released, so the panel does not outlive them. The frame is still null if a
	// test ended before Build().
	void TearDown() override
	{
		if (frame)
			frame->Destroy();
		PumpEvents(20);
		ReleaseLanguages();
	}
	// A test that needs German calls InstallGerman() first, because the panel collects its
	// languages while the events are pumped here.
	void Build()
	{
		frame = new wxFrame(nullptr, wxID_ANY, L"language");
		panel = new LanguageSelectionPanel(frame);
		PumpEvents(20); // the queued first load
	}
	// The German test locale and a catalogue of the program's texts for it.
	void InstallGerman()
	{
		::setenv("LOCPATH", TAVRI_TEST_LOCALES, 1);
		// The loader looks below its prefix for a language folder, then LC_MESSAGES, then the
		// domain's .mo file. The folder "de" also serves the locale de_DE.
		std::filesystem::create_directories(dir.Path("de/LC_MESSAGES"));
		dir.Write("de/LC_MESSAGES/tavri_Main.mo", BuildMessageCatalog({{"Apply", "Anwenden"}}));
	}
	void ClickApply() { ClickThrough(panel->GetApplyButton()); }
	static wxString German() { return LegacyLanguageInfo(LegacyLanguage_German)->Description; }
};

TEST_F(LanguagePanel, WithoutACatalogueTheDefaultAndEnglishAreListedAndApplyStoresTheChoice)
{
	Build();
	const wxComboBox& combo = *panel->GetComboBox();
	EXPECT_TRUE(combo.HasFlag(wxCB_READONLY));
	EXPECT_TRUE(combo.HasFlag(wxCB_SORT));
	EXPECT_EQ(panel->GetApplyButton()->GetId(), 4899);
	EXPECT_EQ(panel->GetApplyButton()->GetToolTipText(), L"Make this language my default right now!");
	// English (U.S.) needs no catalogue; nothing else is listed.
	const std::vector<wxString> items = Items(combo);
	ASSERT_EQ(items.size(), 2u);
	// The list is sorted, and the leading space puts this entry ahead of the language names, so it
	// can be expected at index 0.
	EXPECT_EQ(items[0], L" System Default (default)");
	EXPECT_EQ(combo.GetSelection(), 0);

	// Values no choice would store: without them, an Apply that wrote nothing could pass as one
	// that wrote the default.
	g_Conf->LanguageCode = L"junk";
	g_Conf->LanguageId = 12;
	ClickApply();
	EXPECT_EQ(g_Conf->LanguageCode, L"default");
	EXPECT_EQ(g_Conf->LanguageId, 0);

	// English (U.S.) is the program's own language: it switches without a catalogue.
	EXPECT_EQ(items[1], LegacyLanguageInfo(LegacyLanguage_EnglishUS)->Description);
	Choose(*panel->GetComboBox(), items[1]);
	ClickApply();
	EXPECT_EQ(g_Conf->LanguageCode, L"en_US");
	EXPECT_EQ(g_Conf->LanguageId, LegacyLanguage_EnglishUS);
}

TEST_F(LanguagePanel, WithTheGermanLocaleAndCatalogueApplySwitchesAndStoresItsName)
{
	InstallGerman();
	Build();
	const std::vector<wxString> items = Items(*panel->GetComboBox());
	// The default, English (U.S.) and German: the catalogue adds exactly one entry to the two of
	// the test above.
	ASSERT_EQ(items.size(), 3u);
	EXPECT_EQ(items[0], L" System Default (default)");
	Choose(*panel->GetComboBox(), German());
	ClickApply();
	EXPECT_EQ(g_Conf->LanguageCode, L"de_DE");
	EXPECT_EQ(g_Conf->LanguageId, LegacyLanguage_German);
	// The stored code alone would not show that the running process switched. Looking up a text
	// that the test catalogue translates does.
	EXPECT_EQ(wxGetTranslation(L"Apply"), L"Anwenden");
}

TEST_F(LanguagePanel, TheConfiguredCodeSelectsItsEntryInAnyLetterCase)
{
	InstallGerman();
	Build();
	// A code is matched without regard to case but kept as written: "DE_de" selects German and
	// stays "DE_de". An unknown "xx_YY" falls back to the default entry and is also kept, while an
	// empty code is replaced by "default".
	const struct
	{
		const wchar_t* code;
		const wchar_t* stored; // the code afterwards
		bool german;
	} cases[] = {
		{L"DE_de", L"DE_de", true}, {L"de_DE", L"de_DE", true},      {L"xx_YY", L"xx_YY", false},
		{L"", L"default", false},   {L"DEFAULT", L"DEFAULT", false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(wxString(c.code).utf8_string());
		// Another item first: the first item must be chosen anew.
		panel->GetComboBox()->SetStringSelection(c.german ? L" System Default (default)" : German());
		g_Conf->LanguageCode = c.code;
		panel->OnSettingsApplied();
		EXPECT_EQ(panel->GetComboBox()->GetStringSelection(), c.german ? German() : L" System Default (default)");
		EXPECT_EQ(g_Conf->LanguageCode, c.stored);
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// The wizard
// ---------------------------------------------------------------------------------------------------------------------
class Wizard : public testing::Test
{
protected:
	UserModeState userMode;
	MsgboxScript script;
	ConsoleCapture console;

	void SetUp() override
	{
		// release() hands the process's configuration to a raw pointer, so the test can install
		// its own without freeing it. TearDown() gives it back through reset(), which frees the
		// test's one.
		m_savedConf = g_Conf.release();
		// Set() returns the previous global config object and leaves none installed. TearDown()
		// uses the same call the other way round: it puts the saved object back and deletes
		// whatever the test left.
		m_savedConfig = wxConfigBase::Set(nullptr);
		userMode.PinHome("Documents");
		UserModeFolders = UserModeFolderSettings();
		// The scratch install stands in for the folder of the running test program, so plug-ins
		// and documents are looked up under Program().
		ProgramFolderOverride = wxDirName(wxString::FromUTF8(Program().string()));
		g_Conf = std::make_unique<AppConfiguration>();
		// Has to follow the new configuration, since it takes the folders from it.
		ApplyFolderSettings(g_Conf->Folders);
		// The pointer refers to a member of this fixture, so TearDown() clears it before the
		// fixture goes away.
		SetMsgboxScript(&script);
		FirstTimeWizardRunner = FirstTimeWizard::Run;
		// As before the program's first log window: with a switch an earlier one left, the start's move of the log
		// file would take the console from the test's capture.
		m_savedSwitch = ProgramLogWriterSwitch;
		ProgramLogWriterSwitch = LogWriterSwitch();
	}
	void TearDown() override
	{
		ProgramLogWriterSwitch = m_savedSwitch;
		FirstTimeWizardRunner = nullptr;
		SetMsgboxScript(nullptr);
		// Windows closed by the test may still wait for deletion. They go here, while the test's
		// configuration is still the current one.
		PumpEvents(20);
		delete wxConfigBase::Set(m_savedConfig);
		g_Conf.reset(m_savedConf);
	}
	std::filesystem::path Program() const { return userMode.Scratch().Path("program"); }
	std::filesystem::path Docs() const { return userMode.Scratch().Path("Documents/Tavri"); }
	std::filesystem::path Inis() const { return Docs() / "inis"; }
	std::filesystem::path Store() const { return userMode.Scratch().Path(".config/Tavri/Tavri.ini"); }
	// A missing store reads as empty text, so a search for a key gives npos whether the file was
	// never made or merely lacks the key.
	std::string StoreText() const { return std::filesystem::exists(Store()) ? ReadFileText(Store()) : std::string(); }

private:
	AppConfiguration* m_savedConf = nullptr;
	wxConfigBase* m_savedConfig = nullptr;
	LogWriterSwitch m_savedSwitch;
};

TEST_F(Wizard, ThePagesTheirTextsAndTheImportQuestion)
{
	// With false the plugins folder stays empty, which is enough here because the pages are never
	// walked through.
	WizardDriver::MakeInstall(Program(), Docs() / "bios", false);
	auto* wizard = new FirstTimeWizard(nullptr);
	EXPECT_EQ(wizard->GetTitle(), wxString::Format(L"%s First Time Configuration", GetAppName()));
	EXPECT_EQ(wizard->GetFirstPage(), &wizard->GetWelcomePage());
	const ApplicableWizardPage* pages[] = {&wizard->GetWelcomePage(), &wizard->GetPluginsPage(),
										   &wizard->GetBiosPage()};
	// The ids double as positions in the chain. Page 1 must point back to page 0 and on to page 2,
	// while the two ends have a null neighbour on their outer side.
	for (int i = 0; i < 3; ++i)
	{
		EXPECT_EQ(pages[i]->GetId(), i);
		EXPECT_EQ(pages[i]->GetPrev(), i ? pages[i - 1] : nullptr);
		EXPECT_EQ(pages[i]->GetNext(), i < 2 ? pages[i + 1] : nullptr);
	}
	// Each page's panels apply with that page.
	EXPECT_EQ(wizard->GetWelcomePage().GetApplyState().Panels,
			  std::vector<ApplicablePanelBase*>{&wizard->GetWelcomePanel().GetLanguagePanel()});
	EXPECT_EQ(wizard->GetPluginsPage().GetApplyState().Panels.front(), &wizard->GetPluginSelector());
	EXPECT_EQ(wizard->GetBiosPage().GetApplyState().Panels.front(), &wizard->GetBiosSelector());

	EXPECT_GE(wizard->GetWelcomePanel().GetMinWidth(), 600);
	EXPECT_EQ(wizard->GetWelcomePanel().GetGuideLink().GetLabel(), L"Configuration Guides (online)");
	EXPECT_EQ(wizard->GetWelcomePanel().GetFaqLink().GetLabel(), L"Readme / FAQ (Offline/PDF)");
	EXPECT_EQ(wizard->GetWelcomePanel().GetFaqLink().GetURL(),
			  L"file://" + wxString::FromUTF8(Program().string()) + L"/Docs/Tavri_FAQ_0.9.9.pdf");
	std::vector<wxString> texts;
	// A std::function, because the lambda has to call itself by name. It goes down through the
	// child windows, hidden pages included, so the texts are found although the wizard is never
	// shown.
	std::function<void(wxWindow*)> collect = [&](wxWindow* w)
	{
		if (!w->GetLabel().IsEmpty())
			texts.push_back(w->GetLabel());
		for (wxWindow* child : w->GetChildren())
			collect(child);
	};
	collect(wizard);
	for (const wxString& expected :
		 {wxString(L"Language selector"), wxString(L"Welcome to Tavri!"),
		  wxString(L"Change the language only if you need to.\nThe system default should be fine for most "
				   L"operating systems."),
		  wxString::Format(L"This wizard will help guide you through configuring plugins, memory cards, and BIOS.  "
						   L"It is recommended if this is your first time installing %s that you view the readme "
						   L"and configuration guide.",
						   GetAppName()),
		  wxString(L"Tavri requires a *legal* copy of the PS2 BIOS in order to run games.\nYou cannot use a copy "
				   L"obtained from a friend or the Internet.\nYou must dump the BIOS from your *own* Playstation 2 "
				   L"console.")})
		EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
	// The wizard was made with new and never ran modally, so it is scheduled for deletion here.
	// The texts were copied and do not depend on it.
	wizard->Destroy();

	ImportSettingsDialog question(nullptr);
	EXPECT_EQ(question.GetTitle(), L"Import Existing Settings?");
	EXPECT_GE(question.GetMinWidth(), 440);
	EXPECT_EQ(question.GetImportButton().GetLabel(), L"Import");
	EXPECT_EQ(question.GetOverwriteButton().GetLabel(), L"Overwrite");
	EXPECT_NE(question.FindWindow(wxID_CANCEL), nullptr);
}

TEST_F(Wizard, AFirstStartRunsItToTheEndAndStoresThePluginsAndTheBios)
{
	WizardDriver::MakeInstall(Program(), Docs() / "bios");
	// Forward stays off while the plug-ins are probed: it is still off when the probe's end arrives.
	int forwardOnAtTheEnd = -1;
	std::vector<std::vector<wxString>> combos;
	std::vector<wxString> biosItems;
	// A step that returns false is tried again later, and one that returns true lets the next step
	// run. The steps below are put into the standard list by position, so a change to
	// FinishSteps() can shift them.
	std::vector<WizardDriver::Step> steps = WizardDriver::FinishSteps();
	steps.insert(steps.begin() + 1,
				 [&]
				 {
					 FirstTimeWizard* w = WizardDriver::Wizard();
					 // Bound after the wizard's own handlers, this one is called before them and
					 // sees the button before they react to the event.
					 w->GetPluginSelector().Bind(tvEvt_EnumerationFinished,
												 [&forwardOnAtTheEnd](wxCommandEvent& evt)
												 {
													 wxWindow* forward = WizardDriver::WizardButton(wxID_FORWARD);
													 forwardOnAtTheEnd = forward && forward->IsEnabled();
													 // Passes the event on to the handlers bound earlier.
													 // Without this the wizard would not learn that the
													 // probe is over.
													 evt.Skip();
												 });
					 return true;
				 });
	// On the plug-in page after the probe: the choices as listed.
	steps.insert(steps.begin() + 5,
				 [&]
				 {
					 FirstTimeWizard* w = WizardDriver::Wizard();
					 for (int id = 0; id < PluginId_Count; ++id)
						 combos.push_back(Items(w->GetPluginSelector().GetComboBoxPanel().GetCombo(id)));
					 return true;
				 });
	// Goes in before the last step, which ends the wizard. An empty list adds nothing and makes
	// the step wait, so a retry cannot enter a BIOS twice.
	steps.insert(steps.end() - 1,
				 [&]
				 {
					 if (!WizardDriver::OnPage(FirstTimeWizard::Page_Bios))
						 return false;
					 wxListBox& list = WizardDriver::Wizard()->GetBiosSelector().GetListBox();
					 for (unsigned i = 0; i < list.GetCount(); ++i)
						 biosItems.push_back(list.GetString(i));
					 return !biosItems.empty();
				 });
	// SetUpUserMode() does not return until the modal wizard has ended. The driver must therefore
	// exist beforehand and do its work from inside the wizard's event loop.
	WizardDriver driver(steps);
	SetUpUserMode(*GetTavriApp());
	EXPECT_TRUE(driver.Done()) << driver.StepsDone();

	// 0 means the event came and Forward was not on. The initial -1 would mean that the event
	// never came, and 1 that Forward was on too early.
	EXPECT_EQ(forwardOnAtTheEnd, 0);
	// The install also holds a file that cannot be loaded as a plug-in. The probe reports it and
	// goes on, and the single entry per box below shows that it is not offered as a choice.
	EXPECT_TRUE(console.Contains(L"Some kinda plugin failure: " +
								 wxString::FromUTF8((Program() / "plugins/broken.so").string())));
	// Guards the indexing below: the vector stays empty if the collecting step never ran.
	ASSERT_EQ(combos.size(), size_t(PluginId_Count));
	// "%s %s [%s]": a name, a version, and the file in brackets.
	const auto isItem = [](const wxString& text)
	{
		// For "Name 1.2 [file.so]" the bracket is found at 8. Left(8) is "Name 1.2", which has the
		// space between name and version, and Mid(10) is "file.so]", which has none. Asking for
		// more than 0 refuses both a missing bracket (-1) and an empty name.
		const int open = text.Find(L" [");
		return open > 0 && text.EndsWith(L".so]") && text.Left(open).Contains(L" ") &&
			   !text.Mid(open + 2).Contains(L" ");
	};
	for (int id = 0; id < PluginId_Count; ++id)
	{
		ASSERT_EQ(combos[id].size(), 1u) << PluginInfoOf(id).shortname;
		EXPECT_TRUE(isItem(combos[id][0])) << combos[id][0];
	}
	EXPECT_EQ(biosItems, std::vector<wxString>{L"Japan   v02.00(01/01/2026)  Console"});

	// The store: the wizard is done, the user-mode keys are there.
	const std::string store = StoreText();
	EXPECT_NE(store.find("RunWizard=0"), std::string::npos) << store;
	EXPECT_NE(store.find("DocumentsFolderMode=User"), std::string::npos) << store;
	// Both settings files, with every plug-in and the BIOS as full paths.
	ASSERT_TRUE(std::filesystem::exists(Inis() / "Tavri_ui.ini"));
	ASSERT_TRUE(std::filesystem::exists(Inis() / "Tavri_vm.ini"));
	// A separate config object opened on the file itself, so the values compared are those on disk
	// and not those in g_Conf.
	wxFileConfig ui(wxEmptyString, wxEmptyString, wxString::FromUTF8((Inis() / "Tavri_ui.ini").string()), wxEmptyString,
					wxCONFIG_USE_LOCAL_FILE);
	for (int id = 0; id < PluginId_Count; ++id)
	{
		// The fallback "(none)" cannot start with the plug-in folder, so a missing key fails the
		// check and shows up in its message.
		const wxString value =
			ui.Read(L"/Filenames/" + wxString::FromUTF8(PluginInfoOf(id).shortname), wxString(L"(none)"));
		EXPECT_TRUE(value.StartsWith(wxString::FromUTF8((Program() / "plugins/").string()))) << value;
	}
	EXPECT_EQ(ui.Read(L"/Filenames/BIOS", wxString()), wxString::FromUTF8((Docs() / "bios/scph-test.bin").string()));
	for (const char* folder : {"memcards", "sstates", "snaps"})
		EXPECT_TRUE(std::filesystem::is_directory(Docs() / folder)) << folder;
}

TEST_F(Wizard, ADoubleClickOnTheBiosFinishesAndCancelEndsTheStartWithTheWizardStillDue)
{
	WizardDriver::MakeInstall(Program(), Docs() / "bios");
	{
		// The inner scope ends this driver before the second one is made for the cancelled start.
		WizardDriver driver(WizardDriver::FinishSteps(true));
		// Starts as true, so the check below proves that Run() sets the flag itself when there was
		// nothing to import.
		bool imported = true;
		EXPECT_EQ(FirstTimeWizard::Run(imported), wxID_OK);
		EXPECT_FALSE(imported);
		EXPECT_TRUE(driver.Done());
		// Run() is called directly here, so the choice is looked up in the configuration and not
		// in a settings file.
		EXPECT_EQ(g_Conf->BaseFilenames.Bios.GetFullPath(),
				  wxString::FromUTF8((Docs() / "bios/scph-test.bin").string()));
	}

	WizardDriver driver({WizardDriver::Press(wxID_CANCEL)});
	// Written as try and catch, not EXPECT_THROW, because the message of the exception is checked
	// as well.
	try
	{
		SetUpUserMode(*GetTavriApp());
		ADD_FAILURE() << "no exception";
	}
	catch (Exception::StartupAborted& ex)
	{
		EXPECT_TRUE(ex.DiagMsg().Contains(L"User canceled FirstTime Wizard.")) << ex.DiagMsg();
	}
	// RunWizard is not stored by a cancelled start, so the next start still finds the wizard due.
	EXPECT_EQ(StoreText().find("RunWizard"), std::string::npos) << StoreText();
}

TEST_F(Wizard, TheLanguageApplyBuildsTheWizardAnew)
{
	WizardDriver::MakeInstall(Program(), Docs() / "bios", false);
	// The second wizard may be made where the first one was: the first one's end tells them apart.
	int wizards = 0;
	bool firstGone = false;
	WizardDriver driver({
		[&]
		{
			// The window may exist before its modal loop does. Waiting for IsModal() makes sure
			// that the click meets a wizard which can be ended.
			FirstTimeWizard* w = WizardDriver::Wizard();
			if (!w || !w->IsModal())
				return false;
			++wizards;
			w->Bind(wxEVT_DESTROY,
					[&firstGone](wxWindowDestroyEvent& evt)
					{
						firstGone = true;
						// The window's own handling of its end must still run.
						evt.Skip();
					});
			// Queued, so that this step has returned before the click ends the wizard it was
			// looking at. The lambda captures nothing and finds the wizard again when it runs.
			wxTheApp->CallAfter(
				[] { ClickThrough(WizardDriver::Wizard()->GetWelcomePanel().GetLanguagePanel().GetApplyButton()); });
			return true;
		},
		[&]
		{
			FirstTimeWizard* w = WizardDriver::Wizard();
			// Without the check on firstGone, the first wizard could be counted a second time
			// while it is closing.
			if (!firstGone || !w || !w->IsModal())
				return false;
			++wizards;
			return true;
		},
		WizardDriver::Press(wxID_CANCEL),
	});
	g_Conf->LanguageCode = L"junk";
	// One call covers both wizards: the language change makes it build another, and the cancel in
	// that one leaves it by the exception.
	EXPECT_THROW(RunFirstTimeWizard(), Exception::StartupAborted);
	EXPECT_TRUE(driver.Done());
	EXPECT_EQ(wizards, 2);
	const std::vector<wxString> lines = console.LineTexts();
	// Exactly one: the restart is reported for the language change and not again for the cancel.
	EXPECT_EQ(std::count(lines.begin(), lines.end(), wxString(L"Restarting First Time Wizard!")), 1);
	// The panel applied its choice before the wizard ended.
	EXPECT_EQ(g_Conf->LanguageCode, L"default");
}

TEST_F(Wizard, ExistingSettingsBringTheImportQuestion)
{
	WizardDriver::MakeInstall(Program(), Docs() / "bios");
	// Two groups that the wizard has no page for. Whether they survive tells an import from an
	// overwrite.
	const std::string uiText = "[/PopupDisablers]\nSome.Key=disabled,yes\n[DialogPositions]\nMine=1,2\n";
	// An ofstream creates a file but not its folders, so the folder has to be there before the
	// writes below.
	std::filesystem::create_directories(Inis());

	// The VM file alone brings the question; Cancel keeps the welcome page.
	std::ofstream(Inis() / "Tavri_vm.ini") << "[EmuCore]\n";
	{
		bool asked = false;
		bool stayed = false;
		WizardDriver driver({WizardDriver::Press(wxID_FORWARD),
							 WizardDriver::AnswerImport(WizardDriver::Answer_Cancel, &asked),
							 [&]
							 {
								 // Waits until the question is gone. The page is judged after the
								 // answer has taken effect, not while the question still holds the
								 // wizard back.
								 if (FindShownWindow<ImportSettingsDialog>())
									 return false;
								 stayed = WizardDriver::OnPage(FirstTimeWizard::Page_Welcome);
								 return true;
							 },
							 WizardDriver::Press(wxID_CANCEL)});
		bool imported = false;
		EXPECT_EQ(FirstTimeWizard::Run(imported), wxID_CANCEL);
		EXPECT_TRUE(driver.Done());
		EXPECT_TRUE(asked);
		EXPECT_TRUE(stayed);
		EXPECT_TRUE(std::filesystem::exists(Inis() / "Tavri_vm.ini"));
	}

	// Import keeps the groups only the UI file holds, through the whole first start.
	std::ofstream(Inis() / "Tavri_ui.ini") << uiText;
	{
		std::vector<WizardDriver::Step> steps = WizardDriver::FinishSteps();
		// The question comes up when the welcome page is left, so its answer goes in after the
		// first two steps, before those that expect the plug-in page.
		steps.insert(steps.begin() + 2, WizardDriver::AnswerImport(WizardDriver::Answer_Import));
		WizardDriver driver(steps);
		SetUpUserMode(*GetTavriApp());
		EXPECT_TRUE(driver.Done()) << driver.StepsDone();
		const std::string text = ReadFileText(Inis() / "Tavri_ui.ini");
		EXPECT_NE(text.find("Some.Key=disabled,yes"), std::string::npos) << text;
		EXPECT_NE(text.find("[DialogPositions]"), std::string::npos) << text;
		EXPECT_NE(text.find("scph-test.bin"), std::string::npos) << text;
	}

	// Overwrite deletes both files first: the groups are gone, the wizard's choices are written.
	std::ofstream(Inis() / "Tavri_ui.ini", std::ios::trunc) << uiText;
	// The start above wrote this file again, so it gets a marker of its own to show that the
	// overwrite reaches the VM file too.
	std::ofstream(Inis() / "Tavri_vm.ini", std::ios::trunc) << "[EmuCore]\nMarker=1\n";
	{
		std::vector<WizardDriver::Step> steps = WizardDriver::FinishSteps();
		steps.insert(steps.begin() + 2, WizardDriver::AnswerImport(WizardDriver::Answer_Overwrite));
		WizardDriver driver(steps);
		// The import start finished and stored RunWizard=0, so another start would pass the wizard
		// by unless forced. The application object is shared by the tests, hence the reset right
		// after.
		GetTavriApp()->Startup.ForceWizard = true;
		SetUpUserMode(*GetTavriApp());
		GetTavriApp()->Startup.ForceWizard = false;
		EXPECT_TRUE(driver.Done()) << driver.StepsDone();
		const std::string text = ReadFileText(Inis() / "Tavri_ui.ini");
		EXPECT_EQ(text.find("Some.Key"), std::string::npos) << text;
		EXPECT_EQ(text.find("Mine=1,2"), std::string::npos) << text;
		EXPECT_NE(text.find("scph-test.bin"), std::string::npos) << text;
		EXPECT_EQ(ReadFileText(Inis() / "Tavri_vm.ini").find("Marker=1"), std::string::npos);
	}
}

TEST_F(Wizard, AnEmptyPluginsFolderLeavesForwardOnAndTheChoiceUnapplied)
{
	WizardDriver::MakeInstall(Program(), Docs() / "bios", false);
	bool forwardOn = false;
	bool noThread = false;
	WizardDriver driver({WizardDriver::Press(wxID_FORWARD),
						 WizardDriver::OnPageDo(FirstTimeWizard::Page_Plugins,
												[&](FirstTimeWizard& w)
												{
													// With no file to probe, no thread is started and no
													// finish event will come, so Forward must not be
													// waiting for one.
													noThread = w.GetPluginSelector().EnumThread() == nullptr;
													forwardOn = w.FindWindow(wxID_FORWARD)->IsEnabled();
												}),
						 WizardDriver::Press(wxID_FORWARD), WizardDriver::ChooseBiosAndFinish(false)});
	// A name that no list offers. It survives the forward move only if the plug-in page, having no
	// choice to give, leaves the configuration alone.
	g_Conf->BaseFilenames.Plugin(PluginId_GS) = wxFileName(L"kept.so");
	bool imported = false;
	EXPECT_EQ(FirstTimeWizard::Run(imported), wxID_OK);
	EXPECT_TRUE(driver.Done());
	EXPECT_TRUE(noThread);
	EXPECT_TRUE(forwardOn);
	EXPECT_EQ(g_Conf->BaseFilenames.Plugin(PluginId_GS).GetFullPath(), L"kept.so");
}
// Each page as the screen shows it (wizard-welcome.png, wizard-plugins.png, wizard-bios.png), one page per test
// process: the screen grab of a process shows its first picture again after a page change.
class WizardPicture : public Wizard, public testing::WithParamInterface<int>
{
};

TEST_P(WizardPicture, OfThePage)
{
	const int page = GetParam();
	const char* const names[] = {"wizard-welcome.png", "wizard-plugins.png", "wizard-bios.png"};
	WizardDriver::MakeInstall(Program(), Docs() / "bios");
	// Stays below the limit checked at the end if the picture step never ran.
	int drawn = -1;
	std::vector<WizardDriver::Step> steps;
	// Page 2 needs two rounds, from page 0 to 1 and from 1 to 2. The empty OnPageDo() only waits
	// for page i, so the next press cannot land on the page before it.
	for (int i = 0; i < page; ++i)
	{
		steps.push_back(WizardDriver::OnPageDo(i, [](FirstTimeWizard&) {}));
		steps.push_back(WizardDriver::Press(wxID_FORWARD));
	}
	steps.push_back(
		[&]
		{
			FirstTimeWizard* w = WizardDriver::Wizard();
			// Forward is off while plug-ins are probed and the BIOS list may fill late. Both are
			// waited for, so the picture shows the finished page.
			if (!WizardDriver::OnPage(page) || !w->FindWindow(wxID_FORWARD)->IsEnabled() ||
				(page == FirstTimeWizard::Page_Bios && w->GetBiosSelector().GetListBox().GetCount() == 0))
				return false;
			w->Move(0, 0);
			wxToolTip::Enable(false); // where the pointer happens to rest shows nothing
			if (!WaitUntilMapped(w))
				return false;
			// A mapped window may not be painted yet, so it gets time to draw before its pixels
			// are taken.
			PumpEvents(100);
			drawn = DrawnPixels(SaveDrawnDialogScreenshot(*w, names[page]));
			return true;
		});
	steps.push_back(WizardDriver::Press(wxID_CANCEL));
	WizardDriver driver(steps);
	bool imported = false;
	EXPECT_EQ(FirstTimeWizard::Run(imported), wxID_CANCEL);
	ASSERT_TRUE(driver.Done()) << driver.StepsDone();
	// An empty or barely drawn window fails here, although a picture of it was saved.
	EXPECT_GT(drawn, 1000);
}
// The values are page ids, used both as the number of forward moves and as the index of the
// picture's name.
INSTANTIATE_TEST_SUITE_P(Pages, WizardPicture, testing::Values(0, 1, 2));
} // namespace
