// What the main window's menu items do.

#include <wx/filename.h>
#include <wx/utils.h>

#include "CDVD/CdvdSource.h"
#include "Config.h"
#include "Elf.h"
#include "SaveStateSlots.h"
#include "System/CoreThreadScopes.h"
#include "System/Executor.h"
#include "System/SysCorePlugins.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/Msgbox.h"
#include "Utilities/gui/wxGuiTools.h"
#include "gui/App.h"
#include "gui/AppCoreThread.h"
#include "gui/AppFolders.h"
#include "gui/AppResources.h"
#include "gui/AppSettingsFiles.h"
#include "gui/AppUserMode.h"
#include "gui/BootEvent.h"
#include "gui/DialogLaunchers.h"
#include "gui/FileDialogs.h"
#include "gui/GuiCorePlugins.h"
#include "gui/Languages.h"
#include "gui/MainWindow.h"
#include "gui/RecentIsoList.h"

namespace
{
// Lower-case and without the dot. DiscImageWildcards turns them into patterns and
// ShowDiscImageDialog joins them into the filter labels, so an extension added here appears in
// both.
const wxChar* const DiscImageExtensions[] = {L"iso", L"mdf", L"nrg", L"bin", L"img"};
const wxChar* SourceName(int source)
{
	// Numbers outside 0 to 2 give an empty string instead of an unchecked index, so the result can
	// be passed straight to a format's string argument.
	return source >= 0 && source < 3 ? CdvdSourceLabels[source] : L"";
}

// A line of text in a question's dialog.
void AddText(wxDialogWithHelpers& dialog, const wxString& text, int align = wxALIGN_LEFT)
{
	// The dialog is the label's parent and so deletes it; the sizer only lays it out.
	dialog.GetSizer()->Add(new WrapTextLabel(&dialog, text, align), wxSizerFlags().Expand().Border(wxALL, 4));
}

// A gap one text line high.
void AddSpacerLine(wxDialogWithHelpers& dialog)
{
	dialog.GetSizer()->AddSpacer(dialog.GetCharHeight());
}

// The custom button of the swap-or-reset questions.
MessageButtons SwapOrResetButtons()
{
	// The callers test the answer for wxID_CANCEL and wxID_RESET alone; whatever else comes back,
	// the custom button included, counts as a swap.
	return MessageButtons().Reset().Cancel().Custom(_("Swap Disc"), L"swap");
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------------
//  File dialogs
// ---------------------------------------------------------------------------------------------------------------------
wxString DiscImageWildcards()
{
	// GTK's patterns are case-sensitive where the file system is: the upper-case form of each goes beside it.
	const bool caseSensitive = wxFileName::IsCaseSensitive();
	wxString patterns;
	// On a case-sensitive file system the result begins "*.iso;*.ISO;*.mdf;*.MDF", otherwise
	// "*.iso;*.mdf". No separator leads or trails, because ShowDiscImageDialog appends ";*.dump"
	// directly.
	for (const wxChar* ext : DiscImageExtensions)
	{
		if (!patterns.IsEmpty())
			patterns += L";";
		patterns += wxString::Format(L"*.%ls", ext);
		if (caseSensitive)
			patterns += wxString::Format(L";*.%ls", wxString(ext).Upper().wc_str());
	}
	return patterns;
}

// Goes into SwapOrResetIso as descpart, which shows the file name centred below it.
wxString DiscImageSelectedText()
{
	return GetTranslatedText(L"!Notice:DiscImageSelected",
							 L"You have selected the following ISO image into Tavri:\n\n");
}

// A cancelled dialog returns false and leaves both filename and the remembered folder as they
// were. On success the folder of the chosen file becomes the next start folder, but the current
// image stays unchanged: making it current is the caller's part.
bool ShowDiscImageDialog(wxWindow* owner, wxString& filename)
{
	// Becomes "iso mdf nrg bin img" for the labels. The wildcard string then alternates label and
	// pattern with "|" between them, four pairs in all; an odd number of parts would shift labels
	// and patterns against each other.
	wxString joined;
	for (const wxChar* ext : DiscImageExtensions)
		joined += (joined.IsEmpty() ? L"" : L" ") + wxString(ext);
	// GTK's "*.*" matches only names with a dot: all files is "*".
	const wxString wildcard =
		wxString::Format(_("All Supported (%s)"), joined + L" .dump") + L"|" + DiscImageWildcards() + L";*.dump" +
		L"|" + wxString::Format(_("Disc Images (%s)"), joined) + L"|" + DiscImageWildcards() + L"|" +
		wxString::Format(_("Blockdumps (%s)"), L".dump") + L"|*.dump|" + _("All Files (*.*)") + L"|*";
	FileDialogRequest request;
	request.parent = owner;
	request.message = _("Select CDVD source iso...");
	request.defaultDir = g_Conf->Folders.RunIso.ToString();
	request.wildcard = wildcard;
	request.style = wxFD_OPEN | wxFD_FILE_MUST_EXIST;
	request.name = L"filedlg";
	const wxString chosen = RunFileDialog(request);
	if (chosen.IsEmpty())
		return false;
	filename = chosen;
	g_Conf->Folders.RunIso = wxDirName(wxFileName(chosen).GetPath());
	return true;
}

// Unlike ShowDiscImageDialog this writes the choice straight into g_Conf->CurrentELF. A caller
// that may still reject the file has to keep the earlier path itself, as Menu_OpenELF_Click does.
bool ShowElfDialog(wxWindow* owner)
{
	FileDialogRequest request;
	request.parent = owner;
	request.message = _("Select ELF file...");
	request.defaultDir = g_Conf->Folders.RunELF.ToString();
	request.wildcard = _("ELF Files (.elf)|*.elf;*.ELF") + L"|" + _("All Files (*.*)") + L"|*";
	request.style = wxFD_OPEN | wxFD_FILE_MUST_EXIST;
	request.name = L"filedlg";
	const wxString chosen = RunFileDialog(request);
	if (chosen.IsEmpty())
		return false;
	g_Conf->Folders.RunELF = wxDirName(wxFileName(chosen).GetPath());
	g_Conf->CurrentELF = chosen;
	return true;
}

// ---------------------------------------------------------------------------------------------------------------------
//  Booting
// ---------------------------------------------------------------------------------------------------------------------
void MainWindow::BootCdvd()
{
	// Holds the machine while the questions are open. Both ways of giving up call PermitResume
	// before they return, so that the game goes on as it was.
	CoreThreadPauseScope paused;

	if (g_Conf->CdvdSource == CDVDsrc_Iso)
	{
		const wxString& iso = g_Conf->CurrentIso;
		// With no image configured the file dialog opens at once; a path whose file has gone is
		// reported first, so that the user knows why a new one is wanted.
		if (iso.IsEmpty() || !wxFileName::FileExists(iso))
		{
			if (!iso.IsEmpty())
				MsgboxShow(_("ISO file not found!"),
						   _("An error occurred while trying to open the file:") + L"\n\n" + iso + L"\n\n" +
							   _("Error: The configured ISO file does not exist.  Click OK to select a new ISO source "
								 "for CDVD."),
						   MessageButtons().OK());
			wxString chosen;
			if (!ShowDiscImageDialog(this, chosen))
			{
				paused.PermitResume();
				return;
			}
			SetCurrentIsoFile(chosen);
		}
	}

	// Without a live machine there is no progress to lose, so the boot goes ahead unasked.
	if (GetCoreThread().HasActiveMachine())
	{
		wxDialogWithHelpers dialog(this, _("Confirm PS2 Reset"));
		AddText(dialog, ConfirmSysResetText());
		if (ConfirmationDialogShow(dialog, MessageButtons().Yes().Cancel(), L"BootCdvd.ConfirmReset") == wxID_CANCEL)
		{
			paused.PermitResume();
			return;
		}
	}
	// The boot resumes the machine itself.
	BootVm(g_Conf->CdvdSource, wxString());
}

void MainWindow::Menu_BootCdvd_Click(wxCommandEvent&)
{
	// The two boot items differ only in this flag. It has to be set before BootCdvd, which takes
	// no argument for it.
	g_Conf->VmSettings.FastBoot = false;
	BootCdvd();
}

void MainWindow::Menu_FastBoot_Click(wxCommandEvent&)
{
	g_Conf->VmSettings.FastBoot = true;
	BootCdvd();
}

// ElfRunProblem gives an empty text for a file that can run. For others the user is shown the path
// and the reason here, so the caller needs no message of its own when it gets false.
bool ElfRunnableOrSaid(const wxString& path)
{
	const wxString problem = ElfRunProblem(path);
	if (problem.IsEmpty())
		return true;
	MsgboxShow(_("Cannot run ELF"), _("This file cannot be run:") + L"\n\n" + path + L"\n\n" + problem,
			   MessageButtons().OK());
	return false;
}

void MainWindow::Menu_OpenELF_Click(wxCommandEvent&)
{
	CoreThreadCloseScope closed;
	// Kept because ShowElfDialog overwrites CurrentELF before the file has been checked; a refused
	// file puts this path back.
	const wxString previous = g_Conf->CurrentELF;
	if (ShowElfDialog(this))
	{
		// A file that is no runnable ELF is refused before the machine is reset: the guest's loader would jump
		// into whatever it was given. The machine then goes on as it was.
		if (ElfRunnableOrSaid(g_Conf->CurrentELF))
		{
			// Stays set in the configuration after the ELF has run, until Menu_BootCdvd_Click
			// clears it.
			g_Conf->VmSettings.FastBoot = true;
			BootVm(g_Conf->CdvdSource, g_Conf->CurrentELF);
		}
		else
			g_Conf->CurrentELF = previous;
	}
	// Reached whether the dialog was cancelled, the file was refused or the boot was started.
	closed.PermitResume();
}

void MainWindow::Menu_IsoBrowse_Click(wxCommandEvent&)
{
	CoreThreadPopupScope popup;
	wxString chosen;
	if (!ShowDiscImageDialog(this, chosen))
	{
		popup.PermitResume();
		return;
	}
	// SwapOrResetIso settles on each of its ways out whether the scope may resume, so nothing is
	// permitted here. The settings are saved even when the swap is cancelled, because the file
	// dialog has already changed Folders.RunIso.
	SwapOrResetIso(popup, chosen, DiscImageSelectedText());
	AppSaveAllSettings();
}

// ---------------------------------------------------------------------------------------------------------------------
//  Disc and disc source
// ---------------------------------------------------------------------------------------------------------------------
int MainWindow::SwapOrResetIso(CoreThreadScopeInterface& scope, const wxString& isoFilename, const wxString& descpart)
{
	// The image that is already in use is no change: the machine goes on, and the caller gets the
	// same result as for a cancelled question. The paths are compared as text, so another spelling
	// of the same file counts as a new image.
	if (g_Conf->CdvdSource == CDVDsrc_Iso && isoFilename == g_Conf->CurrentIso)
	{
		scope.PermitResume();
		return wxID_CANCEL;
	}

	// Keeps this value when there is no live machine, since no question is asked then. The new
	// image is set all the same, so a result of wxID_CANCEL does not prove that nothing changed.
	int result = wxID_CANCEL;
	if (GetCoreThread().HasActiveMachine())
	{
		scope.ForbidResume();
		wxDialogWithHelpers dialog(this, _("Confirm ISO image change"));
		AddText(dialog, descpart);
		AddSpacerLine(dialog);
		AddText(dialog, isoFilename, wxALIGN_CENTRE);
		AddSpacerLine(dialog);
		AddText(dialog, _("Do you want to swap discs or boot the new image (via system reset)?"));
		result = ConfirmationDialogShow(dialog, SwapOrResetButtons(), L"DragDrop.BootSwapIso");
		if (result == wxID_CANCEL)
		{
			scope.PermitResume();
			return result;
		}
	}

	// A swap, a reset and the case without a question all come through here. The source must be
	// chosen before ApplyCdvdStatus, which reads it back from g_Conf, and the image must be set
	// before BootVm is called.
	g_Conf->ChooseCdvdSource(CDVDsrc_Iso);
	SetCurrentIsoFile(isoFilename);
	ApplyCdvdStatus();

	if (result == wxID_RESET)
	{
		scope.ForbidResume();
		BootVm(CDVDsrc_Iso, wxString());
	}
	else
	{
		Console.Indented().WriteLine(L"HotSwapping to new ISO src image!");
		scope.PermitResume();
	}
	// The CDVD plug-in's settings can be opened only while the plug-in is the source. The item is
	// looked up by its id and may be absent.
	if (wxMenuItem* item = GetMenuBar()->FindItem(PluginSettingsMenuId(PluginId_CDVD)))
		item->Enable(g_Conf->CdvdSource == CDVDsrc_Plugin);
	return result;
}

int MainWindow::SwapOrResetCdvdSource(int newSource)
{
	const int oldSource = g_Conf->CdvdSource;
	// A click on the source already in use ends here, before the machine is held up.
	if (newSource == oldSource)
		return wxID_CANCEL;

	int result = wxID_CANCEL;
	CoreThreadPopupScope popup;
	if (GetCoreThread().HasActiveMachine())
	{
		wxDialogWithHelpers dialog(this, _("Confirm CDVD source change"));
		AddText(dialog, wxString::Format(_("You've selected to switch the CDVD source from %s to %s."),
										 SourceName(oldSource), SourceName(newSource)) +
							L"\n\n" + _("Do you want to swap discs or boot the new image (system reset)?"));
		result = ConfirmationDialogShow(dialog, SwapOrResetButtons(), L"DragDrop.BootSwapIso");
		if (result == wxID_CANCEL)
		{
			popup.PermitResume();
			// The click has already moved the radio mark to the new source; this puts it back on
			// the one still configured.
			ApplyCdvdStatus();
			return result;
		}
	}

	// Without a live machine result is still wxID_CANCEL at this point, so the change takes the
	// swap branch below without having asked.
	g_Conf->ChooseCdvdSource(newSource);
	if (result == wxID_RESET)
	{
		popup.ForbidResume();
		BootVm(g_Conf->CdvdSource, wxString());
	}
	else
	{
		Console.Indented().WriteLine(L"(CdvdSource) HotSwapping CDVD source types from %ls to %ls.",
									 SourceName(oldSource), SourceName(newSource));
		ApplyCdvdStatus();
		popup.PermitResume();
	}
	if (wxMenuItem* item = GetMenuBar()->FindItem(PluginSettingsMenuId(PluginId_CDVD)))
		item->Enable(g_Conf->CdvdSource == CDVDsrc_Plugin);
	return result;
}

void MainWindow::Menu_CdvdSource_Click(wxCommandEvent& evt)
{
	// ConnectMenus binds a whole range of ids to this handler; one that is neither Iso nor Plugin
	// is taken as no disc.
	const int source = evt.GetId() == MenuId_Src_Iso      ? CDVDsrc_Iso
					   : evt.GetId() == MenuId_Src_Plugin ? CDVDsrc_Plugin
														  : CDVDsrc_NoDisc;
	SwapOrResetCdvdSource(source);
}

// ---------------------------------------------------------------------------------------------------------------------
//  Run state
// ---------------------------------------------------------------------------------------------------------------------
void MainWindow::Menu_SuspendResume_Click(wxCommandEvent&)
{
	if (!GetCoreThread().HasActiveMachine())
		return;
	// Until the next status notice labels it again.
	if (wxMenuItem* item = GetMenuBar()->FindItem(MenuId_Sys_SuspendResume))
		item->Enable(false);
	// Only queues a ToggleSuspendResumeEvent for the executor. Whether the machine is suspended or
	// resumed is decided when that event runs, not at the click.
	PostToggleSuspendResume();
}

void MainWindow::Menu_SysReset_Click(wxCommandEvent&)
{
	// Greys Restart and both savestate submenus. UpdateRunStateMenus does not enable Restart
	// again; MenusEnableVmActions does.
	MenusDisableSysReset();
	BootVmCurrentSource();
}

void MainWindow::Menu_SysShutdown_Click(wxCommandEvent&)
{
	MenusOnVmShutdown();
	if (AppCoreThread* core = GetAppCoreThread())
		core->ResetHard();
}

void MainWindow::Menu_Exit_Click(wxCommandEvent&)
{
	// Sends a close event, so OnCloseWindow does the orderly part of leaving: it suspends the
	// core, detaches the shared menu and posts the clean-up.
	Close(false);
}

// ---------------------------------------------------------------------------------------------------------------------
//  Savestate slots
// ---------------------------------------------------------------------------------------------------------------------
void MainWindow::Menu_LoadStates_Click(wxCommandEvent& evt)
{
	// Backup shares this handler but is no slot, so it has to be sorted out before the subtraction
	// below.
	if (evt.GetId() == MenuId_State_LoadBackup)
	{
		States_DefrostCurrentSlotBackup();
		return;
	}
	// Slots count from 0: MenuId_State_Load01 is slot 0 and MenuId_State_Load01 + 3 is slot 3. The
	// slot is chosen first because the load call names none.
	States_ChooseSlot(evt.GetId() - MenuId_State_Load01);
	States_DefrostCurrentSlot();
}

void MainWindow::Menu_SaveStates_Click(wxCommandEvent& evt)
{
	States_ChooseSlot(evt.GetId() - MenuId_State_Save01);
	States_FreezeCurrentSlot();
}

// ---------------------------------------------------------------------------------------------------------------------
//  Check items
// ---------------------------------------------------------------------------------------------------------------------
void MainWindow::Menu_EnableBackupStates_Click(wxCommandEvent&)
{
	// The toolkit flips the mark before it sends the event, so the mark already shows the new
	// value. This setting and the multitaps are also applied at once; the patch, cheat and host
	// file system handlers only save.
	g_Conf->VmSettings.BackupSavestate = IsItemChecked(MenuId_EnableBackupStates);
	AppApplySettings();
	AppSaveAllSettings();
}

void MainWindow::Menu_EnablePatches_Click(wxCommandEvent&)
{
	g_Conf->VmSettings.EnablePatches = IsItemChecked(MenuId_EnablePatches);
	AppSaveAllSettings();
}

void MainWindow::Menu_EnableCheats_Click(wxCommandEvent&)
{
	g_Conf->VmSettings.EnableCheats = IsItemChecked(MenuId_EnableCheats);
	AppSaveAllSettings();
}

void MainWindow::Menu_EnableHostFs_Click(wxCommandEvent&)
{
	g_Conf->VmSettings.HostFs = IsItemChecked(MenuId_EnableHostFs);
	AppSaveAllSettings();
}

void MainWindow::Menu_MultitapToggle_Click(wxCommandEvent&)
{
	// Both marks are read whichever item was clicked, so one handler serves the two ports.
	g_Conf->VmSettings.MultitapPort0_Enabled = IsItemChecked(MenuId_Config_Multitap0Toggle);
	g_Conf->VmSettings.MultitapPort1_Enabled = IsItemChecked(MenuId_Config_Multitap1Toggle);
	AppApplySettings();
	AppSaveAllSettings();
}

// ---------------------------------------------------------------------------------------------------------------------
//  Dialogs and plug-in settings
// ---------------------------------------------------------------------------------------------------------------------
void MainWindow::Menu_SysSettings_Click(wxCommandEvent&)
{
	OpenCoreSettingsDialog(this);
}

void MainWindow::Menu_McdSettings_Click(wxCommandEvent&)
{
	OpenMcdConfigDialog(this);
}

void MainWindow::Menu_WindowSettings_Click(wxCommandEvent&)
{
	// The page is picked by a fixed English key that must not be translated.
	if (wxWindow* dialog = OpenCoreSettingsDialog(this))
		SendSettingsPageSelect(*dialog, L"GS Window");
}

void MainWindow::Menu_GSSettings_Click(wxCommandEvent&)
{
	if (wxWindow* dialog = OpenCoreSettingsDialog(this))
		SendSettingsPageSelect(*dialog, L"GS");
}

void MainWindow::Menu_GameDatabase_Click(wxCommandEvent&)
{
	OpenGameDatabaseDialog(this);
}

void MainWindow::Menu_SelectPluginsBios_Click(wxCommandEvent&)
{
	OpenComponentsDialog(this);
}

void MainWindow::Menu_Language_Click(wxCommandEvent&)
{
	RunAppearanceDialog(this);
}

void MainWindow::Menu_Debug_Logging_Click(wxCommandEvent&)
{
	OpenTraceLogDialog(this);
}

void MainWindow::Menu_ShowAboutBox(wxCommandEvent&)
{
	OpenAboutBox(this);
}

void MainWindow::Menu_ConfigPlugin_Click(wxCommandEvent& evt)
{
	// Turns the menu id back into a plug-in number: an offset of twice MenuId_Plugin_Step gives 2.
	// Negative offsets, those between two steps and those past the last plug-in are ignored, which
	// matters because ConnectMenus also binds the ids from MenuId_Config_GS to
	// MenuId_Config_Patches here.
	const int offset = evt.GetId() - MenuId_PluginBase_Settings;
	if (offset < 0 || offset % MenuId_Plugin_Step != 0 || offset / MenuId_Plugin_Step >= PluginId_Count)
		return;
	const int pluginId = offset / MenuId_Plugin_Step;

	// Keeps the other windows from taking input while the plug-in's dialog is open. Locals end in
	// reverse order, so the plug-in's suspension is over before the windows can be used again.
	wxWindowDisabler disabler;
	ScopedSinglePluginSuspend suspended(pluginId);
	GetCorePlugins().Configure(pluginId);
	// Ending without permission: the executor lets the machine run again all the same.
}

void MainWindow::Menu_ShowConsole(wxCommandEvent&)
{
	// The log window is told by a queued event rather than shown or hidden directly, so it acts
	// after this handler has returned. Without a log window just the setting changes.
	const bool visible = IsItemChecked(MenuId_Console);
	g_Conf->ProgramLog.Visible = visible;
	if (TavriApp* app = GetTavriApp())
		if (wxWindow* log = wxWindow::FindWindowById(app->m_id_ProgramLogBox))
			log->GetEventHandler()->AddPendingEvent(wxCommandEvent(wxEVT_MENU, visible ? wxID_OPEN : wxID_CLOSE));
}

void MainWindow::Menu_ResetAllSettings_Click(wxCommandEvent&)
{
	// OnCloseWindow sets m_deleting; a window on its way out must not start a reset.
	if (IsBeingDeleted() || m_deleting)
		return;
	{
		// The inner block ends this scope before ResetAllSettings cancels the core thread.
		CoreThreadPopupScope popup;
		const wxString appName = wxTheApp->GetAppName();
		const wxString text = wxString::Format(
			GetTranslatedText(L"!Notice:DeleteSettings",
							  L"This command clears %s settings and allows you to re-run the First-Time Wizard.  You "
							  L"will need to manually restart %s after this operation.\n\nWARNING!!  Click OK to "
							  L"delete *ALL* settings for %s and force-close the app, losing any current emulation "
							  L"progress.  Are you absolutely sure?\n\n(note: settings for plugins are unaffected)"),
			appName, appName, appName);
		if (!MsgboxOkCancel(_("Reset all settings?"), text))
		{
			popup.PermitResume();
			return;
		}
	}
	ResetAllSettings();
	// Comes back to Menu_Exit_Click through the wxID_EXIT binding. Off the GUI thread it is
	// queued, since window events have to be handled on that thread.
	wxCommandEvent exitEvent(wxEVT_MENU, wxID_EXIT);
	if (wxThread::IsMain())
		GetEventHandler()->ProcessEvent(exitEvent);
	else
		GetEventHandler()->AddPendingEvent(exitEvent);
}

// The order matters: the core thread and the executor stop and the idle queue is run while the old
// configuration still exists. Only then are the files deleted and g_Conf replaced. The function
// does not end the program itself; its caller sends the exit event.
void ResetAllSettings()
{
	if (AppCoreThread* core = GetAppCoreThread())
		core->Cancel();
	if (ExecQueueThread* executor = GetSysExecutorThread())
		executor->ShutdownQueue();
	if (wxAppWithHelpers* app = GetAppWithHelpers())
		app->DispatchIdleQueue(L"Cleanup");
	if (g_Conf)
		AppSaveAllSettings();

	TavriApp* app = GetTavriApp();
	if (app)
		app->CleanupResources();

	// The UI settings file is the toolkit's configuration object while the program runs: it goes first, or it would
	// write the file again at exit.
	delete wxConfigBase::Set(nullptr);
	wxRemoveFile(UiSettingsFilePath());
	wxRemoveFile(VmSettingsFilePath());
	// The program ends next, and its clean-up saves the settings once more.
	KeepSettingsFilesDeleted();

	GetRecentIsoManager().Clear();
	// Code that runs until the exit still reads g_Conf, so it gets a default one instead of null.
	// References into the old configuration are invalid from here on.
	g_Conf = std::make_unique<AppConfiguration>();

	if (app)
	{
		// OnCloseWindow detaches the selector again later; the second call finds no item and
		// returns.
		if (MainWindow* main = GetMainFramePtr())
			main->DetachIsoSelector();
		RequestWizardNextStart();
	}
}

// ---------------------------------------------------------------------------------------------------------------------
void MainWindow::ConnectMenus()
{
	// Handlers are bound to the window by id, not to the items, so an id without an item in the
	// menu bar does no harm. Both ends of a range are included.
	auto on = [this](int id, void (MainWindow::*handler)(wxCommandEvent&)) { Bind(wxEVT_MENU, handler, this, id); };
	auto range = [this](int first, int last, void (MainWindow::*handler)(wxCommandEvent&))
	{ Bind(wxEVT_MENU, handler, this, first, last); };

	on(MenuId_Boot_CDVD, &MainWindow::Menu_BootCdvd_Click);
	on(MenuId_Boot_CDVD2, &MainWindow::Menu_FastBoot_Click);
	on(MenuId_Boot_ELF, &MainWindow::Menu_OpenELF_Click);
	on(MenuId_IsoBrowse, &MainWindow::Menu_IsoBrowse_Click);
	range(MenuId_Src_Iso, MenuId_Src_Unused1, &MainWindow::Menu_CdvdSource_Click);
	on(MenuId_Sys_SuspendResume, &MainWindow::Menu_SuspendResume_Click);
	on(MenuId_Sys_Restart, &MainWindow::Menu_SysReset_Click);
	on(MenuId_Sys_Shutdown, &MainWindow::Menu_SysShutdown_Click);
	on(wxID_EXIT, &MainWindow::Menu_Exit_Click);
	range(MenuId_State_Load01, MenuId_State_Load01 + 10, &MainWindow::Menu_LoadStates_Click);
	on(MenuId_State_LoadBackup, &MainWindow::Menu_LoadStates_Click);
	range(MenuId_State_Save01, MenuId_State_Save01 + 10, &MainWindow::Menu_SaveStates_Click);
	on(MenuId_EnableBackupStates, &MainWindow::Menu_EnableBackupStates_Click);
	on(MenuId_EnablePatches, &MainWindow::Menu_EnablePatches_Click);
	on(MenuId_EnableCheats, &MainWindow::Menu_EnableCheats_Click);
	on(MenuId_EnableHostFs, &MainWindow::Menu_EnableHostFs_Click);
	range(MenuId_Config_Multitap0Toggle, MenuId_Config_Multitap1Toggle, &MainWindow::Menu_MultitapToggle_Click);
	on(MenuId_Config_SysSettings, &MainWindow::Menu_SysSettings_Click);
	on(MenuId_Config_McdSettings, &MainWindow::Menu_McdSettings_Click);
	on(MenuId_Config_AppSettings, &MainWindow::Menu_WindowSettings_Click);
	on(MenuId_Video_WindowSettings, &MainWindow::Menu_WindowSettings_Click);
	on(MenuId_Video_CoreSettings, &MainWindow::Menu_GSSettings_Click);
	on(MenuId_Config_GameDatabase, &MainWindow::Menu_GameDatabase_Click);
	on(MenuId_Config_BIOS, &MainWindow::Menu_SelectPluginsBios_Click);
	on(MenuId_Config_Language, &MainWindow::Menu_Language_Click);
	// These ids belong to the entries that open the plug-in submenus; the offset check in the
	// handler sorts out those that are no settings id. The loop after it binds the settings items
	// themselves.
	range(MenuId_Config_GS, MenuId_Config_Patches, &MainWindow::Menu_ConfigPlugin_Click);
	for (int id = 0; id < PluginId_Count; ++id)
		on(PluginSettingsMenuId(id), &MainWindow::Menu_ConfigPlugin_Click);
	on(MenuId_Console, &MainWindow::Menu_ShowConsole);
	on(MenuId_Debug_Logging, &MainWindow::Menu_Debug_Logging_Click);
	on(MenuId_Config_ResetAll, &MainWindow::Menu_ResetAllSettings_Click);
	on(wxID_ABOUT, &MainWindow::Menu_ShowAboutBox);
}
