#pragma once

// Where everything the program keeps on disk lives.
//
// Two roots: the program folder (the running executable's, symlinks followed) holds the plug-ins, themes and
// languages; the documents folder holds the settings, BIOS images, snapshots, savestates, memory cards and logs.
// The documents folder of mode "User" is the user's documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs, else
// $HOME) joined with "Tavri"; that of mode "Custom" is CustomDocumentsFolder (a portable install's is the
// program folder). Every folder has an id 0-9 through which the dialogs edit it; a folder whose use-default flag
// is set follows its default whenever the defaults are applied.
//
// The user-mode values are install-level, not members of the configuration: they live in the install store
// (an ini file in the user's configuration folder, or portable.ini beside the program).

#include "gui/AppOptions.h"

#include <wx/filename.h>
#include <wx/string.h>

class IniAccess;

// The program's own name, as the settings files, the documents folder and the install store use it.
extern const wxChar* const AppFileNameBase;

// The roots. ProgramFolderOverride, when set, stands for the executable's folder (tests use a scratch one).
extern wxDirName ProgramFolderOverride;
wxDirName ProgramFolder();
wxDirName DocumentsFolder();
// The documents folder of mode "User".
wxDirName UserDocumentsFolder();

// The default of a folder id (an id outside 1-9 is id 0; the default of id 9 is CustomDocumentsFolder itself).
wxDirName DefaultFolderPath(int folderId);
void SetFolderSetting(int folderId, const wxDirName& path, bool useDefault, FolderSettings& folders);
bool IsDefaultFolder(int folderId, const FolderSettings& folders);
wxDirName& FolderOfId(int folderId, FolderSettings& folders);
// Ids 3-8 whose flag is set take their default, then the plug-ins folder when its flag is set; the settings,
// themes and documents folders are never touched.
void ApplyFolderSettings(FolderSettings& folders);
bool IsPortableMode();

// The install store's keys: DocumentsFolderMode, CustomDocumentsFolder, UseDefaultSettingsFolder,
// SettingsFolder, Install_Dir (which becomes the base of relative paths), ThemesFolder; then a flush. A write
// in portable mode writes nothing.
void UserModeLoadSave(IniAccess& ini);

// The command line's settings folder, else the default (when followed), else SettingsFolder.
wxDirName SettingsFolderPath();
wxString UiSettingsFilePath();
// The command line's VM settings file (an absolute one as it is, a relative one inside the settings folder),
// else the settings folder's VM settings file.
wxString VmSettingsFilePath();
wxDirName LogsFolderPath();
wxString BiosFilePath(const AppConfiguration& conf);
wxString PluginFilePath(const AppConfiguration& conf, int pluginId);
wxString FileMcdPath(const AppConfiguration& conf, int slot);
bool IsConfiguredPluginFile(const AppConfiguration& conf, int pluginId, const wxString& path);

// The program log's writers, which moving the log file switches; the log window's unit installs them. Null
// entries switch nothing.
struct LogWriterSwitch
{
	void (*DisableDiskLogging)() = nullptr;
	void (*EnableAllLogging)() = nullptr;
};
extern LogWriterSwitch ProgramLogWriterSwitch;
// The log file's current name (empty while none is open).
const wxString& CurrentLogFileName();
// Moves the log file ("emuLog.txt") into the configured logs folder: a file open under another name is closed
// (after the relocation notice) and opened anew, truncated; the writers are then chosen again.
void RelocateLogFile();

// Every normalisation of a path but the letter case, which names keep here.
constexpr int FullPathNormalisation =
	wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG;

// Path utilities.
// A local path goes to the desktop's default application unchanged; a text holding "://" is opened as a URL.
void OpenWithDefaultHandler(const wxString& pathOrUrl);
// -1 when no such file exists.
s64 FileSizeOrMissing(const wxString& path);
wxString FileNameWithoutExtension(const wxString& path);
wxString FileNameWithExtension(const wxString& path);
// An empty extension removes it, dot included.
wxString ChangeExtension(const wxString& path, const wxString& extension);
bool FolderExistsOrCreate(const wxDirName& folder);
wxString FullNormalisedPath(const wxString& path);
