#pragma once

// The program's main frame: the logo, a two-field status line and the menus "&System", "CD&VD", "&Config" and
// "&Misc". Its items follow the machine (boot, pause and resume, restart and shutdown change with the core
// thread's state), mirror the configuration (the check items, the CDVD source) and show which plug-in library
// each type has loaded. It keeps the program log window docked beside itself and just behind it.
//
// The handlers never run the machine: they change the configuration, post executor events and hold the core thread
// stopped with a scope while they ask the user or touch a plug-in.

#include <wx/frame.h>
#include <wx/menu.h>

#include "gui/AppEventListeners.h"
#include "gui/AppOptions.h"

class CoreThreadScopeInterface;

// The menu ids; fixed, since handlers elsewhere and the savestate code know them.
enum MainMenuIds
{
	MenuId_Src_Iso = 22,
	MenuId_Src_Plugin = 23,
	MenuId_Src_NoDisc = 24,
	MenuId_Src_Unused1 = 25,
	MenuId_IsoSelector = 26,
	MenuId_RecentIsos_reservedStart = 27,

	MenuId_Boot_CDVD = 128,
	MenuId_Boot_CDVD2 = 129,
	MenuId_Boot_ELF = 130,
	MenuId_Sys_SuspendResume = 131,
	MenuId_Sys_Restart = 132,
	MenuId_Sys_Shutdown = 133,
	MenuId_Sys_LoadStates = 134,
	MenuId_Sys_SaveStates = 135,
	MenuId_EnableBackupStates = 136,
	MenuId_EnablePatches = 137,
	MenuId_EnableCheats = 138,
	MenuId_EnableHostFs = 139,

	MenuId_State_Load = 142,
	MenuId_State_Load01 = 143, // slots 0-9 are 143-152
	MenuId_State_LoadBackup = 162,
	MenuId_State_Save = 165,
	MenuId_State_Save01 = 166, // slots 0-9 are 166-175

	MenuId_Config_SysSettings = 186,
	MenuId_Config_McdSettings = 187,
	MenuId_Config_AppSettings = 188,
	MenuId_Config_GameDatabase = 189,
	MenuId_Config_BIOS = 190,
	MenuId_Config_Language = 191,
	MenuId_Video_CoreSettings = 512,
	MenuId_Video_WindowSettings = 513,
	MenuId_Config_GS = 192,
	MenuId_Config_PAD = 193,
	MenuId_Config_SPU2 = 194,
	MenuId_Config_CDVD = 195,
	MenuId_Config_USB = 196,
	MenuId_Config_FireWire = 197,
	MenuId_Config_DEV9 = 198,
	MenuId_Config_Patches = 199,
	MenuId_Config_Multitap0Toggle = 200,
	MenuId_Config_Multitap1Toggle = 201,
	MenuId_Config_ResetAll = 521,

	MenuId_Console = 516,
	MenuId_Console_Stdio = 517,
	MenuId_Profiler = 518,
	MenuId_Debug_Open = 519,
	MenuId_Debug_Logging = 520,

	// A plug-in type's submenu: its title item and its "Plugin Settings..." item, for type k (GS 0 ... DEV9 6).
	MenuId_PluginBase_Name = 256,
	MenuId_PluginBase_Settings = 257,
	MenuId_Plugin_Step = 16,
};

inline constexpr int PluginSettingsMenuId(int pluginId)
{
	return MenuId_PluginBase_Settings + MenuId_Plugin_Step * pluginId;
}

// A plug-in type's submenu: "No plugin loaded" or the library's name and version, and its settings item.
class PluginMenuInfo
{
public:
	PluginMenuInfo() = default;
	PluginMenuInfo(const PluginMenuInfo&) = delete;
	PluginMenuInfo& operator=(const PluginMenuInfo&) = delete;

	void Populate(int pluginId);
	void OnLoaded();
	void OnUnloaded();

	wxMenu* Menu() const { return m_menu; }
	int PluginId() const { return m_pluginId; }

private:
	int m_pluginId = -1;
	wxMenu* m_menu = nullptr; // owned by the menu it is appended to
};

class MainWindow : public wxFrame
{
public:
	explicit MainWindow(const wxString& title);
	~MainWindow() override;

	bool Destroy() override;
	// The text in this status line's field and, when the program log window exists, in the same field of its.
	void SetStatusText(const wxString& text, int number = 0) override;

	// Items 128, 129, 131, 132 and 133 from the core thread's state.
	void UpdateRunStateMenus();
	// The check items from the configuration (flag bit 0: only "Automatic Gamefixes"), then the CDVD source.
	void ApplyCheckMarks(const AppConfiguration& conf, int flags);
	// The CDVD source's radio item, its name in status field 1, and "Plugin Menu" only for the plug-in source.
	void ApplyCdvdStatus();
	// The program log window hid itself: "Show Console" is unchecked and Visible cleared.
	void OnLogBoxHidden();
	// Takes the "Iso Selector" item (26) out of the CDVD menu, leaving its submenu to the application.
	void DetachIsoSelector();

	// The one place that changes a running machine's disc: asks whether to swap the disc or reset with the image
	// (when a machine is active), stores it as the current image and does what was chosen. The result is the
	// dialog's button id (Cancel 5101, Reset 5111 or the swap button 4998).
	int SwapOrResetIso(CoreThreadScopeInterface& scope, const wxString& isoFilename, const wxString& descpart);
	int SwapOrResetCdvdSource(int newSource);

	wxMenuBar& Menus() { return *GetMenuBar(); }
	wxMenu& SystemMenu() { return *m_menuSys; }
	wxMenu& CdvdMenu() { return *m_menuCDVD; }
	const PluginMenuInfo& PluginMenu(int pluginId) const { return m_PluginMenuPacks[pluginId]; }

protected:
	// The listeners the window owns (registered for its life).
	class PluginListener : public PluginEventListenerBinding
	{
	public:
		explicit PluginListener(MainWindow& owner) : m_owner(owner) {}
		void DispatchEvent(const PluginEventType& evt) override;

	private:
		MainWindow& m_owner;
	};
	class CoreListener : public CoreThreadStatusListenerBinding
	{
	public:
		explicit CoreListener(MainWindow& owner) : m_owner(owner) {}
		void DispatchEvent(const CoreThreadStatus& status) override;

	private:
		MainWindow& m_owner;
	};
	class AppListener : public AppStatusListenerBinding
	{
	public:
		explicit AppListener(MainWindow& owner) : m_owner(owner) {}

	protected:
		void OnSettingsApplied() override;

	private:
		MainWindow& m_owner;
	};

	wxMenu* BuildSaveStateMenu(int baseId, int backupId);
	void FillMenus();
	void ConnectMenus();
	void PlaceFrame();
	void FitProgramLogToScreen();

	void OnMoveAround(wxMoveEvent& evt);
	void OnFocus(wxEvent& evt);
	void OnCloseWindow(wxCloseEvent& evt);

	// Menu handlers.
	void Menu_BootCdvd_Click(wxCommandEvent& evt);
	void Menu_FastBoot_Click(wxCommandEvent& evt);
	void Menu_OpenELF_Click(wxCommandEvent& evt);
	void Menu_IsoBrowse_Click(wxCommandEvent& evt);
	void Menu_CdvdSource_Click(wxCommandEvent& evt);
	void Menu_SuspendResume_Click(wxCommandEvent& evt);
	void Menu_SysReset_Click(wxCommandEvent& evt);
	void Menu_SysShutdown_Click(wxCommandEvent& evt);
	void Menu_Exit_Click(wxCommandEvent& evt);
	void Menu_LoadStates_Click(wxCommandEvent& evt);
	void Menu_SaveStates_Click(wxCommandEvent& evt);
	void Menu_EnableBackupStates_Click(wxCommandEvent& evt);
	void Menu_EnablePatches_Click(wxCommandEvent& evt);
	void Menu_EnableCheats_Click(wxCommandEvent& evt);
	void Menu_EnableHostFs_Click(wxCommandEvent& evt);
	void Menu_MultitapToggle_Click(wxCommandEvent& evt);
	void Menu_SysSettings_Click(wxCommandEvent& evt);
	void Menu_McdSettings_Click(wxCommandEvent& evt);
	void Menu_WindowSettings_Click(wxCommandEvent& evt);
	void Menu_GSSettings_Click(wxCommandEvent& evt);
	void Menu_GameDatabase_Click(wxCommandEvent& evt);
	void Menu_SelectPluginsBios_Click(wxCommandEvent& evt);
	void Menu_Language_Click(wxCommandEvent& evt);
	void Menu_ConfigPlugin_Click(wxCommandEvent& evt);
	void Menu_ShowConsole(wxCommandEvent& evt);
	void Menu_Debug_Logging_Click(wxCommandEvent& evt);
	void Menu_ResetAllSettings_Click(wxCommandEvent& evt);
	void Menu_ShowAboutBox(wxCommandEvent& evt);

	void BootCdvd();
	// Reads the check state of a menu item; unchecked when there is none.
	bool IsItemChecked(int id) const;

	PluginListener m_pluginListener{*this};
	CoreListener m_coreListener{*this};
	AppListener m_appListener{*this};

	wxMenu* m_menuCDVD = nullptr;
	wxMenu* m_menuSys = nullptr;
	wxMenu* m_menuConfig = nullptr;
	wxMenu* m_menuMisc = nullptr;
	wxMenu* m_LoadStatesSubmenu = nullptr;
	wxMenu* m_SaveStatesSubmenu = nullptr;
	wxMenuItem* m_MenuItem_Console = nullptr;
	PluginMenuInfo m_PluginMenuPacks[PluginId_Count];
	bool m_deleting = false;
};

// The main window, looked up by the id the application keeps; null when there is none.
MainWindow* GetMainFramePtr();
// The check items of the main window (when there is one) from the configuration.
void MainWindowApplyCheckMarks(const AppConfiguration& conf, int flags);

// The load menu's "Backup" item, which the savestate code enables while the current slot has a backup; null while
// no main window exists.
extern wxMenuItem* g_LoadBackupMenuItem;

// The disc-image and ELF file dialogs (the disc image chosen goes into filename; the ELF into CurrentELF); false when
// the user cancelled.
bool ShowDiscImageDialog(wxWindow* owner, wxString& filename);
bool ShowElfDialog(wxWindow* owner);
// True when the file can be run as the console's program; otherwise a message box says why and the result is false.
bool ElfRunnableOrSaid(const wxString& path);
// "*.iso;*.mdf;..." for the disc-image extensions, upper-case patterns added where names are case-sensitive.
wxString DiscImageWildcards();
// The question's first line when a disc image was chosen from the menu.
wxString DiscImageSelectedText();

// ---------------------------------------------------------------------------------------------------------------------
//  Run-state menus any thread may change (each moves itself to the GUI thread; nothing without a main window)
// ---------------------------------------------------------------------------------------------------------------------
// "Load state" (134) and "Save state" (135); GUI thread.
void SaveStateMenusEnable(bool enable);
// Restart (132), Shutdown (133) and the state menus enabled or disabled.
void MenusEnableVmActions();
void MenusDisableVmActions();
// Restart and Shutdown disabled.
void MenusOnVmShutdown();
// Restart and the state menus disabled.
void MenusDisableSysReset();
// A plain status (0) for the GUI thread, which resets the cursor and the key state, then the state menus enabled
// exactly while a machine exists.
void MenusRefreshFromCoreStatus();

// Posts "ToggleSuspendResume": the executor suspends a machine that runs (paused or later), else resumes (and first
// starts) it.
void PostToggleSuspendResume();
// The text that asks to confirm resetting the running machine.
wxString ConfirmSysResetText();
// Clears every setting: the machine and the executor stopped, both settings files deleted, the configuration back
// to its defaults, the recent images forgotten, and the first-time wizard due at the next start.
void ResetAllSettings();
// The drop events' work (their questions and boots), and the disc-image test of dropped files.
void InstallDropHandlers();
bool ProbeDiscImage(const wxString& filename);
