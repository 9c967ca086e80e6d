#include "ConsoleCapture.h"
#include "GuiTestSupport.h"
#include "TestPlugins.h"

#include "gui/App.h"
#include "gui/AppCoreThread.h"
#include "gui/BootEvent.h"
#include "gui/GuiCorePlugins.h"

#include "CDVD/CdvdSource.h"
#include "System/CoreThreadScopes.h"
#include "System/Executor.h"

#include <pthread.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The machine's side as the boot sees it: every step it takes is written to one log.
std::vector<std::string> g_log;

class RecordingCore : public AppCoreThread
{
public:
	bool active = false;
	bool failResume = false;
	// Runs in the reset, on the executor.
	std::function<void()> onReset;

	void ResetSoft() override
	{
		g_log.push_back("reset");
		active = false;
		if (onReset)
			onReset();
	}
	void Resume() override
	{
		g_log.push_back("resume");
		if (failResume)
			throw Exception::RuntimeError().SetDiagMsg(L"no machine today");
	}
	void SetBootElf(const wxString& elf) override
	{
		g_log.push_back("elf '" + std::string(elf.utf8_str()) + "'");
		SysCoreThread::SetBootElf(elf);
	}
	bool HasActiveMachine() const override { return active; }
	// The exception the status dispatch rethrows on the GUI thread.
	void Store(const Exception::BaseException& ex) { StoreException(ex.Clone()); }
};

class RecordingPlugins : public GuiCorePlugins
{
public:
	void CloseOne(s32 id) override
	{
		g_log.push_back("close " + std::to_string(id));
		GuiCorePlugins::CloseOne(id);
	}
};

unsigned long g_saverThread = 0;
void RecordSave()
{
	g_saverThread = (unsigned long)pthread_self();
	g_log.push_back("save");
}

void FailSave()
{
	throw Exception::RuntimeError().SetDiagMsg(L"disk full");
}

class AppEvents : public testing::Test
{
protected:
	void SetUp() override
	{
		g_log.clear();
		AppExceptions().clear();
		SetCorePlugins(&plugins);
		SetCoreThread(&core);
		SetSysExecutorThread(&executor);
		executor.Start();
		if (!g_Conf)
			g_Conf = std::make_unique<AppConfiguration>();
		m_savedIso = g_Conf->CurrentIso;
		m_savedSaver = BootSettingsSaver;
		BootSettingsSaver = RecordSave;
		cdvdForgetSource();
	}
	void TearDown() override
	{
		executor.ShutdownQueue();
		SetSysExecutorThread(nullptr);
		plugins.Close();
		plugins.Shutdown();
		plugins.Unload();
		PumpEvents(20);
		SetCorePlugins(nullptr);
		SetCoreThread(nullptr);
		BootSettingsSaver = m_savedSaver;
		g_Conf->CurrentIso = m_savedIso;
		cdvdForgetSource();
		cdvdSetSourceFile(CDVDsrc_Iso, wxString());
		AppExceptions().clear();
	}
	void LoadAll()
	{
		wxString files[PluginId_Count];
		FullTestSet(files);
		plugins.Load(files);
	}
	// Everything posted to the executor before has run, while the GUI thread went on handling events.
	void Drain()
	{
		std::atomic<bool> done{false};
		executor.PostEvent(new SysExecEvent_MethodVoid([&] { done = true; }));
		ASSERT_TRUE(PumpUntil([&] { return done.load(); }, 10000));
	}

	RecordingPlugins plugins;
	RecordingCore core;
	ExecQueueThread executor;
	wxString m_savedIso;
	FnType_Void* m_savedSaver = nullptr;
};

// ---------------------------------------------------------------------------------------------------------------------
// The boot
// ---------------------------------------------------------------------------------------------------------------------
TEST_F(AppEvents, BootSavesTheSettingsOnTheGuiThreadAndStopsWhenThePluginsAreNotLoaded)
{
	BootVm(CDVDsrc_Iso, L"");
	Drain();
	EXPECT_EQ(g_log, std::vector<std::string>{"save"});
	EXPECT_EQ(g_saverThread, (unsigned long)pthread_self());
	EXPECT_FALSE(cdvdIsSourceActive());
}

TEST_F(AppEvents, BootStepsInOrder)
{
	struct Case
	{
		const char* name;
		bool useSource;
		s32 source;
		bool activeBefore;
		const char* iso;
		std::vector<std::string> log;
		int sourceAfter;
	};
	const Case cases[] = {
		// Selecting a source closes the CDVD plug-in first (the disc layer asks for it).
		{"image",
		 true,
		 CDVDsrc_Iso,
		 false,
		 "/discs/game.iso",
		 {"save", "reset", "close 3", "elf ''", "resume"},
		 CDVDsrc_Iso},
		// An empty image name still selects the image source: the disc layer decides what that means.
		{"image without name",
		 true,
		 CDVDsrc_Iso,
		 false,
		 "",
		 {"save", "reset", "close 3", "elf ''", "resume"},
		 CDVDsrc_Iso},
		{"plug-in", true, CDVDsrc_Plugin, true, "", {"save", "reset", "close 3", "elf ''", "resume"}, CDVDsrc_Plugin},
		// No source asked for: one that is active is kept; with none, the CDVD plug-in closes and "NoDisc" is chosen.
		{"kept source", false, 0, true, "", {"save", "reset", "resume"}, CDVDsrc_Plugin},
		{"no source", false, 0, false, "", {"save", "reset", "close 3", "close 3", "resume"}, CDVDsrc_NoDisc},
	};
	LoadAll();
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		cdvdForgetSource();
		if (c.activeBefore)
			cdvdSelectSource(CDVDsrc_Plugin);
		g_Conf->CurrentIso = wxString::FromUTF8(c.iso);
		PumpEvents(10);
		g_log.clear();
		g_Conf->CdvdSource = CDVDsrc_NoDisc;
		if (c.useSource)
			BootVm(c.source, L"");
		else
			BootVmCurrentSource();
		// The configuration follows the source asked for, or the resume would select the configured one again.
		EXPECT_EQ(g_Conf->CdvdSource, c.useSource ? c.source : CDVDsrc_NoDisc);
		Drain();
		EXPECT_EQ(g_log, c.log);
		EXPECT_EQ(cdvdCurrentSource(), c.sourceAfter);
		EXPECT_EQ(cdvdSourceFile(CDVDsrc_Iso), wxString::FromUTF8(c.iso));
		EXPECT_TRUE(&cdvdCurrentSourceApi() != &NoDiscSourceApi || c.sourceAfter == CDVDsrc_NoDisc);
	}
}

TEST_F(AppEvents, TheBootTakesTheImageOnTheGuiThreadWhenItSavesTheSettings)
{
	// The GUI thread names another image once the boot has gone on from the save to the reset: the boot keeps the
	// one it read with the save.
	LoadAll();
	std::atomic<bool> inReset{false};
	Threading::Semaphore goOn;
	core.onReset = [&]
	{
		inReset = true;
		goOn.WaitWithoutYield();
	};
	// A failed wait still lets the executor go on, or the tear-down would wait for it for ever.
	struct Release
	{
		Threading::Semaphore& goOn;
		~Release() { goOn.Post(); }
	};
	g_Conf->CurrentIso = L"/discs/first.iso";
	BootVm(CDVDsrc_Iso, L"");
	{
		Release release{goOn};
		ASSERT_TRUE(PumpUntil([&] { return inReset.load(); }, 10000));
		g_Conf->CurrentIso = L"/discs/second.iso";
	}
	Drain();
	core.onReset = nullptr;
	EXPECT_EQ(g_log, (std::vector<std::string>{"save", "reset", "close 3", "elf ''", "resume"}));
	EXPECT_EQ(cdvdSourceFile(CDVDsrc_Iso), L"/discs/first.iso");
}

TEST_F(AppEvents, AnEmptyElfClearsTheOldOneAndABootWithoutOneKeepsIt)
{
	LoadAll();
	BootVm(CDVDsrc_NoDisc, L"/games/demo.elf");
	Drain();
	EXPECT_EQ(core.GetElfOverride(), L"/games/demo.elf");
	BootVmCurrentSource();
	Drain();
	EXPECT_EQ(core.GetElfOverride(), L"/games/demo.elf");
	BootVm(CDVDsrc_NoDisc, L"");
	Drain();
	EXPECT_EQ(core.GetElfOverride(), L"");
}

TEST_F(AppEvents, ABootQueuedBehindThePluginLoadRunsAfterIt)
{
	UserModeFolders.PluginsFolder = wxDirName(wxString::FromUTF8(TAVRI_TEST_PLUGIN_DIR));
	for (s32 id = 0; id < PluginId_Count; ++id)
		g_Conf->BaseFilenames.Plugin(id) = wxFileName(wxString::FromUTF8(FullTestSetNames[id]) + L".so");
	QueuePluginLoad();
	BootVm(CDVDsrc_NoDisc, L"");
	Drain();
	EXPECT_EQ(g_log, (std::vector<std::string>{"save", "reset", "close 3", "elf ''", "resume"}));
}

TEST_F(AppEvents, AFailedBootReachesTheGuiThreadWithTheEventsNameAndLeavesTheMachineSuspended)
{
	LoadAll();
	core.failResume = true;
	BootVm(CDVDsrc_NoDisc, L"");
	Drain();
	ASSERT_TRUE(PumpUntil([] { return !AppExceptions().empty(); }));
	// The exception event that carries it to the GUI thread adds its own class name in front.
	EXPECT_EQ(AppExceptions()[0]->DiagMsg(), L"(tvActionEvent) (SysExecute) no machine today");
	EXPECT_EQ(g_log.back(), "resume");

	// A save that fails ends the boot before anything else.
	AppExceptions().clear();
	g_log.clear();
	BootSettingsSaver = FailSave;
	BootVm(CDVDsrc_NoDisc, L"");
	Drain();
	ASSERT_TRUE(PumpUntil([] { return !AppExceptions().empty(); }));
	EXPECT_TRUE(AppExceptions()[0]->DiagMsg().StartsWith(L"(tvActionEvent) (SysExecute) "))
		<< AppExceptions()[0]->DiagMsg();
	EXPECT_TRUE(g_log.empty());
}

TEST_F(AppEvents, WithoutAnExecutorABootIsDropped)
{
	SetSysExecutorThread(nullptr);
	BootVm(CDVDsrc_Iso, L"");
	BootVmCurrentSource();
	SetSysExecutorThread(&executor);
	Drain();
	EXPECT_TRUE(g_log.empty());
}

TEST(ProgramBanner, ReadsAsTheUsageTextBegins)
{
	EXPECT_EQ(ProgramBanner(), L" >>  Tavri  --  A Playstation2 Emulator for the PC  <<");
	EXPECT_EQ(CommandLineLogo(), L" >>  Tavri  --  A Playstation2 Emulator for the PC  <<\n\n"
								 L"All options are for the current session only and will not be saved.\n");
}

// ---------------------------------------------------------------------------------------------------------------------
// Event classes
// ---------------------------------------------------------------------------------------------------------------------
// What an event run from a worker thread through the application's wait reports, as a diagnostic text.
wxString FailureFromWorker(tvActionEvent& evt)
{
	wxString text;
	std::atomic<bool> done{false};
	std::thread worker(
		[&]
		{
			try
			{
				GetAppWithHelpers()->ProcessAction(evt);
			}
			catch (Exception::BaseException& ex)
			{
				text = ex.DiagMsg();
			}
			done = true;
		});
	PumpUntil([&] { return done.load(); }, 10000);
	worker.join();
	return text;
}

TEST_F(AppEvents, FailuresNameTheEventClassOrTvActionEvent)
{
	TavriApp& app = *GetTavriApp();
	const auto savedOpener = app.GsWindowOpener;
	app.GsWindowOpener = [] { throw Exception::RuntimeError().SetDiagMsg(L"no window"); };
	TavriAppMethodEvent method(&TavriApp::OpenGsWindow);
	const wxString methodFailure = FailureFromWorker(method);
	EXPECT_TRUE(methodFailure.StartsWith(L"(TavriAppMethodEvent) ")) << methodFailure;
	app.GsWindowOpener = savedOpener;

	LoadSinglePluginEvent load(PluginId_GS, L"/nowhere/missing.so");
	EXPECT_TRUE(FailureFromWorker(load).StartsWith(L"(LoadSinglePluginEvent) "));

	plugins.LoadOne(PluginId_USB, TestPluginFile("tp_usb_failinit"));
	SinglePluginMethodEvent init(PluginId_USB, &SysCorePlugins::InitOne);
	EXPECT_TRUE(FailureFromWorker(init).StartsWith(L"(SinglePluginMethodEvent) "));

	core.Store(Exception::RuntimeError().SetDiagMsg(L"core thread broke"));
	CoreThreadStatusEvent status(CoreThread_Suspended);
	EXPECT_EQ(FailureFromWorker(status), L"(tvActionEvent) core thread broke");
}

TEST_F(AppEvents, MethodEventsWithoutAMemberDoNothing)
{
	TavriAppMethodEvent app;
	SinglePluginMethodEvent plugin(PluginId_GS, nullptr);
	app.DoInvoke();
	plugin.DoInvoke();
	CoreThreadMethodEvent core;
	core.DoInvokeEvent();
	EXPECT_TRUE(g_log.empty());
	EXPECT_TRUE(AppExceptions().empty());
}

TEST_F(AppEvents, CoreThreadMethodsPostedFromElsewhereRunOnTheExecutor)
{
	LoadAll();
	core.AppCoreThread::ResetHard(); // not on the executor: posted
	Drain();
	EXPECT_EQ(g_log, std::vector<std::string>{"reset"});
}

TEST_F(AppEvents, TheLoadEventDoesNothingWhenEveryPluginIsLoaded)
{
	LoadAll();
	TestPluginProbe gs("tp_gs");
	gs.Clear();
	PumpEvents(20);
	struct Statuses : PluginEventListenerBinding
	{
		int count = 0;
		void DispatchEvent(const PluginEventType&) override { ++count; }
	} statuses;
	executor.PostEvent(LoadCorePluginsEvent());
	Drain();
	PumpEvents(20);
	EXPECT_EQ(statuses.count, 0);
	EXPECT_EQ(gs.Log().find("setSettingsDir"), std::string::npos) << gs.Log();
	EXPECT_EQ(gs.Log().find("setLogDir"), std::string::npos) << gs.Log();
}

TEST_F(AppEvents, ShutdownAndUnloadRunAfterTheExecutorBeganToShutDown)
{
	LoadAll();
	plugins.Init();
	struct Statuses : PluginEventListenerBinding
	{
		std::vector<PluginEventType> seen;
		void DispatchEvent(const PluginEventType& evt) override { seen.push_back(evt); }
	} statuses;
	PumpEvents(20);
	statuses.seen.clear();
	// Both are critical: the shut-down queue still runs them.
	std::atomic<bool> hold{true};
	executor.PostEvent(new SysExecEvent_MethodVoid(
		[&]
		{
			while (hold)
				Threading::Sleep(1);
		}));
	PostShutdownPluginsEvent();
	PostUnloadPluginsEvent();
	executor.Queue()->ShutdownQueue();
	hold = false;
	// The GUI thread keeps handling events: the shutdown of each plug-in runs there.
	ASSERT_TRUE(PumpUntil([&] { return !executor.IsRunning(); }, 10000));
	EXPECT_FALSE(plugins.IsLoaded(PluginId_GS));
	ASSERT_TRUE(PumpUntil([&] { return statuses.seen.size() >= 2; }));
	EXPECT_EQ(statuses.seen, (std::vector<PluginEventType>{CorePlugins_Shutdown, CorePlugins_Unloaded}));
}

TEST_F(AppEvents, AnEventPostedAfterShutdownWakesItsWaiter)
{
	executor.ShutdownQueue();
	SyncReplyState reply;
	executor.PostEvent(new SysExecEvent_MethodVoid([] {}, L"Late", &reply));
	EXPECT_THROW(reply.WaitForResult(), Exception::CancelEvent);
}

TEST(ReplyRecord, StoringTheHeldExceptionAgainKeepsIt)
{
	SyncReplyState reply;
	auto* ex = new Exception::RuntimeError();
	ex->SetDiagMsg(L"held");
	reply.SetException(ex);
	reply.SetException(ex);
	ASSERT_TRUE(reply.HasPendingException());
	try
	{
		reply.RethrowException();
		ADD_FAILURE() << "nothing held";
	}
	catch (Exception::RuntimeError& caught)
	{
		EXPECT_EQ(caught.DiagMsg(), L"held");
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Scopes on the GUI thread
// ---------------------------------------------------------------------------------------------------------------------
TEST_F(AppEvents, AScopeOpenedWhileAnotherIsStartingOnTheSameThreadIsRefused)
{
	// The first scope's event is held on the executor until the second one has been tried, so the GUI thread is
	// sure to handle events inside the first scope's wait.
	std::atomic<bool> hold{true};
	executor.PostEvent(new SysExecEvent_MethodVoid(
		[&]
		{
			while (hold)
				Threading::Sleep(1);
		}));
	wxString refused;
	GetTavriApp()->CallAfter(
		[&]
		{
			try
			{
				CoreThreadPauseScope second;
			}
			catch (Exception::CancelEvent& ex)
			{
				refused = ex.DiagMsg();
			}
			hold = false;
		});
	{
		CoreThreadCloseScope first;
		first.PermitResume();
	}
	EXPECT_EQ(refused, L"(CoreThreadScope) Another scope on this thread is still starting.");
}
} // namespace
