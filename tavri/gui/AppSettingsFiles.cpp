#include "gui/AppSettingsFiles.h"

#include "gui/App.h"
#include "gui/AppFolders.h"
#include "gui/AppPresets.h"

#include "debug/TraceLog.h"

#include "Utilities/IniInterface.h"
#include "Utilities/Threading.h"

#include <atomic>
#include <cstdlib>

#include <wx/filename.h>

void (*ConsoleLogSourcesLoadSave)(IniAccess& ini) = nullptr;
void (*RecentIsoListAdd)(const wxString& path) = nullptr;

namespace
{
std::atomic<int> s_savePending{0};
std::atomic<bool> s_filesDeleted{false};

// Before the UI settings file is bound, reads give the defaults and writes go nowhere.
wxConfigBase& UiConfig()
{
	if (wxConfigBase* global = wxConfigBase::Get(false))
		return *global;
	static wxFileConfig nowhere(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString, 0);
	return nowhere;
}

bool OffGuiThread()
{
	return GetAppWithHelpers() != nullptr && !Threading::IsGuiThread();
}

void ClearMissingIso(AppConfiguration& conf)
{
	if (!conf.CurrentIso.IsEmpty() && !wxFileName::FileExists(conf.CurrentIso))
		conf.CurrentIso.clear();
}

void LogSourcesLoadSave(IniAccess& ini)
{
	if (ConsoleLogSourcesLoadSave)
		ConsoleLogSourcesLoadSave(ini);
	TraceLogSourcesLoadSave(ini);
}

void LoadUiIni()
{
	IniReader reader(UiConfig());
	LogSourcesLoadSave(reader);
	// Every key reads with the default record's value as its default. The record itself stays where it is: the
	// program log window, opened before the settings are read, keeps a reference to its options.
	auto loaded = std::make_unique<AppConfiguration>();
	loaded->LoadSave(reader);
	if (g_Conf)
		*g_Conf = std::move(*loaded);
	else
		g_Conf = std::move(loaded);
	ClearMissingIso(*g_Conf);
	DispatchUiSettingsEvent(reader);
}

void LoadVmIni()
{
	std::unique_ptr<wxFileConfig> file = OpenIniFile(VmSettingsFilePath());
	IniReader reader(file.get());
	g_Conf->VmSettings.LoadSave(reader);
	// The frame limiter's base rate always comes from the UI settings.
	g_Conf->VmSettings.GS.LimitScalar = g_Conf->Framerate.NominalScalar;
	if (g_Conf->EnablePresets)
		ApplyPreset(*g_Conf, unsigned(g_Conf->PresetIndex));
	DispatchVmSettingsEvent(reader);
}

void SaveUiIni()
{
	ClearMissingIso(*g_Conf);
	if (GetTavriApp() && RecentIsoListAdd)
		RecentIsoListAdd(g_Conf->CurrentIso);
	IniWriter writer(UiConfig());
	g_Conf->LoadSave(writer);
	LogSourcesLoadSave(writer);
	// The source switches reach the file now, not at the next flush (a crash would lose them).
	writer.Flush();
	DispatchUiSettingsEvent(writer);
}

void SaveVmIni()
{
	std::unique_ptr<wxFileConfig> file = OpenIniFile(VmSettingsFilePath());
	IniWriter writer(file.get());
	g_Conf->VmSettings.LoadSave(writer);
	DispatchVmSettingsEvent(writer);
}

void SaveUserModeToInstallStore()
{
	if (IsPortableMode())
		return;
	std::unique_ptr<wxFileConfig> store = OpenInstallStore();
	store->SetRecordDefaults(false);
	WriteUserModeValues(*store);
}
} // namespace

std::unique_ptr<wxFileConfig> OpenIniFile(const wxString& path)
{
	auto config =
		std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
	// Values are stored as they are: a "$" in a path is no variable.
	config->SetExpandEnvVars(false);
	return config;
}

wxConfigBase* AppConfigStore()
{
	return wxConfigBase::Get(false);
}

wxString InstallStorePath()
{
	wxString base;
	if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
		base = wxString::FromUTF8(xdg);
	else
		base = wxFileName::GetHomeDir() + L"/.config";
	return wxFileName(base + L"/" + AppFileNameBase, wxString(AppFileNameBase) + L".ini").GetFullPath();
}

std::unique_ptr<wxFileConfig> OpenInstallStore()
{
	const wxString path = InstallStorePath();
	wxFileName::Mkdir(wxFileName(path).GetPath(), 0755, wxPATH_MKDIR_FULL);
	return OpenIniFile(path);
}

void ReadUserModeValues(wxConfigBase& store)
{
	IniReader reader(store);
	UserModeLoadSave(reader);
}

void WriteUserModeValues(wxConfigBase& store)
{
	IniWriter writer(store);
	UserModeLoadSave(writer);
}

void AppLoadAllSettings()
{
	if (OffGuiThread() && GetAppWithHelpers()->InvokeOnMainThreadSync(AppLoadAllSettings))
		return;
	s_filesDeleted = false;
	LoadUiIni();
	LoadVmIni();
}

void KeepSettingsFilesDeleted()
{
	s_filesDeleted = true;
}

void AppSaveAllSettings()
{
	if (OffGuiThread())
	{
		if (s_savePending.exchange(1) == 0)
			GetAppWithHelpers()->QueueIdleMethod(AppSaveAllSettings);
		return;
	}
	// Cleared on every way out: a save that failed must not swallow the requests that follow.
	struct ClearPending
	{
		~ClearPending() { s_savePending.store(0); }
	} clear;
	if (!g_Conf)
		return;
	if (!s_filesDeleted)
	{
		SaveUiIni();
		SaveVmIni();
	}
	SaveUserModeToInstallStore();
}

bool IsSavePending()
{
	return s_savePending.load() != 0;
}
