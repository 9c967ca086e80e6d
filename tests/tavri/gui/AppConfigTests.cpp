/*
 * Checks how the UI configuration is read from and written to an ini file, how folders and file
 * names resolve, how the log file moves, what the user mode stores and what the presets change.
 * Most fixture tests put text in the scratch file, run LoadSave with a reader or a writer, and
 * compare the record or the resulting text. Much of the tested code works on program-wide state
 * such as UserModeFolders, InstallationMode, g_Conf and LogFile, so the tests set that state
 * before each call. The preset tests need no file and work on a record directly.
 */
#include "ConsoleCapture.h"
#include "GuiTestSupport.h"
#include "IniFileFixture.h"
#include "UserModeState.h"

#include "gui/App.h"
#include "gui/AppFolders.h"
#include "gui/AppPresets.h"
#include "gui/Languages.h"

#include "Utilities/Console.h"
#include "Utilities/IniInterface.h"
#include "Utilities/Threading.h"
#include "Utilities/gui/wxAppWithHelpers.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include <wx/filefn.h>
#include <wx/intl.h>

namespace
{
// Readers and writers borrow the raw pointer of m_Config, and Store replaces the file behind it. A
// reader or writer must therefore be finished before the next Store, which is why several tests
// put theirs in a block of its own.
class AppConfig : public IniFileFixture
{
protected:
	AppConfig() : IniFileFixture("tavri-conf", "Tavri_ui.ini") {}

	// Reads a freshly built record from the file's text.
	AppConfiguration Load(const char* text)
	{
		// The file has to hold the text before the reader is built. The record is new on each
		// call, so a value from an earlier load can't pass for one that was read now.
		Store(text);
		AppConfiguration conf;
		IniReader reader(m_Config.get());
		conf.LoadSave(reader);
		return conf;
	}
	std::string Save(AppConfiguration& conf)
	{
		// Starting from an empty file means the returned text holds only what this save wrote.
		// Leftover keys would upset the checks on key order and on values that must be absent.
		Store("");
		IniWriter writer(m_Config.get());
		conf.LoadSave(writer);
		return FileText();
	}
	// The keys of the file in their order, as "group/key".
	std::vector<std::string> Keys(const std::string& text)
	{
		std::vector<std::string> keys;
		// Stays empty until the first header, so top-level keys come out bare, as "LanguageId",
		// while "GS=gs.so" below "[Filenames]" becomes "Filenames/GS".
		std::string group;
		size_t pos = 0;
		while (pos < text.size())
		{
			size_t end = text.find('\n', pos);
			// The last line may lack a newline. It then runs to the end of the text, and pos
			// becomes size + 1 below, which ends the loop.
			if (end == std::string::npos)
				end = text.size();
			std::string line = text.substr(pos, end - pos);
			// The carriage return must go before the header is cut: size - 2 drops exactly the two
			// brackets only if the line ends in ']'. "[Logs]" has six characters, so four are
			// kept.
			if (!line.empty() && line.back() == '\r')
				line.pop_back();
			if (!line.empty() && line[0] == '[')
				group = line.substr(1, line.size() - 2) + "/";
			else if (const size_t eq = line.find('='); eq != std::string::npos)
				keys.push_back(group + line.substr(0, eq));
			pos = end + 1;
		}
		return keys;
	}

	UserModeState m_state;
};

// ---------------------------------------------------------------------------------------------------------------------
// The record and its groups
// ---------------------------------------------------------------------------------------------------------------------
TEST_F(AppConfig, AnEmptyFileLeavesEveryDefault)
{
	const AppConfiguration c = Load("");
	EXPECT_EQ(c.MainGuiPosition, wxDefaultPosition);
	EXPECT_EQ(c.SysSettingsTabName, L"Cpu");
	EXPECT_EQ(c.McdSettingsTabName, L"none");
	EXPECT_EQ(c.ComponentsTabName, L"Plugins");
	EXPECT_EQ(c.AppSettingsTabName, L"Appearance");
	EXPECT_EQ(c.GameDatabaseTabName, L"none");
	EXPECT_EQ(c.LanguageId, 0);
	EXPECT_EQ(c.LanguageCode, L"default");
	EXPECT_EQ(c.RecentIsoCount, 12);
	EXPECT_EQ(c.DeskTheme, L"default");
	EXPECT_EQ(c.Listbook_ImageSize, 32);
	EXPECT_EQ(c.Toolbar_ImageSize, 24);
	EXPECT_TRUE(c.Toolbar_ShowLabels);
	EXPECT_TRUE(c.McdCompressNTFS);
	// Joined with "or", so a single switch that is on by default fails the check.
	EXPECT_FALSE(c.EnableSpeedHacks || c.EnableGameFixes || c.EnablePresets);
	EXPECT_EQ(c.PresetIndex, 0);
	EXPECT_EQ(c.CdvdSource, CDVDsrc_Iso);
	// The switch of the plugins folder is not among these flags; it is kept in
	// UserModeFolders.UseDefaultPluginsFolder.
	EXPECT_EQ(c.Folders.UseDefaultFlags, 0x3Fu);
	EXPECT_EQ(c.ProgramLog.DisplaySize, wxSize(680, 560));
	EXPECT_EQ(c.ProgramLog.FontSize, 8);
	EXPECT_EQ(c.ProgramLog.Theme, L"Default");
	EXPECT_TRUE(c.ProgramLog.Visible && c.ProgramLog.AutoDock);
	// Only the first two entries, the plain slots, start enabled; the multitap entries start
	// disabled.
	for (int slot = 0; slot < McdSlotCount; ++slot)
		EXPECT_EQ(c.Mcd[slot].Enabled, slot < 2) << slot;
	EXPECT_EQ(c.Mcd[0].Filename.GetFullName(), L"Mcd001.ps2");
	EXPECT_EQ(c.Mcd[7].Filename.GetFullName(), L"Mcd-Multitap2-Slot04.ps2");
	for (int id = 0; id < PluginId_Count; ++id)
		EXPECT_EQ(c.BaseFilenames.Plugin(id).GetFullPath(), L"Please Configure") << id;
	EXPECT_EQ(c.BaseFilenames.Bios.GetFullPath(), L"Please Configure");
	EXPECT_EQ(c.GSWindow.AspectRatio, AspectRatio_4_3);
	EXPECT_EQ(c.Framerate.TurboScalar.Raw, 200);
}

TEST_F(AppConfig, KeysAndGroupsAreWrittenInTableOrder)
{
	AppConfiguration conf;
	// The whole list is compared, so a missing, added or moved key fails. A new setting needs its
	// key in the expected list at the place where LoadSave writes it, including its group name.
	const std::vector<std::string> keys = Keys(Save(conf));
	const std::vector<std::string> expected = {
		"MainGuiPosition",
		"SysSettingsTabName",
		"McdSettingsTabName",
		"ComponentsTabName",
		"AppSettingsTabName",
		"GameDatabaseTabName",
		"LanguageId",
		"LanguageCode",
		"RecentIsoCount",
		"DeskTheme",
		"Listbook_ImageSize",
		"Toolbar_ImageSize",
		"Toolbar_ShowLabels",
		"CurrentIso",
		"CurrentELF",
		"EnableSpeedHacks",
		"EnableGameFixes",
		"EnablePresets",
		"PresetIndex",
		"McdCompressNTFS",
		"CdvdSource",
		"MemoryCards/Slot1_Enable",
		"MemoryCards/Slot1_Filename",
		"MemoryCards/Slot2_Enable",
		"MemoryCards/Slot2_Filename",
		"MemoryCards/Multitap1_Slot2_Enable",
		"MemoryCards/Multitap1_Slot2_Filename",
		"MemoryCards/Multitap1_Slot3_Enable",
		"MemoryCards/Multitap1_Slot3_Filename",
		"MemoryCards/Multitap1_Slot4_Enable",
		"MemoryCards/Multitap1_Slot4_Filename",
		"MemoryCards/Multitap2_Slot2_Enable",
		"MemoryCards/Multitap2_Slot2_Filename",
		"MemoryCards/Multitap2_Slot3_Enable",
		"MemoryCards/Multitap2_Slot3_Filename",
		"MemoryCards/Multitap2_Slot4_Enable",
		"MemoryCards/Multitap2_Slot4_Filename",
		"ProgramLog/Visible",
		"ProgramLog/AutoDock",
		"ProgramLog/DisplayPosition",
		"ProgramLog/DisplaySize",
		"ProgramLog/FontSize",
		"ProgramLog/Theme",
		"Folders/UseDefaultBios",
		"Folders/UseDefaultSnapshots",
		"Folders/UseDefaultSavestates",
		"Folders/UseDefaultMemoryCards",
		"Folders/UseDefaultLogs",
		"Folders/UseDefaultLangs",
		"Folders/UseDefaultPluginsFolder",
		"Folders/Bios",
		"Folders/Snapshots",
		"Folders/Savestates",
		"Folders/MemoryCards",
		"Folders/Logs",
		"Folders/Langs",
		"Folders/PluginsFolder",
		"Folders/RunIso",
		"Folders/RunELF",
		"Filenames/GS",
		"Filenames/PAD",
		"Filenames/SPU2",
		"Filenames/CDVD",
		"Filenames/USB",
		"Filenames/FW",
		"Filenames/DEV9",
		"Filenames/BIOS",
		// ZoomY (StretchY) and the offsets are never stored.
		"GSWindow/CloseOnEsc",
		"GSWindow/DefaultToFullscreen",
		"GSWindow/AlwaysHideMouse",
		"GSWindow/DisableResizeBorders",
		"GSWindow/DisableScreenSaver",
		"GSWindow/WindowSize",
		"GSWindow/WindowPos",
		"GSWindow/IsMaximized",
		"GSWindow/IsFullscreen",
		"GSWindow/IsToggleFullscreenOnDoubleClick",
		"GSWindow/AspectRatio",
		"GSWindow/Zoom",
		"Framerate/NominalScalar",
		"Framerate/TurboScalar",
		"Framerate/SlomoScalar",
		"Framerate/SkipOnLimit",
		"Framerate/SkipOnTurbo",
	};
	EXPECT_EQ(keys, expected);
}

TEST_F(AppConfig, AnUnknownAspectRatioIsReportedAndAnOutOfRangeOneBecomesFourByThree)
{
	ConsoleCapture capture;
	AppConfiguration conf;
	// Set to something other than the 4:3 default, so the check below can tell a value that was
	// kept from one that was reset.
	conf.GSWindow.AspectRatio = AspectRatio_16_9;
	Store("[GSWindow]\nAspectRatio=5:4\n");
	{
		// Done with the file before the next Store replaces it.
		IniReader reader(m_Config.get());
		conf.GSWindow.LoadSave(reader);
	}
	EXPECT_EQ(conf.GSWindow.AspectRatio, AspectRatio_16_9);
	EXPECT_EQ(ConsoleCapture::LinesWith("Unrecognized value '5:4' on key 'AspectRatio'").size(), 1u);

	// The file now has no AspectRatio key, so the number set here is what the load has to deal
	// with. Unlike unknown text, which leaves the old value alone, it ends as 4:3.
	conf.GSWindow.AspectRatio = 3;
	Store("");
	IniReader empty(m_Config.get());
	conf.GSWindow.LoadSave(empty);
	EXPECT_EQ(conf.GSWindow.AspectRatio, AspectRatio_4_3);
}

TEST_F(AppConfig, TheGsWindowFitsTheScreenAfterALoad)
{
	const wxSize screen = wxGetDisplaySize();
	// The expected sizes and positions below are worked out for this display, so on another one
	// the test stops here instead of reporting misleading differences.
	ASSERT_EQ(screen, wxSize(1024, 768)) << "the test display";
	struct Case
	{
		const char* text;
		wxSize size;
		wxPoint pos;
	};
	// A size of 4 by 4 grows to 8 by 8, and 5000 by 5000 shrinks to 1008 by 720. A window at x
	// 1014 would show only 10 pixels of its width and falls back to the default position. At
	// 976,720 there are 48 pixels left in both directions, and the position is kept.
	const Case cases[] = {
		{"[GSWindow]\nWindowSize=4,4\nWindowPos=100,100\n", wxSize(8, 8), wxPoint(100, 100)},
		{"[GSWindow]\nWindowSize=5000,5000\n", wxSize(1024 - 16, 768 - 48), wxDefaultPosition},
		{"[GSWindow]\nWindowPos=1014,0\n", wxSize(640, 480), wxDefaultPosition},
		{"[GSWindow]\nWindowPos=976,720\n", wxSize(640, 480), wxPoint(976, 720)},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.text);
		const AppConfiguration conf = Load(c.text);
		EXPECT_EQ(conf.GSWindow.WindowSize, c.size);
		EXPECT_EQ(conf.GSWindow.WindowPos, c.pos);
	}
}

TEST_F(AppConfig, CardNamesAreNeverRelativeAndTheDiscImageIsReadRelative)
{
	const wxDirName base(m_Scratch.WxPath(""));
	// Both paths below lie under this base, so either could be written relative to it. That makes
	// the difference between the card name and the disc image visible.
	SetRelativePathBase(base);
	AppConfiguration conf;
	conf.Mcd[2].Filename = wxFileName(m_Scratch.WxPath("cards/Mine.ps2"));
	conf.CurrentIso = m_Scratch.WxPath("discs/game.iso");
	const std::string normal = Save(conf);
	EXPECT_NE(normal.find("Multitap1_Slot2_Filename=" + m_Scratch.Path("cards/Mine.ps2").string()), std::string::npos);
	EXPECT_NE(normal.find("CurrentIso=" + m_Scratch.Path("discs/game.iso").string()), std::string::npos);

	InstallationMode = InstallMode_Portable;
	// In portable mode the disc image is shortened to "discs/game.iso", while the card name, saved
	// by the same call, keeps its full path.
	const std::string portable = Save(conf);
	EXPECT_NE(portable.find("Multitap1_Slot2_Filename=" + m_Scratch.Path("cards/Mine.ps2").string()),
			  std::string::npos);
	EXPECT_NE(portable.find("CurrentIso=discs/game.iso"), std::string::npos) << portable;

	InstallationMode = InstallMode_Registered;
	// The mode is back to registered before this load: a relative disc path is joined to the base
	// when read, even in a mode that writes full paths.
	const AppConfiguration back = Load("CurrentIso=discs/game.iso\n");
	EXPECT_EQ(back.CurrentIso, m_Scratch.WxPath("discs/game.iso"));
}

TEST_F(AppConfig, TheRunsDiscSourceIsNotSavedUntilTheUserChoosesOne)
{
	struct Case
	{
		const char* name;
		std::function<void(AppConfiguration&)> change;
		const char* saved;
	};
	// In the last three rows Iso is stored and Plugin is used for the run. CdvdSource equal to the
	// run's source saves the stored Iso, and a different one, NoDisc, saves itself.
	// ChooseCdvdSource makes Plugin the user's own choice, so it is saved although it equals the
	// run's source.
	const Case cases[] = {
		{"no source for the run", [](AppConfiguration& c) { c.CdvdSource = CDVDsrc_Plugin; }, "CdvdSource=Plugin"},
		{"the run's source", [](AppConfiguration& c) { c.CdvdSource = CDVDsrc_Plugin; }, "CdvdSource=Iso"},
		{"another source since", [](AppConfiguration& c) { c.CdvdSource = CDVDsrc_NoDisc; }, "CdvdSource=NoDisc"},
		{"the user chose the run's source", [](AppConfiguration& c) { c.ChooseCdvdSource(CDVDsrc_Plugin); },
		 "CdvdSource=Plugin"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		AppConfiguration conf;
		// The loop variable has to stay a reference: its address is then that of the array
		// element. The address of a copy would differ from the first element's, and the first row
		// would wrongly get the run's source too.
		if (&c != &cases[0])
		{
			conf.CdvdSourceStored = CDVDsrc_Iso;
			conf.CdvdSourceForThisRun = CDVDsrc_Plugin;
		}
		c.change(conf);
		EXPECT_NE(Save(conf).find(c.saved), std::string::npos);
	}
}

TEST_F(AppConfig, TheLanguageIdFollowsTheLanguageCode)
{
	// Stored as numbers of the old enumeration, not the toolkit's own.
	const std::pair<const char*, int> cases[] = {
		{"LanguageId=999\nLanguageCode=de_DE\n", LegacyLanguage_German},
		{"LanguageId=87\nLanguageCode=default\n", LegacyLanguage_Default},
		{"LanguageCode=sv_SE\n", LegacyLanguage_Swedish},
		{"LanguageCode=zu\n", LegacyLanguage_Zulu},
	};
	// The code decides the result: an id of 999 beside de_DE still gives German, and 87 beside
	// "default" gives the default. A file without any id is resolved from its code alone.
	for (const auto& [text, id] : cases)
		EXPECT_EQ(Load(text).LanguageId, id) << text;
}

// ---------------------------------------------------------------------------------------------------------------------
// Folders
// ---------------------------------------------------------------------------------------------------------------------
TEST_F(AppConfig, FolderIdsAndTheirDefaults)
{
	// The custom mode ties the documents folder to the scratch directory, so every path expected
	// under it is known in advance and does not depend on the user's home.
	UserModeFolders.DocumentsFolderMode = DocsFolder_Custom;
	UserModeFolders.DocumentsFolder = wxDirName(m_Scratch.WxPath("docs"));
	const wxString docs = m_Scratch.WxPath("docs");
	const wxString program = ProgramFolder().ToString();
	// Folders with the program's own data sit beside the program, and those with the user's data
	// under the documents folder. The last two ids lie outside the listed folders and are answered
	// with the plugins folder.
	const std::pair<int, wxString> defaults[] = {
		{FolderId_Plugins, program + L"/plugins"},
		{FolderId_Settings, docs + L"/inis"},
		{FolderId_Themes, program + L"/themes"},
		{FolderId_Bios, docs + L"/bios"},
		{FolderId_Snapshots, docs + L"/snaps"},
		{FolderId_Savestates, docs + L"/sstates"},
		{FolderId_MemoryCards, docs + L"/memcards"},
		{FolderId_Logs, docs + L"/logs"},
		{FolderId_Langs, program + L"/Langs"},
		{FolderId_Documents, docs},
		{12, program + L"/plugins"},
		{-1, program + L"/plugins"},
	};
	for (const auto& [id, path] : defaults)
		EXPECT_EQ(wxDirName(DefaultFolderPath(id)).ToString(), wxDirName(path).ToString()) << id;

	FolderSettings folders;
	EXPECT_FALSE(IsDefaultFolder(FolderId_Documents, folders));
	const bool settingsDefault = UserModeFolders.UseDefaultSettingsFolder;
	// The documents folder lives in UserModeFolders, not in the record passed in. The request to
	// use a default has no effect on it: the path is stored, the folder still doesn't count as
	// default, and the record's flags stay as they were.
	SetFolderSetting(FolderId_Documents, wxDirName(L"/elsewhere"), true, folders);
	EXPECT_EQ(UserModeFolders.DocumentsFolder.ToString(), L"/elsewhere");
	EXPECT_FALSE(IsDefaultFolder(FolderId_Documents, folders));
	EXPECT_EQ(folders.UseDefaultFlags, 0x3Fu);
	EXPECT_EQ(UserModeFolders.UseDefaultSettingsFolder, settingsDefault);

	// For a folder kept in the record, false both stores the path and clears its flag, so
	// IsDefaultFolder answers false afterwards.
	SetFolderSetting(FolderId_Logs, wxDirName(L"/mylogs"), false, folders);
	EXPECT_EQ(folders.Logs.ToString(), L"/mylogs");
	EXPECT_FALSE(IsDefaultFolder(FolderId_Logs, folders));
}

TEST_F(AppConfig, ApplyingTheDefaultsTouchesOnlyTheFoldersThatFollowThem)
{
	UserModeFolders.DocumentsFolderMode = DocsFolder_Custom;
	UserModeFolders.DocumentsFolder = wxDirName(m_Scratch.WxPath("docs"));
	FolderSettings folders;
	folders.UseDefaultFlags = FolderSettings::UseDefaultLogs;
	// Each folder gets a path carrying its own id, so a folder that was changed by mistake, or
	// mixed up with another, shows up by name.
	for (int id = 0; id < FolderId_COUNT; ++id)
		folders.Folder(id) = wxDirName(wxString::Format(L"/old%d", id));
	for (bool pluginsFollow : {false, true})
	{
		UserModeFolders.UseDefaultPluginsFolder = pluginsFollow;
		// The plugins folder is put back to its marker path before each pass, because
		// ApplyFolderSettings writes to it when the switch is on. Logs follows its default in both
		// passes.
		UserModeFolders.PluginsFolder = wxDirName(L"/old0");
		ApplyFolderSettings(folders);
		for (int id = 0; id < FolderId_COUNT; ++id)
		{
			const bool changes = id == FolderId_Logs || (id == FolderId_Plugins && pluginsFollow);
			EXPECT_EQ(folders.Folder(id).ToString(),
					  changes ? DefaultFolderPath(id).ToString() : wxString::Format(L"/old%d", id))
				<< id << " " << pluginsFollow;
		}
	}
}

TEST_F(AppConfig, ReadingNormalisesTheFoldersAndWritingAppliesTheDefaultsFirst)
{
	UserModeFolders.DocumentsFolderMode = DocsFolder_Custom;
	UserModeFolders.DocumentsFolder = wxDirName(m_Scratch.WxPath("docs"));
	// The default is switched off so that the stored path counts. Normalising removes "b/.." from
	// "/a/b/../c" and leaves "/a/c".
	const AppConfiguration read = Load("[Folders]\nUseDefaultSnapshots=disabled\nSnapshots=/a/b/../c\n");
	EXPECT_EQ(read.Folders.Snapshots.ToString(), L"/a/c");

	AppConfiguration conf;
	conf.Folders.Logs = wxDirName(L"/stale/logs"); // follows its default: written as the default
	const std::string text = Save(conf);
	EXPECT_NE(text.find("Logs=" + m_Scratch.Path("docs/logs").string()), std::string::npos) << text;
	EXPECT_EQ(text.find("/stale/logs"), std::string::npos);
}

TEST_F(AppConfig, TheSettingsFolderAndTheVmFile)
{
	UserModeFolders.DocumentsFolderMode = DocsFolder_Custom;
	UserModeFolders.DocumentsFolder = wxDirName(m_Scratch.WxPath("docs"));
	UserModeFolders.SettingsFolder = wxDirName(m_Scratch.WxPath("mine"));
	TavriApp& app = *GetTavriApp();
	// The overrides belong to the application object, which outlives this test, so a copy is taken
	// here and put back at the end. The checks in between are EXPECT, which carry on after a
	// failure, so the restoring line is still reached.
	const StartupOverrides saved = app.Overrides;

	UserModeFolders.UseDefaultSettingsFolder = true;
	EXPECT_EQ(SettingsFolderPath().ToString(), m_Scratch.WxPath("docs/inis"));
	UserModeFolders.UseDefaultSettingsFolder = false;
	EXPECT_EQ(SettingsFolderPath().ToString(), m_Scratch.WxPath("mine"));
	// The order of precedence shows here: this override wins over the user's own folder, which was
	// in use a moment ago with the default switched off. Both settings files follow it.
	app.Overrides.SettingsFolder = wxDirName(m_Scratch.WxPath("cmdline"));
	EXPECT_EQ(SettingsFolderPath().ToString(), m_Scratch.WxPath("cmdline"));
	EXPECT_EQ(UiSettingsFilePath(), m_Scratch.WxPath("cmdline/Tavri_ui.ini"));
	EXPECT_EQ(VmSettingsFilePath(), m_Scratch.WxPath("cmdline/Tavri_vm.ini"));

	app.Overrides.VmSettingsFile = wxFileName(L"/abs/other.ini");
	EXPECT_EQ(VmSettingsFilePath(), L"/abs/other.ini");
	// An absolute name is used as it stands, as above. A relative one is joined to the settings
	// folder in effect, here "cmdline", and not to the working directory.
	app.Overrides.VmSettingsFile = wxFileName(L"rel.ini");
	EXPECT_EQ(VmSettingsFilePath(), m_Scratch.WxPath("cmdline/rel.ini"));
	app.Overrides = saved;
}

TEST_F(AppConfig, PathUtilities)
{
	EXPECT_EQ(ChangeExtension(L"/bios/scph.bin", L"rom1"), L"/bios/scph.rom1");
	EXPECT_EQ(ChangeExtension(L"/bios/scph.bin", L""), L"/bios/scph");
	// A missing file gives -1, a number that can't be mistaken for the size of a real file.
	EXPECT_EQ(FileSizeOrMissing(m_Scratch.WxPath("nothing")), -1);
	EXPECT_EQ(FileSizeOrMissing(m_Scratch.Write("five", std::string("12345"))), 5);
	EXPECT_EQ(FileNameWithoutExtension(L"/d/game.iso"), L"game");
	EXPECT_EQ(FileNameWithExtension(L"/d/game.iso"), L"game.iso");
	EXPECT_EQ(FullNormalisedPath(L"/d/x/../game.iso"), L"/d/game.iso");
	EXPECT_TRUE(FolderExistsOrCreate(wxDirName(m_Scratch.WxPath("made/here"))));
	EXPECT_TRUE(wxDirExists(m_Scratch.WxPath("made/here")));
}

TEST_F(AppConfig, TheLogFileMovesOnceAndOnlyWhenItsFolderChanges)
{
	ConsoleCapture capture;
	// Released rather than reset, so the program's own record stays alive while g_Conf holds the
	// test's. The reset at the end destroys the test's record and hands the old one back.
	AppConfiguration* const saved = g_Conf.release();
	g_Conf = std::make_unique<AppConfiguration>();
	g_Conf->Folders.Logs = wxDirName(m_Scratch.WxPath("logs1"));
	FILE* const oldLog = LogFile;
	LogFile = nullptr;
	// As before the program's first log window: a switch left by one would take the streams into the file.
	const LogWriterSwitch savedSwitch = ProgramLogWriterSwitch;
	ProgramLogWriterSwitch = LogWriterSwitch();

	RelocateLogFile();
	ASSERT_NE(LogFile, nullptr);
	FILE* const first = LogFile;
	// With the folder unchanged the name is the same, so the open stream must stay and nothing may
	// be logged. Comparing the FILE pointers proves that it was not reopened.
	RelocateLogFile();
	EXPECT_EQ(LogFile, first) << "the same name is not opened again";
	EXPECT_TRUE(ConsoleCapture::LinesWith("Relocating Logfile").empty());
	EXPECT_EQ(CurrentLogFileName(), m_Scratch.WxPath("logs1/emuLog.txt"));

	g_Conf->Folders.Logs = wxDirName(m_Scratch.WxPath("logs2"));
	RelocateLogFile();
	EXPECT_TRUE(
		capture.Contains(wxString::Format(L"\nRelocating Logfile...\n\tFrom: %s\n\tTo  : %s\n",
										  m_Scratch.WxPath("logs1/emuLog.txt"), m_Scratch.WxPath("logs2/emuLog.txt"))));
	EXPECT_EQ(CurrentLogFileName(), m_Scratch.WxPath("logs2/emuLog.txt"));
	EXPECT_TRUE(std::filesystem::exists(m_Scratch.Path("logs2/emuLog.txt")));

	// The test's stream is closed before the saved pointer goes back; afterwards nothing would
	// refer to it any more.
	std::fclose(LogFile);
	LogFile = oldLog;
	ProgramLogWriterSwitch = savedSwitch;
	g_Conf.reset(saved);
}

// A stream that records its writes and its close, in order; unbuffered, so every write reaches it at once.
struct RecordingStream
{
	// Guards the events, since the writes come from the test's writer thread and the close can
	// come from another.
	std::mutex lock;
	std::vector<std::string> events;
	FILE* Open()
	{
		cookie_io_functions_t io{};
		io.write = [](void* self, const char* data, size_t size) -> ssize_t
		{
			auto* stream = static_cast<RecordingStream*>(self);
			std::lock_guard<std::mutex> hold(stream->lock);
			stream->events.push_back("write " + std::string(data, size));
			// Reports all bytes as taken. A smaller count would be treated as a write error by the
			// stream.
			return static_cast<ssize_t>(size);
		};
		io.close = [](void* self)
		{
			auto* stream = static_cast<RecordingStream*>(self);
			std::lock_guard<std::mutex> hold(stream->lock);
			stream->events.push_back("close");
			return 0;
		};
		// The object itself is the cookie, so it must neither move nor be destroyed while the FILE
		// is open. A failed open returns null, which the caller has to check.
		FILE* file = fopencookie(this, "wb", io);
		if (file)
			std::setvbuf(file, nullptr, _IONBF, 0);
		return file;
	}
	bool Closed()
	{
		std::lock_guard<std::mutex> hold(lock);
		return std::find(events.begin(), events.end(), "close") != events.end();
	}
};

// A writer that took the old file before the change (a thread's log line on its way) writes into it; the file
// is closed after that write, not under it.
TEST_F(AppConfig, TheLogFileMovesOnlyAfterTheWriterThatHoldsTheOldOneHasWritten)
{
	ConsoleCapture capture;
	AppConfiguration* const saved = g_Conf.release();
	g_Conf = std::make_unique<AppConfiguration>();
	g_Conf->Folders.Logs = wxDirName(m_Scratch.WxPath("logs1"));
	FILE* const oldLog = LogFile;
	LogFile = nullptr;
	const LogWriterSwitch savedSwitch = ProgramLogWriterSwitch;
	ProgramLogWriterSwitch = LogWriterSwitch();
	RelocateLogFile();
	ASSERT_NE(LogFile, nullptr);
	// The file of the first folder, as a stream that shows when it is written and closed.
	std::fclose(LogFile);
	RecordingStream stream;
	LogFile = stream.Open();
	ASSERT_NE(LogFile, nullptr);

	// The first semaphore says that the writer holds the old file, the second lets it write.
	// Between the two the main thread starts the change, so the hold and the change are certain to
	// overlap.
	Threading::Semaphore taken, go;
	bool closedBeforeTheWrite = true;
	std::thread writer(
		[&]
		{
			// Taken before the post, so the main thread can't start the change without a holder.
			// It lasts until the lambda returns, which is after the write.
			LogFileHold hold;
			taken.Post();
			go.WaitWithoutYield();
			closedBeforeTheWrite = stream.Closed();
			// Into a closed stream the write would touch freed memory.
			if (!closedBeforeTheWrite && hold.File())
				std::fputs("a late line\n", hold.File());
		});
	taken.WaitWithoutYield();
	// The writer goes on from the GUI thread's events: only while the change waits for it.
	bool released = false;
	// The callback is only queued here. It runs when the GUI thread handles events, so if it has
	// run by the time RelocateLogFile returns, that call was waiting and handling events
	// meanwhile.
	GetAppWithHelpers()->CallAfter(
		[&]
		{
			released = true;
			go.Post();
		});
	g_Conf->Folders.Logs = wxDirName(m_Scratch.WxPath("logs2"));
	RelocateLogFile();
	// Without this the writer would wait for its semaphore forever and the join below would hang.
	if (!released)
		go.Post(); // a change that did not wait has let nothing in
	writer.join();
	// A callback still in the queue is run here. It refers to released and go by reference, so it
	// must not be left to run after the test has returned.
	EXPECT_TRUE(PumpUntil([&] { return released; }, 20000));

	EXPECT_FALSE(closedBeforeTheWrite) << "the old file was closed under its writer";
	// The stream is unbuffered, so the list shows the real order: one write, then one close, and
	// nothing else sent to the old file.
	EXPECT_EQ(stream.events, (std::vector<std::string>{"write a late line\n", "close"}));
	EXPECT_EQ(CurrentLogFileName(), m_Scratch.WxPath("logs2/emuLog.txt"));
	EXPECT_NE(LogFile, nullptr);
	// Later lines go to the new file.
	LogFileWriteText("the next line\n", true);
	std::ifstream in(m_Scratch.Path("logs2/emuLog.txt"));
	std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	// The line was passed with a bare newline and is stored with a carriage return before it. The
	// late line is not in this file.
	EXPECT_EQ(text, "the next line\r\n");

	LogFileClose();
	LogFile = oldLog;
	ProgramLogWriterSwitch = savedSwitch;
	g_Conf.reset(saved);
}

// ---------------------------------------------------------------------------------------------------------------------
// User mode
// ---------------------------------------------------------------------------------------------------------------------
TEST_F(AppConfig, TheUserDocumentsFolderIsTheDesktopsDocumentsFolderWithTheProgramsName)
{
	// The first call names a documents directory, giving "MyDocs/Tavri". After the second, without
	// a name, the result is "Tavri" directly in the home, even though a directory called
	// "Documents" exists there.
	m_state.PinHome("MyDocs");
	EXPECT_EQ(UserDocumentsFolder().ToString(), wxString::FromUTF8(m_state.Scratch().Path("MyDocs/Tavri").string()));
	m_state.PinHome();
	std::filesystem::create_directories(m_state.Scratch().Path("Documents"));
	EXPECT_EQ(UserDocumentsFolder().ToString(), wxString::FromUTF8(m_state.Scratch().Path("Tavri").string()));
	UserModeFolders.DocumentsFolderMode = DocsFolder_User;
	EXPECT_EQ(DefaultFolderPath(FolderId_MemoryCards).ToString(),
			  wxString::FromUTF8(m_state.Scratch().Path("Tavri/memcards").string()));
}

TEST_F(AppConfig, TheUserModeKeys)
{
	Store("");
	InstallationMode = InstallMode_Registered;
	UserModeFolders.DocumentsFolderMode = DocsFolder_Custom;
	UserModeFolders.DocumentsFolder = wxDirName(L"/custom/docs");
	{
		// The block ends the writer before the file's text is read and before the next Store
		// replaces the file.
		IniWriter writer(m_Config.get());
		UserModeLoadSave(writer);
	}
	EXPECT_EQ(Keys(FileText()),
			  (std::vector<std::string>{"DocumentsFolderMode", "CustomDocumentsFolder", "UseDefaultSettingsFolder",
										"SettingsFolder", "Install_Dir", "ThemesFolder"}));

	// A portable install writes none of them.
	Store("");
	InstallationMode = InstallMode_Portable;
	{
		IniWriter writer(m_Config.get());
		UserModeLoadSave(writer);
	}
	EXPECT_TRUE(Keys(FileText()).empty());

	// Read from an empty store: the defaults of the mode, the settings folder under the documents folder just
	// read, and the install folder as the base of relative paths.
	InstallationMode = InstallMode_Portable;
	// Clears the "/custom/docs" values set earlier, so the results below can come only from the
	// load with its empty file.
	UserModeFolders = UserModeFolderSettings();
	Store("");
	{
		IniReader reader(m_Config.get());
		UserModeLoadSave(reader);
	}
	EXPECT_EQ(UserModeFolders.DocumentsFolderMode, DocsFolder_Custom);
	EXPECT_EQ(UserModeFolders.DocumentsFolder.ToString(), ProgramFolder().ToString());
	EXPECT_EQ(UserModeFolders.SettingsFolder.ToString(), ProgramFolder().ToString() + L"/inis");
	EXPECT_EQ(GetRelativePathBase().ToString(), ProgramFolder().ToString());
	EXPECT_EQ(UserModeFolders.ThemesFolder.ToString(), ProgramFolder().ToString() + L"/themes");
}

TEST_F(AppConfig, APortableRoundTripKeepsEveryFile)
{
	UserModeFolders.DocumentsFolderMode = DocsFolder_Custom;
	UserModeFolders.DocumentsFolder = wxDirName(m_Scratch.WxPath("portable"));
	UserModeFolders.UseDefaultPluginsFolder = true;
	InstallationMode = InstallMode_Portable;
	AppConfiguration conf;
	// Fills in the default folders first: the file names below are built from the plugins and BIOS
	// folders, so these must already have their final paths.
	ApplyFolderSettings(conf.Folders);
	const wxString inside = UserModeFolders.PluginsFolder.ToString() + L"/gs.so";
	const wxString outside = m_Scratch.WxPath("elsewhere/pad.so");
	// A file directly in its folder is stored by name alone, as "gs.so". This one lies a level
	// deeper, and the bare name would lose "sub", so the full path is expected, as for a file
	// outside.
	const wxString below = UserModeFolders.PluginsFolder.ToString() + L"/sub/spu2.so";
	const wxString bios = conf.Folders.Bios.ToString() + L"/scph.bin";
	conf.BaseFilenames.Plugin(PluginId_GS) = wxFileName(inside);
	conf.BaseFilenames.Plugin(PluginId_PAD) = wxFileName(outside);
	conf.BaseFilenames.Plugin(PluginId_SPU2) = wxFileName(below);
	conf.BaseFilenames.Bios = wxFileName(bios);

	const std::string text = Save(conf);
	EXPECT_NE(text.find("GS=gs.so"), std::string::npos) << text;
	EXPECT_NE(text.find("PAD=" + std::string(outside.utf8_str())), std::string::npos) << text;
	EXPECT_NE(text.find("SPU2=" + std::string(below.utf8_str())), std::string::npos) << text;
	EXPECT_NE(text.find("BIOS=scph.bin"), std::string::npos) << text;

	// A fresh record shows that the text alone is enough: bare names are joined to their folders
	// again and full paths come back unchanged.
	AppConfiguration back;
	IniReader reader(m_Config.get());
	back.LoadSave(reader);
	EXPECT_EQ(PluginFilePath(back, PluginId_GS), inside);
	EXPECT_EQ(PluginFilePath(back, PluginId_PAD), outside);
	EXPECT_EQ(PluginFilePath(back, PluginId_SPU2), below);
	EXPECT_EQ(BiosFilePath(back), bios);
}

// The desktop's opener is a logging script first on PATH.
TEST_F(AppConfig, AFolderOpensUnchangedAndAUrlAsAUrl)
{
	const std::string log = m_Scratch.Path("opened.txt").string();
	std::filesystem::create_directories(m_Scratch.Path("bin"));
	// The script appends its first argument as one line, so the log shows exactly what each call
	// handed to the opener.
	m_Scratch.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log + "'\n");
	std::filesystem::permissions(m_Scratch.Path("bin/xdg-open"), std::filesystem::perms::owner_all);
	const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
	// The script's directory goes in front of the old PATH, so a search by name finds it before
	// any installed opener.
	setenv("PATH", (m_Scratch.Path("bin").string() + ":" + oldPath).c_str(), 1);
	// The folder's real name contains "%20". If it were treated as a URL and decoded, the opener
	// would receive "a b", a folder that does not exist here.
	const wxString folder = m_Scratch.WxPath("a%20b");
	std::filesystem::create_directories(m_Scratch.Path("a%20b"));

	OpenWithDefaultHandler(folder);
	OpenWithDefaultHandler(L"https://example.org/a%20b");
	const auto lines = [&]
	{
		std::vector<std::string> out;
		std::ifstream in(log);
		for (std::string line; std::getline(in, line);)
			out.push_back(line);
		return out;
	};
	PumpUntil([&] { return lines().size() >= 2; }, 10000);
	// PATH is put back before the ASSERT, which could leave the test early and keep the script in
	// place for later tests.
	setenv("PATH", oldPath.c_str(), 1);
	const std::vector<std::string> opened = lines();
	ASSERT_EQ(opened.size(), 2u);
	// Searched for rather than compared by position, since the two openers can finish in either
	// order.
	EXPECT_NE(std::find(opened.begin(), opened.end(), m_Scratch.Path("a%20b").string()), opened.end());
	EXPECT_NE(std::find(opened.begin(), opened.end(), "https://example.org/a%20b"), opened.end());
}

// ---------------------------------------------------------------------------------------------------------------------
// Presets
// ---------------------------------------------------------------------------------------------------------------------
TEST(Presets, AnIndexOutOfRangeChangesNothing)
{
	// Six is the first index past the last preset. The largest unsigned value is printed as -1 in
	// the warning, because the expected text converts it to int.
	for (unsigned int n : {6u, unsigned(-1)})
	{
		ConsoleCapture capture;
		AppConfiguration conf;
		conf.VmSettings.Speedhacks.EECycleRate = 7;
		EXPECT_FALSE(ApplyPreset(conf, n));
		EXPECT_EQ(conf.VmSettings.Speedhacks.EECycleRate, 7);
		EXPECT_FALSE(conf.EnablePresets);
		EXPECT_TRUE(
			capture.Contains(wxString::Format(L"DEV Warning: ApplyPreset(%d): index out of range, Aborting.", int(n))));
		wxString label = L"kept";
		wxColour colour(1, 2, 3);
		EXPECT_FALSE(PresetNamesAndColours(n, label, colour));
		EXPECT_EQ(label, L"kept");
		EXPECT_EQ(colour, wxColour(1, 2, 3));
	}
}

TEST(Presets, EveryRow)
{
	struct Row
	{
		bool speedHacks;
		bool hacks3; // IntcStat, WaitLoop, vuFlagHack
		int eeRate;
		int vuSteal;
		bool blockHack;
		bool vuClamps;
		const wchar_t* label;
		wxColour colour;
	};
	const Row rows[] = {
		{false, false, 0, 0, false, true, L"1 - Safest", wxColour(34, 139, 34)},
		{true, true, 0, 0, false, true, L"2 - Safe (faster)", wxColour(0, 100, 0)},
		{true, true, 1, 0, false, true, L"3 - Balanced", wxColour(0, 0, 255)},
		{true, true, 1, 1, true, false, L"4 - Aggressive", wxColour(128, 0, 128)},
		{true, true, 2, 1, true, false, L"5 - Aggressive plus", wxColour(255, 165, 0)},
		{true, true, 2, 2, true, false, L"6 - Mostly Harmful", wxColour(255, 0, 0)},
	};
	// Fields that a preset resets are compared with a fresh record instead of fixed numbers, so a
	// changed default does not break this test.
	const EmuSettings defaults;
	for (unsigned int n = 0; n < 6; ++n)
	{
		SCOPED_TRACE(n);
		const Row& r = rows[n];
		AppConfiguration conf;
		EmuSettings& vm = conf.VmSettings;
		// The fields set from here on start away from what the checks expect after the preset, so
		// a field it fails to touch is noticed. The frame limiter is the exception: it must still
		// be off afterwards.
		vm.GS.FrameLimitEnable = false;
		vm.GS.FramesToDraw = 9;
		vm.Cpu.Recompiler.EnableEE = false; // the EE interpreter
		vm.Speedhacks.fastCDVD = true;
		vm.Speedhacks.vuThread = true;
		vm.Gamefixes.bitset = 0x3FFF;
		vm.EnablePatches = false;
		conf.EnableGameFixes = true;
		conf.Framerate.NominalScalar = FixedInt<100>::FromRaw(300);
		ASSERT_TRUE(ApplyPreset(conf, n));

		EXPECT_FALSE(vm.GS.FrameLimitEnable) << "the limiter stays as it was";
		EXPECT_EQ(vm.GS.FramesToDraw, defaults.GS.FramesToDraw);
		EXPECT_TRUE(vm.Cpu.Recompiler.EnableEE);
		EXPECT_TRUE(vm.EnablePatches);
		EXPECT_EQ(conf.Framerate.NominalScalar.Raw, 100);
		EXPECT_FALSE(vm.Speedhacks.fastCDVD || vm.Speedhacks.vuThread || conf.EnableGameFixes);
		EXPECT_EQ(vm.Gamefixes.bitset, 0u);
		EXPECT_EQ(conf.EnableSpeedHacks, r.speedHacks);
		// This check and the next work as a pair. If the row wants the hacks, the "and" demands
		// all three; if not, the "or" allows none. With just one of them on, one of the two checks
		// fails for either kind of row.
		EXPECT_EQ(vm.Speedhacks.IntcStat && vm.Speedhacks.WaitLoop && vm.Speedhacks.vuFlagHack, r.hacks3);
		EXPECT_EQ(vm.Speedhacks.IntcStat || vm.Speedhacks.WaitLoop || vm.Speedhacks.vuFlagHack, r.hacks3);
		EXPECT_EQ(vm.Speedhacks.EECycleRate, r.eeRate);
		EXPECT_EQ(vm.Speedhacks.VUCycleSteal, r.vuSteal);
		EXPECT_EQ(bool(vm.Speedhacks.vuBlockHack), r.blockHack);
		// Rows with clamping keep the default setting, and the others must switch it off. The next
		// check applies only to those others and wants the two stronger clamps off as well.
		EXPECT_EQ(bool(vm.Cpu.Recompiler.vuOverflow), r.vuClamps && defaults.Cpu.Recompiler.vuOverflow);
		EXPECT_FALSE(!r.vuClamps && (vm.Cpu.Recompiler.vuExtraOverflow || vm.Cpu.Recompiler.vuSignOverflow));
		EXPECT_TRUE(conf.EnablePresets);
		EXPECT_EQ(conf.PresetIndex, int(n));

		wxString label;
		wxColour colour;
		ASSERT_TRUE(PresetNamesAndColours(n, label, colour));
		EXPECT_EQ(label, r.label);
		EXPECT_EQ(colour, r.colour);
	}
}
} // namespace
