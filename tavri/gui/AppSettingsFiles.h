#pragma once

// Loading and saving the settings as a whole, always on the GUI thread.
//
// The UI settings file ("Tavri_ui.ini" in the settings folder) stays open for the whole run as the toolkit's
// global configuration object, recording defaults: a key read but missing is written with its default, so a load
// brings the file up to date. The VM settings file is opened for each load or save and closed at its end; a load
// never writes it. The install store holds the user-mode values: an ini file in the user's configuration folder
// ($XDG_CONFIG_HOME/Tavri/Tavri.ini), or portable.ini beside the program in portable mode.
//
// Save requests from other threads fold into one pending save, which runs when the GUI thread is idle.

#include <wx/fileconf.h>
#include <wx/string.h>

#include <memory>

class IniAccess;

// A file configuration on exactly that path (no application or vendor name, no global file).
std::unique_ptr<wxFileConfig> OpenIniFile(const wxString& path);
// The toolkit's global configuration (the UI settings file), or null before there is one.
wxConfigBase* AppConfigStore();

// The install store of normal mode, and its path; its folder is made before it is written.
wxString InstallStorePath();
std::unique_ptr<wxFileConfig> OpenInstallStore();

// The user-mode values through a reader or writer over the store, then a flush of the store.
void ReadUserModeValues(wxConfigBase& store);
void WriteUserModeValues(wxConfigBase& store);

// The UI file, then the VM file; from another thread it runs on the GUI thread, waited for.
void AppLoadAllSettings();
// The UI file, the VM file and (except in portable mode) the install store. From another thread it posts one
// pending save for the GUI thread's idle time and returns.
void AppSaveAllSettings();

// Whether a save request from another thread waits for the GUI thread.
bool IsSavePending();

// After the settings files were deleted (Config > Clear all settings), the saves that follow until the next load,
// the exit's among them, leave both files alone: the next start finds none and runs the wizard afresh.
void KeepSettingsFilesDeleted();

// The program log's console sources are stored with the UI settings ("ConsoleLogSources"); the log window's unit
// installs their routine. Null stores nothing.
extern void (*ConsoleLogSourcesLoadSave)(IniAccess& ini);
// The recent disc-image list's add, done by every UI save; the list's unit installs it.
extern void (*RecentIsoListAdd)(const wxString& path);
