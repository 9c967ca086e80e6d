#include "gui/AppOptions.h"

#include <algorithm>

#include "Utilities/Exceptions.h"

const wxChar* const AspectRatioNames[AspectRatio_MaxCount + 1] = {L"Stretch", L"4:3", L"16:9", nullptr};

UserModeFolderSettings UserModeFolders;
s32 InstallationMode = InstallMode_Registered;
std::unique_ptr<AppConfiguration> g_Conf;

namespace
{
void ClampScalar(FixedInt<100>& value)
{
	value.Raw = std::clamp<s32>(value.Raw, 5, 1000);
}

[[noreturn]] void ThrowBadFolderId(int folderId)
{
	throw Exception::RuntimeError().SetDiagMsg(wxString::Format(L"FolderSettings: invalid folder id %d", folderId));
}
} // namespace

void ClampScalarPercent(FramerateSettings& framerate)
{
	ClampScalar(framerate.NominalScalar);
	ClampScalar(framerate.TurboScalar);
	ClampScalar(framerate.SlomoScalar);
}

bool FolderSettings::IsDefault(int folderId) const
{
	switch (folderId)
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
		case FolderId_Documents: return false;
		default: ThrowBadFolderId(folderId);
	}
}

wxDirName& FolderSettings::Folder(int folderId)
{
	switch (folderId)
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
		case FolderId_Documents: return UserModeFolders.DocumentsFolder;
		default: ThrowBadFolderId(folderId);
	}
}

const wxDirName& FolderSettings::Folder(int folderId) const
{
	return const_cast<FolderSettings*>(this)->Folder(folderId);
}

bool IsPortableInstall()
{
	return InstallationMode == InstallMode_Portable;
}

int HighestPresetIndex()
{
	return 5;
}
