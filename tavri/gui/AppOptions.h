#pragma once

// Option records of the application: what the command line asked for, the settings it overrides
// for one run, and the frame-rate, GS-window, file-name and folder options of the configuration.
// Loading and saving them belongs to the configuration.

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
};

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

	u32 UseDefaultFlags = 0;
	wxDirName Bios;
	wxDirName Snapshots;
	wxDirName Savestates;
	wxDirName MemoryCards;
	wxDirName Langs;
	wxDirName Logs;
	wxDirName RunIso;
	wxDirName RunELF;

	// Folders 0-2 and 9 are the process-wide user-mode folders.
	bool IsDefault(int folderId) const;
	const wxDirName& Folder(int folderId) const;
	wxDirName& Folder(int folderId);
};

// The process-wide folders and flags of the user-mode settings.
struct UserModeFolderSettings
{
	wxDirName PluginsFolder;              // "PluginsFolder"
	wxDirName SettingsFolder;             // "SettingsFolder"
	wxDirName ThemesFolder;               // "ThemesFolder"
	wxDirName DocumentsFolder;            // "CustomDocumentsFolder"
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
// The application configuration: the parts its option records and the file drops use.
struct AppConfiguration
{
	wxString CurrentIso;
	wxString CurrentELF;
	wxString DeskTheme = L"default"; // a theme folder's name; "default" (exactly) is no theme
	s32 Listbook_ImageSize = 32;     // the settings pages' icon size in pixels

	FileNameSettings BaseFilenames;
	FolderSettings Folders;
	FramerateSettings Framerate;
	GsWindowSettings GSWindow;
	// The core settings; stored in the VM settings file.
	EmuSettings VmSettings;
};

// The process-wide configuration; null until the application makes it.
extern std::unique_ptr<AppConfiguration> g_Conf;
