/*
 * Drives the main window from the outside and checks its menus, status bar, placement and
 * shutdown. The expected menu bar is kept as text: a recursive dump turns the live menus into
 * indented lines, which are compared with a golden table whose lines are swapped for the states
 * with a machine. The tests share global state, namely the configuration, the registered core
 * thread and the window ids held by the application, and the fixture sets up a fresh configuration
 * and core for each test. State that the frame reads while it is built has to be in place before
 * Make() is called; later changes reach it through status notices, plug-in events or direct calls.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/statbmp.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include "DialogCapture.h"
#include "GuiTestSupport.h"
#include "SaveStateSlots.h"
#include "ScratchDir.h"
#include "System/SysCoreThread.h"
#include "TestPlugins.h"
#include "Version.h"
#include "gui/App.h"
#include "gui/AppResources.h"
#include "gui/AppSaveStateHost.h"
#include "gui/ConsoleLog.h"
#include "gui/GuiCorePlugins.h"
#include "gui/MainWindow.h"
#include "gui/RecentIsoList.h"

namespace
{
// The core thread as the menus see it: a state set by the test, no thread behind it.
class FakeCoreThread : public SysCoreThread
{
public:
	// The running flag is derived from the mode, while the active flag is given separately. That
	// allows combinations such as ExecMode_Closing with a machine still active, which one of the
	// menu tests needs.
	void Set(ExecutionMode mode, bool active)
	{
		m_ExecMode = mode;
		m_running = mode != ExecMode_NoThread;
		m_active = active;
	}
	bool HasActiveMachine() const override { return m_active; }
	// The base destructor runs after this body, so it finds the running flag already cleared,
	// whatever mode the test left behind.
	~FakeCoreThread() override { m_running = false; }

private:
	bool m_active = false;
};

// The tests are ordered: separators and submenus are sorted out before the check and radio kinds,
// and whatever is left counts as a plain item.
std::string Kind(const wxMenuItem& item)
{
	if (item.IsSeparator())
		return "sep";
	if (item.IsSubMenu())
		return "sub";
	if (item.IsCheck())
		return "check";
	if (item.IsRadio())
		return "radio";
	return "item";
}

// One line per item, menus in order and submenus after their item, indented: id, kind, label, help, state.
void DumpMenu(const wxMenu& menu, int depth, std::vector<std::string>& out)
{
	for (const wxMenuItem* item : menu.GetMenuItems())
	{
		// Two spaces per level: an item directly in a menu (depth 1) starts at column 2, an item
		// of its submenu (depth 2) at column 4. Patched() relies on this indentation.
		std::string line(depth * 2, ' ');
		if (item->IsSeparator())
			line += "---";
		else
		{
			// GetItemLabel() keeps the mnemonic marks, so the golden lines contain "&" as in
			// "Emulation &Settings". Texts go through UTF-8 because the lines are narrow strings.
			line += std::to_string(item->GetId()) + " " + Kind(*item) + " \"" +
					std::string(item->GetItemLabel().utf8_str()) + "\" \"" + std::string(item->GetHelp().utf8_str()) +
					"\"";
			// Just the deviation is written: an enabled item gets no suffix, so a golden line
			// without "disabled" also asserts that the item is enabled.
			if (!item->IsEnabled())
				line += " disabled";
			if ((item->IsCheck() || item->IsRadio()) && item->IsChecked())
				line += " checked";
		}
		// The parent's line is stored before the recursion, which puts a submenu's items directly
		// below the item that opens it.
		out.push_back(line);
		if (item->IsSubMenu())
			DumpMenu(*item->GetSubMenu(), depth + 1, out);
	}
}

std::vector<std::string> DumpMenuBar(const wxMenuBar& bar)
{
	std::vector<std::string> out;
	for (size_t i = 0; i < bar.GetMenuCount(); ++i)
	{
		// The menu titles are bracketed and not indented, so they cannot be mistaken for an item
		// line; their items start at depth 1.
		out.push_back("[" + std::string(bar.GetMenuLabel(i).utf8_str()) + "]");
		DumpMenu(*bar.GetMenu(i), 1, out);
	}
	return out;
}

class MainWindowTest : public testing::Test
{
protected:
	// Registered by address in SetUp() and withdrawn in TearDown(). As a member of the fixture it
	// outlives both calls.
	FakeCoreThread core;
	// Null whenever the fixture has no frame to destroy. A test that gets rid of its frame itself
	// has to reset this or call Make() again, otherwise TearDown() destroys the same window twice.
	MainWindow* main = nullptr;

	void SetUp() override
	{
		// Replaced by defaults before any frame exists, so that a test can change single settings
		// and then call Make().
		g_Conf = std::make_unique<AppConfiguration>();
		SetCoreThread(&core);
		// The recent-image list lives as long as the program: the images earlier tests listed stay out of the
		// menus compared here.
		GetRecentIsoManager().Clear();
	}
	void TearDown() override
	{
		if (main)
		{
			// Destroy() on a top-level window defers the deletion to the event loop. Pumping
			// events here lets the frame go while the core thread is still registered.
			main->Destroy();
			PumpEvents(30);
		}
		SetCoreThread(nullptr);
	}
	void Make()
	{
		// Overwrites the pointer without destroying a former frame, so a test that calls this
		// twice has to destroy the first one in between.
		main = new MainWindow(L"Tavri");
		GetTavriApp()->m_id_MainFrame = main->GetId();
	}
	// Delivers the notice alone and leaves the fake thread as it is; tests call core.Set() first
	// so that state and notice agree.
	void Status(CoreThreadStatus status) { GetTavriApp()->DispatchCoreThreadStatus(status); }
};

// The menu bar with no machine and nothing loaded (the test application is named "TavriTest").
const std::vector<std::string> GoldenNoMachine = {
	"[&System]",
	"  128 item \"Boot CDVD (full)\" \"Boot the VM using the current DVD or Iso source media\"",
	"  129 item \"Boot CDVD (fast)\" \"Use fast boot to skip PS2 startup and splash screens\"",
	"  130 item \"Run ELF...\" \"For running raw PS2 binaries directly\"",
	"  ---",
	"  131 item \"Pause/Resume\" \"No emulation state is active; cannot suspend or resume.\" disabled",
	"  132 item \"Restart\" \"No emulation state is active; boot something first.\" disabled",
	"  ---",
	"  134 sub \"Load state\" \"\"",
	"    143 item \"Slot 0\" \"\"",
	"    144 item \"Slot 1\" \"\"",
	"    145 item \"Slot 2\" \"\"",
	"    146 item \"Slot 3\" \"\"",
	"    147 item \"Slot 4\" \"\"",
	"    148 item \"Slot 5\" \"\"",
	"    149 item \"Slot 6\" \"\"",
	"    150 item \"Slot 7\" \"\"",
	"    151 item \"Slot 8\" \"\"",
	"    152 item \"Slot 9\" \"\"",
	"    ---",
	"    162 item \"Backup\" \"\" disabled",
	"  135 sub \"Save state\" \"\"",
	"    166 item \"Slot 0\" \"\"",
	"    167 item \"Slot 1\" \"\"",
	"    168 item \"Slot 2\" \"\"",
	"    169 item \"Slot 3\" \"\"",
	"    170 item \"Slot 4\" \"\"",
	"    171 item \"Slot 5\" \"\"",
	"    172 item \"Slot 6\" \"\"",
	"    173 item \"Slot 7\" \"\"",
	"    174 item \"Slot 8\" \"\"",
	"    175 item \"Slot 9\" \"\"",
	"  136 check \"Backup before save\" \"\" checked",
	"  ---",
	"  137 check \"Automatic Gamefixes\" \"Automatically applies needed Gamefixes to known problematic games\" checked",
	"  138 check \"Enable Cheats\" \"\"",
	"  139 check \"Enable Host Filesystem\" \"\"",
	"  ---",
	"  133 item \"Shutdown\" \"Wipes all internal VM states and shuts down plugins.\" disabled",
	"  5006 item \"Exit\" \"Closing TavriTest may be hazardous to your health\"",
	"[CD&VD]",
	"  26 sub \"Iso Selector\" \"\"",
	"    127 item \"Browse...\" \"Browse for an Iso that is not in your recent history.\"",
	"  305 sub \"Plugin Menu\" \"\" disabled",
	"    304 item \"No plugin loaded\" \"\" disabled",
	"    ---",
	"    305 item \"Plugin Settings...\" \"Opens the CDVD plugin's advanced settings dialog.\" disabled",
	"  ---",
	"  22 radio \"Iso\" \"Makes the specified ISO image the CDVD source.\" checked",
	"  23 radio \"Plugin\" \"Uses an external plugin as the CDVD source.\"",
	"  24 radio \"No disc\" \"Use this to boot into your virtual PS2's BIOS configuration.\"",
	"[&Config]",
	"  186 item \"Emulation &Settings\" \"\"",
	"  187 item \"&Memory cards\" \"\"",
	"  190 item \"&Plugin/BIOS Selector\" \"\"",
	"  ---",
	"  192 sub \"&Video (GS)\" \"\"",
	"    256 item \"No plugin loaded\" \"\" disabled",
	"    ---",
	"    512 item \"Core GS Settings...\" \"Modify hardware emulation settings regulated by the Tavri core virtual "
	"machine.\"",
	"    513 item \"Window Settings...\" \"Modify window and appearance options, including aspect ratio.\"",
	"    ---",
	"    257 item \"Plugin Settings...\" \"Opens the GS plugin's advanced settings dialog.\" disabled",
	"  194 sub \"&Audio (SPU2)\" \"\"",
	"    288 item \"No plugin loaded\" \"\" disabled",
	"    ---",
	"    289 item \"Plugin Settings...\" \"Opens the SPU2 plugin's advanced settings dialog.\" disabled",
	"  193 sub \"&Controllers (PAD)\" \"\"",
	"    272 item \"No plugin loaded\" \"\" disabled",
	"    ---",
	"    273 item \"Plugin Settings...\" \"Opens the PAD plugin's advanced settings dialog.\" disabled",
	"  198 sub \"Dev9\" \"\"",
	"    352 item \"No plugin loaded\" \"\" disabled",
	"    ---",
	"    353 item \"Plugin Settings...\" \"Opens the DEV9 plugin's advanced settings dialog.\" disabled",
	"  196 sub \"USB\" \"\"",
	"    320 item \"No plugin loaded\" \"\" disabled",
	"    ---",
	"    321 item \"Plugin Settings...\" \"Opens the USB plugin's advanced settings dialog.\" disabled",
	"  197 sub \"Firewire\" \"\"",
	"    336 item \"No plugin loaded\" \"\" disabled",
	"    ---",
	"    337 item \"Plugin Settings...\" \"Opens the FW plugin's advanced settings dialog.\" disabled",
	"  ---",
	"  200 check \"Multitap 1\" \"\"",
	"  201 check \"Multitap 2\" \"\"",
	"  ---",
	"  521 item \"Clear all settings...\" \"Clears all TavriTest settings and re-runs the startup wizard.\"",
	"[&Misc]",
	"  516 check \"Show Console\" \"\" checked",
	"  ---",
	"  5014 item \"About...\" \"Show about dialog\"",
};

// The golden table with the lines of some items replaced (each by the id it starts with).
std::vector<std::string> Patched(std::vector<std::string> lines, const std::vector<std::pair<int, std::string>>& items)
{
	for (const auto& [id, text] : items)
	{
		// The two leading spaces and the one after the number make the match exact. For id 305 the
		// prefix "  305 " fits the CDVD menu's "Plugin Menu" line but not the "Plugin Settings..."
		// line with the same id, which is indented by four.
		const std::string prefix = "  " + std::to_string(id) + " ";
		bool found = false;
		for (std::string& line : lines)
			if (line.rfind(prefix, 0) == 0)
			{
				// The whole rest of the line is replaced, including a " disabled" suffix. Item 132
				// therefore becomes enabled in the expectation just by a text without that word.
				line = prefix + text;
				found = true;
			}
		// An id that matches no line fails the test here, instead of leaving the table silently
		// unpatched.
		EXPECT_TRUE(found) << id;
	}
	return lines;
}

TEST_F(MainWindowTest, MenuBarInFourStates)
{
	// The lines that are the same in all states with an active machine. Item 131 is missing
	// because its label depends on the mode; the lambda below adds it.
	const std::vector<std::pair<int, std::string>> active = {
		{128, "item \"Reboot CDVD (full)\" \"Hard reset of the active VM.\""},
		{129, "item \"Reboot CDVD (fast)\" \"Reboot using fast BOOT (skips splash screens)\""},
		{132, "item \"Restart\" \"Simulates hardware reset of the PS2 virtual machine.\""},
		{133, "item \"Shutdown\" \"Wipes all internal VM states and shuts down plugins.\""},
	};
	auto with = [&](std::string pauseLine)
	{
		std::vector<std::pair<int, std::string>> items = active;
		items.push_back({131, pauseLine});
		return Patched(GoldenNoMachine, items);
	};
	// The last row shows that mode and machine count separately: with the machine still active but
	// the thread closing, item 131 offers "Resume", while running and paused both give "Pause".
	const struct
	{
		const char* name;
		SysCoreThread::ExecutionMode mode;
		bool active;
		std::vector<std::string> golden;
	} states[] = {
		{"no machine", SysCoreThread::ExecMode_NoThread, false, GoldenNoMachine},
		{"running", SysCoreThread::ExecMode_Opened, true,
		 with("item \"Pause\" \"Safely pauses emulation and preserves the PS2 state.\"")},
		{"paused", SysCoreThread::ExecMode_Paused, true,
		 with("item \"Pause\" \"Safely pauses emulation and preserves the PS2 state.\"")},
		{"closing with a state", SysCoreThread::ExecMode_Closing, true,
		 with("item \"Resume\" \"Resumes the suspended emulation state.\"")},
	};
	for (const auto& state : states)
	{
		SCOPED_TRACE(state.name);
		// Set before the frame is built and with no notice sent afterwards, so this checks what
		// the construction alone makes of the state.
		core.Set(state.mode, state.active);
		Make();
		EXPECT_EQ(DumpMenuBar(*main->GetMenuBar()), state.golden);
		main->Destroy();
		// Cleared at once, so that TearDown() does not destroy the last frame again after the
		// loop.
		main = nullptr;
		PumpEvents(20);
	}
}

TEST_F(MainWindowTest, RunStateItemsFollowTheStatusNotices)
{
	// Built while no machine is active, which is why item 132 starts out disabled.
	Make();
	core.Set(SysCoreThread::ExecMode_Opened, true);
	Status(CoreThread_Resumed);
	wxMenuBar& bar = *main->GetMenuBar();
	EXPECT_EQ(bar.FindItem(131)->GetItemLabel(), L"Pause");
	EXPECT_TRUE(bar.IsEnabled(131));
	// Restart keeps the state it had (disabled without a machine) until the machine's start enables it.
	EXPECT_FALSE(bar.IsEnabled(132));
	// The help text does follow the notice, although the enabled state of the same item does not.
	EXPECT_EQ(bar.FindItem(132)->GetHelp(), L"Simulates hardware reset of the PS2 virtual machine.");
	EXPECT_TRUE(bar.IsEnabled(133));
	core.Set(SysCoreThread::ExecMode_NoThread, false);
	Status(CoreThread_Stopped);
	EXPECT_EQ(bar.FindItem(131)->GetItemLabel(), L"Pause/Resume");
	EXPECT_FALSE(bar.IsEnabled(131) || bar.IsEnabled(132) || bar.IsEnabled(133));
}

TEST_F(MainWindowTest, CheckMarksMirrorTheConfiguration)
{
	Make();
	wxMenuBar& bar = *main->GetMenuBar();
	AppConfiguration conf;
	conf.EnablePresets = true;
	conf.VmSettings.EnablePatches = true;
	conf.VmSettings.EnableCheats = true;
	conf.VmSettings.HostFs = true;
	conf.VmSettings.MultitapPort1_Enabled = true;
	conf.VmSettings.BackupSavestate = false;
	// With a flag value of 0 the whole set of marks is applied: the checks below cover the backup,
	// gamefix, cheat, host and multitap items in one go.
	main->ApplyCheckMarks(conf, 0);
	// Under a preset the game fixes are the preset's: greyed, still showing the flag.
	EXPECT_TRUE(bar.IsChecked(137));
	EXPECT_FALSE(bar.IsEnabled(137));
	EXPECT_TRUE(bar.IsChecked(138) && bar.IsChecked(139) && bar.IsChecked(201));
	EXPECT_FALSE(bar.IsChecked(136) || bar.IsChecked(200));

	// Flag bit 0: only "Automatic Gamefixes".
	AppConfiguration other;
	other.VmSettings.EnablePatches = false;
	main->ApplyCheckMarks(other, 1);
	EXPECT_FALSE(bar.IsChecked(137));
	EXPECT_TRUE(bar.IsEnabled(137));
	// The second configuration has cheats off by default, as the golden table shows for item 138.
	// The mark left from the first call proves that flag 1 did not touch this item.
	EXPECT_TRUE(bar.IsChecked(138));

	const struct
	{
		int source, radio;
		const wchar_t* status;
		bool pluginMenu;
	} sources[] = {{CDVDsrc_Plugin, 23, L"Plugin", true},
				   {CDVDsrc_Iso, 22, L"Iso", false},
				   {CDVDsrc_NoDisc, 24, L"NoDisc", false}};
	// The plug-in source comes first because it differs from the default Iso and enables item 305;
	// the two cases after it then have to disable that item again.
	for (const auto& c : sources)
	{
		// ApplyCdvdStatus() takes no argument and works from the global configuration, unlike
		// ApplyCheckMarks(), which is handed one.
		g_Conf->CdvdSource = c.source;
		main->ApplyCdvdStatus();
		EXPECT_TRUE(bar.IsChecked(c.radio)) << c.source;
		EXPECT_EQ(main->GetStatusBar()->GetStatusText(1), c.status);
		EXPECT_EQ(bar.IsEnabled(305), c.pluginMenu);
	}
	// 305 through the menu bar is the CDVD menu's item; in the plug-in's own menu, its settings item.
	EXPECT_EQ(bar.FindItem(305)->GetItemLabelText(), L"Plugin Menu");
	EXPECT_EQ(main->PluginMenu(PluginId_CDVD).Menu()->FindItem(305)->GetItemLabelText(), L"Plugin Settings...");
}

TEST_F(MainWindowTest, PluginMenusShowTheLoadedLibraries)
{
	GuiCorePlugins plugins;
	// The registered object is a local of this test, so it has to be withdrawn again before the
	// function ends.
	SetCorePlugins(&plugins);
	Make();
	wxString files[PluginId_Count];
	FullTestSet(files);
	plugins.Load(files);
	// Load() is followed by an explicit event, since that is what tells the menus about the
	// change; the same pair is repeated for unloading.
	DispatchPluginEvent(CorePlugins_Loaded);
	wxMenu& gs = *main->PluginMenu(PluginId_GS).Menu();
	// The first item of a plug-in menu doubles as a display: name, a space and the version replace
	// "No plugin loaded".
	EXPECT_EQ(gs.FindItem(256)->GetItemLabelText(),
			  plugins.GetName(PluginId_GS) + L" " + plugins.GetVersion(PluginId_GS));
	EXPECT_TRUE(gs.FindItem(257)->IsEnabled());
	plugins.Unload();
	DispatchPluginEvent(CorePlugins_Unloaded);
	EXPECT_EQ(gs.FindItem(256)->GetItemLabelText(), L"No plugin loaded");
	EXPECT_FALSE(gs.FindItem(257)->IsEnabled());
	SetCorePlugins(nullptr);
}

TEST_F(MainWindowTest, FrameTitleStatusLineAndPlace)
{
	// A saved position whose title strip leaves the desktop is ignored (the frame's own is stored instead).
	g_Conf->MainGuiPosition = wxPoint(2000, 10);
	// Both dimensions are out of range, in opposite directions. They are limited separately: the
	// width of 100 is raised to 160 and the height of 5000 is cut to 768.
	g_Conf->ProgramLog.DisplaySize = wxSize(100, 5000);
	Make();
	EXPECT_EQ(main->GetTitle(), wxString::Format(L"TavriTest  0.9.9.4891 (svn)  %s", wxString(TavriBuildDate)));
	EXPECT_NE(g_Conf->MainGuiPosition, wxPoint(2000, 10));
	EXPECT_EQ(g_Conf->MainGuiPosition, main->GetPosition());
	EXPECT_EQ(g_Conf->ProgramLog.DisplaySize, wxSize(160, 768));
	// Docked: the log goes beside the frame.
	EXPECT_EQ(g_Conf->ProgramLog.DisplayPosition, main->GetPosition() + wxSize(main->GetSize().x, 0));

	auto* logo = dynamic_cast<wxStaticBitmap*>(wxWindow::FindWindowByName(L"staticBitmap", main));
	// An ASSERT rather than an EXPECT, because the pointer is dereferenced in the next check.
	ASSERT_NE(logo, nullptr);
	EXPECT_EQ(logo->GetSize(), wxSize(380, 180));
	wxStatusBar* status = main->GetStatusBar();
	EXPECT_EQ(status->GetName(), L"status_line");
	// The cast drops the fraction: 380 * 0.73 = 277.4 gives 277, and 380 * 0.25 gives 95.
	EXPECT_EQ(status->GetStatusWidth(0), static_cast<int>(380 * 0.73));
	EXPECT_EQ(status->GetStatusWidth(1), static_cast<int>(380 * 0.25));
	EXPECT_FALSE(main->HasFlag(wxMAXIMIZE_BOX) || main->HasFlag(wxRESIZE_BORDER));

	main->Move(20, 20);
	main->Show();
	// The screenshot needs a window that is really on the screen, so the test waits for the
	// mapping first.
	WaitUntilMapped(main);
	SaveWindowScreenshot(*main, "main-window.png");
}

TEST_F(MainWindowTest, SavedPositionOnTheDesktopIsUsed)
{
	g_Conf->MainGuiPosition = wxPoint(100, 120);
	Make();
	EXPECT_EQ(main->GetPosition(), wxPoint(100, 120));
	// Off the desktop without docking: the log's position goes back to the default.
	g_Conf->ProgramLog.AutoDock = false;
	g_Conf->ProgramLog.DisplayPosition = wxPoint(900, 700);
	// The log's position is examined while a frame is being built, so the changed settings take
	// effect with a second frame, made after the first is gone.
	main->Destroy();
	PumpEvents(20);
	Make();
	EXPECT_EQ(g_Conf->ProgramLog.DisplayPosition, wxDefaultPosition);
}

TEST_F(MainWindowTest, MovesUpdateTheDockedLogOnce)
{
	Make();
	ProgramLogOptions options;
	// Has no parent, so destroying the main frame would not take it along; the test destroys it at
	// the end.
	auto* log = new ConsoleLogFrame(nullptr, L"log", options);
	// The application finds the log window by this id, as it does the main frame.
	GetTavriApp()->m_id_ProgramLogBox = log->GetId();
	int logMoves = 0;
	// Skip() passes the event on, so counting does not replace the window's own handling of the
	// move.
	log->Bind(wxEVT_MOVE, [&](wxMoveEvent& evt) { ++logMoves, evt.Skip(); });
	main->Show();
	WaitUntilMapped(main);
	// Moves the window and also hands it a move event directly, so the handler runs even where the
	// window system reports nothing, such as a move to the position it already has.
	auto moveTo = [&](wxPoint p)
	{
		main->Move(p);
		wxMoveEvent evt(p, main->GetId());
		evt.SetEventObject(main);
		main->GetEventHandler()->ProcessEvent(evt);
		PumpEvents(50);
	};
	moveTo(wxPoint(40, 50));
	const int afterFirst = logMoves;
	// A lower bound, because the real move and the event sent by hand may both arrive. The exact
	// count is kept for comparison with the second move.
	EXPECT_GE(afterFirst, 1);
	// The right edge is x + width - 1 on moves.
	EXPECT_EQ(g_Conf->ProgramLog.DisplayPosition, wxPoint(40 + main->GetSize().x - 1, 50));
	const wxPoint logAt = log->GetPosition();
	// The same place again: the docked position comes out unchanged, so the log must not receive
	// another move.
	moveTo(wxPoint(40, 50));
	EXPECT_EQ(logMoves, afterFirst);
	EXPECT_EQ(log->GetPosition(), logAt);
	// The id is withdrawn before the window goes, so that nothing looks up the log while the main
	// frame is torn down.
	GetTavriApp()->m_id_ProgramLogBox = -1;
	log->Destroy();
}

TEST_F(MainWindowTest, ClosingSuspendsDetachesTheIsoSelectorAndQueuesTheExit)
{
	Make();
	// Fetched before closing, to compare afterwards whether the application still holds the same
	// menu object.
	wxMenu* recent = GetRecentIsoMenu();
	ASSERT_TRUE(main->GetMenuBar()->FindItem(26));
	IdleEventBlocker noIdle; // the exit preparation waits on the idle queue
	// Taken as a baseline, since the queue may already hold entries; closing has to add exactly
	// one.
	const size_t queued = GetTavriApp()->GetIdleQueueLength();
	main->Close(false);
	EXPECT_EQ(main->GetMenuBar()->FindItem(26), nullptr);
	EXPECT_EQ(GetRecentIsoMenu(), recent); // the submenu stays the application's
	// Reading an item shows that the detached menu is still alive and has kept its content, beyond
	// the pointer being equal.
	EXPECT_EQ(recent->FindItemByPosition(0)->GetId(), 127);
	EXPECT_EQ(GetTavriApp()->m_id_MainFrame, -1);
	EXPECT_EQ(GetTavriApp()->GetIdleQueueLength(), queued + 1);
	// The exit itself is not for this test: the queued start of it is dropped.
	GetTavriApp()->ReleasePendingReplies();
	main = nullptr; // the toolkit destroys it
}

TEST_F(MainWindowTest, SaveStateHostDrivesTheStateMenus)
{
	Make();
	AppSaveStateHost& host = GetAppSaveStateHost();
	wxMenuBar& bar = *main->GetMenuBar();
	// Items 134 and 135 are the "Load state" and "Save state" submenus, so one call switches both
	// as a whole.
	host.SaveStateMenusEnable(false);
	EXPECT_FALSE(bar.IsEnabled(134) || bar.IsEnabled(135));
	host.SaveStateMenusEnable(true);
	EXPECT_TRUE(bar.IsEnabled(134) && bar.IsEnabled(135));

	// "Backup" follows the slot's ".backup" file.
	ScratchDir dir("tavri-sstates");
	// Points the slots at a fresh scratch folder, so the first update finds no backup file and the
	// item stays disabled.
	g_Conf->Folders.Savestates = wxDirName(dir.WxPath(""));
	// Has to be registered before the updates below and is withdrawn at the end of the test.
	SetSaveStateHost(&host);
	EXPECT_TRUE(host.HasLoadBackupMenuItem());
	UpdateLoadBackupMenuItem(false);
	EXPECT_FALSE(bar.IsEnabled(162));
	// The slot's full path is reduced to its file name, because the scratch folder adds its own
	// directory; ".backup" goes after the complete name, extension included.
	dir.Write(std::string(wxFileName(SaveStateSlotFileName(States_GetCurrentSlot())).GetFullName().utf8_str()) +
				  ".backup",
			  std::string("PK"));
	UpdateLoadBackupMenuItem(false);
	EXPECT_TRUE(bar.IsEnabled(162));
	EXPECT_EQ(bar.FindItem(162)->GetItemLabelText(), wxString::Format(L"Backup %d", States_GetCurrentSlot()));
	SetSaveStateHost(nullptr);
}

TEST_F(MainWindowTest, OpenMenusAsTheScreenShowsThem)
{
	// For a person to look at: the System menu opened by a click on its title.
	Make();
	// Puts the frame into the screen's corner, where the captured area starts as well.
	main->Move(0, 0);
	main->Show();
	WaitUntilMapped(main);
	PumpEvents(200);
	wxUIActionSimulator sim;
	const struct
	{
		int x;
		const char* file;
	} menus[] = {{25, "main-menu-system.png"}};
	for (const auto& menu : menus)
	{
		// The negative y lies above the client area: 12 pixels up is within the menu bar, and x =
		// 25 falls on the first title.
		sim.MouseMove(main->ClientToScreen(wxPoint(menu.x, -12)));
		sim.MouseClick();
		// Gives the menu time to open and paint; the copy below takes whatever the screen shows at
		// that moment.
		PumpEvents(500);
		const wxRect area(0, 0, 640, 700);
		wxBitmap bitmap(area.width, area.height);
		{
			// The inner block ends the memory DC's hold on the bitmap before it is saved; a bitmap
			// should not be used elsewhere while it is selected into a DC.
			wxScreenDC screen;
			wxMemoryDC mem(bitmap);
			mem.Blit(0, 0, area.width, area.height, &screen, 0, 0);
		}
		// Saving the file is the one thing checked here; what the picture shows is left to the
		// viewer.
		EXPECT_TRUE(bitmap.SaveFile(wxString::FromUTF8(std::string(TAVRI_SCREENSHOT_FOLDER "/") + menu.file),
									wxBITMAP_TYPE_PNG));
		sim.MouseClick(); // the title again closes its menu
		PumpEvents(300);
	}
}
} // namespace
