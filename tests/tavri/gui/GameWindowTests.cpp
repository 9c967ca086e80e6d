// The GS plug-in's own window closed by the user: the program stops the machine as when its own GS window is closed,
// and ends when it has no main window. The windows here are made on the test's own X connection, as a plug-in makes
// its window on its own.

#include "GuiTestSupport.h"
#include "TavriTestApp.h"
#include "TestDisplay.h"
#include "TestPlugins.h"

#include "gui/App.h"
#include "gui/GameWindowWatch.h"
#include "gui/GuiCorePlugins.h"
#include "gui/MainWindow.h"

#include "System/Executor.h"
#include "System/Plugins.h"
#include "System/SysCoreThread.h"

#include <functional>
#include <memory>
#include <string>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
struct SuspendCounter : SysCoreThread
{
	int suspends = 0;
	void Suspend(bool) override { ++suspends; }
};

class GameWindow : public testing::Test
{
public:
	void SetUp() override
	{
		display = OpenTestDisplay();
		ASSERT_NE(display, nullptr);
		SetCoreThread(&core);
		SetCorePlugins(&plugins);
		if (!g_Conf)
			g_Conf = std::make_unique<AppConfiguration>();
		m_savedHandle = pluginWindowHandle;
	}
	void TearDown() override
	{
		GameWindowWatch::Follow(0);
		plugins.Close();
		plugins.Shutdown();
		plugins.Unload();
		// A GS that draws in the program's window had the program make it: it goes with the test.
		if (wxTopLevelWindow* made = TestApp().GetGsFrame())
			made->Destroy();
		TestApp().m_id_GsFrame = TestApp().m_id_GsPanel = -1;
		PumpEvents(20);
		SetCorePlugins(nullptr);
		SetCoreThread(nullptr);
		pluginWindowHandle = m_savedHandle;
		if (display)
			XCloseDisplay(display);
	}

	// A top-level window as a plug-in makes it; shown unless asked otherwise, with the window manager's state given
	// (0: none, as without a window manager).
	Window MakeWindow(bool shown, long wmState = 0)
	{
		const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 64, 48, 0, 0, 0);
		if (wmState)
			SetWmState(window, wmState);
		if (shown)
			XMapWindow(display, window);
		XSync(display, False);
		return window;
	}
	void SetWmState(Window window, long state)
	{
		const Atom atom = XInternAtom(display, "WM_STATE", False);
		long data[2] = {state, 0};
		XChangeProperty(display, window, atom, atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 2);
		XSync(display, False);
	}
	void DeleteWmState(Window window)
	{
		XDeleteProperty(display, window, XInternAtom(display, "WM_STATE", False));
		XSync(display, False);
	}
	// Whether some client listens to the window's state (this connection never does).
	bool Watched(Window window)
	{
		XWindowAttributes attributes = {};
		XGetWindowAttributes(display, window, &attributes);
		return (attributes.all_event_masks & PropertyChangeMask) != 0;
	}
	void LoadSet(const char* gs = "tp_gs")
	{
		wxString files[PluginId_Count];
		FullTestSet(files);
		files[PluginId_GS] = TestPluginFile(gs);
		plugins.Load(files);
	}

	Display* display = nullptr;
	SuspendCounter core;
	GuiCorePlugins plugins;
	uintptr_t m_savedHandle = 0;
};

// What the window goes through, and whether that is the user closing it. Each step's events are waited for before
// the next, so a reaction is always to the step that caused it.
TEST_F(GameWindow, OnlyAWindowTakenFromTheScreenForGoodCountsAsClosed)
{
	struct Step
	{
		std::function<void(GameWindow&, Window)> act;
		unsigned events; // events of the window it causes
		int suspends;    // the machine's suspends after it
	};
	struct Case
	{
		const char* name;
		bool shown;
		long wmState;
		std::vector<Step> steps;
	};
	const auto withdraw = [](GameWindow& t, Window w) { XWithdrawWindow(t.display, w, DefaultScreen(t.display)); };
	const auto unmap = [](GameWindow& t, Window w) { XUnmapWindow(t.display, w); };
	const auto destroy = [](GameWindow& t, Window w) { XDestroyWindow(t.display, w); };
	const Case cases[] = {
		{"withdrawn, no window manager", true, 0, {{withdraw, 1, 1}}},
		{"withdrawn, the window manager following a moment later",
		 true,
		 NormalState,
		 {{unmap, 1, 0}, {[](GameWindow& t, Window w) { t.DeleteWmState(w); }, 1, 1}}},
		{"destroyed", true, 0, {{destroy, 1, 1}}},
		{"iconified by the window manager",
		 true,
		 NormalState,
		 {{[](GameWindow& t, Window w) { t.SetWmState(w, IconicState); }, 1, 0},
		  {unmap, 1, 0},
		  {[](GameWindow& t, Window w) { XMapWindow(t.display, w); }, 1, 0}}},
		{"never shown, destroyed", false, 0, {{destroy, 1, 0}}},
	};
	MainWindow* main = new MainWindow(L"Tavri");
	TestApp().m_id_MainFrame = main->GetId();
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		core.suspends = 0;
		const Window window = MakeWindow(c.shown, c.wmState);
		GameWindowWatch::Follow(window);
		ASSERT_TRUE(Watched(window));
		for (const Step& step : c.steps)
		{
			const unsigned before = GameWindowWatch::EventsTaken();
			step.act(*this, window);
			XSync(display, False);
			EXPECT_TRUE(PumpUntil([&] { return GameWindowWatch::EventsTaken() >= before + step.events; }, 10000));
			EXPECT_EQ(core.suspends, step.suspends);
		}
		EXPECT_FALSE(TestApp().IsExitScheduled()) << "the main window is there";
		GameWindowWatch::Follow(0);
		XDestroyWindow(display, window);
		XSync(display, False);
	}
	main->Destroy();
	TestApp().m_id_MainFrame = -1;
	PumpEvents(20);
}

// The plug-ins' open follows the GS's own window; their close lets go of it before the plug-in destroys it, so the
// program's own close never stops the machine. A GS that draws in the program's window (GSopen2) is not followed:
// that window's close is the program's own. Without a main window the user's close ends the program.
TEST_F(GameWindow, TheOpenFollowsThePluginsWindowAndItsCloseEndsAProgramWithoutMainWindow)
{
	LoadSet();
	Window window = MakeWindow(true);
	pluginWindowHandle = window;
	plugins.Open();
	EXPECT_EQ(GameWindowWatch::Followed(), window);
	EXPECT_TRUE(Watched(window));
	plugins.Close();
	EXPECT_EQ(GameWindowWatch::Followed(), 0u);
	EXPECT_FALSE(Watched(window)) << "let go of before the plug-in's close";

	// Opened again (a resume), then closed by the user.
	ExecQueueThread executor;
	SetSysExecutorThread(&executor);
	executor.Start();
	const std::function<void()> savedEnd = TestApp().EndEventLoop;
	int ended = 0;
	TestApp().EndEventLoop = [&] { ++ended; };
	plugins.Open();
	ASSERT_TRUE(Watched(window));
	XWithdrawWindow(display, window, DefaultScreen(display));
	XSync(display, False);
	EXPECT_TRUE(PumpUntil([&] { return core.suspends == 1; }, 10000));
	EXPECT_TRUE(TestApp().IsExitScheduled());
	EXPECT_TRUE(PumpUntil([&] { return ended == 1; }, 10000));
	EXPECT_FALSE(Watched(window)) << "a closed window is followed no longer";
	TestApp().ForgetScheduledExit();
	TestApp().EndEventLoop = savedEnd;
	SetSysExecutorThread(nullptr);
	plugins.Close();
	plugins.Unload();

	// GSopen2: the program's own window.
	LoadSet("tp_gs_open2");
	XDestroyWindow(display, window);
	window = MakeWindow(true);
	pluginWindowHandle = window;
	plugins.Open();
	EXPECT_EQ(GameWindowWatch::Followed(), 0u);
	XDestroyWindow(display, window);
	XSync(display, False);
}
} // namespace
