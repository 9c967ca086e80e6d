/*
 * Settles at start-up where the settings live, then puts the configuration into effect.
 * SetUpUserMode takes the store from PortableModeProbe or else the install store, reads the
 * user-mode values from it and runs the wizard if one is due. ChangeSettingsFolder then binds the
 * UI settings file as the global configuration, loads it unless it is starting afresh, and goes
 * through AppApplySettings before saving. Cancelling the portable question or the wizard ends the
 * start with a StartupAborted exception.
 */
#include "gui/AppUserMode.h"

#include "gui/App.h"
#include "gui/AppFolders.h"
#include "gui/AppSettingsFiles.h"

#include "System/CoreThreadScopes.h"
#include "System/SysCorePlugins.h"

#include "Utilities/Console.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/Msgbox.h"
#include "Utilities/gui/wxGuiTools.h"

#include <unistd.h>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

// Returns the wizard's closing code and sets its argument when an import has already bound
// existing settings. While it is empty, RunFirstTimeWizard takes the answer as OK with nothing
// imported.
std::function<int(bool& importBound)> FirstTimeWizardRunner;
// PortableModeProbe calls the check through this pointer, so another check can be put in its
// place.
bool (*PortableFolderCheck)(const wxDirName&, wxString&, wxString&) = CheckFolderWriteAccess;
bool (*AppSetLanguage)(int languageId, const wxString& languageCode) = nullptr;

namespace
{
bool Writable(const wxString& path)
{
	// A path that does not exist fails this test as well, not just one without write permission.
	return ::access(path.utf8_str(), W_OK) == 0;
}

// The first dialog of a portable install that cannot write its folders: Retry, Cancel or the switch to user
// documents mode.
int AskAboutPortableRights(const wxString& createFailed, const wxString& accessFailed)
{
	wxDialogWithHelpers dialog(nullptr, wxString::Format(_("Portable mode error - %s"), GetAppName()));
	wxSizer& sizer = *dialog.GetSizer();
	sizer.Add(dialog.MakeHeading(
		_("Tavri has been installed as a portable application but cannot run due to the following errors:")));
	auto* errors = new wxTextCtrl(&dialog, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
								  wxTE_READONLY | wxTE_MULTILINE | wxTE_WORDWRAP);
	if (!createFailed.IsEmpty())
		errors->AppendText(createFailed + L"\n");
	if (!accessFailed.IsEmpty())
		errors->AppendText(accessFailed + L"\n");
	sizer.Add(errors, wxSizerFlags().Expand().Border(wxALL, 16));
	sizer.AddSpacer(6);
	sizer.Add(dialog.MakeWrappedText(PortableModeRightsNotice()), wxSizerFlags().Expand());

	// The custom button comes back as MsgButtonId_Custom, which PortableModeProbe tells apart from
	// Retry and Cancel.
	MessageButtons buttons = MessageButtons().Retry().Cancel();
	buttons.Custom(_("Switch to User Documents Mode"), L"switchmode");
	return ConfirmationDialogShow(dialog, buttons, L"Dialog.PortableModeRights");
}

void TellAboutSwitchToLocalMode()
{
	wxDialogWithHelpers dialog(nullptr, wxString::Format(_("%s is switching to local install mode."), GetAppName()));
	dialog.GetSizer()->Add(dialog.MakeHeading(
		_("Try to remove the file called \"portable.ini\" from your installation directory manually.")));
	dialog.GetSizer()->AddSpacer(6);
	ModalButtonDialogRun(dialog, MessageButtons().OK());
}

void MakeFolder(const wxDirName& folder)
{
	if (folder.Exists())
		return;
	// Keeps the toolkit from reporting a failed Mkdir. The failure is not returned either, so a
	// caller that cares must test Exists afterwards, as ChangeSettingsFolder does for the settings
	// folder.
	wxLogNull quiet;
	wxDirName(folder).Mkdir();
}

// Both files may be deleted, or neither is: a file that is there must be writable and so must its folder (a
// delete needs only the folder, but the user marked the file read-only).
void CheckOverwrite(const wxString& path)
{
	// A missing file needs no delete, so it passes without a look at its folder.
	if (!wxFileName::FileExists(path))
		return;
	if (Writable(path) && Writable(wxFileName(path).GetPath()))
		return;
	throw Exception::AccessDenied(path).SetBothMessages(
		L"Failed to overwrite existing settings file; permission was denied.");
}
} // namespace

// --------------------------------------------------------------------------------------------------------------------
// The portable test
// --------------------------------------------------------------------------------------------------------------------
wxString PortableIniFilePath()
{
	return ProgramFolder().Combine(wxFileName(wxString(L"portable.ini"))).GetFullPath();
}

wxString PortableModeRightsNotice()
{
	return GetTranslatedText(
		L"!Notice:PortableModeRights",
		L"Please ensure that these folders are created and that your user account is granted write permissions to "
		L"them -- or re-run Tavri with elevated (administrator) rights, which should grant Tavri the ability to create "
		L"the necessary folders itself.  If you do not have elevated rights on this computer, then you will need to "
		L"switch to User Documents mode (click button below).");
}

// Has a side effect: the tested folders that are missing are created under the given folder. Both
// texts must come in empty, because they are written only when there is something to report and
// the result is read from them; a text left from an earlier call would make a good folder fail.
bool CheckFolderWriteAccess(const wxDirName& folder, wxString& createFailed, wxString& accessFailed)
{
	static const wxChar* const tested[] = {L"inis", L"memcards", L"sstates", L"snaps", L"logs"};
	wxString createList, accessList;
	wxLogNull quiet;
	for (const wxChar* name : tested)
	{
		const wxDirName path = folder.Combine(wxDirName(wxString(name)));
		const wxString text = path.ToString();
		if (!path.Exists() && !wxDirName(path).Mkdir())
			createList += L"\t" + text + L"\n";
		if (!Writable(text))
			accessList += L"\t" + text + L"\n";
	}
	if (!accessList.IsEmpty())
		accessFailed = _("The following folders exist, but are not writable:") + L"\n" + accessList;
	if (!createList.IsEmpty())
		createFailed = _("The following folders are missing and cannot be created:") + L"\n" + createList;
	return createFailed.IsEmpty() && accessFailed.IsEmpty();
}

// Returns the portable store, or null when the install store is to be used. Portable mode is
// entered by the command-line switch or by portable.ini being there, and takes hold only once the
// folder check has passed.
std::unique_ptr<wxFileConfig> PortableModeProbe(const TavriApp& app)
{
	// Set first, so both ways of returning null leave the registered mode in force.
	InstallationMode = InstallMode_Registered;
	const wxString ini = PortableIniFilePath();
	const wxDirName folder(wxFileName(ini).GetPath());
	if (!app.Startup.PortableMode && !wxFileName::FileExists(ini))
		return nullptr;

	if (app.Startup.PortableMode)
		Console.WriteLine("(UserMode) Portable mode requested via commandline switch!");
	else
		Console.WriteLine(L"(UserMode) Found portable install ini @ %ls", ini.wc_str());

	std::unique_ptr<wxFileConfig> store = OpenIniFile(ini);
	// Otherwise reading a missing key would write its default into the file.
	store->SetRecordDefaults(false);
	// Retry matches neither answer tested below, so it comes round to a new check with fresh,
	// empty texts. The user can thus mend the permissions while the dialog is open.
	for (;;)
	{
		wxString createFailed, accessFailed;
		if (PortableFolderCheck(folder, createFailed, accessFailed))
		{
			InstallationMode = InstallMode_Portable;
			UserModeFolders.DocumentsFolderMode = DocsFolder_Custom;
			UserModeFolders.DocumentsFolder = folder;
			return store;
		}
		const int answer = AskAboutPortableRights(createFailed, accessFailed);
		if (answer == wxID_CANCEL)
			throw Exception::StartupAborted(
				L"User canceled portable mode due to insufficient user access/permissions.");
		if (answer == MsgButtonId_Custom)
		{
			TellAboutSwitchToLocalMode();
			// Dropped unwritten: the next start finds portable.ini again and asks again.
			return nullptr;
		}
	}
}

// Does nothing here, so McdCompressNTFS has no effect although AppApplySettings passes it on.
void NtfsCompressFile(const wxString&, bool) {}

// --------------------------------------------------------------------------------------------------------------------
// User mode and the wizard
// --------------------------------------------------------------------------------------------------------------------
bool RunFirstTimeWizard()
{
	for (;;)
	{
		// Declared inside the loop so that a restarted wizard does not inherit the import flag of
		// the round before.
		bool imported = false;
		const int code = FirstTimeWizardRunner ? FirstTimeWizardRunner(imported) : int(wxID_OK);
		if (code == wxID_OK)
			return imported;
		if (code != WizardRestartCode)
			throw Exception::StartupAborted(L"User canceled FirstTime Wizard.");
		Console.WriteLine(ConsoleColor::BoldBlack, "Restarting First Time Wizard!");
	}
}

// The order matters: the user-mode values must be read before the wizard or ChangeSettingsFolder
// works with the folders they describe.
void SetUpUserMode(const TavriApp& app)
{
	std::unique_ptr<wxFileConfig> store = PortableModeProbe(app);
	if (!store)
		store = OpenInstallStore();
	store->SetRecordDefaults(false);

	// A store without the key counts as a first start, so the wizard runs.
	bool runWizard = true;
	store->Read(L"RunWizard", &runWizard, true);
	ReadUserModeValues(*store);

	if (app.Startup.ForceWizard || runWizard)
	{
		const bool imported = RunFirstTimeWizard();
		WriteUserModeValues(*store);
		if (imported)
		{
			// The wizard's import bound the existing settings: the UI file keeps every group it holds.
			AppApplySettings(nullptr);
		}
		else
			ChangeSettingsFolder(true);
		AppSaveAllSettings();
		// Written last: if the wizard is cancelled or a step above throws, the key keeps its old
		// value and a due wizard comes up again at the next start.
		store->Write(L"RunWizard", false);
	}
	else
		ChangeSettingsFolder(false);
}

void RequestWizardNextStart()
{
	std::unique_ptr<wxFileConfig> store = IsPortableMode() ? OpenIniFile(PortableIniFilePath()) : OpenInstallStore();
	// No flush is needed, as the file configuration writes its changes when it is destroyed at the
	// end of this function.
	store->Write(L"RunWizard", true);
}

// With overwrite the old UI and VM files are deleted and nothing is loaded, so the configuration
// in memory is what fills the new files. Without it the files found in the folder are loaded
// first, then applied and saved back.
void ChangeSettingsFolder(bool overwrite)
{
	MakeFolder(DocumentsFolder());
	const wxDirName settings = SettingsFolderPath();
	MakeFolder(settings);
	if (!settings.Exists())
		Console.Error(L"(UserMode) Settings folder '%ls' could not be created; settings will not be saved.",
					  settings.ToString().wc_str());

	const wxString ui = UiSettingsFilePath();
	if (overwrite)
	{
		const wxString vm = VmSettingsFilePath();
		CheckOverwrite(ui);
		CheckOverwrite(vm);
		wxLogNull quiet;
		if (wxFileName::FileExists(ui))
			wxRemoveFile(ui);
		if (wxFileName::FileExists(vm))
			wxRemoveFile(vm);
	}

	// The one it replaces is written now, when it holds changes.
	std::unique_ptr<wxFileConfig> config = OpenIniFile(ui);
	config->SetRecordDefaults(true);
	// Set returns the former global object, which now belongs to the caller. Deleting it only
	// after the swap means that the global pointer never refers to a destroyed object; at the
	// first call there may be none, and deleting null does nothing.
	delete wxConfigBase::Set(config.release());

	if (!overwrite)
		AppLoadAllSettings();
	// Null means there is no earlier configuration to compare with, so the language is set in any
	// case.
	AppApplySettings(nullptr);
	AppSaveAllSettings();
}

// --------------------------------------------------------------------------------------------------------------------
// Applying the settings
// --------------------------------------------------------------------------------------------------------------------
void AppApplySettings(const AppConfiguration* prev)
{
	if (!g_Conf)
		return;
	CoreThreadPauseScope paused;
	AppConfiguration& conf = *g_Conf;

	ApplyFolderSettings(conf.Folders);
	// Unlike MakeFolder, a failure here throws, and the steps below are then not carried out.
	for (const wxDirName* folder : {&conf.Folders.MemoryCards, &conf.Folders.Savestates, &conf.Folders.Snapshots})
	{
		if (folder->Exists())
			continue;
		wxLogNull quiet;
		if (!wxDirName(*folder).Mkdir())
			throw Exception::CannotCreateStream(folder->ToString())
				.SetDiagMsg(L"The folder could not be created.")
				.SetUserMsg(_("The folder could not be created."));
	}
	// Worked out anew at each apply, so the core's BIOS path follows a change in the
	// configuration.
	conf.VmSettings.BiosFilename = wxFileName(BiosFilePath(conf));
	RelocateLogFile();
	if (!prev || prev->LanguageCode != conf.LanguageCode)
	{
		wxLogNull quiet;
		if (AppSetLanguage)
			AppSetLanguage(conf.LanguageId, conf.LanguageCode);
	}
	SysCorePlugins& plugins = GetCorePlugins();
	// The folder must be set before it is sent to the plug-ins.
	plugins.SetSettingsFolder(SettingsFolderPath().ToString());
	plugins.SendSettingsFolder();
	NtfsCompressFile(conf.Folders.MemoryCards.ToString(), conf.McdCompressNTFS);
	// An apply on another thread does everything above but sends no status event.
	if (Threading::IsGuiThread())
		DispatchAppStatus(AppStatus_SettingsApplied);
	// Reached only when every step has gone through; an exception from a folder that cannot be
	// made skips it.
	paused.PermitResume();
}
