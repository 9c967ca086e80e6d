// The settings pages' transaction, the list-book settings dialogs with their buttons, page memory, snapshot and
// preset row, and their launchers; on test pages, scripted message boxes and file dialogs, with the settings files
// in a scratch home.

#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/fileconf.h>
#include <wx/listctrl.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/weakref.h>
#include <wx/wizard.h>

#include "DialogCapture.h"
#include "GuiTestSupport.h"
#include "ScreenImage.h"
#include "System/SysCoreThread.h"
#include "UserModeState.h"
#include "Utilities/Console.h"
#include "Utilities/gui/Msgbox.h"
#include "gui/App.h"
#include "gui/AppPresets.h"
#include "gui/AppResources.h"
#include "gui/AppSettingsFiles.h"
#include "gui/AppUserMode.h"
#include "gui/DialogLaunchers.h"
#include "gui/FileDialogs.h"
#include "gui/GlobalCommands.h"
#include "gui/MainWindow.h"
#include "gui/dialogs/ConfigurationDialog.h"

namespace
{
// A page that counts its loads and applies and runs what the test gives it when applied.
class TestPanel : public ApplicablePanelBase
{
public:
	explicit TestPanel(wxWindow* parent, std::function<void(TestPanel&)> onApply = {})
		: ApplicablePanelBase(parent, wxVERTICAL), m_onApply(std::move(onApply))
	{
		check = new wxCheckBox(this, wxID_ANY, L"a setting");
		GetSizer()->Add(check, wxSizerFlags().Border(wxALL, 8));
	}
	void Apply() override
	{
		// Counted before the callback runs, so a callback that throws still leaves a count of one.
		++applies;
		if (m_onApply)
			m_onApply(*this);
	}
	// Counts the fills of the page, the first one included. That one is queued by the base class,
	// so the count stays 0 until events are pumped.
	void OnSettingsApplied() override { ++loads; }

	int loads = 0;
	int applies = 0;
	wxCheckBox* check = nullptr;

private:
	std::function<void(TestPanel&)> m_onApply;
};

// A page of the emulation settings that records what the presets preview into it.
class PreviewPanel : public PresetApplicablePanelBase
{
public:
	explicit PreviewPanel(wxWindow* parent) : PresetApplicablePanelBase(parent)
	{
		GetSizer()->Add(new wxStaticText(this, wxID_ANY, L"a preset page"), wxSizerFlags().Border(wxALL, 8));
	}
	void Apply() override {}
	void OnSettingsApplied() override {}
	void PreviewConfig(const AppConfiguration& conf, int flags) override
	{
		// Stores a copy, so each preview keeps the values it had when it was sent, whatever
		// happens to the configuration afterwards.
		previews.push_back(conf);
		previewFlags.push_back(flags);
	}
	std::vector<AppConfiguration> previews;
	std::vector<int> previewFlags;
};

// A list-book dialog over test pages, remembering its page in McdSettingsTabName.
class TestSettingsDialog : public SettingsDialogBase
{
public:
	TestSettingsDialog(wxWindow* parent, const std::vector<SettingsPageSpec>& pages)
		: SettingsDialogBase(parent, L"Test settings", 500)
	{
		// The book has to exist before AddPages, since each page is built as its child. Adding it
		// to the sizer before the buttons puts the buttons below the pages.
		CreateListBook(nullptr);
		AddPages(pages);
		GetSizer()->Add(m_listbook, wxSizerFlags(1).Expand());
		AddOkCancelAndSnapshot();
	}
	wxString GetDialogName() const override { return L"TestSettings"; }
	// Returns a reference, so the dialog can read the remembered label and write the new one
	// through the same call. It goes through g_Conf each time and therefore follows a replaced
	// configuration.
	wxString& SelectedPageSetting() override { return g_Conf->McdSettingsTabName; }

	// A panel on the dialog itself, outside every page.
	template <class Panel, class... Args>
	Panel* AddOutsidePage(Args&&... args)
	{
		// The parent is the dialog and not the book, so the panel takes part in an apply without
		// belonging to a page. It is built after the pages and so registers behind them.
		auto* panel = new Panel(this, std::forward<Args>(args)...);
		GetSizer()->Add(panel);
		return panel;
	}

	int cancels = 0;
	int preApplies = 0;

protected:
	void CancelHook() override { ++cancels; }
	void PreApplyHook() override { ++preApplies; }
};

// A core thread that is not started in these tests and reports no machine, so that settings code
// asking for the core gets an answer.
class CountingCore : public SysCoreThread
{
public:
	bool HasActiveMachine() const override { return false; }
};

class StatusRecorder : public AppStatusListenerBinding
{
public:
	int uiSaves = 0;
	int applied = 0;

protected:
	// The comparison adds 1 for event type 1 and 0 for every other type.
	void OnUiSettingsLoadSave(const AppSettingsEventInfo& evt) override { uiSaves += evt.evt_type == 1; }
	void OnSettingsApplied() override { ++applied; }
};

// Kept outside the fixture because RecordLanguage is a plain function with no object to write to;
// SetUp empties it.
std::vector<std::string> g_languages;
bool RecordLanguage(int, const wxString& code)
{
	g_languages.push_back(code.utf8_string());
	return true;
}

// Describes a page without building it: the dialog calls the function later with its book as the
// parent. The arguments are held by value, so one description can serve several dialogs. Each
// build overwrites the pointer behind out, which has to outlive the description.
template <class Panel, class... Args>
SettingsPageSpec Page(const wxString& label, Panel** out, Args... args)
{
	return {label, -1,
			[out, args...](wxWindow* book)
			{
				auto* panel = new Panel(book, args...);
				if (out)
					*out = panel;
				return panel;
			}};
}

// Sends a button's click to the button, whence it reaches the dialog.
void Press(wxWindow& dialog, int id)
{
	wxWindow* button = dialog.FindWindow(id);
	// A fatal assertion leaves only this function. The calling test goes on, though it is marked
	// as failed.
	ASSERT_NE(button, nullptr) << id;
	wxCommandEvent evt(wxEVT_BUTTON, id);
	evt.SetEventObject(button);
	button->GetEventHandler()->ProcessEvent(evt);
}

void Toggle(wxCheckBox& box, bool value)
{
	// SetValue changes the box without sending an event, so the event a user's click would cause
	// is built and sent by hand below.
	box.SetValue(value);
	wxCommandEvent evt(wxEVT_CHECKBOX, box.GetId());
	evt.SetInt(value);
	evt.SetEventObject(&box);
	box.GetEventHandler()->ProcessEvent(evt);
}

// Other tests' windows share the display: the picture is taken again (the dialog raised each time) until it shows
// what the test looks for.
wxImage ScreenshotUntil(wxDialog& dialog, const char* name, const std::function<bool(const wxImage&)>& shows)
{
	// Gives up after ten pictures and returns the last one even if it does not show what was
	// wanted, so callers check the result again themselves.
	wxImage shot;
	for (int attempt = 0; attempt < 10; ++attempt)
	{
		shot = SaveDialogScreenshot(dialog, name);
		if (shows(shot))
			break;
	}
	return shot;
}

bool ApplyEnabled(const wxWindow& dialog)
{
	const wxWindow* apply = dialog.FindWindow(wxID_APPLY);
	// A dialog without an Apply button counts as not enabled.
	return apply && apply->IsEnabled();
}

class SettingsFixture : public testing::Test
{
protected:
	// Declared first and so destroyed last: its scratch folder holds the settings and documents
	// that the other members and the tests use.
	UserModeState userMode;
	CountingCore core;
	MsgboxScript script;
	std::vector<FileDialogRequest> fileDialogs;
	wxString fileAnswer;
	StatusRecorder status;
	FILE* savedLog = nullptr;
	wxString savedAppName;
	std::vector<wxWindow*> windowsBefore;

	void SetUp() override
	{
		g_Conf = std::make_unique<AppConfiguration>();
		// Documents and settings both point into the scratch folder before any path is worked out.
		// ApplyFolderSettings and UiSettingsFilePath below depend on these values, and the
		// settings file is opened only after its folder has been created.
		UserModeFolders.DocumentsFolderMode = DocsFolder_Custom;
		UserModeFolders.DocumentsFolder = wxDirName(wxString::FromUTF8(Docs().string()));
		UserModeFolders.SettingsFolder = wxDirName(userMode.Scratch().WxPath("settings"));
		UserModeFolders.UseDefaultSettingsFolder = false;
		std::filesystem::create_directories(userMode.Scratch().Path("settings"));
		ApplyFolderSettings(g_Conf->Folders);
		// Set hands back the previous global configuration object, which the caller then owns and
		// deletes. The new one is released to wxWidgets, and TearDown deletes it the same way.
		delete wxConfigBase::Set(OpenIniFile(UiSettingsFilePath()).release());
		SetCoreThread(&core);
		SetMsgboxScript(&script);
		// Records each request and answers with whatever fileAnswer holds at that moment, so a
		// test can change the answer between clicks. The function captures the fixture, so
		// TearDown has to remove it.
		FileDialogAnswer = [this](const FileDialogRequest& r)
		{
			fileDialogs.push_back(r);
			return fileAnswer;
		};
		g_languages.clear();
		AppSetLanguage = RecordLanguage;
		// The log of the test program is put aside, so that an apply cannot close or replace it. A
		// log opened during the test is closed in TearDown before this one returns.
		savedLog = LogFile;
		LogFile = nullptr;
		savedAppName = wxTheApp->GetAppName();
		// The dialog titles and the suggested snapshot name that the tests compare contain this
		// name, so it is set before a dialog is built.
		wxTheApp->SetAppName(L"Tavri");
		EmulationSettingsPending = false;
		// Windows that exist already belong to somebody else, and TearDown destroys only those
		// that came later.
		windowsBefore.assign(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
	}
	void TearDown() override
	{
		// Works on a copy, because windows leave wxTopLevelWindows when they are destroyed.
		const std::vector<wxWindow*> windows(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
		for (wxWindow* window : windows)
			if (std::find(windowsBefore.begin(), windowsBefore.end(), window) == windowsBefore.end())
				window->Destroy();
		// The scheduled deletions run here, while the core, the scripts and the configuration
		// object are still in place for the windows that go.
		PumpEvents(30);
		EmulationSettingsPending = false;
		wxTheApp->SetAppName(savedAppName);
		if (LogFile)
			std::fclose(LogFile);
		LogFile = savedLog;
		AppSetLanguage = nullptr;
		FileDialogAnswer = nullptr;
		SetMsgboxScript(nullptr);
		SetCoreThread(nullptr);
		delete wxConfigBase::Set(nullptr);
		// The overrides and the window id live in the app object, which outlasts the fixture, so
		// they would otherwise carry over into the next test.
		if (TavriApp* app = GetTavriApp())
		{
			app->Overrides = StartupOverrides();
			app->m_id_MainFrame = -1;
		}
	}
	std::filesystem::path Docs() const { return userMode.Scratch().Path("docs"); }
	std::vector<wxString> Captions() const
	{
		std::vector<wxString> captions;
		for (const auto& shown : script.shown)
			captions.push_back(shown.caption);
		return captions;
	}
	MainWindow* MakeMainWindow()
	{
		auto* main = new MainWindow(L"Tavri");
		GetTavriApp()->m_id_MainFrame = main->GetId();
		return main;
	}
};

// ---------------------------------------------------------------------------------------------------------------------
//  The transaction
// ---------------------------------------------------------------------------------------------------------------------
using SettingsFramework = SettingsFixture;

TEST_F(SettingsFramework, PanelsRegisterWithTheNearestOwnerOrLoadOnceOutsideAny)
{
	// Outside any owner: filled once (its own queued event) and never part of an apply.
	auto* frame = new wxFrame(nullptr, wxID_ANY, L"no owner");
	// The frame is no owner of panels, so the panel finds none above it and looks after its own
	// first load.
	auto* loose = new TestPanel(frame);
	EXPECT_EQ(loose->loads, 0) << "the first load is queued behind the construction";
	EXPECT_EQ(FindOwningApplyState(loose), nullptr);
	PumpEvents(30);
	EXPECT_EQ(loose->loads, 1);

	// In a dialog, also below a plain panel: registered with the dialog, outside a page.
	auto* dialog = new BaseApplicableDialog(nullptr, L"owner", DialogStyleFlags::Standard());
	auto* inner = new wxPanel(dialog);
	auto* nested = new TestPanel(inner);
	auto* direct = new TestPanel(dialog);
	// Panels are listed in the order they were built, nested before direct, although nested sits
	// one level deeper.
	EXPECT_EQ(dialog->GetApplyState().Panels, (std::vector<ApplicablePanelBase*>{nested, direct}));
	EXPECT_EQ(nested->GetPageIndex(), ApplyState::NoPage);
	PumpEvents(30);
	EXPECT_EQ(nested->loads, 1);
	EXPECT_TRUE(dialog->GetApplyState().ApplyAll());
	// One apply each for nested and direct, and none for the panel in the frame without an owner.
	EXPECT_EQ(nested->applies + direct->applies + loose->applies, 2);
	// A destroyed panel leaves its owner.
	direct->Destroy();
	// A child window is deleted at once by Destroy, unlike a top-level one, so the list can be
	// checked without pumping events.
	EXPECT_EQ(dialog->GetApplyState().Panels, std::vector<ApplicablePanelBase*>{nested});

	// A wizard's page owns the panels built on it.
	auto* wizard = new wxWizard(nullptr, wxID_ANY, L"wizard");
	auto* page = new ApplicableWizardPage(wizard);
	auto* onPage = new TestPanel(page);
	// The page is the nearest owner above the panel, so the panel registers there and the wizard
	// is not involved.
	EXPECT_EQ(page->GetApplyState().Panels, std::vector<ApplicablePanelBase*>{onPage});
	EXPECT_TRUE(page->PrepForApply());
	wizard->Destroy();
}

TEST_F(SettingsFramework, ARefusalRestoresEverythingAndShowsTheRefusingPage)
{
	const struct
	{
		const char* name;
		bool silent;
		bool onPage; // the refusing panel is on page "Two"; else on the dialog outside every page
	} cases[] = {
		{"on a page", false, true},
		{"silent", true, true},
		{"outside the pages", false, false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		script.shown.clear();
		// Copies taken before the dialog exists; after the refusal the settings are compared with
		// them field by field.
		const AppConfiguration before(*g_Conf);
		const UserModeFolderSettings userBefore = UserModeFolders;
		// Runs on the first page and changes both the configuration and the folder settings, which
		// are separate globals. Without these changes the restore would have nothing to undo.
		const auto changeEverything = [](TestPanel&)
		{
			g_Conf->RecentIsoCount = 99;
			g_Conf->DeskTheme = L"changed";
			UserModeFolders.DocumentsFolderMode = DocsFolder_User;
			UserModeFolders.SettingsFolder = wxDirName(L"/elsewhere");
			UserModeFolders.UseDefaultSettingsFolder = true;
		};
		const bool silent = c.silent;
		const auto refuse = [silent](TestPanel& self)
		{
			g_Conf->CurrentIso = L"also undone";
			// The exception carries the panel that refused, and from it the dialog can tell which
			// page to bring up.
			Exception::CannotApplySettings refusal(&self);
			refusal.SetUserMsg(L"The folder does not exist.");
			if (silent)
				refusal.MakeSilent();
			throw refusal;
		};
		TestPanel* first = nullptr;
		TestPanel* second = nullptr;
		// Panels apply in the order they registered, so the page that changes the settings comes
		// before the one that refuses. In the last case the refusing panel is added to the
		// finished dialog and is last as well.
		std::vector<SettingsPageSpec> pages = {Page<TestPanel>(L"One", &first, changeEverything)};
		if (c.onPage)
			pages.push_back(Page<TestPanel>(L"Two", &second, refuse));
		else
			pages.push_back(Page<TestPanel>(L"Two", nullptr));
		auto* dialog = new TestSettingsDialog(nullptr, pages);
		if (!c.onPage)
			second = dialog->AddOutsidePage<TestPanel>(refuse);
		// Starts on the first page, so the jump to the refusing page shows as a change from 0 to
		// 1. A panel outside the pages has nothing to jump to, and the selection stays 0.
		dialog->GetListBook()->SetSelection(0);

		EXPECT_FALSE(dialog->GetApplyState().ApplyAll());
		EXPECT_EQ(first->applies, 1);
		// A count of one on both panels shows that the refusal came after the first page had made
		// its changes.
		EXPECT_EQ(second->applies, 1);
		EXPECT_EQ(g_Conf->RecentIsoCount, before.RecentIsoCount);
		EXPECT_EQ(g_Conf->DeskTheme, before.DeskTheme);
		EXPECT_EQ(g_Conf->CurrentIso, before.CurrentIso);
		EXPECT_EQ(UserModeFolders.DocumentsFolderMode, userBefore.DocumentsFolderMode);
		EXPECT_EQ(UserModeFolders.SettingsFolder, userBefore.SettingsFolder);
		EXPECT_EQ(UserModeFolders.UseDefaultSettingsFolder, userBefore.UseDefaultSettingsFolder);
		if (c.silent)
			EXPECT_TRUE(script.shown.empty());
		else
		{
			ASSERT_EQ(script.shown.size(), 1u);
			EXPECT_EQ(script.shown[0].caption, L"Cannot apply settings...");
			EXPECT_NE(script.shown[0].text.Find(L"The folder does not exist."), wxNOT_FOUND);
		}
		EXPECT_EQ(dialog->GetListBook()->GetSelection(), c.onPage ? 1 : 0);
		EXPECT_EQ(status.applied, 0) << "a refused apply never reaches the application";
		dialog->Destroy();
		// Lets the destroyed dialog go before the next case builds its own.
		PumpEvents(20);
	}
}

TEST_F(SettingsFramework, OtherErrorsRestoreAndGoOnToTheCaller)
{
	auto* dialog = new TestSettingsDialog(
		nullptr, {Page<TestPanel>(L"One", nullptr, [](TestPanel&) { g_Conf->RecentIsoCount = 3; }),
				  Page<TestPanel>(L"Two", nullptr,
								  [](TestPanel&) { throw Exception::RuntimeError().SetDiagMsg(L"broken page"); })});
	const s32 before = g_Conf->RecentIsoCount;
	// Only a refusal is turned into a false result. This exception passes through after the value
	// 3 set by the first page has been taken back, and no message box is shown for it.
	EXPECT_THROW(dialog->GetApplyState().ApplyAll(), Exception::RuntimeError);
	EXPECT_EQ(g_Conf->RecentIsoCount, before);
	EXPECT_TRUE(script.shown.empty());
}

TEST_F(SettingsFramework, AnApplyWithNothingChangedRunsTheWholeSequence)
{
	TestPanel* a = nullptr;
	TestPanel* b = nullptr;
	auto* dialog = new TestSettingsDialog(nullptr, {Page<TestPanel>(L"One", &a), Page<TestPanel>(L"Two", &b)});
	// The folders are removed after the dialog is built, so the ones found below were created by
	// the apply.
	std::filesystem::remove_all(Docs());
	ASSERT_FALSE(std::filesystem::exists(Docs() / "inis"));

	EXPECT_TRUE(dialog->GetApplyState().ApplyAll());
	EXPECT_EQ(a->applies, 1);
	EXPECT_EQ(b->applies, 1);
	EXPECT_TRUE(std::filesystem::is_directory(Docs() / "inis"));
	EXPECT_TRUE(std::filesystem::is_directory(Docs() / "bios"));
	EXPECT_EQ(status.applied, 1);
	// The configuration as it was before is what the application compares with: the same language switches nothing,
	// a new one does.
	EXPECT_TRUE(g_languages.empty());
	// Changed outside an apply, so the copy taken at the start of the next one already holds
	// de_DE. Old and new are equal and no switch follows.
	g_Conf->LanguageCode = L"de_DE";
	EXPECT_TRUE(dialog->GetApplyState().ApplyAll());
	EXPECT_TRUE(g_languages.empty()) << "unchanged since the last apply";
	dialog->Destroy();
	PumpEvents(20);
	auto* switching = new TestSettingsDialog(
		nullptr, {Page<TestPanel>(L"One", nullptr, [](TestPanel&) { g_Conf->LanguageCode = L"fr_FR"; })});
	// Here the page makes the change while the apply runs: the copy still says de_DE, the result
	// says fr_FR, and the language is switched once.
	EXPECT_TRUE(switching->GetApplyState().ApplyAll());
	EXPECT_EQ(g_languages, std::vector<std::string>{"fr_FR"});
}

// ---------------------------------------------------------------------------------------------------------------------
//  The dialog's buttons
// ---------------------------------------------------------------------------------------------------------------------
using SettingsDialog = SettingsFixture;

TEST_F(SettingsDialog, ApplyLightsOnlyForChangesOutsideTheButtonsAndOutsideAnApply)
{
	TestPanel* page = nullptr;
	wxCheckBox* fromInsideApply = nullptr;
	auto* dialog = new TestSettingsDialog(
		nullptr, {Page<TestPanel>(L"One", &page, [&fromInsideApply](TestPanel&) { Toggle(*fromInsideApply, true); })});
	// The callback needs the page's own check box, which exists only once the dialog is built. It
	// holds the variable by reference, and the variable is filled in here before the first apply.
	fromInsideApply = page->check;
	EXPECT_FALSE(ApplyEnabled(*dialog));

	// Change events carrying the ids of OK, Cancel and Apply never mark.
	for (int id : {wxID_OK, wxID_CANCEL, wxID_APPLY})
	{
		wxCommandEvent evt(wxEVT_CHECKBOX, id);
		evt.SetEventObject(page->check);
		// The sender is an ordinary check box on a page, so only the id in the event can keep the
		// change from being marked.
		page->check->GetEventHandler()->ProcessEvent(evt);
		EXPECT_FALSE(ApplyEnabled(*dialog)) << id;
	}
	// A control on a page does.
	Toggle(*page->check, true);
	EXPECT_TRUE(ApplyEnabled(*dialog));

	// While the apply runs the page's own change is not tracked, and Apply stays off after it succeeded.
	Press(*dialog, wxID_APPLY);
	EXPECT_EQ(page->applies, 1);
	EXPECT_EQ(dialog->preApplies, 1);
	EXPECT_FALSE(ApplyEnabled(*dialog));
	// Tracking was off while the page changed its own box and has to be on again, or later changes
	// would no longer light the button.
	EXPECT_TRUE(dialog->IsTrackingChanges());
	EXPECT_TRUE(dialog->FindWindow(wxID_OK)->IsEnabled());
	EXPECT_TRUE(dialog->FindWindow(wxID_CANCEL)->IsEnabled());
}

TEST_F(SettingsDialog, OkApplyAndCancelSaveAsTheyShould)
{
	// Read by the page at each apply, so one dialog can accept and refuse in turn.
	bool refuse = false;
	const auto maybeRefuse = [&refuse](TestPanel& self)
	{
		if (refuse)
			throw Exception::CannotApplySettings(&self).MakeSilent();
	};
	TestPanel* page = nullptr;
	const std::vector<SettingsPageSpec> pages = {Page<TestPanel>(L"One", nullptr),
												 Page<TestPanel>(L"Two", &page, maybeRefuse)};
	// The weak reference becomes null when the window is deleted, which is how the test can wait
	// for the dialog to close without touching a dead pointer.
	wxWeakRef<TestSettingsDialog> dialog = new TestSettingsDialog(nullptr, pages);
	dialog->Show();
	dialog->GetListBook()->SetSelection(1);

	// Apply, accepted: saved, the page remembered, Apply dark.
	Toggle(*page->check, true);
	Press(*dialog, wxID_APPLY);
	EXPECT_EQ(status.uiSaves, 1);
	EXPECT_EQ(g_Conf->McdSettingsTabName, L"Two");
	EXPECT_FALSE(ApplyEnabled(*dialog));

	// Apply, refused: still saved; Apply lit again for another try.
	refuse = true;
	Press(*dialog, wxID_APPLY);
	EXPECT_EQ(status.uiSaves, 2);
	EXPECT_TRUE(ApplyEnabled(*dialog));

	// OK, refused: saved, and the dialog stays open.
	Press(*dialog, wxID_OK);
	EXPECT_EQ(status.uiSaves, 3);
	PumpEvents(30);
	ASSERT_TRUE(dialog);
	EXPECT_TRUE(dialog->IsShown());
	EXPECT_TRUE(dialog->FindWindow(wxID_OK)->IsEnabled());

	// OK, accepted: saved and closed.
	refuse = false;
	Press(*dialog, wxID_OK);
	EXPECT_EQ(status.uiSaves, 4);
	// Four presses saved the interface settings, but only the accepted Apply and the accepted OK
	// reached the application.
	EXPECT_EQ(status.applied, 2);
	ASSERT_TRUE(PumpUntil([&] { return !dialog; }));

	// Cancel: the hook, the page remembered, nothing applied or saved.
	g_Conf->McdSettingsTabName = L"One";
	wxWeakRef<TestSettingsDialog> cancelled = new TestSettingsDialog(nullptr, pages);
	cancelled->Show();
	EXPECT_EQ(cancelled->GetListBook()->GetSelection(), 0);
	cancelled->GetListBook()->SetSelection(1);
	Press(*cancelled, wxID_CANCEL);
	// A dialog that is already deleted has no counter left to read, so it is taken as one cancel.
	EXPECT_EQ(cancelled ? cancelled->cancels : 1, 1);
	EXPECT_EQ(g_Conf->McdSettingsTabName, L"Two");
	EXPECT_EQ(status.uiSaves, 4);
	EXPECT_EQ(status.applied, 2);
	ASSERT_TRUE(PumpUntil([&] { return !cancelled; }));
}

TEST_F(SettingsDialog, ThePageShownLastIsRememberedByItsUntranslatedLabel)
{
	// The label has to match exactly: "Two" selects index 1, while "two" in lower case and the
	// unknown "Gone" fall back to the first page.
	const struct
	{
		const wchar_t* remembered;
		int selected;
	} cases[] = {{L"Two", 1}, {L"Three", 2}, {L"two", 0}, {L"Gone", 0}};
	const std::vector<SettingsPageSpec> pages = {Page<TestPanel>(L"One", nullptr), Page<TestPanel>(L"Two", nullptr),
												 Page<TestPanel>(L"Three", nullptr)};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(wxString(c.remembered).utf8_string());
		g_Conf->McdSettingsTabName = c.remembered;
		auto* dialog = new TestSettingsDialog(nullptr, pages);
		EXPECT_EQ(dialog->GetListBook()->GetSelection(), c.selected);
		dialog->Destroy();
	}

	// The page-select event matches exactly; no match changes nothing.
	auto* dialog = new TestSettingsDialog(nullptr, pages);
	// The last remembered label was "Gone", so the dialog starts on the first page and the move to
	// index 2 comes from this event.
	SendSettingsPageSelect(*dialog, L"Three");
	EXPECT_EQ(dialog->GetListBook()->GetSelection(), 2);
	SendSettingsPageSelect(*dialog, L"one");
	EXPECT_EQ(dialog->GetListBook()->GetSelection(), 2);
	EXPECT_EQ(dialog->PageLabels(), (std::vector<wxString>{L"One", L"Two", L"Three"}));
}

TEST_F(SettingsDialog, TheSnapshotSavesTheDialogsPixels)
{
	auto* plain = new BaseApplicableDialog(nullptr, L"plain", DialogStyleFlags::Standard());
	plain->AddOkCancel();
	EXPECT_EQ(plain->FindWindow(wxID_SAVE), nullptr) << "only the list-book dialogs have the snapshot button";
	EXPECT_GE(plain->GetMinSize().GetWidth(), 425);
	plain->Destroy();

	auto* dialog =
		new SysConfigDialog(nullptr, {Page<TestPanel>(L"EE/IOP", nullptr), Page<TestPanel>(L"VUs", nullptr)});
	dialog->Show();
	dialog->Move(0, 460);
	// Apply lit first: the snapshot button's own click lights it, which must not change the picture.
	dialog->MarkChanged();
	ASSERT_TRUE(WaitUntilMapped(dialog));
	// Given without an extension; the file appears with .png added, which is the name loaded
	// below.
	fileAnswer = userMode.Scratch().WxPath("snapshot");
	// The button's picture against the screen's, taken straight after it.
	wxImage saved;
	wxImage onScreen;
	// Drawn once before the button is pressed (a new window is drawn only after the toolkit's next passes).
	ScreenshotUntil(*dialog, "settings-snapshot-screen.png", [](const wxImage& s) { return DrawnPixels(s) > 1000; });
	// The click repaints the button, so the saved picture and the later screenshot can differ for
	// a moment. Both are taken again, up to ten times, until no byte differs.
	for (int attempt = 0; attempt < 10; ++attempt)
	{
		// Emptied for each attempt, so that the count of one below speaks of the last click alone.
		fileDialogs.clear();
		Press(*dialog, wxID_SAVE);
		onScreen = SaveDialogScreenshot(*dialog, "settings-snapshot-screen.png");
		ASSERT_TRUE(saved.LoadFile(fileAnswer + L".png", wxBITMAP_TYPE_PNG));
		if (DifferingBytes(saved, onScreen) == 0)
			break;
	}
	ASSERT_EQ(fileDialogs.size(), 1u);
	// Built from the dialog's name and the label of the page shown; the slash in "EE/IOP" cannot
	// stand in a file name and becomes a dash.
	EXPECT_EQ(fileDialogs[0].defaultFile, L"tavri_CoreSettings_EE-IOP.png");
	EXPECT_EQ(fileDialogs[0].message, L"Save dialog screenshots to...");
	EXPECT_EQ(fileDialogs[0].defaultDir, g_Conf->Folders.Snapshots.ToString());
	EXPECT_TRUE(fileDialogs[0].style & wxFD_OVERWRITE_PROMPT);
	EXPECT_EQ(saved.GetSize(), dialog->GetSize());
	EXPECT_GT(DrawnPixels(saved), 1000);
	EXPECT_EQ(DifferingBytes(saved, onScreen), 0);

	// Cancelling the file dialog saves nothing.
	std::filesystem::remove(userMode.Scratch().Path("snapshot.png"));
	fileAnswer.clear();
	Press(*dialog, wxID_SAVE);
	// The file of the earlier clicks was removed first, so one found here could only come from
	// this click.
	EXPECT_FALSE(std::filesystem::exists(userMode.Scratch().Path("snapshot.png")));
}

// A second snapshot shows the dialog as it is then, not as the first one found it.
TEST_F(SettingsDialog, EverySnapshotShowsTheDialogAsItIsThen)
{
	auto* dialog =
		new SysConfigDialog(nullptr, {Page<TestPanel>(L"EE/IOP", nullptr), Page<TestPanel>(L"VUs", nullptr)});
	dialog->Show();
	dialog->Move(0, 460);
	ASSERT_TRUE(WaitUntilMapped(dialog));
	fileAnswer = userMode.Scratch().WxPath("snapshot");
	const auto snapshot = [&]
	{
		wxImage saved;
		Press(*dialog, wxID_SAVE);
		// A fatal assertion needs a function that returns nothing. This one returns the picture,
		// so it uses the other kind.
		EXPECT_TRUE(saved.LoadFile(fileAnswer + L".png", wxBITMAP_TYPE_PNG));
		return saved;
	};
	// Each picture once the screen holds the drawn dialog and no longer changes under the click's own repaint.
	ASSERT_TRUE(PumpUntil([&] { return DrawnPixels(ScreenImage(dialog->GetScreenRect())) > 1000; }, 30000));
	wxImage first = snapshot();
	// Every round clicks again, until a snapshot and the screen agree. That picture is the
	// reference for the change of page.
	ASSERT_TRUE(PumpUntil(
		[&]
		{
			first = snapshot();
			return DifferingBytes(first, ScreenImage(dialog->GetScreenRect())) == 0;
		},
		30000));

	// The other page: the list shows another selected entry.
	dialog->GetListBook()->SetSelection(1);
	// Waits until the old picture no longer matches the screen. Otherwise the second snapshot
	// could be compared with a screen that still shows the first page, and an outdated picture
	// would pass.
	ASSERT_TRUE(PumpUntil([&] { return DifferingBytes(first, ScreenImage(dialog->GetScreenRect())) > 0; }, 30000))
		<< "the page change reached the screen";
	wxImage second;
	EXPECT_TRUE(PumpUntil(
		[&]
		{
			second = snapshot();
			return DifferingBytes(second, ScreenImage(dialog->GetScreenRect())) == 0;
		},
		30000))
		<< "the second snapshot shows the screen as it is now";
	// Two equal snapshots would mean that the second one repeated the first.
	EXPECT_GT(DifferingBytes(second, first), 0);
	dialog->Destroy();
}

// ---------------------------------------------------------------------------------------------------------------------
//  The program's dialogs
// ---------------------------------------------------------------------------------------------------------------------
// The tests that photograph a dialog each keep to a part of the screen of their own (the top left belongs to the GS
// and main windows' tests, the bottom right corner to dialogs moved out of the way).
using SettingsDialogs = SettingsFixture;

TEST_F(SettingsDialogs, TheThreeDialogsWithTheirPagesAndIcons)
{
	ConfigDialogIconList(*GetTavriApp());
	// Copied by value, so the icon list is asked for on the line above before the ids are read.
	const AppImageIds ids = AppResourcesGet(*GetTavriApp()).ImageId;
	// Each case holds a function instead of a dialog, so a dialog is built only in its turn and
	// destroyed before the next one.
	const struct
	{
		std::function<SettingsDialogBase*()> make;
		const wchar_t* name;
		const wchar_t* title;
		int minWidth;
		std::vector<wxString> labels;
		std::vector<int> icons;
	} cases[] = {
		{[] { return new SysConfigDialog(nullptr); },
		 L"Dialog:CoreSettings",
		 L"Emulation Settings - Tavri",
		 580,
		 {L"EE/IOP", L"VUs", L"GS", L"GS Window", L"Speedhacks", L"Game Fixes"},
		 {ids.Cpu, ids.Cpu, ids.Cpu, ids.Video, ids.Speedhacks, ids.Gamefixes}},
		{[] { return new ComponentsConfigDialog(nullptr); },
		 L"Dialog:AppSettings",
		 L"Components Selectors - Tavri",
		 600,
		 {L"Plugins", L"BIOS", L"Folders"},
		 {ids.Plugins, ids.Cpu, ids.Paths}},
		{[] { return new InterfaceConfigDialog(nullptr); },
		 L"Dialog:InterfaceConfig",
		 L"Appearance/Themes - Tavri",
		 400,
		 {L"Appearance"},
		 {ids.Appearance}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(wxString(c.name).utf8_string());
		SettingsDialogBase* dialog = c.make();
		EXPECT_EQ(dialog->GetName(), c.name);
		EXPECT_EQ(dialog->GetTitle(), c.title);
		EXPECT_EQ(dialog->GetMinSize().GetWidth(), c.minWidth);
		EXPECT_EQ(dialog->PageLabels(), c.labels);
		std::vector<int> icons;
		// The icons are read back from the book page by page, so their order has to agree with the
		// labels, too.
		for (size_t i = 0; i < dialog->GetListBook()->GetPageCount(); ++i)
			icons.push_back(dialog->GetListBook()->GetPageImage(i));
		EXPECT_EQ(icons, c.icons);
		EXPECT_NE(dialog->FindWindow(wxID_SAVE), nullptr);
		dialog->Destroy();
	}
	// The names of every dialog the menus open.
	EXPECT_EQ(DialogWindowName(DialogNames::McdConfig), L"Dialog:McdConfig");
	EXPECT_EQ(DialogWindowName(DialogNames::GameDatabase), L"Dialog:GameDatabase");
	EXPECT_EQ(DialogWindowName(DialogNames::TraceLogSettings), L"Dialog:TraceLogSettings");
	EXPECT_EQ(DialogWindowName(DialogNames::AboutBox), L"Dialog:AboutBox");
	EXPECT_EQ(TraceLogsSelectedPage(), L"TraceLogs");
}

// Each dialog as the screen shows it, in a test program of its own (here a window shown after another one never
// reaches the screen without a window manager), kept for a person to look at.
class SettingsDialogPicture : public SettingsFixture, public testing::WithParamInterface<int>
{
};

TEST_P(SettingsDialogPicture, IsDrawnWithEveryPageInItsList)
{
	SettingsDialogBase* dialog = nullptr;
	const char* name = nullptr;
	// The values 0, 1 and 2 come from the instantiation below; 2 falls to the default branch.
	switch (GetParam())
	{
		case 0:
			dialog = new SysConfigDialog(nullptr);
			name = "settings-emulation.png";
			break;
		case 1:
			dialog = new ComponentsConfigDialog(nullptr);
			name = "settings-components.png";
			break;
		default:
			dialog = new InterfaceConfigDialog(nullptr);
			name = "settings-appearance.png";
			break;
	}
	dialog->Show();
	ASSERT_TRUE(WaitUntilMapped(dialog));
	dialog->Move(330, 0);
	EXPECT_GE(dialog->GetSize().GetWidth(), dialog->GetMinSize().GetWidth());
	// Drawn once the page list's white shows; every page's row fits in the list.
	wxListView& list = *dialog->GetListBook()->GetListView();
	// Pixels in the picture are counted from the dialog's corner, so its screen position is taken
	// off. With the dialog at 330,0 a list at 340,20 starts at 10,20 in the picture.
	const wxRect area(list.GetScreenPosition() - dialog->GetScreenPosition(), list.GetSize());
	const wxImage shot = ScreenshotUntil(*dialog, name,
										 [&](const wxImage& s)
										 {
											 int white = 0;
											 for (int y = area.y; y < area.GetBottom(); ++y)
												 for (int x = area.x; x < area.GetRight(); ++x)
													 white += s.GetRed(x, y) == 255 && s.GetGreen(x, y) == 255;
											 // More than a quarter of the list has to be white: a
											 // list of 100 by 200 pixels needs over 5000. Text and
											 // icons cover part of it, so the whole area is not
											 // asked for.
											 return white > area.width * area.height / 4;
										 });
	EXPECT_GT(DrawnPixels(shot), 1000);
	wxRect last;
	// Rows follow one another downwards, so if the last one ends inside the client area, the ones
	// before it fit as well.
	ASSERT_TRUE(list.GetItemRect(list.GetItemCount() - 1, last));
	EXPECT_LE(last.GetBottom(), list.GetClientSize().GetHeight());
}

INSTANTIATE_TEST_SUITE_P(SettingsDialogs, SettingsDialogPicture, testing::Values(0, 1, 2));

TEST_F(SettingsDialogs, LaunchersRaiseTheOneWindowAndTheGsCommandsSelectTheirPage)
{
	MainWindow* main = MakeMainWindow();
	// Sends the menu command straight to the main window, as if the item had been picked.
	const auto command = [main](int id)
	{
		wxCommandEvent evt(wxEVT_MENU, id);
		evt.SetEventObject(main);
		main->GetEventHandler()->ProcessEvent(evt);
	};
	// A destroyed top-level window stays in the list until its deletion runs, so those already
	// scheduled are left out of the count.
	const auto openDialogs = []
	{
		std::vector<wxWindow*> found;
		for (wxWindow* window : wxTopLevelWindows)
			if (window->GetName() == L"Dialog:CoreSettings" && !wxTheApp->IsScheduledForDestruction(window))
				found.push_back(window);
		return found;
	};

	// Not open: the GS command opens the dialog at its page.
	command(MenuId_Video_CoreSettings);
	ASSERT_EQ(openDialogs().size(), 1u);
	auto* dialog = static_cast<SysConfigDialog*>(openDialogs()[0]);
	EXPECT_EQ(dialog->GetParent(), main);
	// The pages count from 0: EE/IOP, VUs, GS, GS Window. The first command therefore leads to 2
	// and the second to 3.
	EXPECT_EQ(dialog->GetListBook()->GetSelection(), 2);
	// Open: the same window, now at the GS Window page.
	command(MenuId_Video_WindowSettings);
	EXPECT_EQ(openDialogs(), std::vector<wxWindow*>{dialog});
	EXPECT_EQ(dialog->GetListBook()->GetSelection(), 3);
	EXPECT_EQ(OpenCoreSettingsDialog(main), dialog);
	EXPECT_TRUE(dialog->IsShown());

	// Components: one window too.
	wxWindow* components = OpenComponentsDialog(main);
	EXPECT_EQ(components->GetName(), L"Dialog:AppSettings");
	EXPECT_EQ(OpenComponentsDialog(main), components);

	// The appearance dialog runs modally and is gone afterwards.
	wxTheApp->CallAfter(
		[]
		{
			if (wxWindow* appearance = FindDialogWindow(DialogNames::InterfaceConfig))
				Press(*appearance, wxID_CANCEL);
		});
	// This call returns only when the dialog closes. The cancelling click was queued beforehand
	// and runs inside the dialog's own event loop; without it the test would wait here forever.
	EXPECT_EQ(RunAppearanceDialog(main), wxID_CANCEL);
	PumpEvents(20);
	EXPECT_EQ(FindDialogWindow(DialogNames::InterfaceConfig), nullptr);
}

TEST_F(SettingsDialogs, PresetsPreviewAndCancelPutsEverythingBack)
{
	MainWindow* main = MakeMainWindow();
	wxMenuItem* patches = main->GetMenuBar()->FindItem(MenuId_EnablePatches);
	// Presets start switched off but with an index of 1, so the slider can be seen to take the
	// stored index while the row is disabled.
	g_Conf->EnablePresets = false;
	g_Conf->PresetIndex = 1;
	MainWindowApplyCheckMarks(*g_Conf, 3);
	ASSERT_TRUE(patches->IsEnabled());

	PreviewPanel* gsPage = nullptr;
	auto* dialog =
		new SysConfigDialog(nullptr, {Page<TestPanel>(L"EE/IOP", nullptr), Page<PreviewPanel>(L"GS", &gsPage)});
	dialog->Show();
	dialog->Move(0, wxGetDisplaySize().GetHeight() - dialog->GetSize().GetHeight());
	EXPECT_FALSE(dialog->PresetCheck()->GetValue());
	EXPECT_FALSE(dialog->PresetSlider()->IsEnabled());
	EXPECT_FALSE(dialog->PresetLabel()->IsEnabled());
	EXPECT_EQ(dialog->PresetSlider()->GetValue(), 1);
	EXPECT_EQ(dialog->PresetSlider()->GetMax(), 5);
	EXPECT_EQ(dialog->PresetSlider()->GetName(), L"slider");

	// Ticking the box enables the row and previews the slider's preset at once.
	Toggle(*dialog->PresetCheck(), true);
	EXPECT_TRUE(dialog->PresetSlider()->IsEnabled());
	EXPECT_TRUE(dialog->PresetLabel()->IsEnabled());
	ASSERT_EQ(gsPage->previews.size(), 1u);
	// The expected values are worked out on a copy, because g_Conf has to stay untouched for the
	// check that a preview changes no setting.
	AppConfiguration expected(*g_Conf);
	ApplyPreset(expected, 1);
	EXPECT_EQ(gsPage->previewFlags[0], 3);
	EXPECT_TRUE(gsPage->previews[0].EnablePresets);
	EXPECT_EQ(gsPage->previews[0].PresetIndex, 1);
	EXPECT_EQ(gsPage->previews[0].VmSettings.Speedhacks.EECycleRate, expected.VmSettings.Speedhacks.EECycleRate);
	// With presets on, the patches item is not for the user to choose, so it is greyed for as long
	// as the preview stands.
	EXPECT_FALSE(patches->IsEnabled()) << "the check items show the preview with presets on";
	EXPECT_FALSE(g_Conf->EnablePresets) << "a preview changes no setting";
	EXPECT_TRUE(ApplyEnabled(*dialog));

	// Moving the slider names the preset in its colour and previews it.
	dialog->PresetSlider()->SetValue(5);
	// Setting the slider in code sends no event, so the one a drag would cause is made here with
	// the same value, 5.
	wxCommandEvent moved(wxEVT_SLIDER, dialog->PresetSlider()->GetId());
	moved.SetInt(5);
	moved.SetEventObject(dialog->PresetSlider());
	dialog->PresetSlider()->GetEventHandler()->ProcessEvent(moved);
	wxString label;
	wxColour colour;
	ASSERT_TRUE(PresetNamesAndColours(5, label, colour));
	EXPECT_EQ(dialog->PresetLabel()->GetLabel(), label);
	EXPECT_EQ(dialog->PresetLabel()->GetForegroundColour(), colour);
	// One preview from ticking the box and one from moving the slider; a third would mean that a
	// step had previewed twice.
	ASSERT_EQ(gsPage->previews.size(), 2u);
	AppConfiguration harmful(*g_Conf);
	ApplyPreset(harmful, 5);
	EXPECT_EQ(gsPage->previews[1].PresetIndex, 5);
	EXPECT_EQ(gsPage->previews[1].VmSettings.Speedhacks.EECycleRate, harmful.VmSettings.Speedhacks.EECycleRate);

	// The label's colour on the screen.
	ASSERT_TRUE(WaitUntilMapped(dialog));
	// The label's place relative to the dialog's corner, which is where the screenshot begins.
	const wxRect labelArea(dialog->PresetLabel()->GetScreenPosition() - dialog->GetScreenPosition(),
						   dialog->PresetLabel()->GetSize());
	// Counts pixels of exactly the preset's colour. Blended edges of letters do not match, so the
	// test asks for a little more than ten and not for the whole text.
	const auto inColour = [&](const wxImage& shot)
	{
		int n = 0;
		for (int y = labelArea.y; y < labelArea.GetBottom(); ++y)
			for (int x = labelArea.x; x < labelArea.GetRight(); ++x)
				n += shot.GetRed(x, y) == colour.Red() && shot.GetGreen(x, y) == colour.Green() &&
					 shot.GetBlue(x, y) == colour.Blue();
		return n;
	};
	const wxImage shot =
		ScreenshotUntil(*dialog, "settings-presets.png", [&](const wxImage& s) { return inColour(s) > 10; });
	EXPECT_GT(inColour(shot), 10);

	// Cancel: the configuration was never changed, and the check items show it again.
	Press(*dialog, wxID_CANCEL);
	EXPECT_FALSE(g_Conf->EnablePresets);
	EXPECT_EQ(g_Conf->PresetIndex, 1);
	// The greyed item came from the preview alone, so it is enabled again once the check items
	// follow the real configuration.
	EXPECT_TRUE(patches->IsEnabled());
}

TEST_F(SettingsDialogs, OkStoresThePresetRowAndTheAutomaticGamefixesItem)
{
	MainWindow* main = MakeMainWindow();
	auto* dialog = new SysConfigDialog(nullptr, {Page<TestPanel>(L"EE/IOP", nullptr)});
	dialog->Show();
	main->GetMenuBar()->FindItem(MenuId_EnablePatches)->Check(true);
	// The menu item and the setting are made to disagree, so the true value at the end can only
	// come from the menu item.
	g_Conf->VmSettings.EnablePatches = false;
	Toggle(*dialog->PresetCheck(), true);
	// No slider event is sent, so no preview of 4 takes place; OK has to read the position from
	// the slider itself.
	dialog->PresetSlider()->SetValue(4);
	Press(*dialog, wxID_OK);
	EXPECT_TRUE(g_Conf->EnablePresets);
	EXPECT_EQ(g_Conf->PresetIndex, 4);
	EXPECT_TRUE(g_Conf->VmSettings.EnablePatches);
}

TEST_F(SettingsDialogs, EmulationSettingsPendingFollowsTheApplyButton)
{
	// The page reads this at each apply, so the same dialog first accepts and later refuses.
	bool refuse = false;
	TestPanel* page = nullptr;
	auto* dialog =
		new SysConfigDialog(nullptr, {Page<TestPanel>(L"EE/IOP", &page,
													  [&refuse](TestPanel& self)
													  {
														  if (refuse)
															  throw Exception::CannotApplySettings(&self).MakeSilent();
													  })});
	dialog->Show();
	EXPECT_FALSE(EmulationSettingsPending);
	Toggle(*page->check, true);
	EXPECT_TRUE(EmulationSettingsPending);
	Press(*dialog, wxID_APPLY);
	EXPECT_FALSE(EmulationSettingsPending);
	// Unticking counts as a change just like ticking. The flag is raised again before the apply
	// that is refused.
	Toggle(*page->check, false);
	refuse = true;
	Press(*dialog, wxID_APPLY);
	EXPECT_TRUE(EmulationSettingsPending) << "refused: the changes still wait";
	Press(*dialog, wxID_CANCEL);
	EXPECT_TRUE(EmulationSettingsPending) << "cancelling leaves the flag";
}

TEST_F(SettingsDialogs, OverridesWarningsShowAfterTheDialogUnlessTurnedOff)
{
	TavriApp& app = *GetTavriApp();
	const struct
	{
		const char* name;
		std::function<void(StartupOverrides&)> set;
		std::function<wxWindow*()> open;
		const wchar_t* caption;
		const wchar_t* disabler;
	} cases[] = {
		{"nohacks", [](StartupOverrides& o) { o.DisableSpeedhacks = true; },
		 [] { return OpenCoreSettingsDialog(nullptr); }, L"Config Overrides Warning", L"Dialog.SysConfig.Overrides"},
		{"gamefixes", [](StartupOverrides& o) { o.ApplyCustomGamefixes = true; },
		 [] { return OpenCoreSettingsDialog(nullptr); }, L"Config Overrides Warning", L"Dialog.SysConfig.Overrides"},
		{"a plug-in", [](StartupOverrides& o) { o.Filenames.Plugins[PluginId_PAD] = wxFileName(L"pad.so"); },
		 [] { return OpenComponentsDialog(nullptr); }, L"Components Overrides Warning",
		 L"Dialog.ComponentsConfig.Overrides"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Opens the dialog once with the case's overrides and returns the captions of the boxes
		// that followed. With gone set, the overrides vanish after the dialog opens but before
		// events are pumped, so a warning that looks again when it runs finds nothing to report.
		const auto run = [&](bool gone)
		{
			script.shown.clear();
			app.Overrides = StartupOverrides();
			c.set(app.Overrides);
			wxWindow* dialog = c.open();
			EXPECT_TRUE(script.shown.empty()) << "the warning waits until the dialog shows";
			if (gone)
				app.Overrides = StartupOverrides();
			PumpEvents(50);
			// The window is destroyed and pumped away, so the next run opens a new dialog and does
			// not raise this one.
			dialog->Destroy();
			PumpEvents(20);
			return Captions();
		};
		EXPECT_EQ(run(false), std::vector<wxString>{c.caption});
		ASSERT_FALSE(script.shown.empty());
		EXPECT_TRUE(script.shown[0].hadCheckBox);
		EXPECT_NE(script.shown[0].text.Find(L"command line options"), wxNOT_FOUND);
		EXPECT_TRUE(run(true).empty()) << "overrides gone before the warning ran";
		// Goes into the settings object opened by SetUp, under the key that belongs to this
		// dialog's warning.
		wxConfigBase::Get()->Write(wxString(L"/PopupDisablers/") + c.disabler, L"disabled,ok");
		EXPECT_TRUE(run(false).empty()) << "turned off";
		// The first two cases share one key, so leaving it behind would silence the first run of
		// the second case.
		wxConfigBase::Get()->DeleteEntry(wxString(L"/PopupDisablers/") + c.disabler);
	}
	app.Overrides = StartupOverrides();
	script.shown.clear();
	// This dialog is not destroyed here; TearDown removes it as a window that was not there
	// before.
	OpenCoreSettingsDialog(nullptr);
	PumpEvents(50);
	EXPECT_TRUE(script.shown.empty()) << "no overrides, no warning";
}
} // namespace
