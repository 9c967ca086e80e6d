#pragma once

// The user mode chosen at start-up and what makes the settings take effect.
//
// Before any ini file is read the program must know where its folders are: a portable install (the "portable"
// switch, or portable.ini beside the program) keeps everything beside the program once its folders proved
// writable; otherwise the install store in the user's configuration folder holds the user-mode values. The
// first-time wizard runs when the store asks for it (RunWizard, absent means true) or the command line forces it;
// then the UI settings file of the chosen settings folder is bound as the toolkit's global configuration.

#include "gui/AppOptions.h"

#include <wx/fileconf.h>
#include <wx/string.h>

#include <functional>
#include <memory>

class TavriApp;

// The wizard's return code that asks for it to be built anew (after a language change on its first page).
constexpr int WizardRestartCode = 4899;

// Runs the first-time wizard once and gives its return code (OK, the restart code, or anything else for a
// cancel); sets importBound when the user chose to import the existing settings, which already bound the settings
// folder. The wizard's unit installs it; without one the wizard counts as finished at once.
extern std::function<int(bool& importBound)> FirstTimeWizardRunner;

// The portable test: the open portable.ini store (recording off) when the program runs portable, else none. It
// sets the user-mode values of a portable install; Exception::StartupAborted when the user cancels.
std::unique_ptr<wxFileConfig> PortableModeProbe(const TavriApp& app);
// True when each of "inis", "memcards", "sstates", "snaps" and "logs" in the folder exists or could be made and is
// writable; else the texts that apply.
bool CheckFolderWriteAccess(const wxDirName& folder, wxString& createFailed, wxString& accessFailed);
// The folder check the portable test runs; tests may replace it.
extern bool (*PortableFolderCheck)(const wxDirName& folder, wxString& createFailed, wxString& accessFailed);
wxString PortableModeRightsNotice();
wxString PortableIniFilePath();
// Asks the file system to compress a file or folder; nothing here, where no file system does it on request.
void NtfsCompressFile(const wxString& path, bool compress);

// The whole start-up sequence of the user mode.
void SetUpUserMode(const TavriApp& app);
// Runs the wizard until it is finished, rebuilding it on the restart code; Exception::StartupAborted when it is
// cancelled. True when the wizard bound the settings folder itself (an import).
bool RunFirstTimeWizard();
// Makes the wizard run at the next start (in the current mode's store).
void RequestWizardNextStart();
// Binds the UI settings file of the current settings folder as the application's configuration. With overwrite,
// the existing UI and VM files are deleted first (both or neither; Exception::AccessDenied when one may not be)
// and the settings in memory are written anew; without, the existing files are loaded.
void ChangeSettingsFolder(bool overwrite);

// Pushes the configuration into the parts that do not read it themselves (folders, BIOS, log file, language,
// the plug-ins' settings folder), inside a pause scope, then announces it. prev is the configuration before a
// dialog changed it (the language is switched only when it changed), or null.
void AppApplySettings(const AppConfiguration* prev = nullptr);
// The UI language switch; the languages unit installs it. Null: nothing to switch.
extern bool (*AppSetLanguage)(int languageId, const wxString& languageCode);
