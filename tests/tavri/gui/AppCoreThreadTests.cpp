#include "ConsoleCapture.h"
#include "GuiTestSupport.h"
#include "ScratchDir.h"
#include "TestPlugins.h"
#include "UserModeState.h"

#include "gui/App.h"
#include "gui/AppCoreThread.h"
#include "gui/AppSettingsFiles.h"
#include "gui/GuiCorePlugins.h"
#include "gui/MainWindow.h"

#include "CDVD/BootElf.h"
#include "CDVD/CdvdSource.h"
#include "EE/Interpreter.h"
#include "GameDatabase.h"
#include "Memory/R5900Exceptions.h"
#include "System/CoreMachine.h"
#include "System/CoreThreadScopes.h"
#include "System/CpuProviders.h"
#include "System/Executor.h"
#include "System/NoCpuStandIns.h"
#include "Utilities/gui/Msgbox.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <wx/filefn.h>

namespace
{
wxString LastTitle()
{
	const std::vector<wxString> titles = ConsoleCapture::Titles();
	return titles.empty() ? wxString(L"<none>") : titles.back();
}

// ---------------------------------------------------------------------------------------------------------------------
// The settings the machine takes
// ---------------------------------------------------------------------------------------------------------------------
class TakeSettingsTest : public testing::Test
{
protected:
	void SetUp() override
	{
		m_savedEmu.CopyFrom(EmuConfig);
		m_savedSerial = DiscSerial;
		m_savedCrc = GameCrc;
		m_savedConf = g_Conf.release();
		g_Conf = std::make_unique<AppConfiguration>();
		g_Conf->EnableSpeedHacks = true;
		g_Conf->EnableGameFixes = true;
		SetCoreThread(&core);
		m_savedOverrides = GetTavriApp()->Overrides;

		std::ofstream(m_dir.Path("GameIndex.dbf"))
			<< "Serial = SLUS-12345\nName   = Test Game\nRegion = NTSC-U\nCompat = 5\neeRoundMode = 1\n"
			   "eeClampMode = 2\nVuAddSubHack = 1\n[patches = 1a2b3c4d]\npatch=1,EE,00100000,word,00000001\n"
			   "patch=1,EE,00100004,word,00000002\n[/patches]\n"
			   "Serial = SLUS-00004\nName = Odd\nRegion = PAL\neeRoundMode = 4\nvuClampMode = 0\n";
		std::filesystem::create_directories(m_dir.Path("cheats"));
		std::ofstream(m_dir.Path("cheats/1a2b3c4d.pnach")) << "patch=1,EE,00100008,word,00000003\n";
		ReleaseGameDatabase();
		SetGameDatabaseFolder(m_dir.WxPath(""));
		m_savedCwd = wxGetCwd();
		wxSetWorkingDirectory(m_dir.WxPath(""));
		EmuConfig.EnablePatches = true;
		EmuConfig.EnableCheats = true;
	}
	void TearDown() override
	{
		wxSetWorkingDirectory(m_savedCwd);
		ReleaseGameDatabase();
		SetGameDatabaseFolder(wxEmptyString);
		SetCoreThread(nullptr);
		GetTavriApp()->Overrides = m_savedOverrides;
		g_Conf.reset(m_savedConf);
		DiscSerial = m_savedSerial;
		GameCrc = m_savedCrc;
		EmuConfig.CopyFrom(m_savedEmu);
	}
	void Game(const wchar_t* serial, u32 crc)
	{
		DiscSerial = serial;
		GameCrc = crc;
	}

	AppCoreThread core;
	ScratchDir m_dir{"tavri-take"};
	EmuSettings m_savedEmu;
	wxString m_savedSerial;
	u32 m_savedCrc = 0;
	AppConfiguration* m_savedConf = nullptr;
	StartupOverrides m_savedOverrides;
	wxString m_savedCwd;
};

TEST_F(TakeSettingsTest, TheTitleOfTheBiosAndOfAKnownGame)
{
	ConsoleCapture capture;
	Game(L"", 0);
	core.TakeSettings(EmuConfig);
	EXPECT_EQ(LastTitle(), L"Booting PS2 BIOS... ");
	EXPECT_EQ(LastTitle().length(), 20u);

	Game(L"SLUS-12345", 0x1a2b3c4d);
	EmuSettings wanted;
	wanted.CopyFrom(EmuConfig);
	core.TakeSettings(wanted);
	EXPECT_EQ(LastTitle(), L"Test Game (NTSC-U) [SLUS-12345] [Status = Playable] [3 Fixes] [2 Patches] [1 Cheats]");
	// The database's keys reached the machine: round mode 1, clamp mode 2, the fix.
	EXPECT_EQ((EmuConfig.Cpu.sseMXCSR & MXCSR_RoundModeMask) >> MXCSR_RoundModeShift, 1u);
	EXPECT_TRUE(EmuConfig.Cpu.Recompiler.fpuOverflow);
	EXPECT_TRUE(EmuConfig.Cpu.Recompiler.fpuExtraOverflow);
	EXPECT_FALSE(EmuConfig.Cpu.Recompiler.fpuFullMode);
	EXPECT_TRUE(EmuConfig.Gamefixes.VuAddSubHack);
	EXPECT_TRUE(capture.Contains(L"(GameDB) Enabled Gamefix: VuAddSubHack"));
	EXPECT_TRUE(capture.Contains(L"(GameDB) Changing EE/FPU roundmode to 1 [NegativeInfinity]"));
	EXPECT_TRUE(capture.Contains(L"(GameDB) Patches Loaded: 2"));

	// The same game again: no messages, the same title.
	capture.Clear();
	core.TakeSettings(wanted);
	EXPECT_FALSE(capture.Contains(L"(GameDB)"));
	EXPECT_EQ(LastTitle(), L"Test Game (NTSC-U) [SLUS-12345] [Status = Playable] [3 Fixes] [2 Patches] [1 Cheats]");
}

TEST_F(TakeSettingsTest, WithoutPatchesTheDatabaseChangesNothing)
{
	ConsoleCapture capture;
	EmuConfig.EnablePatches = false;
	EmuConfig.EnableCheats = false;
	Game(L"SLUS-12345", 0x1a2b3c4d);
	EmuSettings wanted;
	wanted.CopyFrom(EmuConfig);
	core.TakeSettings(wanted);
	EXPECT_EQ(LastTitle(), L"Test Game (NTSC-U) [SLUS-12345] [Status = Playable]");
	EXPECT_FALSE(EmuConfig.Gamefixes.VuAddSubHack);
	EXPECT_EQ(EmuConfig.Cpu.sseMXCSR, wanted.Cpu.sseMXCSR);
}

TEST_F(TakeSettingsTest, AnOutOfRangeRoundModeIsIgnoredAndClampModeZeroClearsTheClamps)
{
	GameRecord game;
	game.Serial = L"X";
	game.WriteString(L"eeRoundMode", L"4");
	game.WriteString(L"eeClampMode", L"2");
	game.WriteString(L"vuClampMode", L"0x3");
	EmuSettings settings;
	const u32 word = settings.Cpu.sseMXCSR;
	EXPECT_EQ(AppCoreThread::ApplyGameDbFixes(settings, game, false), 2);
	EXPECT_EQ(settings.Cpu.sseMXCSR, word);
	EXPECT_TRUE(settings.Cpu.Recompiler.fpuOverflow && settings.Cpu.Recompiler.fpuExtraOverflow);
	EXPECT_FALSE(settings.Cpu.Recompiler.fpuFullMode);
	EXPECT_TRUE(settings.Cpu.Recompiler.vuOverflow && settings.Cpu.Recompiler.vuExtraOverflow &&
				settings.Cpu.Recompiler.vuSignOverflow);
	game.WriteString(L"vuClampMode", L"0");
	AppCoreThread::ApplyGameDbFixes(settings, game, false);
	EXPECT_FALSE(settings.Cpu.Recompiler.vuOverflow || settings.Cpu.Recompiler.vuExtraOverflow ||
				 settings.Cpu.Recompiler.vuSignOverflow);
	EXPECT_EQ(AppCoreThread::ApplyGameDbFixes(settings, GameRecord(), true), 0);
}

TEST_F(TakeSettingsTest, TheCommandLineAndTheSwitchesDecideHacksAndFixes)
{
	Game(L"", 0);
	struct Case
	{
		const char* name;
		bool nohacks, speedHacks, customFixes, gameFixes;
		bool hacksKept;
		u32 fixes;
	};
	const Case cases[] = {
		{"everything on", false, true, false, true, true, 0x0003},
		{"nohacks", true, true, false, true, false, 0x0003},
		{"speed hacks off", false, false, false, true, false, 0x0003},
		{"the command line's fixes win", false, true, true, false, true, 0x0100},
		{"game fixes off", false, true, false, false, true, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TavriApp& app = *GetTavriApp();
		app.Overrides.DisableSpeedhacks = c.nohacks;
		app.Overrides.ApplyCustomGamefixes = c.customFixes;
		app.Overrides.Gamefixes.bitset = 0x0100;
		g_Conf->EnableSpeedHacks = c.speedHacks;
		g_Conf->EnableGameFixes = c.gameFixes;
		EmuSettings wanted;
		wanted.Speedhacks.bitset = 0x3F;
		wanted.Speedhacks.EECycleRate = 2;
		wanted.Speedhacks.VUCycleSteal = 3;
		wanted.Gamefixes.bitset = 0x0003;
		core.TakeSettings(wanted);
		EXPECT_EQ(EmuConfig.Speedhacks.bitset, c.hacksKept ? 0x3Fu : 0u);
		EXPECT_EQ(EmuConfig.Speedhacks.EECycleRate, c.hacksKept ? 2 : 0);
		EXPECT_EQ(EmuConfig.Speedhacks.VUCycleSteal, c.hacksKept ? 3 : 0);
		EXPECT_EQ(EmuConfig.Gamefixes.bitset, c.fixes);
	}
}

TEST_F(TakeSettingsTest, ANewDiscImageWithTheImageSourcePendsATrayOpen)
{
	cdvdSelectSource(CDVDsrc_Iso);
	g_Conf->CdvdSource = CDVDsrc_Iso;
	g_Conf->CurrentIso.clear();
	core.ApplyAppSettings();
	EXPECT_FALSE(core.IsTrayOpenPending()) << "the same source and no new image";
	g_Conf->CurrentIso = L"/discs/other.iso";
	core.ApplyAppSettings();
	EXPECT_TRUE(core.IsTrayOpenPending());
	cdvdForgetSource();
}

TEST(Compatibility, Names)
{
	const std::pair<u32, const wchar_t*> names[] = {{1, L"Nothing"}, {2, L"Intro"},    {3, L"Menu"},
													{4, L"In-Game"}, {5, L"Playable"}, {6, L"Perfect"},
													{0, L"Unknown"}, {7, L"Unknown"}};
	for (const auto& [number, name] : names)
		EXPECT_EQ(CompatibilityName(number), name);
}

// ---------------------------------------------------------------------------------------------------------------------
// The machine running
// ---------------------------------------------------------------------------------------------------------------------
std::atomic<int> g_faultsLeft{0};
std::atomic<bool> g_suspendFromCore{false};
std::atomic<bool> g_suspendReturned{false};

// An EE that faults while told to, and otherwise idles as the null EE does.
void FaultingRun()
{
	SysCoreThread& core = GetCoreThread();
	if (g_faultsLeft > 0)
	{
		--g_faultsLeft;
		throw R5900Exception::TLBMiss(0x1234, false);
	}
	if (g_suspendFromCore.exchange(false))
	{
		core.Suspend(true);
		g_suspendReturned = true;
	}
	for (;;)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
		if (core.ShouldExitCpu())
			throw Exception::ExitCpuExecute();
	}
}

R5900CpuProvider FaultingProvider()
{
	R5900CpuProvider provider = NoCpuStandIns::eeNullProvider;
	provider.runUntilExit = FaultingRun;
	return provider;
}

// The program's core thread, with a step of the test's own once a resume has taken the settings (on the executor,
// before the core thread goes on).
class HoldingCore : public AppCoreThread
{
public:
	std::function<void()> afterPrepare;

protected:
	bool PrepareResume() override
	{
		const bool prepared = AppCoreThread::PrepareResume();
		if (afterPrepare)
			afterPrepare();
		return prepared;
	}
};

class RunningMachine : public testing::Test
{
protected:
	void SetUp() override
	{
		SetCorePlugins(&plugins);
		SetCoreThread(&core);
		SetSysExecutorThread(&executor);
		executor.Start();
		m_savedConf = g_Conf.release();
		g_Conf = std::make_unique<AppConfiguration>();
		// No disc: the test plug-ins have none to open.
		g_Conf->CdvdSource = CDVDsrc_NoDisc;
		// The saves of every resume go to a scratch home.
		UserModeFolders.DocumentsFolderMode = DocsFolder_Custom;
		UserModeFolders.DocumentsFolder = wxDirName(wxString::FromUTF8(m_state.Scratch().Path("docs").string()));
		std::filesystem::create_directories(m_state.Scratch().Path("docs/inis"));
		// The card slots stay off: no card file is made or reported.
		for (McdOptions& card : g_Conf->Mcd)
			card.Enabled = false;
		SetMsgboxScript(&m_script);
		m_savedProvider = eeActiveProvider;
		provider = FaultingProvider();
		eeActiveProvider = &provider;
		wxString files[PluginId_Count];
		FullTestSet(files);
		plugins.Load(files);
		cdvdForgetSource();
	}
	void TearDown() override
	{
		core.Cancel(true);
		if (core.IsRunning())
			core.SysCoreThread::Cancel(true);
		executor.ShutdownQueue();
		SetSysExecutorThread(nullptr);
		eeActiveProvider = m_savedProvider;
		plugins.Close();
		plugins.Shutdown();
		plugins.Unload();
		PumpEvents(50);
		SetCorePlugins(nullptr);
		SetCoreThread(nullptr);
		g_Conf.reset(m_savedConf);
		cdvdForgetSource();
		SetMsgboxScript(nullptr);
		for (const MsgboxScript::Shown& shown : m_script.shown)
			ADD_FAILURE() << "a message box: " << shown.text.utf8_string();
	}
	void Run()
	{
		core.Resume();
		ASSERT_TRUE(PumpUntil([&] { return core.GetExecutionMode() == SysExecThread::ExecMode_Opened; }, 20000));
	}
	// Everything posted to the executor before has run.
	void Drain()
	{
		std::atomic<bool> done{false};
		executor.PostEvent(new SysExecEvent_MethodVoid([&] { done = true; }));
		ASSERT_TRUE(PumpUntil([&] { return done.load(); }, 20000));
	}

	GuiCorePlugins plugins;
	HoldingCore core;
	ExecQueueThread executor;
	R5900CpuProvider provider{};
	const R5900CpuProvider* m_savedProvider = nullptr;
	AppConfiguration* m_savedConf = nullptr;
	UserModeState m_state;
	MsgboxScript m_script;
};

TEST_F(RunningMachine, RequestsFromOtherThreadsArePostedOrWaitedFor)
{
	// While the executor is held, the posted requests wait in its queue: their callers returned at once.
	std::atomic<bool> hold{true};
	executor.PostEvent(new SysExecEvent_MethodVoid(
		[&]
		{
			while (hold)
				Threading::Sleep(1);
		}));
	SysExecutorEventLog.Enabled = true;
	ConsoleCapture capture;
	core.Resume();
	core.ResetSoft();
	core.ResetHard();
	core.ChangeCdvdSource();
	SysExecutorEventLog.Enabled = false;
	EXPECT_EQ(ConsoleCapture::LinesWith("(tvEvtQueue:CoreThreadMethod) Posting event!").size(), 4u);
	hold = false;
	Drain();

	Run();
	core.Suspend(false); // waits, the flag is ignored
	EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_Closed);
}

TEST_F(RunningMachine, ASuspendOnTheCoreThreadIsLeftToTheExecutor)
{
	Run();
	SysExecutorEventLog.Enabled = true;
	ConsoleCapture capture;
	g_suspendReturned = false;
	g_suspendFromCore = true;
	// The running EE asks for the suspend as it starts its next run: a close puts it there.
	core.Suspend(true);
	core.Resume();
	ASSERT_TRUE(PumpUntil([] { return g_suspendReturned.load(); }, 20000));
	EXPECT_TRUE(PumpUntil([&] { return core.GetExecutionMode() == SysExecThread::ExecMode_Closed; }, 20000));
	SysExecutorEventLog.Enabled = false;
	EXPECT_FALSE(ConsoleCapture::LinesWith("(tvEvtQueue:AppCoreThread::Suspend) Posting event!").empty());
}

TEST_F(RunningMachine, SevenCpuFaultsStopTheMachineOnceAndTheEighthCountsOne)
{
	ConsoleCapture capture;
	g_faultsLeft = 7;
	// The faults may close the machine before it is seen running.
	core.Resume();
	EXPECT_TRUE(PumpUntil([&] { return g_faultsLeft == 0; }, 20000));
	EXPECT_TRUE(PumpUntil([&] { return core.GetExecutionMode() == SysExecThread::ExecMode_Closed; }, 20000));
	EXPECT_EQ(ConsoleCapture::LinesWith("Too many execution errors.  VM execution has been suspended!").size(), 1u);
	EXPECT_EQ(ConsoleCapture::LinesWith("TLB Miss").size(), 7u);
	EXPECT_EQ(core.ExecutionErrorCount(), 0);
	g_faultsLeft = 1;
	Run();
	EXPECT_TRUE(PumpUntil([&] { return g_faultsLeft == 0 && core.ExecutionErrorCount() == 1; }, 20000));
	EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_Opened);
	EXPECT_EQ(ConsoleCapture::LinesWith("Too many execution errors").size(), 1u);
}

TEST_F(RunningMachine, ACancelAfterTheExecutorShutDownDoesNothing)
{
	Run();
	executor.ShutdownQueue();
	core.Cancel(true);
	EXPECT_TRUE(core.IsRunning());
}

TEST_F(RunningMachine, ANewDiscImageOpensTheTrayAtTheNextResume)
{
	Run();
	// The same source as the drive's: nothing happens.
	TestPluginProbe cdvd("tp_cdvd");
	cdvd.Clear();
	core.ChangeCdvdSource();
	Drain();
	EXPECT_EQ(cdvd.Count("CDVDclose"), 0);

	// Another source: the tray opens at the next resume, when the machine takes the settings.
	ConsoleCapture capture;
	g_Conf->CdvdSource = CDVDsrc_Plugin;
	core.Suspend(true);
	core.ApplyAppSettings();
	EXPECT_TRUE(core.IsTrayOpenPending());
	DevelLogEnabled = true;
	core.Resume();
	EXPECT_TRUE(PumpUntil([&] { return capture.Contains(L"Open virtual disk tray"); }, 20000));
	DevelLogEnabled = false;
	EXPECT_FALSE(core.IsTrayOpenPending());
	EXPECT_EQ(cdvdCurrentSource(), CDVDsrc_Plugin);
}

TEST_F(RunningMachine, TheTrayTakesTheSourceReadWithTheSettings)
{
	// The GUI thread names yet another source after the resume has taken the settings, before the core thread
	// opens the tray: the tray takes the one read with the settings, the other waits for the next resume.
	Run();
	core.Suspend(true);
	g_Conf->CdvdSource = CDVDsrc_Plugin;
	std::atomic<bool> prepared{false};
	Threading::Semaphore goOn;
	core.afterPrepare = [&]
	{
		if (prepared.exchange(true))
			return;
		goOn.WaitWithoutYield();
	};
	// A failed wait still lets the executor go on, or the tear-down would wait for it for ever.
	struct Release
	{
		Threading::Semaphore& goOn;
		~Release() { goOn.Post(); }
	};
	ConsoleCapture capture;
	DevelLogEnabled = true;
	core.Resume();
	{
		Release release{goOn};
		ASSERT_TRUE(PumpUntil([&] { return prepared.load(); }, 20000));
		g_Conf->CdvdSource = CDVDsrc_NoDisc;
	}
	EXPECT_TRUE(PumpUntil([&] { return capture.Contains(L"Open virtual disk tray"); }, 20000));
	DevelLogEnabled = false;
	// The resume is over: no one runs the step any more.
	core.afterPrepare = nullptr;
	EXPECT_EQ(cdvdCurrentSource(), CDVDsrc_Plugin);
}

TEST_F(RunningMachine, ANestedTakeOnlyUpdatesTheTitle)
{
	Run();
	ConsoleCapture capture;
	EmuSettings outer;
	outer.CopyFrom(EmuConfig);
	outer.GS.FramesToDraw = 5;
	EmuSettings inner;
	inner.CopyFrom(EmuConfig);
	inner.GS.FramesToDraw = 7;
	// The running machine is paused for the take; the GUI thread handles events while it waits (the executor is
	// held until then), and one of them takes settings again.
	std::atomic<bool> hold{true};
	executor.PostEvent(new SysExecEvent_MethodVoid(
		[&]
		{
			while (hold)
				Threading::Sleep(1);
		}));
	bool nestedRan = false;
	GetTavriApp()->CallAfter(
		[&]
		{
			core.TakeSettings(inner);
			nestedRan = true;
			hold = false;
		});
	core.TakeSettings(outer);
	EXPECT_TRUE(nestedRan);
	EXPECT_EQ(EmuConfig.GS.FramesToDraw, 5);
	EXPECT_EQ(ConsoleCapture::Titles().size(), 2u);
}

TEST_F(RunningMachine, AResumeWithAPluginMissingLeavesTheMachineClosed)
{
	Run();
	core.Suspend(true);
	plugins.UnloadOne(PluginId_USB);
	ConsoleCapture capture;
	core.Resume();
	Drain();
	EXPECT_TRUE(capture.Contains(L"(AppCoreThread) Resume skipped: not all plugins are loaded."));
	EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_Closed);
}

// The reset that follows a resume may take long: the GUI has handled the resume status by then, while the machine
// was not yet active. The menus must still end up as a running machine's.
std::atomic<bool> g_resetEntered{false};
std::atomic<bool> g_resetRelease{false};

void HeldCpuReset()
{
	g_resetEntered = true;
	g_resetRelease.wait(false);
}

void ReleaseHeldReset()
{
	g_resetRelease = true;
	g_resetRelease.notify_all();
}

TEST_F(RunningMachine, TheMenusShowTheRunningMachineOnceItRunsAfterItsFirstReset)
{
	MainWindow* main = new MainWindow(L"Tavri");
	GetTavriApp()->m_id_MainFrame = main->GetId();
	static CoreThreadMachine machine = NoCpuStandIns::Machine;
	machine.cpuReset = HeldCpuReset;
	core.SetMachine(&machine);
	g_resetEntered = false;
	g_resetRelease = false;
	// Whatever fails, the reset is let go and the window goes before the fixture stops the thread.
	struct Release
	{
		MainWindow* main;
		~Release()
		{
			ReleaseHeldReset();
			const wxWindowID id = main->GetId();
			main->Destroy();
			PumpUntil([id] { return wxWindow::FindWindowById(id) == nullptr; }, 20000);
			GetTavriApp()->m_id_MainFrame = -1;
		}
	} release{main};
	wxMenuBar* bar = main->GetMenuBar();
	const auto label = [bar](int id) { return bar->FindItem(id)->GetItemLabelText(); };
	const auto enabled = [bar](int id) { return bar->FindItem(id)->IsEnabled(); };

	core.Resume();
	ASSERT_TRUE(PumpUntil([] { return g_resetEntered.load(); }, 20000));
	// The resume status was posted before the reset began: once handled (Pause offered), it shows a machine not yet
	// active.
	ASSERT_TRUE(PumpUntil([&] { return label(MenuId_Sys_SuspendResume) == L"Pause"; }, 20000));
	EXPECT_FALSE(core.HasActiveMachine());
	EXPECT_EQ(label(MenuId_Boot_CDVD), L"Boot CDVD (full)");
	EXPECT_FALSE(enabled(MenuId_Sys_Restart));

	ReleaseHeldReset();
	EXPECT_TRUE(PumpUntil(
		[&] { return label(MenuId_Boot_CDVD) == L"Reboot CDVD (full)" && enabled(MenuId_Sys_Restart); }, 20000));
	EXPECT_EQ(label(MenuId_Boot_CDVD2), L"Reboot CDVD (fast)");
	EXPECT_EQ(label(MenuId_Sys_SuspendResume), L"Pause");
	EXPECT_TRUE(enabled(MenuId_Sys_SaveStates));
	EXPECT_TRUE(enabled(MenuId_Sys_LoadStates));
}
} // namespace

TEST(ProgramCoreThread, RunsTheEmulatedMachineAndTakesTheEesCalls)
{
	SysCoreThread& savedCore = GetCoreThread();
	const EeCoreThreadHooks savedHooks = eeCoreThreadHooks;
	eeCoreThreadHooks = EeCoreThreadHooks{};
	AppCoreThread core;
	// Alone, a core thread has the machine without a CPU: it would idle through every boot.
	ASSERT_NE(core.GetMachine(), &CoreMachine);

	UseAsProgramCoreThread(core);
	EXPECT_EQ(&GetCoreThread(), &core);
	EXPECT_EQ(core.GetMachine(), &CoreMachine);
	EXPECT_NE(eeCoreThreadHooks.isRunning, nullptr);
	EXPECT_NE(eeCoreThreadHooks.perVsync, nullptr);
	EXPECT_NE(eeCoreThreadHooks.bootElf, nullptr);

	eeCoreThreadHooks = savedHooks;
	SetCoreThread(&savedCore);
}
