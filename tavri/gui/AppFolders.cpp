/*
 * Works out where the program's folders and files live and keeps the log file in its configured
 * place. Default folders hang beneath one of two roots, the program folder or the documents
 * folder, and the path functions join a folder with a file name, with startup overrides taking
 * precedence for the settings locations. Nearly all of it reads the shared UserModeFolders, so
 * UserModeLoadSave has to fill that before the derived defaults mean anything. ApplyFolderSettings
 * then writes those defaults into a settings record, which later lookups read directly.
 */
#include "gui/AppFolders.h"

#include "gui/App.h"

#include "Utilities/Console.h"
#include "Utilities/IniInterface.h"

#include <cstdio>

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

const wxChar* const AppFileNameBase = L"Tavri";
// Hooks that detach and reattach the console writers around a change of log file; either may be
// unset and is tested before its call.
LogWriterSwitch ProgramLogWriterSwitch;
wxDirName ProgramFolderOverride;

namespace
{
// Full path of the log file opened here; emptied when that file is closed or could not be opened.
wxString s_logFileName;

// The folder names beneath the two roots.
const wxChar* FolderName(int folderId)
{
	switch (folderId)
	{
		case FolderId_Settings: return L"inis";
		case FolderId_Themes: return L"themes";
		case FolderId_Bios: return L"bios";
		case FolderId_Snapshots: return L"snaps";
		case FolderId_Savestates: return L"sstates";
		case FolderId_MemoryCards: return L"memcards";
		case FolderId_Logs: return L"logs";
		case FolderId_Langs: return L"Langs";
		// FolderId_Plugins has no case of its own and ends here, together with unknown ids.
		default: return L"plugins";
	}
}

bool UnderProgramFolder(int folderId)
{
	return folderId == FolderId_Plugins || folderId == FolderId_Themes || folderId == FolderId_Langs;
}

wxFileName JoinedFile(const wxDirName& folder, const wxFileName& file)
{
	// An absolute file name replaces the folder altogether; only a relative one is placed beneath
	// it.
	if (file.IsAbsolute())
		return file;
	return folder.Combine(file);
}

const StartupOverrides* Overrides()
{
	const TavriApp* app = GetTavriApp();
	return app ? &app->Overrides : nullptr;
}
} // namespace

// --------------------------------------------------------------------------------------------------------------------
// Roots and defaults
// --------------------------------------------------------------------------------------------------------------------
wxDirName ProgramFolder()
{
	if (ProgramFolderOverride.IsOk() && !ProgramFolderOverride.ToString().IsEmpty())
		return ProgramFolderOverride;
	// GetPath drops the executable's own name: /opt/emu/Tavri gives /opt/emu.
	return wxDirName(wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath());
}

wxDirName UserDocumentsFolder()
{
	return wxDirName(wxStandardPaths::Get().GetDocumentsDir()).Combine(wxDirName(wxString(AppFileNameBase)));
}

wxDirName DocumentsFolder()
{
	// Only the custom mode uses the stored folder; every other mode computes the path afresh.
	return UserModeFolders.DocumentsFolderMode == DocsFolder_Custom ? UserModeFolders.DocumentsFolder
																	: UserDocumentsFolder();
}

wxDirName DefaultFolderPath(int folderId)
{
	if (folderId == FolderId_Documents)
		return UserModeFolders.DocumentsFolder;
	// Ids outside the range are treated as the plug-ins folder, so the caller gets a usable path
	// rather than an error. The test relies on Settings and Documents being the lowest and highest
	// ids.
	if (folderId < FolderId_Settings || folderId > FolderId_Documents)
		folderId = FolderId_Plugins;
	const wxDirName name{wxString(FolderName(folderId))};
	return (UnderProgramFolder(folderId) ? ProgramFolder() : DocumentsFolder()).Combine(name);
}

void SetFolderSetting(int folderId, const wxDirName& path, bool useDefault, FolderSettings& folders)
{
	folders.Set(folderId, path, useDefault);
}

bool IsDefaultFolder(int folderId, const FolderSettings& folders)
{
	return folders.IsDefault(folderId);
}

wxDirName& FolderOfId(int folderId, FolderSettings& folders)
{
	return folders.Folder(folderId);
}

void ApplyFolderSettings(FolderSettings& folders)
{
	// Relies on the ids from Bios to Langs being consecutive. Folders flagged as default are
	// recomputed, overwriting the path they held, while the others stay untouched; run this again
	// after a root changes, or the record keeps paths beneath the old one.
	for (int id = FolderId_Bios; id <= FolderId_Langs; ++id)
		if (folders.IsDefault(id))
			folders.Folder(id) = DefaultFolderPath(id);
	// The plug-ins folder lives in the shared UserModeFolders, so this changes it for every
	// configuration, not just for the record passed in.
	if (UserModeFolders.UseDefaultPluginsFolder)
		UserModeFolders.PluginsFolder = DefaultFolderPath(FolderId_Plugins);
}

bool IsPortableMode()
{
	return IsPortableInstall();
}

// --------------------------------------------------------------------------------------------------------------------
// The install store
// --------------------------------------------------------------------------------------------------------------------
void UserModeLoadSave(IniAccess& ini)
{
	// A portable install keeps its fixed values; only the wizard flag is ever written to portable.ini.
	if (ini.IsSaving() && IsPortableMode())
		return;

	UserModeFolderSettings& um = UserModeFolders;
	// With none of these keys stored and an installation that is not registered, the mode becomes
	// custom, the documents folder becomes the program folder, and the settings folder therefore
	// becomes "inis" beneath the program folder.
	const s32 modeDefault = InstallationMode != InstallMode_Registered ? DocsFolder_Custom : DocsFolder_User;
	ini.EnumValueEntry(L"DocumentsFolderMode", um.DocumentsFolderMode, DocsModeNames, modeDefault);
	ini.Entry(L"CustomDocumentsFolder", um.DocumentsFolder, ProgramFolder());
	ini.Entry(L"UseDefaultSettingsFolder", um.UseDefaultSettingsFolder, true);
	// The default follows the documents mode just read.
	ini.Entry(L"SettingsFolder", um.SettingsFolder, DefaultFolderPath(FolderId_Settings));
	ini.Entry(L"Install_Dir", um.InstallFolder, ProgramFolder());
	// Has to follow the Install_Dir entry, whose value it takes as the base.
	SetRelativePathBase(um.InstallFolder);
	ini.Entry(L"ThemesFolder", um.ThemesFolder, um.InstallFolder.Combine(wxDirName(wxString(L"themes"))));
	ini.Flush();
}

// --------------------------------------------------------------------------------------------------------------------
// Locations
// --------------------------------------------------------------------------------------------------------------------
wxDirName SettingsFolderPath()
{
	// A settings folder given at startup wins over both the default and the stored folder.
	if (const StartupOverrides* ov = Overrides();
		ov && ov->SettingsFolder.IsOk() && !ov->SettingsFolder.ToString().IsEmpty())
		return ov->SettingsFolder;
	return UserModeFolders.UseDefaultSettingsFolder ? DefaultFolderPath(FolderId_Settings)
													: UserModeFolders.SettingsFolder;
}

wxString UiSettingsFilePath()
{
	return JoinedFile(SettingsFolderPath(), wxFileName(wxString(AppFileNameBase) + L"_ui.ini")).GetFullPath();
}

wxString VmSettingsFilePath()
{
	wxFileName name(wxString(AppFileNameBase) + L"_vm.ini");
	// An overriding file may be relative, and then lies in the settings folder, or absolute, and
	// then ignores that folder.
	if (const StartupOverrides* ov = Overrides();
		ov && ov->VmSettingsFile.IsOk() && !ov->VmSettingsFile.GetFullPath().IsEmpty())
		name = ov->VmSettingsFile;
	return JoinedFile(SettingsFolderPath(), name).GetFullPath();
}

wxDirName LogsFolderPath()
{
	// Also answers before a configuration exists, with the default location.
	if (!g_Conf || g_Conf->Folders.IsDefault(FolderId_Logs))
		return DefaultFolderPath(FolderId_Logs);
	return g_Conf->Folders.Logs;
}

wxString BiosFilePath(const AppConfiguration& conf)
{
	return JoinedFile(conf.Folders.Bios, conf.BaseFilenames.Bios).GetFullPath();
}

wxString PluginFilePath(const AppConfiguration& conf, int pluginId)
{
	// The folder comes from UserModeFolders and only the file name from conf.
	return JoinedFile(UserModeFolders.PluginsFolder, conf.BaseFilenames.Plugin(pluginId)).GetFullPath();
}

wxString FileMcdPath(const AppConfiguration& conf, int slot)
{
	// The slot is used as an index unchecked, so callers must pass one that Mcd has.
	return JoinedFile(conf.Folders.MemoryCards, conf.Mcd[slot].Filename).GetFullPath();
}

bool IsConfiguredPluginFile(const AppConfiguration& conf, int pluginId, const wxString& path)
{
	// Compared as wxFileName objects, not as text, so different spellings of one path still match.
	return wxFileName(path) == wxFileName(PluginFilePath(conf, pluginId));
}

// --------------------------------------------------------------------------------------------------------------------
// The log file
// --------------------------------------------------------------------------------------------------------------------
const wxString& CurrentLogFileName()
{
	return s_logFileName;
}

void RelocateLogFile()
{
	if (!g_Conf)
		return;
	// Reads the record directly instead of LogsFolderPath(), so ApplyFolderSettings must already
	// have filled in a default folder.
	wxDirName folder(g_Conf->Folders.Logs);
	if (!folder.Exists())
		folder.Mkdir();
	const wxString newName = folder.Combine(wxFileName(wxString(L"emuLog.txt"))).GetFullPath();

	// With the name unchanged, the open file is kept and its contents survive; only a new name
	// closes it here and lets the next block open another.
	if (LogFile && s_logFileName != newName)
	{
		Console.WriteLine(L"\nRelocating Logfile...\n\tFrom: %ls\n\tTo  : %ls\n", s_logFileName.wc_str(),
						  newName.wc_str());
		// Comes before the close so that the writers can let go of the file while its handle is
		// still valid.
		if (ProgramLogWriterSwitch.DisableDiskLogging)
			ProgramLogWriterSwitch.DisableDiskLogging();
		LogFileClose();
		s_logFileName.clear();
	}
	if (!LogFile)
	{
		s_logFileName = newName;
		// Mode "wb" empties an emuLog.txt left by an earlier run.
		LogFile = std::fopen(newName.utf8_str(), "wb");
		if (!LogFile)
			s_logFileName.clear();
	}
	// Reached in every case, even when opening failed and LogFile is null.
	if (ProgramLogWriterSwitch.EnableAllLogging)
		ProgramLogWriterSwitch.EnableAllLogging();
}

// --------------------------------------------------------------------------------------------------------------------
// Path utilities
// --------------------------------------------------------------------------------------------------------------------
void OpenWithDefaultHandler(const wxString& pathOrUrl)
{
	// A local path goes through unchanged: made into "file://" text it would be percent-decoded on the way, and a
	// folder named "a%20b" would open "a b".
	if (pathOrUrl.Contains(L"://"))
		wxLaunchDefaultBrowser(pathOrUrl);
	else
		wxLaunchDefaultApplication(pathOrUrl);
}

// Gives -1 for a missing file, a directory or an unreadable size, so an empty file, with size 0,
// stays distinguishable.
s64 FileSizeOrMissing(const wxString& path)
{
	if (!wxFileName::FileExists(path))
		return -1;
	const wxULongLong size = wxFileName::GetSize(path);
	return size == wxInvalidSize ? -1 : s64(size.GetValue());
}

wxString FileNameWithoutExtension(const wxString& path)
{
	// Only the last extension goes: "disc.tar.gz" gives "disc.tar".
	return wxFileName(path).GetName();
}

wxString FileNameWithExtension(const wxString& path)
{
	return wxFileName(path).GetFullName();
}

wxString ChangeExtension(const wxString& path, const wxString& extension)
{
	// The extension is passed without its dot: "slot.bin" with "bak" gives "slot.bak", and an
	// empty one leaves "slot".
	wxFileName name(path);
	if (extension.IsEmpty())
		name.ClearExt();
	else
		name.SetExt(extension);
	return name.GetFullPath();
}

bool FolderExistsOrCreate(const wxDirName& folder)
{
	wxDirName copy(folder);
	// Mkdir runs only if the folder is missing; false means it neither existed nor could be
	// created.
	return copy.Exists() || copy.Mkdir();
}

wxString FullNormalisedPath(const wxString& path)
{
	wxFileName name(path);
	name.Normalize(FullPathNormalisation);
	return name.GetFullPath();
}
