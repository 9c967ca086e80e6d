#pragma once

// Option records of the application: what the command line asked for, the settings it overrides
// for one run, and the application configuration with its groups (memory cards, program log,
// folders, file names, GS window, frame rate) and the core settings it holds.
//
// Every group is stored in the UI settings file by one load-save routine over an IniAccess: the
// same routine reads with a reader and writes with a writer, each entry passing the member's
// current value as its default, so a missing key leaves the member as it was. The core settings
// (VmSettings) go to the VM settings file by their own routine.

#include <memory>

#include <wx/filename.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "CDVD/CdvdSourceType.h"
#include "Config.h"
#include "PluginInterface.h" // the seven plug-in types in their fixed order (PluginId_*)
#include "Utilities/FixedInt.h"
#include "Utilities/Path.h"
#include "Utilities/Types.h"

class IniAccess;

// ---------------------------------------------------------------------------------------------
struct StartupSwitches
{
	bool ForceWizard = false;
	bool ForceConsole = false;
	bool PortableMode = false;
	bool NoFastBoot = false;
	wxString IsoFile;
	s32 SysAutoRunSource = CDVDsrc_NoDisc;
	bool SysAutoRun = false;
};

// ---------------------------------------------------------------------------------------------
struct FileNameSettings
{
	wxFileName Bios;
	wxFileName Plugins[PluginId_Count];

	wxFileName& Plugin(int pluginId) { return Plugins[pluginId]; }
	const wxFileName& Plugin(int pluginId) const { return Plugins[pluginId]; }
	// The record's files in order: the BIOS, then the plug-ins by id.
	wxFileName& operator[](int i) { return i == 0 ? Bios : Plugins[i - 1]; }

	// Group "Filenames": GS ... DEV9, then BIOS; a missing key reads "Please Configure". In portable
	// mode a file lying directly in the folder it is joined with on reading (the plug-ins folder, the
	// BIOS folder) is written as its bare name, any other in full.
	void LoadSave(IniAccess& ini, const wxDirName& pluginsFolder, const wxDirName& biosFolder);
};

// The name every unconfigured file entry reads as.
extern const wxChar* const UnconfiguredFileName;

enum GsWindowMode
{
	GsWinMode_Unspecified = 0,
	GsWinMode_Windowed,
	GsWinMode_Fullscreen,
};

struct StartupOverrides
{
	FileNameSettings Filenames;
	wxDirName SettingsFolder;
	wxFileName VmSettingsFile;
	bool DisableSpeedhacks = false;
	EmuSettings::GamefixOptions Gamefixes;
	bool ApplyCustomGamefixes = false;
	s32 GsWindowMode = GsWinMode_Unspecified;
};

// ---------------------------------------------------------------------------------------------
struct FramerateSettings
{
	bool SkipOnLimit = false;
	bool SkipOnTurbo = false;
	FixedInt<100> NominalScalar = FixedInt<100>::FromRaw(100);
	FixedInt<100> TurboScalar = FixedInt<100>::FromRaw(200);
	FixedInt<100> SlomoScalar = FixedInt<100>::FromRaw(50);

	// Group "Framerate".
	void LoadSave(IniAccess& ini);
};

// Clamps each scalar into 0.05 .. 10.00.
void ClampScalarPercent(FramerateSettings& framerate);

// ---------------------------------------------------------------------------------------------
enum AspectRatioType
{
	AspectRatio_Stretch = 0,
	AspectRatio_4_3,
	AspectRatio_16_9,
	AspectRatio_MaxCount,
};

extern const wxChar* const AspectRatioNames[AspectRatio_MaxCount + 1];

struct GsWindowSettings
{
	bool CloseOnEsc = true;
	bool DefaultToFullscreen = false;
	bool AlwaysHideMouse = false;
	bool DisableResizeBorders = false;
	bool DisableScreenSaver = true;
	s32 AspectRatio = AspectRatio_4_3;
	FixedInt<100> Zoom = FixedInt<100>::FromRaw(10000);
	FixedInt<100> StretchY = FixedInt<100>::FromRaw(10000);
	FixedInt<100> OffsetX = FixedInt<100>::FromRaw(0);
	FixedInt<100> OffsetY = FixedInt<100>::FromRaw(0);
	wxSize WindowSize = wxSize(640, 480);
	wxPoint WindowPos = wxDefaultPosition;
	bool IsMaximized = false;
	bool IsFullscreen = false;
	bool IsToggleFullscreenOnDoubleClick = true;

	// Group "GSWindow"; StretchY and the offsets last only while the program runs and are not stored.
	// A read is followed by FitToScreen on the primary screen.
	void LoadSave(IniAccess& ini);
	// Size 8..W-16 by 8..H-48, a position whose 48-pixel square leaves the screen back to the default,
	// an aspect ratio out of range back to 4:3.
	void FitToScreen(int screenWidth, int screenHeight);
	void FitToScreen();
};

// ---------------------------------------------------------------------------------------------
// Folder numbers as IsDefault and Folder take them.
enum FoldersEnum_t
{
	FolderId_Plugins = 0,
	FolderId_Settings,
	FolderId_Themes,
	FolderId_Bios,
	FolderId_Snapshots,
	FolderId_Savestates,
	FolderId_MemoryCards,
	FolderId_Logs,
	FolderId_Langs,
	FolderId_Documents,
	FolderId_COUNT,
};

struct FolderSettings
{
	enum : u32
	{
		UseDefaultBios = 1u << 0,
		UseDefaultSnapshots = 1u << 1,
		UseDefaultSavestates = 1u << 2,
		UseDefaultMemoryCards = 1u << 3,
		UseDefaultLogs = 1u << 4,
		UseDefaultLangs = 1u << 5,
	};

	static constexpr u32 AllUseDefaultFlags = 0x3F;

	u32 UseDefaultFlags = AllUseDefaultFlags;
	wxDirName Bios;
	wxDirName Snapshots;
	wxDirName Savestates;
	wxDirName MemoryCards;
	wxDirName Langs;
	wxDirName Logs;
	wxDirName RunIso;
	wxDirName RunELF;

	// Folders 0-2 and 9 are the process-wide user-mode folders. An id outside 1-9 is id 0; id 9 never
	// follows a default.
	bool IsDefault(int folderId) const;
	const wxDirName& Folder(int folderId) const;
	wxDirName& Folder(int folderId);
	// Stores the path and the use-default flag of the id (for id 9 only the path).
	void Set(int folderId, const wxDirName& path, bool useDefault);

	// Group "Folders": the use-default flags, then the folders. A write applies the defaults first; a
	// read applies them afterwards and makes every folder of ids 0-9 absolute and normalised.
	void LoadSave(IniAccess& ini);
};

// Where the per-user folders live: the user's documents folder, or a folder of the user's own
// choice (a portable install's is the program folder).
enum DocsModeType : s32
{
	DocsFolder_User = 0,
	DocsFolder_Custom,
};
extern const wxChar* const DocsModeNames[3];

// The process-wide folders and flags of the user-mode settings.
struct UserModeFolderSettings
{
	wxDirName PluginsFolder;   // "PluginsFolder"
	wxDirName SettingsFolder;  // "SettingsFolder"
	wxDirName ThemesFolder;    // "ThemesFolder"
	wxDirName DocumentsFolder; // "CustomDocumentsFolder"
	wxDirName InstallFolder;   // "Install_Dir"
	s32 DocumentsFolderMode = DocsFolder_User;
	bool UseDefaultPluginsFolder = true;  // "UseDefaultPluginsFolder"
	bool UseDefaultSettingsFolder = true; // "UseDefaultSettingsFolder"
	bool UseDefaultThemesFolder = true;   // stored under no key
};
extern UserModeFolderSettings UserModeFolders;

enum InstallationModeType
{
	InstallMode_Registered = 0,
	InstallMode_Portable,
};
extern s32 InstallationMode;

bool IsPortableInstall();
int HighestPresetIndex();

// The developer-log switch ("Devel" of the "ConsoleLogSources" group); the utility library
// defines it (Utilities/VirtualMemory.h).
extern bool DevelLogEnabled;

// ---------------------------------------------------------------------------------------------
// One memory-card slot: 0 and 1 are ports 1 and 2, 2-4 multitap 1 slots 2-4, 5-7 multitap 2
// slots 2-4.
struct McdOptions
{
	wxFileName Filename; // inside the memory-card folder
	bool Enabled = false;
};
constexpr int McdSlotCount = 8;

struct ProgramLogOptions
{
	bool Visible = true;
	bool AutoDock = true;
	wxPoint DisplayPosition = wxDefaultPosition;
	wxSize DisplaySize = wxSize(680, 560);
	s32 FontSize = 8;
	wxString Theme = L"Default";

	// Group "ProgramLog".
	void LoadSave(IniAccess& ini);
};

// ---------------------------------------------------------------------------------------------
// The application configuration. One process-wide instance (g_Conf) belongs to the GUI thread;
// dialogs work on copies.
struct AppConfiguration
{
	AppConfiguration();

	wxPoint MainGuiPosition = wxDefaultPosition;
	// The page each settings dialog showed last.
	wxString SysSettingsTabName = L"Cpu";
	wxString McdSettingsTabName = L"none";
	wxString ComponentsTabName = L"Plugins";
	wxString AppSettingsTabName = L"Appearance";
	wxString GameDatabaseTabName = L"none";
	// The toolkit's id of LanguageCode; LanguageCode is what counts, the id is found from it anew at
	// every load (ids differ between toolkit versions).
	s32 LanguageId = 0;
	wxString LanguageCode = L"default";
	s32 RecentIsoCount = 12;
	wxString DeskTheme = L"default"; // a theme folder's name; "default" (exactly) is no theme
	s32 Listbook_ImageSize = 32;     // the settings pages' icon size in pixels
	s32 Toolbar_ImageSize = 24;
	bool Toolbar_ShowLabels = true;
	bool McdCompressNTFS = true;
	bool EnableSpeedHacks = false;
	bool EnableGameFixes = false;
	bool EnablePresets = false;
	s32 PresetIndex = 0;
	wxString CurrentIso; // full path of the disc image
	wxString CurrentELF;
	s32 CdvdSource = CDVDsrc_Iso;
	// The source the command line chose for this run (-1: none) and the stored one it stands in for: while
	// CdvdSource is still the run's source, the stored one is what a save writes. A source the user chooses
	// ends the stand-in (ChooseCdvdSource).
	s32 CdvdSourceForThisRun = -1;
	s32 CdvdSourceStored = CDVDsrc_Iso;
	void ChooseCdvdSource(s32 source)
	{
		CdvdSource = source;
		CdvdSourceForThisRun = -1;
	}

	McdOptions Mcd[McdSlotCount];
	ProgramLogOptions ProgramLog;
	FolderSettings Folders;
	FileNameSettings BaseFilenames;
	GsWindowSettings GSWindow;
	FramerateSettings Framerate;
	// The core settings; stored in the VM settings file.
	EmuSettings VmSettings;

	// The root keys, then every group, then a flush.
	void LoadSave(IniAccess& ini);
	void LoadSaveRootKeys(IniAccess& ini);
	void LoadSaveMemcards(IniAccess& ini);
};

// The process-wide configuration; null until the application makes it.
extern std::unique_ptr<AppConfiguration> g_Conf;
