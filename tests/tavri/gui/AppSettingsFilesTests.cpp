#include "ConsoleCapture.h"
#include "FileText.h"
#include "GuiTestSupport.h"
#include "UserModeState.h"

#include "gui/App.h"
#include "gui/AppFolders.h"
#include "gui/AppSettingsFiles.h"
#include "gui/AppUserMode.h"

#include "Utilities/IniInterface.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/Msgbox.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/fileconf.h>

namespace
{
// Counts the saves and loads that reach the application's listeners.
struct SettingsEvents : AppStatusListenerBinding
{
	int uiSaved = 0, vmSaved = 0, uiLoaded = 0, vmLoaded = 0, applied = 0;
	void OnUiSettingsLoadSave(const AppSettingsEventInfo& evt) override
	{
		// The conditional picks the counter itself, so the increment lands on one of the two; an
		// event other than "saved" counts as a load.
		++(evt.evt_type == AppStatus_UiSettingsSaved ? uiSaved : uiLoaded);
	}
	void OnVmSettingsLoadSave(const AppSettingsEventInfo& evt) override
	{
		++(evt.evt_type == AppStatus_VmSettingsSaved ? vmSaved : vmLoaded);
	}
	void OnSettingsApplied() override { ++applied; }
};

// A settings folder of its own under a custom documents folder, its UI file bound as the global configuration.
class SettingsFiles : public testing::Test
{
protected:
	void SetUp() override
	{
		// Released, not reset: the program's object must outlive the test, and assigning a new one
		// to g_Conf would otherwise destroy it.
		m_savedConf = g_Conf.release();
		// Set returns the earlier object without deleting it, so the fixture holds it until
		// TearDown and Bind cannot free it.
		m_savedConfig = wxConfigBase::Set(nullptr);
		m_savedSources = ConsoleLogSourcesLoadSave;
		m_savedRecentAdd = RecentIsoListAdd;
		m_savedWizard = FirstTimeWizardRunner;
		UserModeFolders.DocumentsFolderMode = DocsFolder_Custom;
		UserModeFolders.DocumentsFolder = wxDirName(Docs().string());
		UserModeFolders.UseDefaultSettingsFolder = true;
		ProgramFolderOverride = wxDirName(wxString::FromUTF8(m_state.Scratch().Path("program").string()));
		std::filesystem::create_directories(m_state.Scratch().Path("program"));
		std::filesystem::create_directories(Docs() / "inis");
		g_Conf = std::make_unique<AppConfiguration>();
	}
	void TearDown() override
	{
		// Set puts the program's object back and returns the one the test left bound, which nobody
		// else would free. It may be null when the test bound none, and deleting null does
		// nothing.
		delete wxConfigBase::Set(m_savedConfig);
		g_Conf.reset(m_savedConf);
		// The program's units install these at load: the tests after this one find them as the program has them.
		ConsoleLogSourcesLoadSave = m_savedSources;
		RecentIsoListAdd = m_savedRecentAdd;
		FirstTimeWizardRunner = m_savedWizard;
	}
	std::filesystem::path Docs() const { return m_state.Scratch().Path("docs"); }
	std::filesystem::path UiFile() const { return Docs() / "inis/Tavri_ui.ini"; }
	std::filesystem::path VmFile() const { return Docs() / "inis/Tavri_vm.ini"; }
	// Writes the given text as the UI file and binds that file as the global configuration. Empty
	// text leaves the disk alone, so the test starts with whatever is there. Keys ahead of the
	// first group heading belong to the root group.
	void Bind(const std::string& uiText = std::string())
	{
		if (!uiText.empty())
			std::ofstream(UiFile(), std::ios::binary) << uiText;
		// The temporary stream above is closed at the end of its statement, so the text is on disk
		// before the file is opened and read.
		std::unique_ptr<wxFileConfig> config = OpenIniFile(wxString::FromUTF8(UiFile().string()));
		// With this on, reading a missing key with a default also records that default in the
		// configuration.
		config->SetRecordDefaults(true);
		// Ownership passes to the global pointer; the object bound before is returned and freed
		// here.
		delete wxConfigBase::Set(config.release());
	}

	UserModeState m_state;
	AppConfiguration* m_savedConf = nullptr;
	wxConfigBase* m_savedConfig = nullptr;
	void (*m_savedSources)(IniAccess&) = nullptr;
	void (*m_savedRecentAdd)(const wxString&) = nullptr;
	std::function<int(bool&)> m_savedWizard;
};

TEST_F(SettingsFiles, TenRequestsFromAWorkerGiveOneSaveAndAFailedSaveDropsNoLaterRequest)
{
	Bind();
	SettingsEvents events;
	// This thread waits in join and handles no events meanwhile, so the ten requests can only be
	// noted, not carried out.
	std::thread worker(
		[]
		{
			for (int i = 0; i < 10; ++i)
				AppSaveAllSettings();
		});
	worker.join(); // the GUI thread was busy all along
	EXPECT_TRUE(IsSavePending());
	EXPECT_TRUE(PumpUntil([&] { return events.uiSaved > 0 && !IsSavePending(); }));
	// Keeps handling events a while longer, so that a second save still in the queue would show in
	// the counts below.
	PumpEvents(150);
	EXPECT_EQ(events.uiSaved, 1);
	EXPECT_EQ(events.vmSaved, 1);

	// The next save fails part way; a later request from a worker still saves.
	static bool failOnce;
	// Static, because the hook is a plain function pointer and its lambda therefore cannot capture
	// anything.
	failOnce = true;
	ConsoleLogSourcesLoadSave = [](IniAccess&)
	{
		if (failOnce)
		{
			// Cleared before the throw, so only the first save fails and the worker's save passes
			// through the same hook.
			failOnce = false;
			throw Exception::RuntimeError().SetDiagMsg(L"disk trouble");
		}
	};
	// Called on the test's own thread, the save runs inside the call and its exception comes
	// straight out, unlike a worker's request, which waits for events.
	EXPECT_THROW(AppSaveAllSettings(), Exception::RuntimeError);
	EXPECT_FALSE(IsSavePending());
	std::thread([] { AppSaveAllSettings(); }).join();
	// One save was counted in the first part, so 2 stands for the worker's request.
	EXPECT_TRUE(PumpUntil([&] { return events.uiSaved == 2; }));
}

TEST_F(SettingsFiles, APresetGovernsTheVmSettingsAndALoadNeverWritesTheVmFile)
{
	// The file's values differ from the preset's: cycle rate and cycle steal are 0 here and 1
	// after the load, so a preset that was not applied would show.
	std::ofstream(VmFile(), std::ios::binary) << "[EmuCore/Speedhacks]\nEECycleRate=0\nVUCycleSteal=0\n"
												 "[EmuCore/GS]\nLimitScalar=3.00\n";
	// Without the preset, the 1.50 would make the limiter's scalar 150; with it, both scalars end
	// at 100.
	Bind("EnablePresets=enabled\nPresetIndex=3\n[Framerate]\nNominalScalar=1.50\n");
	const std::string vmBefore = ReadFileText(VmFile());
	SettingsEvents events;
	AppLoadAllSettings();
	EXPECT_EQ(g_Conf->VmSettings.Speedhacks.EECycleRate, 1);
	EXPECT_EQ(g_Conf->VmSettings.Speedhacks.VUCycleSteal, 1);
	EXPECT_TRUE(g_Conf->VmSettings.Speedhacks.vuBlockHack);
	// The preset puts the frame rates back to their defaults; the limiter's scalar follows them.
	EXPECT_EQ(g_Conf->Framerate.NominalScalar.Raw, 100);
	EXPECT_EQ(g_Conf->VmSettings.GS.LimitScalar.Raw, 100);
	// Comparing the whole text also catches added keys, not only changed values.
	EXPECT_EQ(ReadFileText(VmFile()), vmBefore);
	EXPECT_EQ(events.uiLoaded, 1);
	EXPECT_EQ(events.vmLoaded, 1);
	// The UI file was brought up to date by the load itself.
	EXPECT_NE(ReadFileText(UiFile()).find("RecentIsoCount=12"), std::string::npos);
}

TEST_F(SettingsFiles, TheLimitersScalarComesFromTheUiSettings)
{
	// The two files disagree on purpose: 3.00 would give a raw value of 300, while the 1.50 from
	// the UI file gives the expected 150.
	std::ofstream(VmFile(), std::ios::binary) << "[EmuCore/GS]\nLimitScalar=3.00\n";
	Bind("[Framerate]\nNominalScalar=1.50\n");
	AppLoadAllSettings();
	EXPECT_EQ(g_Conf->VmSettings.GS.LimitScalar.Raw, 150);
}

TEST_F(SettingsFiles, ADeletedDiscImageIsForgottenAndNotAddedToTheRecentList)
{
	// Static so that the hook, a plain function pointer, can reach it; it is emptied first in case
	// the test is repeated in one run.
	static std::vector<wxString> added;
	added.clear();
	RecentIsoListAdd = [](const wxString& path) { added.push_back(path); };
	const std::filesystem::path iso = m_state.Scratch().Path("game.iso");
	std::ofstream(iso) << "x";
	Bind("CurrentIso=" + iso.string() + "\n");
	AppLoadAllSettings();
	EXPECT_EQ(g_Conf->CurrentIso, wxString::FromUTF8(iso.string()));
	AppSaveAllSettings();
	// The load and the save together must add the image exactly once.
	EXPECT_EQ(added, std::vector<wxString>{wxString::FromUTF8(iso.string())});

	std::filesystem::remove(iso);
	added.clear();
	AppLoadAllSettings();
	EXPECT_TRUE(g_Conf->CurrentIso.IsEmpty());
	// The load has already emptied the path. Putting it back by hand tests that a save, too,
	// forgets an image that is gone.
	g_Conf->CurrentIso = wxString::FromUTF8(iso.string());
	AppSaveAllSettings();
	EXPECT_TRUE(g_Conf->CurrentIso.IsEmpty());
	// The hook may still be called with an empty path; only a call that carries a path counts as
	// an addition.
	for (const wxString& path : added)
		EXPECT_TRUE(path.IsEmpty()) << path;
	// Only the current image is looked at: the recent list, once something has made it, keeps the images it
	// listed while they existed (shown disabled), and writes them in its own group.
	EXPECT_EQ(ReadFileText(UiFile()).find("CurrentIso=" + iso.string()), std::string::npos);
}

TEST_F(SettingsFiles, TheSourceGroupsAreOnDiskWhenTheSaveReturns)
{
	Bind();
	ConsoleLogSourcesLoadSave = [](IniAccess& ini)
	{
		IniGroupScope group(ini, L"ConsoleLogSources");
		bool devel = true;
		ini.Entry(L"Devel", devel, devel);
	};
	// No events are handled between this call and the read below, so text still waiting to be
	// flushed would be missed.
	AppSaveAllSettings();
	const std::string text = ReadFileText(UiFile());
	EXPECT_NE(text.find("[ConsoleLogSources]"), std::string::npos) << text;
	// The hook above writes only its own group, so this one must come from the save itself.
	EXPECT_NE(text.find("[TraceLogSources]"), std::string::npos) << text;
}

TEST_F(SettingsFiles, TheInstallStoreIsInTheUsersConfigurationFolderAndPortableModeLeavesItAlone)
{
	Bind();
	const std::filesystem::path store = m_state.Scratch().Path(".config/Tavri/Tavri.ini");
	EXPECT_EQ(InstallStorePath(), wxString::FromUTF8(store.string()));
	AppSaveAllSettings();
	// An ASSERT, since the checks after it read this file and would mean nothing without it.
	ASSERT_TRUE(std::filesystem::exists(store));
	EXPECT_NE(ReadFileText(store).find("DocumentsFolderMode=Custom"), std::string::npos);

	const std::string before = ReadFileText(store);
	InstallationMode = InstallMode_Portable;
	// Changes a value so that the second save has something new to write: it must turn up in the
	// UI file while the store keeps its old text.
	g_Conf->RecentIsoCount = 5;
	AppSaveAllSettings();
	EXPECT_EQ(ReadFileText(store), before);
	EXPECT_NE(ReadFileText(UiFile()).find("RecentIsoCount=5"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------------------------------
// Portable mode
// ---------------------------------------------------------------------------------------------------------------------
struct FolderCheckScript
{
	// Static because Check is; the counts therefore outlast a test, and PortableMode::SetUp puts
	// both back to 0.
	static inline int passes = 0;
	static inline int failingPasses = 0;
	static bool Check(const wxDirName& folder, wxString& createFailed, wxString& accessFailed)
	{
		// The caller must hand over fresh texts on each pass, or a retry would show the errors of
		// the pass before it as well.
		EXPECT_TRUE(createFailed.IsEmpty() && accessFailed.IsEmpty()) << "both texts start empty";
		++passes;
		// With failingPasses at 1, pass 1 fails since 1 is not above 1, and pass 2 succeeds. With
		// 0, the very first pass succeeds.
		if (passes > failingPasses)
			return true;
		createFailed = L"The following folders are missing and cannot be created:\n\t" + folder.ToString() + L"/inis\n";
		accessFailed = L"The following folders exist, but are not writable:\n\t" + folder.ToString() + L"/inis\n";
		return false;
	}
};

// Adds scripted message boxes and a replaceable folder check to the base fixture. A test that
// leaves PortableFolderCheck alone runs the program's own check on the scratch program folder.
class PortableMode : public SettingsFiles
{
protected:
	void SetUp() override
	{
		// The base goes first: it points the program folder at the scratch folder and creates it.
		SettingsFiles::SetUp();
		SetMsgboxScript(&script);
		m_savedCheck = PortableFolderCheck;
		FolderCheckScript::passes = 0;
		FolderCheckScript::failingPasses = 0;
	}
	void TearDown() override
	{
		// The script is a member of this fixture, so the pointer to it must be withdrawn before
		// the fixture is destroyed.
		SetMsgboxScript(nullptr);
		PortableFolderCheck = m_savedCheck;
		// The switch belongs to the application object, which outlives the test; left on, it would
		// send later tests into portable mode.
		GetTavriApp()->Startup.PortableMode = false;
		SettingsFiles::TearDown();
	}
	std::filesystem::path Program() const { return m_state.Scratch().Path("program"); }

	MsgboxScript script;
	decltype(PortableFolderCheck) m_savedCheck;
};

TEST_F(PortableMode, AWritableInstallNeedsNoDialog)
{
	// The file is empty and the command line switch is off, so the file's presence alone selects
	// portable mode.
	std::ofstream(Program() / "portable.ini") << "";
	ConsoleCapture capture;
	std::unique_ptr<wxFileConfig> store = PortableModeProbe(*GetTavriApp());
	ASSERT_NE(store, nullptr);
	EXPECT_TRUE(script.shown.empty());
	EXPECT_EQ(InstallationMode, InstallMode_Portable);
	EXPECT_EQ(UserModeFolders.DocumentsFolderMode, DocsFolder_Custom);
	EXPECT_EQ(UserModeFolders.DocumentsFolder.ToString(), wxString::FromUTF8(Program().string()));
	EXPECT_TRUE(capture.Contains(L"(UserMode) Found portable install ini @ " +
								 wxString::FromUTF8((Program() / "portable.ini").string())));
	// The probe does more than look: it creates the folders it needs below the program folder.
	EXPECT_TRUE(std::filesystem::is_directory(Program() / "memcards"));
}

TEST_F(PortableMode, WithoutTheFileOrTheSwitchThereIsNone)
{
	EXPECT_EQ(PortableModeProbe(*GetTavriApp()), nullptr);
	EXPECT_EQ(InstallationMode, InstallMode_Registered);
}

TEST_F(PortableMode, TheDialogListsTheErrorsAndRetries)
{
	PortableFolderCheck = FolderCheckScript::Check;
	FolderCheckScript::failingPasses = 1;
	GetTavriApp()->Startup.PortableMode = true;
	// One answer is enough: the first pass fails and shows the dialog, and the retry passes
	// without a second one.
	script.answers = {{wxID_RETRY}};
	ConsoleCapture capture;
	std::unique_ptr<wxFileConfig> store = PortableModeProbe(*GetTavriApp());
	EXPECT_NE(store, nullptr);
	EXPECT_EQ(FolderCheckScript::passes, 2);
	EXPECT_TRUE(capture.Contains(L"(UserMode) Portable mode requested via commandline switch!"));
	// Must hold before element 0 is read below.
	ASSERT_EQ(script.shown.size(), 1u);
	const MsgboxScript::Shown& shown = script.shown[0];
	EXPECT_EQ(shown.caption, L"Portable mode error - " + GetAppName());
	const wxString inis = wxString::FromUTF8((Program() / "inis").string());
	// The heading, then the errors (creation first), then the notice.
	EXPECT_EQ(shown.text, L"Tavri has been installed as a portable application but cannot run due to the following "
						  L"errors:\nThe following folders are missing and cannot be created:\n\t" +
							  inis + L"\n\nThe following folders exist, but are not writable:\n\t" + inis + L"\n\n\n" +
							  PortableModeRightsNotice());
	EXPECT_TRUE(shown.buttons.Has(wxID_RETRY) && shown.buttons.Has(wxID_CANCEL));
	EXPECT_EQ(shown.buttons.CustomLabel, L"Switch to User Documents Mode");
	EXPECT_EQ(shown.buttons.CustomName, L"switchmode");
}

TEST_F(PortableMode, CancelEndsTheStartAndTheSwitchGoesOnInNormalMode)
{
	PortableFolderCheck = FolderCheckScript::Check;
	// More failures than the test has passes, so the check never succeeds in either probe.
	FolderCheckScript::failingPasses = 100;
	GetTavriApp()->Startup.PortableMode = true;
	script.answers = {{wxID_CANCEL}};
	try
	{
		PortableModeProbe(*GetTavriApp());
		// Reached only if the probe returns; without it a missing exception would go unnoticed.
		ADD_FAILURE() << "no exception";
	}
	catch (Exception::StartupAborted& ex)
	{
		EXPECT_TRUE(ex.DiagMsg().Contains(L"User canceled portable mode due to insufficient user access/permissions."))
			<< ex.DiagMsg();
	}

	// Empties the record of the first probe, so that the counts and indexes below refer to the
	// second alone.
	script.shown.clear();
	// The custom button answers the error dialog, and OK answers the notice about the switch that
	// follows.
	script.answers = {{MsgButtonId_Custom}, {wxID_OK}};
	EXPECT_EQ(PortableModeProbe(*GetTavriApp()), nullptr);
	EXPECT_EQ(InstallationMode, InstallMode_Registered);
	ASSERT_EQ(script.shown.size(), 2u);
	EXPECT_EQ(script.shown[1].caption, GetAppName() + L" is switching to local install mode.");
	EXPECT_EQ(script.shown[1].buttons, MessageButtons().OK());
	// The store was dropped unwritten.
	EXPECT_FALSE(std::filesystem::exists(Program() / "portable.ini"));
}

TEST_F(PortableMode, TheSwitchAloneTestsTheProgramFolderAndTheFileComesWithTheWizardFlag)
{
	// No portable.ini is laid down beforehand; the start itself creates the file that is read
	// below.
	GetTavriApp()->Startup.PortableMode = true;
	SetUpUserMode(*GetTavriApp());
	EXPECT_EQ(InstallationMode, InstallMode_Portable);
	const std::string ini = ReadFileText(Program() / "portable.ini");
	EXPECT_NE(ini.find("RunWizard=0"), std::string::npos) << ini;
	EXPECT_EQ(ini.find("DocumentsFolderMode"), std::string::npos) << "no user-mode keys in portable.ini";
	EXPECT_TRUE(std::filesystem::exists(Program() / "inis/Tavri_ui.ini"));
	EXPECT_TRUE(std::filesystem::exists(Program() / "inis/Tavri_vm.ini"));
}

// ---------------------------------------------------------------------------------------------------------------------
// User mode and the wizard
// ---------------------------------------------------------------------------------------------------------------------
TEST_F(SettingsFiles, AnEmptyStoreRunsTheWizardAndLeavesEverythingInPlace)
{
	static int runs;
	runs = 0;
	FirstTimeWizardRunner = [](bool&)
	{
		++runs;
		return int(wxID_OK);
	};
	// Drops the custom documents folder from SetUp, so this start works from the default choices
	// and records the mode as User.
	UserModeFolders = UserModeFolderSettings();
	SetUpUserMode(*GetTavriApp());
	EXPECT_EQ(runs, 1);
	const std::string store = ReadFileText(m_state.Scratch().Path(".config/Tavri/Tavri.ini"));
	EXPECT_NE(store.find("RunWizard=0"), std::string::npos) << store;
	EXPECT_NE(store.find("DocumentsFolderMode=User"), std::string::npos) << store;
	EXPECT_NE(store.find("SettingsFolder="), std::string::npos) << store;
	const std::filesystem::path inis = m_state.Scratch().Path("Tavri/inis");
	EXPECT_TRUE(std::filesystem::exists(inis / "Tavri_ui.ini"));
	EXPECT_TRUE(std::filesystem::exists(inis / "Tavri_vm.ini"));

	// The next start finds RunWizard 0 and runs no wizard.
	SetUpUserMode(*GetTavriApp());
	EXPECT_EQ(runs, 1);
	// The store is read right after this call, so the flag must already be on disk when it
	// returns.
	RequestWizardNextStart();
	EXPECT_NE(ReadFileText(m_state.Scratch().Path(".config/Tavri/Tavri.ini")).find("RunWizard=1"), std::string::npos);
}

TEST_F(SettingsFiles, TheWizardRestartsOnItsCodeAndACancelEndsTheStart)
{
	static std::vector<int> codes;
	// Three restarts and then OK: the runner is called four times and the restart line appears
	// three times.
	codes = {WizardRestartCode, WizardRestartCode, WizardRestartCode, wxID_OK};
	FirstTimeWizardRunner = [](bool&)
	{
		const int code = codes.front();
		// Each call uses up one code, so the list must hold one for every run expected; taking the
		// front of an empty list is undefined.
		codes.erase(codes.begin());
		return code;
	};
	ConsoleCapture capture;
	EXPECT_FALSE(RunFirstTimeWizard());
	std::vector<ConsoleCapture::ColoredLine> restarts;
	for (const ConsoleCapture::ColoredLine& line : capture.ColoredLines())
		if (line.text == L"Restarting First Time Wizard!")
			restarts.push_back(line);
	ASSERT_EQ(restarts.size(), 3u);
	for (const auto& line : restarts)
		EXPECT_EQ(line.color, 10);

	// A cancel leaves RunWizard as it was: the wizard runs again at the next start.
	codes = {wxID_CANCEL};
	UserModeFolders = UserModeFolderSettings();
	try
	{
		SetUpUserMode(*GetTavriApp());
		ADD_FAILURE() << "no exception";
	}
	catch (Exception::StartupAborted& ex)
	{
		EXPECT_TRUE(ex.DiagMsg().Contains(L"User canceled FirstTime Wizard.")) << ex.DiagMsg();
	}
	const std::filesystem::path store = m_state.Scratch().Path(".config/Tavri/Tavri.ini");
	// Either outcome will do: no store at all, or one without the key. A RunWizard entry of any
	// value fails the test.
	EXPECT_TRUE(!std::filesystem::exists(store) || ReadFileText(store).find("RunWizard") == std::string::npos);
}

TEST_F(SettingsFiles, AnImportByTheWizardKeepsTheGroupsOnlyTheUiFileHolds)
{
	const std::filesystem::path inis = m_state.Scratch().Path("Tavri/inis");
	std::filesystem::create_directories(inis);
	// The file lies where the default folder choices lead, so the import finds it. A save that
	// began from an empty file would lose both groups.
	std::ofstream(inis / "Tavri_ui.ini") << "[/PopupDisablers]\nSome.Key=disabled,yes\n[DialogPositions]\nMine=1,2\n";
	FirstTimeWizardRunner = [](bool& imported)
	{
		// The welcome page's Import binds the existing folder.
		ChangeSettingsFolder(false);
		// Reports through the argument that existing settings were taken over; the other runners
		// in these tests leave it untouched.
		imported = true;
		return int(wxID_OK);
	};
	UserModeFolders = UserModeFolderSettings();
	SetUpUserMode(*GetTavriApp());
	const std::string text = ReadFileText(inis / "Tavri_ui.ini");
	EXPECT_NE(text.find("Some.Key=disabled,yes"), std::string::npos) << text;
	EXPECT_NE(text.find("[DialogPositions]"), std::string::npos) << text;
}

TEST_F(SettingsFiles, ASettingsFolderThatCannotBeMadeIsReportedAndTheStartGoesOn)
{
	// Below a plain file no folder can be made, whoever asks.
	std::ofstream(m_state.Scratch().Path("plainfile")) << "x";
	// Turned off so that the folder named on the next line is used instead of the one derived from
	// the documents folder.
	UserModeFolders.UseDefaultSettingsFolder = false;
	UserModeFolders.SettingsFolder = wxDirName(wxString::FromUTF8(m_state.Scratch().Path("plainfile/inis").string()));
	ConsoleCapture capture;
	// Must return normally: an exception here would fail the test before the message is checked.
	ChangeSettingsFolder(false);
	EXPECT_TRUE(capture.Contains(
		wxString::Format(L"(UserMode) Settings folder '%s' could not be created; settings will not be saved.",
						 wxString::FromUTF8(m_state.Scratch().Path("plainfile/inis").string()))));
	// The configuration in memory must still exist, so the program can run on even though nothing
	// will be saved.
	EXPECT_NE(g_Conf, nullptr);
}
} // namespace
