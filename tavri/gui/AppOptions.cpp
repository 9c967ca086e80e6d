/*
 * Holds the GUI's settings in memory and moves them to and from an ini file. One set of LoadSave
 * methods serves both directions, and the IniAccess passed in says whether it is loading or
 * saving. AppConfiguration::LoadSave calls the parts in turn, and folders go before file names
 * because the names are written relative to them. The plug-ins, settings, themes and documents
 * folders sit in the global UserModeFolders and not in the configuration, so every FolderSettings
 * object reads and changes the same ones. Values that could put a window off the screen or index
 * past a name table are corrected after loading.
 */
#include "gui/AppOptions.h"
#include "gui/Languages.h"

#include <algorithm>

#include <wx/gdicmn.h>
#include <wx/intl.h>

#include "IOP/McdFile.h"
#include "System/Plugins.h"
#include "Utilities/Exceptions.h"
#include "Utilities/IniInterface.h"
#include "Utilities/gui/Geometry.h"
#include "gui/AppEventListeners.h"
#include "gui/AppFolders.h"

// Names stand in the order of the AspectRatio values. EnumValueEntry is handed the table without a
// count, so the closing null has to stay last when a name is added.
const wxChar* const AspectRatioNames[AspectRatio_MaxCount + 1] = {L"Stretch", L"4:3", L"16:9", nullptr};
const wxChar* const DocsModeNames[3] = {L"User", L"Custom", nullptr};
const wxChar* const UnconfiguredFileName = L"Please Configure";

UserModeFolderSettings UserModeFolders;
s32 InstallationMode = InstallMode_Registered;
// Starts null; TavriApp::OnInit makes it before the command line is parsed.
std::unique_ptr<AppConfiguration> g_Conf;

namespace
{
void ClampScalar(FixedInt<100>& value)
{
	// The bounds apply to Raw, not to the scaled value: a Raw of 0 becomes 5 and one of 1200
	// becomes 1000.
	value.Raw = std::clamp<s32>(value.Raw, 5, 1000);
}

// The plug-ins folder stands for every id outside 1-9.
int CheckedFolderId(int folderId)
{
	return folderId >= FolderId_Settings && folderId <= FolderId_Documents ? folderId : FolderId_Plugins;
}

// Whether a file lies directly in the folder (not below it): only then does its bare name come back to the
// same file when it is joined with that folder.
bool LiesDirectlyIn(const wxFileName& file, const wxDirName& folder)
{
	// A relative file or an unset folder is refused here, because normalising it would anchor it
	// to the working folder and could produce a false match.
	if (!file.IsAbsolute() || !folder.IsOk())
		return false;
	wxDirName parent(file.GetPath());
	wxDirName base(folder);
	parent.Normalize(FullPathNormalisation);
	base.Normalize(FullPathNormalisation);
	// Both sides went through the same normalisation, so "a/../b" equals "b". Letter case is kept,
	// so paths that differ only in case count as different folders.
	return parent.ToString() == base.ToString();
}
} // namespace

// FramerateSettings::LoadSave keeps the scalars as it reads them; the bounds hold only once this
// has run.
void ClampScalarPercent(FramerateSettings& framerate)
{
	ClampScalar(framerate.NominalScalar);
	ClampScalar(framerate.TurboScalar);
	ClampScalar(framerate.SlomoScalar);
}

bool FolderSettings::IsDefault(int folderId) const
{
	switch (CheckedFolderId(folderId))
	{
		case FolderId_Plugins: return UserModeFolders.UseDefaultPluginsFolder;
		case FolderId_Settings: return UserModeFolders.UseDefaultSettingsFolder;
		case FolderId_Themes: return UserModeFolders.UseDefaultThemesFolder;
		case FolderId_Bios: return (UseDefaultFlags & UseDefaultBios) != 0;
		case FolderId_Snapshots: return (UseDefaultFlags & UseDefaultSnapshots) != 0;
		case FolderId_Savestates: return (UseDefaultFlags & UseDefaultSavestates) != 0;
		case FolderId_MemoryCards: return (UseDefaultFlags & UseDefaultMemoryCards) != 0;
		case FolderId_Logs: return (UseDefaultFlags & UseDefaultLogs) != 0;
		case FolderId_Langs: return (UseDefaultFlags & UseDefaultLangs) != 0;
		// The documents folder has no use-default flag, so it never reports that it follows its
		// default.
		default: return false;
	}
}

// Hands out the live storage, not a copy. For the plug-ins, settings, themes and documents ids
// that is the global UserModeFolders, so writing through the reference changes the folder for
// every configuration.
wxDirName& FolderSettings::Folder(int folderId)
{
	switch (CheckedFolderId(folderId))
	{
		case FolderId_Plugins: return UserModeFolders.PluginsFolder;
		case FolderId_Settings: return UserModeFolders.SettingsFolder;
		case FolderId_Themes: return UserModeFolders.ThemesFolder;
		case FolderId_Bios: return Bios;
		case FolderId_Snapshots: return Snapshots;
		case FolderId_Savestates: return Savestates;
		case FolderId_MemoryCards: return MemoryCards;
		case FolderId_Logs: return Logs;
		case FolderId_Langs: return Langs;
		default: return UserModeFolders.DocumentsFolder;
	}
}

const wxDirName& FolderSettings::Folder(int folderId) const
{
	// Casting const away is harmless here, since the other overload only picks a member and
	// changes nothing, and the result goes out as const again.
	return const_cast<FolderSettings*>(this)->Folder(folderId);
}

void FolderSettings::Set(int folderId, const wxDirName& path, bool useDefault)
{
	// The id is checked once, so that path and flag land on the same folder even for an id out of
	// range.
	const int id = CheckedFolderId(folderId);
	// The path is stored even when useDefault is set; for a folder that ApplyFolderSettings
	// handles, it lasts only until the defaults are next applied.
	Folder(id) = path;
	switch (id)
	{
		case FolderId_Plugins: UserModeFolders.UseDefaultPluginsFolder = useDefault; break;
		case FolderId_Settings: UserModeFolders.UseDefaultSettingsFolder = useDefault; break;
		case FolderId_Themes: UserModeFolders.UseDefaultThemesFolder = useDefault; break;
		case FolderId_Documents: break;
		default:
		{
			// Ids 3-8 map to bits 0-5, so id 5 gives 1 << 2 = 4. The folder ids, the UseDefault
			// constants tested in IsDefault and the flagKeys table in LoadSave must therefore keep
			// one common order.
			const u32 bit = 1u << (id - FolderId_Bios);
			UseDefaultFlags = useDefault ? (UseDefaultFlags | bit) : (UseDefaultFlags & ~bit);
			break;
		}
	}
}

// ---------------------------------------------------------------------------------------------
// Load and save
// ---------------------------------------------------------------------------------------------
void FolderSettings::LoadSave(IniAccess& ini)
{
	IniGroupScope group(ini, L"Folders");
	// Folders that follow their default are brought up to date first, so the paths written agree
	// with the flags written beside them.
	if (ini.IsSaving())
		ApplyFolderSettings(*this);

	// The index of a key is its bit number in UseDefaultFlags.
	static const wxChar* const flagKeys[] = {L"UseDefaultBios",        L"UseDefaultSnapshots", L"UseDefaultSavestates",
											 L"UseDefaultMemoryCards", L"UseDefaultLogs",      L"UseDefaultLangs"};
	for (u32 bit = 0; bit < 6; ++bit)
	{
		const bool set = (UseDefaultFlags >> bit) & 1;
		// Only the bit at hand changes: with flags 5 (binary 101), reading bit 1 as set gives 7,
		// and reading bit 0 as clear gives 4.
		UseDefaultFlags =
			ini.FlagEntry(flagKeys[bit], set, set) ? (UseDefaultFlags | (1u << bit)) : (UseDefaultFlags & ~(1u << bit));
	}
	ini.Entry(L"UseDefaultPluginsFolder", UserModeFolders.UseDefaultPluginsFolder,
			  UserModeFolders.UseDefaultPluginsFolder);

	// Relative to the install folder when read; written so only by a portable install.
	const bool relative = ini.IsLoading() || IsPortableMode();
	ini.Entry(L"Bios", Bios, Bios, relative);
	ini.Entry(L"Snapshots", Snapshots, Snapshots, relative);
	ini.Entry(L"Savestates", Savestates, Savestates, relative);
	ini.Entry(L"MemoryCards", MemoryCards, MemoryCards, relative);
	ini.Entry(L"Logs", Logs, Logs, relative);
	ini.Entry(L"Langs", Langs, Langs, relative);
	// A known install folder takes precedence over the program folder's default, so
	// UserModeFolders has to be filled before the configuration is loaded.
	const wxDirName pluginsDefault = UserModeFolders.InstallFolder.IsOk()
										 ? UserModeFolders.InstallFolder.Combine(wxDirName(wxString(L"plugins")))
										 : DefaultFolderPath(FolderId_Plugins);
	ini.Entry(L"PluginsFolder", UserModeFolders.PluginsFolder, pluginsDefault, relative);
	ini.Entry(L"RunIso", RunIso, RunIso, relative);
	ini.Entry(L"RunELF", RunELF, RunELF, relative);

	if (ini.IsLoading())
	{
		// Runs after both flags and paths are read: a folder whose flag is set drops the path from
		// the file and takes its default. The loop below then makes the results absolute,
		// including the shared folders in UserModeFolders.
		ApplyFolderSettings(*this);
		for (int id = 0; id < FolderId_COUNT; ++id)
		{
			// A folder that is not set stays unset: made absolute it would name the working folder.
			wxDirName& folder = Folder(id);
			if (folder.IsOk() && !folder.ToString().IsEmpty())
				folder.Normalize(FullPathNormalisation);
		}
	}
}

void FileNameSettings::LoadSave(IniAccess& ini, const wxDirName& pluginsFolder, const wxDirName& biosFolder)
{
	IniGroupScope group(ini, L"Filenames");
	const wxFileName unconfigured(UnconfiguredFileName);
	// Only a portable install that is saving shortens names, so that the whole folder can be moved
	// and its files still be found.
	const bool bare = ini.IsSaving() && IsPortableMode();

	const auto entry = [&](const wxString& key, wxFileName& value, const wxDirName& folder)
	{
		// A plug-in directly in the plug-ins folder is written as its bare name; one in a
		// subfolder keeps its path, since joining the bare name with the folder would miss it.
		if (bare && LiesDirectlyIn(value, folder))
		{
			// The shortened name is a local copy, so saving leaves the full path in memory
			// untouched.
			wxFileName name(value.GetFullName());
			ini.Entry(key, name, unconfigured);
			return;
		}
		ini.Entry(key, value, unconfigured);
	};
	for (int id = 0; id < PluginId_Count; ++id)
		entry(wxString::FromUTF8(PluginInfoOf(id).shortname), Plugins[id], pluginsFolder);
	entry(L"BIOS", Bios, biosFolder);
}

void GsWindowSettings::LoadSave(IniAccess& ini)
{
	IniGroupScope group(ini, L"GSWindow");
	IniEntry(CloseOnEsc);
	IniEntry(DefaultToFullscreen);
	IniEntry(AlwaysHideMouse);
	IniEntry(DisableResizeBorders);
	IniEntry(DisableScreenSaver);
	IniEntry(WindowSize);
	IniEntry(WindowPos);
	IniEntry(IsMaximized);
	IniEntry(IsFullscreen);
	IniEntry(IsToggleFullscreenOnDoubleClick);
	// A value out of range held in memory is no default to fall back to.
	const s32 aspectDefault = u32(AspectRatio) < AspectRatio_MaxCount ? AspectRatio : AspectRatio_4_3;
	ini.EnumValueEntry(L"AspectRatio", AspectRatio, AspectRatioNames, aspectDefault);
	IniEntry(Zoom);
	if (ini.IsLoading())
		FitToScreen();
}

void GsWindowSettings::FitToScreen(int screenWidth, int screenHeight)
{
	// The upper limit is applied last and wins on a tiny screen, where std::clamp would be
	// undefined because its bounds cross. On a 1920x1080 screen the size ends up between 8x8 and
	// 1904x1032.
	WindowSize.x = std::min(std::max(WindowSize.x, 8), screenWidth - 16);
	WindowSize.y = std::min(std::max(WindowSize.y, 8), screenHeight - 48);
	// A 48x48 square at the window's corner must lie wholly on the screen. At 1920x1080 that
	// allows x from 0 to 1872 and y from 0 to 1032; any other position is left to the toolkit to
	// choose.
	if (!wxRect(0, 0, screenWidth, screenHeight).Contains(wxRect(WindowPos, wxSize(48, 48))))
		WindowPos = wxDefaultPosition;
	if (u32(AspectRatio) >= AspectRatio_MaxCount)
		AspectRatio = AspectRatio_4_3;
}

void GsWindowSettings::FitToScreen()
{
	const wxSize screen = wxGetDisplaySize();
	FitToScreen(screen.x, screen.y);
}

void FramerateSettings::LoadSave(IniAccess& ini)
{
	IniGroupScope group(ini, L"Framerate");
	IniEntry(NominalScalar);
	IniEntry(TurboScalar);
	IniEntry(SlomoScalar);
	IniEntry(SkipOnLimit);
	IniEntry(SkipOnTurbo);
}

void ProgramLogOptions::LoadSave(IniAccess& ini)
{
	IniGroupScope group(ini, L"ProgramLog");
	IniEntry(Visible);
	IniEntry(AutoDock);
	IniEntry(DisplayPosition);
	IniEntry(DisplaySize);
	IniEntry(FontSize);
	IniEntry(Theme);
}

// ---------------------------------------------------------------------------------------------
// AppConfiguration
// ---------------------------------------------------------------------------------------------
AppConfiguration::AppConfiguration()
{
	for (int slot = 0; slot < McdSlotCount; ++slot)
	{
		Mcd[slot].Filename = wxFileName(FileMcd_GetDefaultName(u32(slot)));
		// Just the first two slots start enabled; the multitap slots get a default name but stay
		// off.
		Mcd[slot].Enabled = slot < 2;
	}
	// Every folder that follows its default starts there; the folders last used to open a file start in the
	// documents folder.
	for (int id = FolderId_Bios; id <= FolderId_Langs; ++id)
		Folders.Folder(id) = DefaultFolderPath(id);
	Folders.RunIso = DocumentsFolder();
	Folders.RunELF = DocumentsFolder();
}

void AppConfiguration::LoadSaveRootKeys(IniAccess& ini)
{
	IniEntry(MainGuiPosition);
	IniEntry(SysSettingsTabName);
	IniEntry(McdSettingsTabName);
	IniEntry(ComponentsTabName);
	IniEntry(AppSettingsTabName);
	IniEntry(GameDatabaseTabName);
	IniEntry(LanguageId);
	IniEntry(LanguageCode);
	IniEntry(RecentIsoCount);
	IniEntry(DeskTheme);
	IniEntry(Listbook_ImageSize);
	IniEntry(Toolbar_ImageSize);
	IniEntry(Toolbar_ShowLabels);

	// Relative to the install folder when read; written so only by a portable install. In memory it is always
	// the full path.
	wxFileName iso(CurrentIso);
	ini.Entry(L"CurrentIso", iso, iso, ini.IsLoading() || IsPortableMode());
	CurrentIso = iso.GetFullPath();

	IniEntry(CurrentELF);
	IniEntry(EnableSpeedHacks);
	IniEntry(EnableGameFixes);
	IniEntry(EnablePresets);
	IniEntry(PresetIndex);
	IniEntry(McdCompressNTFS);
	// While a source chosen for this run only is still in force, the user's own is written
	// instead. If the user's is 1 and the run uses 0, the file gets 1; once CdvdSource is changed
	// to 2, the comparison fails and 2 is saved. A negative CdvdSourceForThisRun means there is no
	// such override.
	if (ini.IsSaving() && CdvdSourceForThisRun >= 0 && CdvdSource == CdvdSourceForThisRun)
	{
		// A local copy is passed, so the entry call cannot alter the remembered source.
		s32 stored = CdvdSourceStored;
		ini.EnumValueEntry(L"CdvdSource", stored, CdvdSourceLabels, stored);
	}
	else
		ini.EnumValueEntry(L"CdvdSource", CdvdSource, CdvdSourceLabels, CdvdSource);

	// The stored number is one of the old enumeration (gui/Languages.h); the language's name decides it.
	if (ini.IsLoading())
	{
		// The number just read is discarded. A code of "default", or one the toolkit does not
		// know, leaves the default language in place.
		LanguageId = LegacyLanguage_Default;
		if (LanguageCode != L"default")
			if (const wxLanguageInfo* info = wxLocale::FindLanguageInfo(LanguageCode))
				LanguageId = ToolkitLanguageToLegacy(info->Language);
	}
}

void AppConfiguration::LoadSaveMemcards(IniAccess& ini)
{
	IniGroupScope group(ini, L"MemoryCards");
	for (int slot = 0; slot < McdSlotCount; ++slot)
	{
		wxString prefix;
		if (slot < 2)
			prefix = wxString::Format(L"Slot%u", unsigned(slot + 1));
		else
		{
			// Slots 2-4 belong to the first multitap and slots from 5 on to the second, both
			// numbered from 2: slot 4 becomes Multitap1_Slot4 and slot 5 becomes Multitap2_Slot2.
			const unsigned port = slot < 5 ? 1 : 2;
			const unsigned tapSlot = slot < 5 ? slot : slot - 3;
			prefix = wxString::Format(L"Multitap%u_Slot%u", port, tapSlot);
		}
		ini.Entry(prefix + L"_Enable", Mcd[slot].Enabled, Mcd[slot].Enabled);
		ini.Entry(prefix + L"_Filename", Mcd[slot].Filename, Mcd[slot].Filename);
	}
}

void AppConfiguration::LoadSave(IniAccess& ini)
{
	LoadSaveRootKeys(ini);
	LoadSaveMemcards(ini);
	ProgramLog.LoadSave(ini);
	Folders.LoadSave(ini);
	// Must follow Folders.LoadSave, which settles the plug-ins and BIOS folders that the file
	// names are compared with.
	BaseFilenames.LoadSave(ini, UserModeFolders.PluginsFolder, Folders.Bios);
	GSWindow.LoadSave(ini);
	Framerate.LoadSave(ini);
	ini.Flush();
}

bool IsPortableInstall()
{
	// InstallationMode starts as registered, so this is false until something sets it to portable.
	// The save code above asks IsPortableMode() instead.
	return InstallationMode == InstallMode_Portable;
}

int HighestPresetIndex()
{
	// This is the last valid index, not a count, so a loop over the presets has to include it.
	return 5;
}
