/*
 * Builds the main window with its menus, status bar and logo, and keeps the menu items in step
 * with the configuration and the emulated machine. The constructor creates the menus, places the
 * frame, fills the menus, binds the handlers and hands the application its callbacks. Afterwards
 * the listeners refresh run states, check marks and plug-in submenus as notices arrive. The
 * recent-image menu belongs to the application and must be detached before the menu bar is
 * destroyed. Functions near the end that start with HopToGuiThread can be called from other
 * threads; they post themselves to the GUI thread before touching an item.
 */
#include "gui/MainWindow.h"

#include <dlfcn.h>

#include <wx/app.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statusbr.h>

#include "CDVD/CdvdSource.h"
#include "System/Executor.h"
#include "System/SysCorePlugins.h"
#include "System/SysCoreThread.h"
#include "Utilities/gui/GuiOdds.h"
#include "Version.h"
#include "gui/App.h"
#include "gui/AppCoreThread.h"
#include "gui/AppResources.h"
#include "gui/DropTarget.h"
#include "gui/GSFrame.h"
#include "gui/GlobalCommands.h"
#include "gui/RecentIsoList.h"

// Set by BuildSaveStateMenu for the load submenu, which owns the item. Null until a main window is
// built and again after its destructor, so test it before use.
wxMenuItem* g_LoadBackupMenuItem = nullptr;

namespace
{
// The last move that was handled, so that the same position reported again moves the docked log window once.
wxPoint s_lastMovePosition(-1, -1);

// Puts the window directly behind the main window without activating, moving or sizing it (GDK's restack; the
// toolkit has no call for it). Only a window manager makes it visible.
void PlaceBehind(wxWindow* window, wxWindow* main)
{
	using GetWindowFn = void* (*)(void*);
	using RestackFn = void (*)(void*, void*, int);
	// Looked up once, on the first call, among the symbols already loaded into the process. Where
	// GTK does not provide them the function does nothing.
	static const auto getWindow = reinterpret_cast<GetWindowFn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
	static const auto restack = reinterpret_cast<RestackFn>(dlsym(RTLD_DEFAULT, "gdk_window_restack"));
	if (!getWindow || !restack || !window || !main)
		return;
	void* below = getWindow(window->GetHandle());
	void* above = getWindow(main->GetHandle());
	// A widget that is not realized yet has no GDK window, hence the test. The 0 is GDK's "above"
	// flag: false puts the first window under the second.
	if (below && above)
		restack(below, above, 0);
}

wxRect DesktopRect()
{
	// Starts at 0,0, so a position with a negative coordinate counts as off the desktop.
	return wxRect(0, 0, wxSystemSettings::GetMetric(wxSYS_SCREEN_X), wxSystemSettings::GetMetric(wxSYS_SCREEN_Y));
}

// The toolkit's program log window, by the id the application keeps.
wxFrame* ProgramLogFrame()
{
	TavriApp* app = GetTavriApp();
	// Null when there is no application, no window with that id, or a window that is no frame;
	// callers have to allow for it.
	return app ? wxDynamicCast(wxWindow::FindWindowById(app->m_id_ProgramLogBox), wxFrame) : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------------
//  Plug-in submenus
// ---------------------------------------------------------------------------------------------------------------------
void PluginMenuInfo::Populate(int pluginId)
{
	// Runs in the constructor, before FillMenus hangs the menu into the menu bar. From then on the
	// bar owns the menu and m_menu is only a borrowed pointer.
	m_pluginId = pluginId;
	m_menu = new wxMenu();
	// A greyed line that serves as the submenu's heading. Its id is the name base plus one step
	// per plug-in, so OnLoaded and OnUnloaded can find it again from m_pluginId alone.
	m_menu->Append(MenuId_PluginBase_Name + MenuId_Plugin_Step * pluginId, _("No plugin loaded"), wxString())
		->Enable(false);
	m_menu->AppendSeparator();
	// The GS submenu has two extra entries that open the program's own settings pages, so they
	// stay usable without a loaded plug-in.
	if (pluginId == PluginId_GS)
	{
		m_menu->Append(MenuId_Video_CoreSettings, _("Core GS Settings..."),
					   _("Modify hardware emulation settings regulated by the Tavri core virtual machine."));
		m_menu->Append(MenuId_Video_WindowSettings, _("Window Settings..."),
					   _("Modify window and appearance options, including aspect ratio."));
		m_menu->AppendSeparator();
	}
	m_menu
		->Append(PluginSettingsMenuId(pluginId), _("Plugin Settings..."),
				 wxString::Format(_("Opens the %s plugin's advanced settings dialog."),
								  wxString::FromUTF8(PluginInfoOf(pluginId).shortname)))
		->Enable(false);
}

void PluginMenuInfo::OnLoaded()
{
	if (!m_menu)
		return;
	// One notice stands for the whole set of plug-ins, so each submenu asks whether its own is
	// among those loaded and otherwise keeps its text.
	SysCorePlugins& plugins = GetCorePlugins();
	if (!plugins.IsLoaded(m_pluginId))
		return;
	m_menu->SetLabel(MenuId_PluginBase_Name + MenuId_Plugin_Step * m_pluginId,
					 plugins.GetName(m_pluginId) + L" " + plugins.GetVersion(m_pluginId));
	m_menu->Enable(PluginSettingsMenuId(m_pluginId), true);
}

void PluginMenuInfo::OnUnloaded()
{
	if (!m_menu)
		return;
	// Undoes both changes of OnLoaded. The plug-in manager is not asked, so this also works once
	// the plug-in has gone.
	m_menu->SetLabel(MenuId_PluginBase_Name + MenuId_Plugin_Step * m_pluginId, _("No plugin loaded"));
	m_menu->Enable(PluginSettingsMenuId(m_pluginId), false);
}

// ---------------------------------------------------------------------------------------------------------------------
//  Listeners
// ---------------------------------------------------------------------------------------------------------------------
void MainWindow::PluginListener::DispatchEvent(const PluginEventType& evt)
{
	// Without a menu bar there is nothing to relabel. Plug-in notices other than loaded and
	// unloaded are ignored.
	if (!m_owner.GetMenuBar())
		return;
	if (evt == CorePlugins_Loaded)
		for (PluginMenuInfo& info : m_owner.m_PluginMenuPacks)
			info.OnLoaded();
	else if (evt == CorePlugins_Unloaded)
		for (PluginMenuInfo& info : m_owner.m_PluginMenuPacks)
			info.OnUnloaded();
}

void MainWindow::CoreListener::DispatchEvent(const CoreThreadStatus&)
{
	// The status carried by the notice is not used: the menus are worked out afresh from the core
	// thread's present state, so a repeated or late notice does no harm.
	if (m_owner.GetMenuBar())
		m_owner.UpdateRunStateMenus();
}

void MainWindow::AppListener::OnSettingsApplied()
{
	// The 0 asks for all marks, not just the reduced set; see ApplyCheckMarks.
	if (m_owner.GetMenuBar() && g_Conf)
		m_owner.ApplyCheckMarks(*g_Conf, 0);
}

// ---------------------------------------------------------------------------------------------------------------------
//  Construction
// ---------------------------------------------------------------------------------------------------------------------
MainWindow::MainWindow(const wxString& title)
	: wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
			  wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN, L"frame")
{
	// The application object must exist before the window: it supplies the logo and the icons and
	// takes the callbacks set further down.
	TavriApp& app = *GetTavriApp();

	CreateStatusBar(2, 0, wxID_ANY, L"status_line");
	auto* background =
		new wxStaticBitmap(this, wxID_ANY, app.GetLogoBitmap(), wxDefaultPosition, wxDefaultSize, 0, L"staticBitmap");

	wxMenuBar* bar = new wxMenuBar();
	// The submenus are made here because FillMenus only hangs them in, and the member pointers
	// must be set before it runs.
	m_menuSys = new wxMenu();
	m_menuCDVD = new wxMenu();
	m_menuConfig = new wxMenu();
	m_menuMisc = new wxMenu();
	m_LoadStatesSubmenu = BuildSaveStateMenu(MenuId_State_Load, MenuId_State_LoadBackup);
	m_SaveStatesSubmenu = BuildSaveStateMenu(MenuId_State_Save, -1);
	m_MenuItem_Console = new wxMenuItem(m_menuMisc, MenuId_Console, _("Show Console"), wxEmptyString, wxITEM_CHECK);
	for (int id = 0; id < PluginId_Count; ++id)
		m_PluginMenuPacks[id].Populate(id);

	bar->Append(m_menuSys, _("&System"));
	bar->Append(m_menuCDVD, _("CD&VD"));
	bar->Append(m_menuConfig, _("&Config"));
	bar->Append(m_menuMisc, _("&Misc"));
	SetMenuBar(bar);

	SetTitle(wxString::Format(L"%ls  %d.%d.%d.%d%ls (svn)  %ls", wxTheApp->GetAppName().wc_str(), TavriVersionHi,
							  TavriVersionMid, TavriVersionLo, TavriRevision,
							  wxString::FromUTF8(TavriBuildSuffix).wc_str(), wxString(TavriBuildDate).wc_str()));
	SetIcons(app.GetIconBundle());

	const int logoWidth = background->GetSize().GetWidth();
	// Fractions are cut off: a logo 400 pixels wide gives fields of 292 and 100. The remaining two
	// percent are left free.
	const int widths[2] = {static_cast<int>(logoWidth * 0.73), static_cast<int>(logoWidth * 0.25)};
	GetStatusBar()->SetStatusWidths(2, widths);
	wxFrame::SetStatusText(wxEmptyString, 0);

	auto* sizer = new wxBoxSizer(wxVERTICAL);
	sizer->Add(background);
	// Shrinks the frame around the logo. PlaceFrame and FitProgramLogToScreen depend on the
	// resulting width, so they come after it, and the log is placed last because a docked one
	// takes its position from the frame.
	SetSizerAndFit(sizer);

	PlaceFrame();
	FitProgramLogToScreen();
	FillMenus();
	// Has to follow FillMenus, because on GTK the native check item exists only once it has been
	// appended to a menu.
	m_MenuItem_Console->Check(g_Conf->ProgramLog.Visible);

	ConnectMenus();
	Bind(wxEVT_MOVE, &MainWindow::OnMoveAround, this);
	Bind(wxEVT_CLOSE_WINDOW, &MainWindow::OnCloseWindow, this);
	Bind(wxEVT_SET_FOCUS, &MainWindow::OnFocus, this);
	Bind(wxEVT_ACTIVATE, &MainWindow::OnFocus, this);

	// Puts the manager on top of the window's handler chain, so it sees the events first. It is
	// not the window's own and has to be taken off again before the window is destroyed, as
	// OnCloseWindow and the destructor do.
	PushEventHandler(&GetRecentIsoManager());
	InstallDropHandlers();
	// The window owns the drop target from here on.
	SetDropTarget(new MainWindowDropTarget(this, ProbeDiscImage));
	// Captures this window, so the destructor has to clear it.
	app.CurrentIsoChanged = [this] { ApplyCdvdStatus(); };
	// The GS window, the pad keys and the hot keys while the main window runs the program.
	app.GsFrameMaker = MakeGsOutputFrame;
	app.GsPanelKeyHandler = [](wxKeyEvent& evt)
	{
		// The frame and its panel are looked up at each key press, since the GS window may have
		// been closed in between.
		if (GSOutputFrame* frame = GetGsFramePtr())
			if (GSPanel* panel = frame->GetPanel())
				panel->DirectKeyCommand(evt);
	};
	app.AcceleratorCommand = [](u32 code) { return RunKeyCommand(AppAccelerators(), KeyAccelCode(code)); };

	// No status notice has arrived yet; without these two calls the "Initializing..." labels and
	// unset marks would stay until one does.
	UpdateRunStateMenus();
	ApplyCheckMarks(*g_Conf, 0);
}

MainWindow::~MainWindow()
{
	// The recent-image menu is the application's: the menu bar must not take it along.
	DetachIsoSelector();
	if (TavriApp* app = GetTavriApp())
	{
		// The application outlives the window and must not call back into it.
		app->CurrentIsoChanged = nullptr;
		app->GsFrameMaker = nullptr;
		app->GsPanelKeyHandler = nullptr;
		app->AcceleratorCommand = nullptr;
	}
	// OnCloseWindow has usually removed the manager already, so it is popped only if it is still
	// on top. Passing false keeps the handler from being deleted.
	if (GetEventHandler() == &GetRecentIsoManager())
		PopEventHandler(false);
	g_LoadBackupMenuItem = nullptr;
}

wxMenu* MainWindow::BuildSaveStateMenu(int baseId, int backupId)
{
	// Slot 0 gets baseId + 1 and slot 9 baseId + 10; baseId itself is not used for an item. A
	// negative backupId leaves out the Backup entry, as for the save submenu.
	wxMenu* menu = new wxMenu();
	for (int slot = 0; slot < 10; ++slot)
		menu->Append(baseId + 1 + slot, wxString::Format(_("Slot %d"), slot), wxEmptyString);
	if (backupId >= 0)
	{
		menu->AppendSeparator();
		g_LoadBackupMenuItem = menu->Append(backupId, _("Backup"), wxEmptyString);
		g_LoadBackupMenuItem->Enable(false);
	}
	return menu;
}

void MainWindow::FillMenus()
{
	wxMenu& sys = *m_menuSys;
	// The placeholder labels are replaced by UpdateRunStateMenus at the end of the constructor.
	sys.Append(MenuId_Boot_CDVD, _("Initializing..."), wxEmptyString);
	sys.Append(MenuId_Boot_CDVD2, _("Initializing..."), wxEmptyString);
	sys.Append(MenuId_Boot_ELF, _("Run ELF..."), _("For running raw PS2 binaries directly"));
	sys.AppendSeparator();
	sys.Append(MenuId_Sys_SuspendResume, _("Initializing..."), wxEmptyString);
	sys.Append(MenuId_Sys_Restart, _("Restart"), _("Simulates hardware reset of the PS2 virtual machine."));
	sys.AppendSeparator();
	sys.Append(MenuId_Sys_LoadStates, _("Load state"), m_LoadStatesSubmenu);
	sys.Append(MenuId_Sys_SaveStates, _("Save state"), m_SaveStatesSubmenu);
	sys.AppendCheckItem(MenuId_EnableBackupStates, _("Backup before save"), wxEmptyString);
	sys.AppendSeparator();
	sys.AppendCheckItem(MenuId_EnablePatches, _("Automatic Gamefixes"),
						_("Automatically applies needed Gamefixes to known problematic games"));
	sys.AppendCheckItem(MenuId_EnableCheats, _("Enable Cheats"), wxEmptyString);
	sys.AppendCheckItem(MenuId_EnableHostFs, _("Enable Host Filesystem"), wxEmptyString);
	sys.AppendSeparator();
	sys.Append(MenuId_Sys_Shutdown, _("Shutdown"), _("Wipes all internal VM states and shuts down plugins."));
	sys.Append(wxID_EXIT, _("Exit"),
			   wxString::Format(_("Closing %s may be hazardous to your health"), wxTheApp->GetAppName()));

	wxMenu& cdvd = *m_menuCDVD;
	// The one submenu here that the menu bar must not delete, since it is the application's;
	// DetachIsoSelector takes it out in time.
	cdvd.Append(MenuId_IsoSelector, _("Iso Selector"), GetRecentIsoMenu());
	cdvd.Append(PluginSettingsMenuId(PluginId_CDVD), _("Plugin Menu"), m_PluginMenuPacks[PluginId_CDVD].Menu());
	cdvd.AppendSeparator();
	// Neighbouring radio items form one group, so checking one clears the other two.
	// ApplyCdvdStatus relies on this and checks only the item it wants; an item of another kind
	// between them would split the group.
	cdvd.AppendRadioItem(MenuId_Src_Iso, _("Iso"), _("Makes the specified ISO image the CDVD source."));
	cdvd.AppendRadioItem(MenuId_Src_Plugin, _("Plugin"), _("Uses an external plugin as the CDVD source."));
	cdvd.AppendRadioItem(MenuId_Src_NoDisc, _("No disc"),
						 _("Use this to boot into your virtual PS2's BIOS configuration."));

	wxMenu& config = *m_menuConfig;
	config.Append(MenuId_Config_SysSettings, _("Emulation &Settings"), wxEmptyString);
	config.Append(MenuId_Config_McdSettings, _("&Memory cards"), wxEmptyString);
	config.Append(MenuId_Config_BIOS, _("&Plugin/BIOS Selector"), wxEmptyString);
	config.AppendSeparator();
	config.Append(MenuId_Config_GS, _("&Video (GS)"), m_PluginMenuPacks[PluginId_GS].Menu());
	config.Append(MenuId_Config_SPU2, _("&Audio (SPU2)"), m_PluginMenuPacks[PluginId_SPU2].Menu());
	config.Append(MenuId_Config_PAD, _("&Controllers (PAD)"), m_PluginMenuPacks[PluginId_PAD].Menu());
	config.Append(MenuId_Config_DEV9, _("Dev9"), m_PluginMenuPacks[PluginId_DEV9].Menu());
	config.Append(MenuId_Config_USB, _("USB"), m_PluginMenuPacks[PluginId_USB].Menu());
	config.Append(MenuId_Config_FireWire, _("Firewire"), m_PluginMenuPacks[PluginId_FW].Menu());
	config.AppendSeparator();
	// The labels count from 1 and the settings from 0: "Multitap 1" switches
	// MultitapPort0_Enabled.
	config.AppendCheckItem(MenuId_Config_Multitap0Toggle, _("Multitap 1"), wxEmptyString);
	config.AppendCheckItem(MenuId_Config_Multitap1Toggle, _("Multitap 2"), wxEmptyString);
	config.AppendSeparator();
	config.Append(
		MenuId_Config_ResetAll, _("Clear all settings..."),
		wxString::Format(_("Clears all %s settings and re-runs the startup wizard."), wxTheApp->GetAppName()));

	wxMenu& misc = *m_menuMisc;
	misc.Append(m_MenuItem_Console);
	misc.AppendSeparator();
	// The toolkit gives its standard ids a help text of their own when none is given.
	misc.Append(wxID_ABOUT, _("About..."), wxEmptyString)->SetHelp(wxEmptyString);
}

void MainWindow::PlaceFrame()
{
	// A reference, so the else branch below also corrects the saved setting. On a desktop 1920
	// wide, a frame 400 wide saved at x 1600 would end at 2000; it is left where the window system
	// put it and that place is stored.
	wxPoint& pos = g_Conf->MainGuiPosition;
	const wxRect desktop = DesktopRect();
	// A saved position counts only while the title strip (the frame's width, 32 pixels high) is on the desktop.
	if (pos != wxDefaultPosition && desktop.Contains(wxRect(pos, wxSize(GetSize().GetWidth(), 32))))
		Move(pos);
	else
		pos = GetPosition();
}

void MainWindow::FitProgramLogToScreen()
{
	ProgramLogOptions& log = g_Conf->ProgramLog;
	const wxRect desktop = DesktopRect();
	// The lower limit is applied first and the desktop last, so the desktop wins if it is smaller
	// than 160. On a desktop 1920 wide, a saved width of 100 becomes 160 and one of 3000 becomes
	// 1920.
	log.DisplaySize.x = std::min(std::max(log.DisplaySize.x, 160), desktop.width);
	log.DisplaySize.y = std::min(std::max(log.DisplaySize.y, 160), desktop.height);
	// A docked log ignores its saved position and starts at the frame's top right corner. A free
	// one keeps its position only if the whole window fits on the desktop; otherwise the window
	// system places it.
	if (log.AutoDock)
		log.DisplayPosition = GetPosition() + wxSize(GetSize().GetWidth(), 0);
	else if (log.DisplayPosition != wxDefaultPosition &&
			 !desktop.Contains(wxRect(log.DisplayPosition, log.DisplaySize)))
		log.DisplayPosition = wxDefaultPosition;
}

// ---------------------------------------------------------------------------------------------------------------------
//  Item states
// ---------------------------------------------------------------------------------------------------------------------
void MainWindow::UpdateRunStateMenus()
{
	wxMenuBar* bar = GetMenuBar();
	if (!bar)
		return;
	SysCoreThread& core = GetCoreThread();
	const bool active = core.HasActiveMachine();
	const SysCoreThread::ExecutionMode mode = core.GetExecutionMode();
	// Running is narrower than active, which only says that a machine exists. A core in
	// ExecMode_Paused still counts as running and gets the label "Pause"; "Resume" appears for a
	// machine whose core is in none of these modes.
	const bool running =
		core.IsRunning() && (mode == SysCoreThread::ExecMode_Paused || mode == SysCoreThread::ExecMode_Opened ||
							 mode == SysCoreThread::ExecMode_Pausing);

	if (wxMenuItem* item = bar->FindItem(MenuId_Sys_SuspendResume))
	{
		if (running)
		{
			// Also undoes the greying that Menu_SuspendResume_Click does at the click.
			item->Enable(true);
			item->SetItemLabel(_("Pause"));
			item->SetHelp(_("Safely pauses emulation and preserves the PS2 state."));
		}
		else if (active)
		{
			item->Enable(true);
			item->SetItemLabel(_("Resume"));
			item->SetHelp(_("Resumes the suspended emulation state."));
		}
		else
		{
			item->Enable(false);
			item->SetItemLabel(_("Pause/Resume"));
			item->SetHelp(_("No emulation state is active; cannot suspend or resume."));
		}
	}
	if (wxMenuItem* item = bar->FindItem(MenuId_Sys_Restart))
	{
		// An active machine only refreshes the texts here. Enabling Restart is left to
		// MenusEnableVmActions, so an item greyed for a reset in progress is not released by an
		// ordinary status notice.
		if (active)
		{
			item->SetItemLabel(_("Restart"));
			item->SetHelp(_("Simulates hardware reset of the PS2 virtual machine."));
		}
		else
		{
			item->Enable(false);
			item->SetHelp(_("No emulation state is active; boot something first."));
		}
	}
	if (wxMenuItem* item = bar->FindItem(MenuId_Boot_CDVD))
	{
		item->SetItemLabel(active ? _("Reboot CDVD (full)") : _("Boot CDVD (full)"));
		item->SetHelp(active ? _("Hard reset of the active VM.")
							 : _("Boot the VM using the current DVD or Iso source media"));
	}
	if (wxMenuItem* item = bar->FindItem(MenuId_Boot_CDVD2))
	{
		item->SetItemLabel(active ? _("Reboot CDVD (fast)") : _("Boot CDVD (fast)"));
		item->SetHelp(active ? _("Reboot using fast BOOT (skips splash screens)")
							 : _("Use fast boot to skip PS2 startup and splash screens"));
	}
	// Without a machine there can still be initialised plug-ins to shut down, so either one keeps
	// the item usable.
	if (wxMenuItem* item = bar->FindItem(MenuId_Sys_Shutdown))
		item->Enable(active || GetCorePlugins().AreAnyInitialized());
}

void MainWindow::ApplyCheckMarks(const AppConfiguration& conf, int flags)
{
	wxMenuBar* bar = GetMenuBar();
	if (!bar)
		return;
	// Marks an item only if it is a check or radio item, since the toolkit does not allow a mark
	// on others. The item is returned in either case, null if the menu bar has none with that id.
	auto check = [bar](int id, bool value)
	{
		wxMenuItem* item = bar->FindItem(id);
		if (item && (item->IsCheck() || item->IsRadio()))
			item->Check(value);
		return item;
	};
	// While presets are enabled the mark is still shown, but the user cannot change it here.
	if (wxMenuItem* item = check(MenuId_EnablePatches, conf.VmSettings.EnablePatches))
		item->Enable(!conf.EnablePresets);
	// Bit 0 of flags limits the update to the gamefixes item and the disc status; the other marks
	// then keep their state.
	if (!(flags & 1))
	{
		check(MenuId_EnableBackupStates, conf.VmSettings.BackupSavestate);
		check(MenuId_EnableCheats, conf.VmSettings.EnableCheats);
		check(MenuId_EnableHostFs, conf.VmSettings.HostFs);
		check(MenuId_Config_Multitap0Toggle, conf.VmSettings.MultitapPort0_Enabled);
		check(MenuId_Config_Multitap1Toggle, conf.VmSettings.MultitapPort1_Enabled);
	}
	// Takes the source from g_Conf and not from conf, so the disc marks follow the live
	// configuration even when another one is passed in.
	ApplyCdvdStatus();
}

void MainWindow::ApplyCdvdStatus()
{
	wxMenuBar* bar = GetMenuBar();
	if (!bar)
		return;
	const int source = g_Conf->CdvdSource;
	// A number that is neither Iso nor Plugin marks "No disc", so one radio item is chosen
	// whatever the setting holds.
	const int radio = source == CDVDsrc_Iso      ? MenuId_Src_Iso
					  : source == CDVDsrc_Plugin ? MenuId_Src_Plugin
												 : MenuId_Src_NoDisc;
	if (wxMenuItem* item = bar->FindItem(radio); item && item->IsRadio())
		item->Check();
	// The last entry of the label table is kept out: with four entries the numbers 0 to 2 are
	// accepted. Others show an empty field.
	const bool known = source >= 0 && source < static_cast<int>(std::size(CdvdSourceLabels)) - 1;
	// Calls the base class on purpose: the override below would copy the disc source into the log
	// window's status bar as well.
	wxFrame::SetStatusText(known ? CdvdSourceLabels[source] : L"", 1);
	if (wxMenuItem* item = bar->FindItem(PluginSettingsMenuId(PluginId_CDVD)))
		item->Enable(source == CDVDsrc_Plugin);
}

void MainWindow::OnLogBoxHidden()
{
	// The counterpart of Menu_ShowConsole for a log that was hidden from its own side: setting and
	// check mark have to follow, or the next click on the item would ask for the state it already
	// has.
	g_Conf->ProgramLog.Visible = false;
	m_MenuItem_Console->Check(false);
}

void MainWindow::SetStatusText(const wxString& text, int number)
{
	wxFrame::SetStatusText(text, number);
	// The log window may have no status bar or fewer fields than this one; text for a field it
	// lacks is not passed on.
	if (wxFrame* log = ProgramLogFrame(); log && log->GetStatusBar() && number < log->GetStatusBar()->GetFieldsCount())
		log->SetStatusText(text, number);
}

bool MainWindow::IsItemChecked(int id) const
{
	// A missing menu bar or item reads as not checked, so a handler that stores the result would
	// store false.
	const wxMenuItem* item = GetMenuBar() ? GetMenuBar()->FindItem(id) : nullptr;
	return item && item->IsChecked();
}

// ---------------------------------------------------------------------------------------------------------------------
//  Window events
// ---------------------------------------------------------------------------------------------------------------------
void MainWindow::OnMoveAround(wxMoveEvent& evt)
{
	// A hidden or minimised window may report a position that is not worth restoring, so it is not
	// stored.
	if (IsBeingDeleted() || !IsShown() || IsIconized())
		return;
	g_Conf->MainGuiPosition = GetPosition();
	// The same place reported twice moves the log window once.
	if (s_lastMovePosition == GetPosition())
		return;
	s_lastMovePosition = GetPosition();
	if (g_Conf->ProgramLog.AutoDock)
	{
		const wxRect rect = GetScreenRect();
		// GetRight is the last column inside the frame: at x 100 and 400 wide the log goes to 499.
		// The position is stored even if no log window exists yet.
		g_Conf->ProgramLog.DisplayPosition = wxPoint(rect.GetRight(), rect.GetTop());
		if (wxFrame* log = ProgramLogFrame())
			log->Move(g_Conf->ProgramLog.DisplayPosition);
	}
	evt.Skip();
}

void MainWindow::OnFocus(wxEvent& evt)
{
	// Bound to both focus and activation, so the log comes forward together with the main window.
	// Skip leaves the toolkit's own handling of the event in place.
	PlaceBehind(ProgramLogFrame(), this);
	evt.Skip();
}

void MainWindow::OnCloseWindow(wxCloseEvent& evt)
{
	if (IsBeingDeleted())
		return;
	// Set before anything else is taken apart, so that Menu_ResetAllSettings_Click refuses to
	// start from now on.
	m_deleting = true;
	GetCoreThread().Suspend(false);
	TavriApp* app = GetTavriApp();
	// The id is cleared only if it is still this window's; one that belongs to another window is
	// left alone.
	if (app && app->m_id_MainFrame == GetId())
		app->m_id_MainFrame = -1;
	DetachIsoSelector();
	// PopEventHandler takes off just the topmost handler, so a manager that has others above it
	// must be removed from within the chain. Neither way deletes it.
	if (GetEventHandler() == &GetRecentIsoManager())
		PopEventHandler(false);
	else
		RemoveEventHandler(&GetRecentIsoManager());
	// Posted rather than called, so the application's clean-up runs after this event has been
	// dealt with.
	if (app)
		app->PostIdleAppMethod(&TavriApp::PrepForExit);
	// Lets the toolkit's default close handler run, which destroys the window.
	evt.Skip();
}

void MainWindow::DetachIsoSelector()
{
	// The application owns the recent-image menu: the item goes, its submenu stays.
	if (!GetMenuBar() || !GetMenuBar()->FindItem(MenuId_IsoSelector))
		return;
	// Remove hands the item over to the caller. Its destructor would delete the submenu with it,
	// so the submenu has to be unhooked before the delete.
	if (wxMenuItem* item = m_menuCDVD->Remove(MenuId_IsoSelector))
	{
		item->SetSubMenu(nullptr);
		delete item;
	}
}

bool MainWindow::Destroy()
{
	// Dialogs and frames opened with this window as parent go first. The toolkit puts off the
	// deletion of top-level windows to idle time, so the list can be walked while they are being
	// destroyed.
	for (wxWindow* window : wxTopLevelWindows)
		if (window != this && window->GetParent() == this)
			window->Destroy();
	return wxFrame::Destroy();
}

// ---------------------------------------------------------------------------------------------------------------------
MainWindow* GetMainFramePtr()
{
	TavriApp* app = GetTavriApp();
	// Null also when the application's main frame is a window of another class.
	return app ? dynamic_cast<MainWindow*>(app->GetMainFrame()) : nullptr;
}

void MainWindowApplyCheckMarks(const AppConfiguration& conf, int flags)
{
	if (MainWindow* main = GetMainFramePtr())
		main->ApplyCheckMarks(conf, flags);
}

// ---------------------------------------------------------------------------------------------------------------------
//  Run-state menus
// ---------------------------------------------------------------------------------------------------------------------
namespace
{
void EnableSystemItems(std::initializer_list<int> ids, bool enable)
{
	// Touches the menu directly, so it has to run on the GUI thread. Before the window exists or
	// once it has lost its menu bar, the request is dropped.
	MainWindow* main = GetMainFramePtr();
	if (!main || !main->GetMenuBar())
		return;
	for (int id : ids)
		if (wxMenuItem* item = main->SystemMenu().FindItem(id))
			item->Enable(enable);
}

// Runs the menu change on the GUI thread: at once there, else posted (the caller does not wait).
bool HopToGuiThread(void (*op)())
{
	wxAppWithHelpers* app = GetAppWithHelpers();
	// True means that op has been posted and the caller must return at once. The callers pass
	// themselves as op, so the posted call arrives here again on the GUI thread, gets false and
	// does the work. Without an application object the result is false too.
	return app && app->InvokeOnMainThread(op);
}
} // namespace

// Does not hop to the GUI thread by itself, unlike the functions below, so it must be called
// there.
void SaveStateMenusEnable(bool enable)
{
	EnableSystemItems({MenuId_Sys_LoadStates, MenuId_Sys_SaveStates}, enable);
}

void MenusEnableVmActions()
{
	if (HopToGuiThread(MenusEnableVmActions))
		return;
	EnableSystemItems({MenuId_Sys_Restart, MenuId_Sys_Shutdown, MenuId_Sys_LoadStates, MenuId_Sys_SaveStates}, true);
}

void MenusDisableVmActions()
{
	if (HopToGuiThread(MenusDisableVmActions))
		return;
	EnableSystemItems({MenuId_Sys_Restart, MenuId_Sys_Shutdown, MenuId_Sys_LoadStates, MenuId_Sys_SaveStates}, false);
}

void MenusOnVmShutdown()
{
	if (HopToGuiThread(MenusOnVmShutdown))
		return;
	// Leaves the savestate submenus as they are, unlike MenusDisableVmActions.
	EnableSystemItems({MenuId_Sys_Restart, MenuId_Sys_Shutdown}, false);
}

void MenusDisableSysReset()
{
	if (HopToGuiThread(MenusDisableSysReset))
		return;
	// Shutdown stays usable, so a machine can still be ended while its reset is pending.
	EnableSystemItems({MenuId_Sys_Restart, MenuId_Sys_LoadStates, MenuId_Sys_SaveStates}, false);
}

void MenusRefreshFromCoreStatus()
{
	if (HopToGuiThread(MenusRefreshFromCoreStatus))
		return;
	// The listeners refresh the run-state items on this notice; CoreListener ignores the value, so
	// an indeterminate one will do. The savestate submenus are not covered by UpdateRunStateMenus
	// and are set separately.
	PostCoreThreadStatus(CoreThread_Indeterminate);
	SaveStateMenusEnable(GetCoreThread().HasActiveMachine());
}

namespace
{
// Lets the toggle run in the executor's queue instead of the menu handler. The direction is
// decided when the event runs, so of two toggles queued in quick succession the second acts on the
// state the first has left.
class ToggleSuspendResumeEvent : public SysExecEvent
{
public:
	ToggleSuspendResumeEvent* Clone() const override { return new ToggleSuspendResumeEvent(*this); }
	wxString GetEventName() const override { return L"ToggleSuspendResume"; }

protected:
	void InvokeEvent() override
	{
		SysCoreThread& core = GetCoreThread();
		// Any mode above ExecMode_Closed counts as running and is suspended; a core that is closed
		// or not running is resumed. The comparison depends on the order of the mode values.
		if (core.IsRunning() && core.GetExecutionMode() > SysCoreThread::ExecMode_Closed)
			core.Suspend(false);
		else
			core.Resume();
	}
};
} // namespace

void PostToggleSuspendResume()
{
	// Without an executor, as during start or exit, the request is dropped.
	if (ExecQueueThread* executor = GetSysExecutorThread())
		executor->PostEvent(new ToggleSuspendResumeEvent());
}

wxString ConfirmSysResetText()
{
	return GetTranslatedText(L"!Notice:ConfirmSysReset", L"This action will reset the existing PS2 virtual machine "
														 L"state; all current progress will be lost.  Are you sure?");
}
