#include "ConsoleCapture.h"
#include "GuiTestSupport.h"
#include "ScratchDir.h"
#include "TestPlugins.h"

#include "gui/App.h"
#include "gui/GuiCorePlugins.h"

#include "System/Executor.h"
#include "System/SysCoreThread.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace
{
// Records each status with the thread it arrived on.
class StatusRecorder : public PluginEventListenerBinding
{
public:
	void DispatchEvent(const PluginEventType& evt) override
	{
		statuses.push_back(evt);
		threads.push_back((unsigned long)pthread_self());
	}
	std::vector<PluginEventType> statuses;
	std::vector<unsigned long> threads;
};

// Every test runs on the GUI thread with the GUI's manager installed and an executor of its own.
class GuiPlugins : public testing::Test
{
protected:
	void SetUp() override
	{
		SetCorePlugins(&plugins);
		SetSysExecutorThread(&executor);
		executor.Start();
		if (!g_Conf)
			g_Conf = std::make_unique<AppConfiguration>();
		m_savedPluginsFolder = UserModeFolders.PluginsFolder;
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
		UserModeFolders.PluginsFolder = m_savedPluginsFolder;
	}
	void LoadSet(const char* pad = "tp_pad")
	{
		wxString files[PluginId_Count];
		FullTestSet(files);
		files[PluginId_PAD] = TestPluginFile(pad);
		plugins.Load(files);
	}
	// Runs the function on the executor while the GUI thread keeps handling events.
	void OnExecutor(std::function<void()> fn)
	{
		std::atomic<bool> done{false};
		executor.PostEvent(new SysExecEvent_MethodVoid(
			[&]
			{
				fn();
				done = true;
			}));
		ASSERT_TRUE(PumpUntil([&] { return done.load(); }, 5000));
	}

	GuiCorePlugins plugins;
	ExecQueueThread executor;
	wxDirName m_savedPluginsFolder;
};

TEST_F(GuiPlugins, InitOneFromTheExecutorRunsOnTheGuiThread)
{
	LoadSet();
	TestPluginProbe pad("tp_pad");
	pad.Clear();
	unsigned long executorThread = 0;
	OnExecutor(
		[&]
		{
			executorThread = (unsigned long)pthread_self();
			GetCorePlugins().InitOne(PluginId_PAD);
		});
	EXPECT_TRUE(plugins.IsInitialized(PluginId_PAD));
	EXPECT_EQ(pad.Thread("PADinit"), (unsigned long)pthread_self());
	EXPECT_NE(pad.Thread("PADinit"), executorThread);
}

TEST_F(GuiPlugins, LoadFromTheExecutorBindsOnTheGuiThread)
{
	TestPluginProbe gs("tp_gs");
	gs.Clear();
	OnExecutor([] { GetCorePlugins().LoadOne(PluginId_GS, TestPluginFile("tp_gs")); });
	EXPECT_TRUE(plugins.IsLoaded(PluginId_GS));
	EXPECT_EQ(gs.Thread("GStest"), (unsigned long)pthread_self());
}

TEST_F(GuiPlugins, StatusesArriveOnTheGuiThreadInOrder)
{
	StatusRecorder recorder;
	LoadSet();
	plugins.Init();
	plugins.Open();
	plugins.Close();
	plugins.Shutdown();
	plugins.Unload();
	const std::vector<PluginEventType> expected = {CorePlugins_Loaded,   CorePlugins_Init,    CorePlugins_Opening,
												   CorePlugins_Opened,   CorePlugins_Closing, CorePlugins_Closed,
												   CorePlugins_Shutdown, CorePlugins_Unloaded};
	ASSERT_TRUE(PumpUntil([&] { return recorder.statuses.size() >= expected.size(); }));
	EXPECT_EQ(recorder.statuses, expected);
	for (unsigned long thread : recorder.threads)
		EXPECT_EQ(thread, (unsigned long)pthread_self());
}

TEST_F(GuiPlugins, FailedOpenSendsNoOpenedStatus)
{
	StatusRecorder recorder;
	LoadSet("tp_pad_failopen");
	EXPECT_THROW(plugins.Open(), Exception::PluginOpenError);
	PumpEvents(50);
	// The open runs the init first, inside its Opening.
	EXPECT_EQ(recorder.statuses,
			  (std::vector<PluginEventType>{CorePlugins_Loaded, CorePlugins_Opening, CorePlugins_Init}));
}

TEST_F(GuiPlugins, TurboModeTurnsTheGsVsyncOff)
{
	LoadSet();
	TestPluginProbe gs("tp_gs");
	gs.Clear();
	FrameLimiterMode = FrameLimiter_Turbo;
	plugins.Open();
	FrameLimiterMode = FrameLimiter_Nominal;
	EXPECT_TRUE(gs.Saw("GSsetVsync 0"));
}

// The GUI thread rewrites the settings whenever it saves them (the default folders go back in). A step on another
// thread that needs them (the core thread's open at every resume, the executor's load when the selector changes the
// plug-ins) has them read on the GUI thread, in turn with such a write: here the GUI thread changes them while the
// step waits for it, and the step takes the changed ones. Read on the step's own thread, they would already have
// been taken when it first posted anything to the GUI thread.
TEST_F(GuiPlugins, StepsOffTheGuiThreadReadTheSettingsOnTheGuiThread)
{
	const wxDirName savedLogs = g_Conf->Folders.Logs;
	const u32 savedFlags = g_Conf->Folders.UseDefaultFlags;
	const wxDirName savedSettings = UserModeFolders.SettingsFolder;
	const FileNameSettings savedNames = g_Conf->BaseFilenames;
	const wxString savedSettingsText = plugins.GetSettingsFolder();
	const auto setFolders = [](const wchar_t* root)
	{
		g_Conf->Folders.Set(FolderId_Logs, wxDirName(wxString(root) + L"/logs"), false);
		UserModeFolders.SettingsFolder = wxDirName(wxString(root) + L"/inis");
	};
	TestPluginProbe pad("tp_pad");

	struct Case
	{
		const char* name;
		std::function<void()> before; // on the GUI thread, before the step
		std::function<void()> step;   // on a thread of its own
		std::function<void()> change; // on the GUI thread, once the step has posted to it
		std::function<void()> check;
	};
	const Case cases[] = {
		{"open: the log and settings folders",
		 [&]
		 {
			 LoadSet();
			 plugins.Init();
			 setFolders(L"/before");
		 },
		 [&] { plugins.Open(); }, [&] { setFolders(L"/after"); },
		 [&]
		 {
			 EXPECT_EQ(plugins.GetLogFolder().utf8_string(), "/after/logs/");
			 EXPECT_TRUE(pad.Saw("PADsetSettingsDir /after/inis/")) << pad.Log();
		 }},
		{"load: the plug-in files",
		 []
		 {
			 wxString files[PluginId_Count];
			 FullTestSet(files);
			 for (s32 id = 0; id < PluginId_Count; ++id)
				 g_Conf->BaseFilenames.Plugin(id) = wxFileName(files[id]);
		 },
		 [] { LoadPluginsNow(); },
		 [] { g_Conf->BaseFilenames.Plugin(PluginId_GS) = wxFileName(TestPluginFile("tp_gs_pad")); },
		 [&] { EXPECT_EQ(plugins.GetName(PluginId_GS), L"Test GS+PAD"); }},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		c.before();
		ASSERT_TRUE(PumpUntil([] { return !wxTheApp->HasPendingEvents(); }, 20000));
		pad.Clear();

		std::atomic<bool> finished{false};
		std::thread worker(
			[&]
			{
				c.step();
				finished = true;
			});
		// Without handling an event: the step has asked the GUI thread for something, or it is done.
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (!wxTheApp->HasPendingEvents() && !finished && std::chrono::steady_clock::now() < end)
			std::this_thread::yield();
		c.change();
		const bool done = PumpUntil([&] { return finished.load(); }, 20000);
		worker.join();
		EXPECT_TRUE(done);
		if (done)
			c.check();

		plugins.Close();
		plugins.Shutdown();
		plugins.Unload();
		g_Conf->Folders.Logs = savedLogs;
		g_Conf->Folders.UseDefaultFlags = savedFlags;
		UserModeFolders.SettingsFolder = savedSettings;
		g_Conf->BaseFilenames = savedNames;
		plugins.SetSettingsFolder(savedSettingsText);
		PumpEvents(20);
	}
}

// The core thread opens the plug-ins at every resume, a pause's included, where every plug-in is still open. Such
// an open opens nothing and must not wait for the GUI thread: the GUI thread may be waiting for the machine itself
// then (a pause or close scope begun while it handled events inside another wait takes no events), and the
// machine would never stop. Here the GUI thread handles no event until the open is over.
TEST_F(GuiPlugins, AnOpenOffTheGuiThreadWithEveryPluginOpenAsksNothingOfTheGuiThread)
{
	LoadSet();
	plugins.Open();
	ASSERT_FALSE(plugins.NeedsOpen());
	ASSERT_TRUE(PumpUntil([] { return !wxTheApp->HasPendingEvents(); }, 20000));

	std::atomic<bool> finished{false};
	std::thread opener(
		[&]
		{
			plugins.Open();
			finished = true;
		});
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (!finished && std::chrono::steady_clock::now() < end)
		std::this_thread::yield();
	const bool withoutTheGuiThread = finished.load();
	// A broken open waits for the GUI thread: let it go before the test ends.
	const bool done = PumpUntil([&] { return finished.load(); }, 20000);
	opener.join();
	EXPECT_TRUE(withoutTheGuiThread);
	EXPECT_TRUE(done);
}

TEST_F(GuiPlugins, QueuedLoadRunsOnTheExecutorAndNothingIsPostedWhenAllAreLoaded)
{
	UserModeFolders.PluginsFolder = wxDirName(wxString::FromUTF8(TAVRI_TEST_PLUGIN_DIR));
	for (s32 id = 0; id < PluginId_Count; ++id)
		g_Conf->BaseFilenames.Plugin(id) = wxFileName(wxString::FromUTF8(FullTestSetNames[id]) + L".so");

	QueuePluginLoad();
	ASSERT_TRUE(PumpUntil([&] { return plugins.AllLoaded(); }, 5000));

	SysExecutorEventLog.Enabled = true;
	ConsoleCapture console;
	QueuePluginLoad();
	PumpEvents(50);
	SysExecutorEventLog.Enabled = false;
	for (const std::string& line : console.Lines())
		EXPECT_EQ(line.find("Posting event!"), std::string::npos) << line;
}

TEST_F(GuiPlugins, OverrideCountsOnlyWhenItNamesAnExistingFile)
{
	ScratchDir dir;
	const wxString present = dir.Write("present.so", std::string("x"));
	std::filesystem::create_directory(dir.Path("folder.so"));
	UserModeFolders.PluginsFolder = wxDirName(wxString::FromUTF8(dir.Root().string()));
	for (s32 id = 0; id < PluginId_Count; ++id)
		g_Conf->BaseFilenames.Plugin(id) = wxFileName(wxString::Format(L"configured%d.so", int(id)));

	TavriApp* app = GetTavriApp();
	ASSERT_NE(app, nullptr);
	const StartupOverrides saved = app->Overrides;
	app->Overrides.Filenames.Plugin(PluginId_GS) = wxFileName(present);
	app->Overrides.Filenames.Plugin(PluginId_PAD) = wxFileName(dir.WxPath("missing.so"));
	app->Overrides.Filenames.Plugin(PluginId_SPU2) = wxFileName(dir.WxPath("folder.so"));

	wxString files[PluginId_Count];
	ResolvePluginFileNames(files);
	app->Overrides = saved;

	EXPECT_EQ(files[PluginId_GS], present);
	EXPECT_EQ(files[PluginId_PAD], dir.WxPath("configured1.so"));
	EXPECT_EQ(files[PluginId_SPU2], dir.WxPath("configured2.so"));
	EXPECT_EQ(files[PluginId_DEV9], dir.WxPath("configured6.so"));
}

TEST(PluginFiles, OnlyTopLevelLibraryFilesAreListed)
{
	ScratchDir dir;
	dir.Write("b.so", std::string("b"));
	dir.Write("a.so", std::string("a"));
	dir.Write("notes.txt", std::string("t"));
	dir.Write(".hidden.so", std::string("h"));
	std::filesystem::create_directory(dir.Path("sub"));
	dir.Write("sub/c.so", std::string("c"));

	wxArrayString list;
	EXPECT_EQ(EnumeratePluginFiles(wxDirName(wxString::FromUTF8(dir.Root().string())), &list), 2);
	list.Sort();
	ASSERT_EQ(list.GetCount(), 2u);
	EXPECT_EQ(list[0], dir.WxPath("a.so"));
	EXPECT_EQ(list[1], dir.WxPath("b.so"));

	wxArrayString untouched;
	untouched.Add(L"kept");
	EXPECT_EQ(EnumeratePluginFiles(wxDirName(dir.WxPath("nowhere")), &untouched), 0);
	EXPECT_EQ(untouched.GetCount(), 1u);
}

// ------------------------------------------------------------------------------------------------------------------
// Suspending one plug-in
// ------------------------------------------------------------------------------------------------------------------
class SinglePluginSuspend : public GuiPlugins
{
protected:
	void TearDown() override
	{
		// The core thread's end shuts the plug-ins down on the GUI thread: cancel it from the executor, as the
		// program does, while the GUI thread keeps handling events.
		if (core.IsRunning())
			OnExecutor([this] { core.Cancel(true); });
		SetCoreThread(nullptr);
		GuiPlugins::TearDown();
	}
	SysCoreThread core;
};

TEST_F(SinglePluginSuspend, RunningMachineGetsThePluginsBlockBackByteForByte)
{
	LoadSet("tp_pad_block");
	SetCoreThread(&core);
	TestPluginProbe pad("tp_pad_block");
	signed char* block = pad.Block();
	for (int i = 0; i < 32; ++i)
		block[i] = static_cast<signed char>(0x40 + i);
	std::vector<signed char> before(block, block + 32);

	core.Resume();
	ASSERT_TRUE(PumpUntil(
		[&]
		{
			return core.GetExecutionMode() == SysExecThread::ExecMode_Opened && plugins.IsOpen(PluginId_PAD) &&
				   core.HasActiveMachine();
		},
		5000));
	ConsoleCapture console;
	{
		ScopedSinglePluginSuspend suspended(PluginId_PAD);
		ASSERT_TRUE(suspended.IsSuspended());
		EXPECT_FALSE(plugins.IsOpen(PluginId_PAD));
		EXPECT_TRUE(plugins.IsOpen(PluginId_GS)) << "only the one plug-in closes";
		EXPECT_EQ(core.GetExecutionMode(), SysExecThread::ExecMode_Paused);
		std::memset(block, 0x77, 32); // what a settings dialog might leave behind
	}
	EXPECT_EQ(std::vector<signed char>(block, block + 32), before);
	ASSERT_TRUE(PumpUntil([&] { return plugins.IsOpen(PluginId_PAD); }, 5000)) << "the resumed machine reopens it";
	const auto lines = console.Lines();
	EXPECT_NE(std::find(lines.begin(), lines.end(), "Suspending single plugin: PAD"), lines.end());
	EXPECT_NE(std::find(lines.begin(), lines.end(), "Recovering single plugin: PAD"), lines.end());
}

TEST_F(SinglePluginSuspend, StoppedMachineKeepsNoCopy)
{
	LoadSet("tp_pad_block");
	TestPluginProbe pad("tp_pad_block");
	ConsoleCapture console;
	{
		ScopedSinglePluginSuspend suspended(PluginId_PAD);
		EXPECT_TRUE(suspended.IsSuspended());
		std::memset(pad.Block(), 0x21, 32);
	}
	EXPECT_EQ(pad.Block()[0], 0x21) << "nothing was restored";
	for (const std::string& line : console.Lines())
		EXPECT_EQ(line.find("single plugin"), std::string::npos) << line;
	EXPECT_FALSE(IsSinglePluginSuspendActive());
}
} // namespace
