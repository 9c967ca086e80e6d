/*
 * Exercises the GUI side of emulation: work handed from other threads to the GUI thread, the
 * averaged frame rate, the switching of managed vsync, and what one LogicalVsync call does with
 * pad keys, the pad update and the GS window. The tests put fakes behind the plug-in function
 * pointers and the app's hooks; the fakes write to globals and to one log, which the tests then
 * compare with the expected record. These globals outlive a single test, so they are cleared
 * before they are used. Where a second thread waits for the GUI thread, the test keeps pumping
 * events until that thread reports that it is done.
 */
#include "ConsoleCapture.h"
#include "GuiTestSupport.h"

#include "gui/App.h"
#include "gui/AppVsync.h"
#include "gui/GuiCorePlugins.h"

#include "GS/GsRegs.h"
#include "IOP/McdFile.h"
#include "System/Plugins.h"
#include "System/SysCoreThread.h"

#include "Utilities/VirtualKeys.h"
#include "Utilities/gui/Msgbox.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <wx/frame.h>
#include <wx/toplevel.h>

namespace
{
// ---------------------------------------------------------------------------------------------------------------------
// Calls onto the GUI thread
// ---------------------------------------------------------------------------------------------------------------------
TEST(AppCalls, OnTheGuiThreadTheCallerRunsTheWork)
{
	// The test body is itself on the GUI thread, so false means that nothing was handed over and
	// the caller has to do the work. From a worker the same calls return true.
	TavriApp& app = *GetTavriApp();
	EXPECT_FALSE(app.PostAppMethod(&TavriApp::LogicalVsync));
	EXPECT_FALSE(app.InvokeAppMethodSync(&TavriApp::LogicalVsync));
}

TEST(AppCalls, FromAWorkerTheSyncCallWaitsAndGetsTheException)
{
	TavriApp& app = *GetTavriApp();
	// The opener installed below refers to locals of this test, so the saved one has to go back
	// before they disappear.
	const auto saved = app.GsWindowOpener;
	unsigned long ranOn = 0;
	bool fail = false;
	app.GsWindowOpener = [&]
	{
		// Kept as a number so that 0 can stand for "has not run yet".
		ranOn = (unsigned long)pthread_self();
		if (fail)
			throw Exception::RuntimeError().SetDiagMsg(L"no window today");
	};
	// The first round lets the opener return normally, the second makes it throw on the GUI thread
	// while the worker waits.
	for (bool failing : {false, true})
	{
		fail = failing;
		ranOn = 0;
		// Atomic because the GUI thread polls it while the worker is still running. The plain
		// variables next to it are compared only after the join.
		std::atomic<bool> done{false};
		bool returned = false;
		wxString error;
		std::thread worker(
			[&]
			{
				try
				{
					returned = app.InvokeAppMethodSync(&TavriApp::OpenGsWindow);
					// Waited for: the work has run when the call returns.
					EXPECT_NE(ranOn, 0u);
				}
				catch (Exception::RuntimeError& ex)
				{
					error = ex.DiagMsg();
				}
				done = true;
			});
		// Pumping has to come before the join: the worker is blocked until this thread handles its
		// call, so joining first would leave both waiting for each other.
		ASSERT_TRUE(PumpUntil([&] { return done.load(); }, 10000));
		worker.join();
		EXPECT_EQ(ranOn, (unsigned long)pthread_self());
		// When the opener throws, the assignment in the worker is never reached and the variable
		// keeps its initial false.
		EXPECT_EQ(returned, !failing);
		// The exception arrives with its type intact, and its diagnostic text gains the name of
		// the event that carried it.
		EXPECT_EQ(error, failing ? L"(TavriAppMethodEvent) no window today" : L"");
	}

	// The asynchronous form returns at once and the work runs later on the GUI thread.
	fail = false;
	ranOn = 0;
	bool posted = false;
	// Joining before any pumping works here because posting doesn't wait. The opener runs later,
	// inside PumpUntil on this same thread, so the plain variable needs no atomic.
	std::thread([&] { posted = app.PostAppMethod(&TavriApp::OpenGsWindow); }).join();
	EXPECT_TRUE(posted);
	EXPECT_TRUE(PumpUntil([&] { return ranOn != 0; }));
	app.GsWindowOpener = saved;
}

// ---------------------------------------------------------------------------------------------------------------------
// Frame rate
// ---------------------------------------------------------------------------------------------------------------------
u64 g_now = 0;
u64 g_step = 0;
// Time moves only when a test adds to g_now, which makes the rates independent of the speed of the
// host.
u64 FakeClock()
{
	return g_now;
}

// The rate after n ticks, each g_step of a 1 GHz counter apart.
double RateAfter(int ticks, u64 step)
{
	// Set before the counter is constructed, so that it can't pick up the time left by an earlier
	// run.
	g_now = 1000;
	g_step = step;
	FramerateCounter counter(FakeClock, 1000000000);
	for (int i = 0; i < ticks; ++i)
	{
		// The clock advances before the tick, so n ticks span n whole steps: 32 ticks of 16666667
		// cover 533333344 counts, or 60 frames a second.
		g_now += g_step;
		counter.Tick();
	}
	return counter.GetFramerate();
}

// The expected rate is 1000000000 / step, so a step of 5000000000 gives 0.2. That step doesn't fit
// in 32 bits: cut down to 705032704 it would give about 1.42 instead.
TEST(Framerate, WarmsUpThenAverages)
{
	EXPECT_EQ(RateAfter(31, 16666667), 0.0) << "fewer than 32 ticks since the reset";
	EXPECT_NEAR(RateAfter(32, 16666667), 60.0, 0.01);
	EXPECT_NEAR(RateAfter(200, 16666667), 60.0, 0.01);
	// A frame longer than 4.29 s of the counter, and a frame of no time at all.
	EXPECT_NEAR(RateAfter(40, 5000000000ull), 0.2, 1e-9);
	// No time passes between these ticks, and the counter has to answer 0 rather than divide by
	// zero.
	EXPECT_EQ(RateAfter(40, 0), 0.0);

	g_now = 0;
	FramerateCounter counter(FakeClock, 1000000000);
	for (int i = 0; i < 40; ++i)
	{
		g_now += 20000000;
		counter.Tick();
	}
	EXPECT_NEAR(counter.GetFramerate(), 50.0, 0.01);
	// Dropping the average puts the counter back into its warm-up, where it reports 0 until enough
	// ticks have come in again.
	counter.Reset();
	EXPECT_EQ(counter.GetFramerate(), 0.0);
}

// ---------------------------------------------------------------------------------------------------------------------
// Managed vsync
// ---------------------------------------------------------------------------------------------------------------------
std::vector<int> g_vsyncCalls;
// Has the signature of the GSsetVsync plug-in pointer. RecordVsyncPlain does the same for direct
// calls of UpdateManagedVsync, and both append to one list.
void TV_CALLBACK RecordVsync(int32_t on)
{
	g_vsyncCalls.push_back(on);
}
void RecordVsyncPlain(int on)
{
	g_vsyncCalls.push_back(on);
}

// Each row feeds its runs of equal rates to a fresh state and lists the values handed to the
// switch callback: 0 for off, 1 for on. The callback comes at a change and not at every frame, so
// 4 slow and 16 fast PAL frames give just {0, 1}.
TEST(ManagedVsync, SwitchesAfterRunsOfSlowAndFastFrames)
{
	struct Run
	{
		double rate;
		int count;
	};
	struct Case
	{
		const char* name;
		bool pal;
		std::vector<Run> runs;
		std::vector<int> calls;
	};
	// Ordered comparisons with NaN are false, so it can't test as below a limit; the row using it
	// expects 13 such frames to bring vsync back like 13 fast ones.
	const double nan = std::numeric_limits<double>::quiet_NaN();
	// Rows come in pairs on both sides of a threshold: 4 slow and 16 fast frames for PAL, 5 and 13
	// for NTSC. The last row has 8 slow frames in all, but the fast one between them keeps either
	// run from reaching 5.
	const Case cases[] = {
		{"PAL off after 4 slow", true, {{49.0, 4}}, {0}},
		{"PAL 3 slow change nothing", true, {{49.0, 3}}, {}},
		{"PAL back on after 16 fast", true, {{49.0, 4}, {50.0, 16}}, {0, 1}},
		{"PAL 15 fast change nothing", true, {{49.0, 4}, {50.0, 15}}, {0}},
		{"NTSC off after 5 slow", false, {{58.0, 5}}, {0}},
		{"NTSC 4 slow change nothing", false, {{58.0, 4}}, {}},
		{"NTSC on after 13 fast", false, {{58.0, 5}, {60.0, 13}}, {0, 1}},
		{"NTSC 12 fast change nothing", false, {{58.0, 5}, {60.0, 12}}, {0}},
		{"no rate counts as slow", false, {{0.0, 5}}, {0}},
		{"not a number counts as fast", false, {{58.0, 5}, {nan, 13}}, {0, 1}},
		{"a fast frame restarts the slow count", false, {{58.0, 4}, {60.0, 1}, {58.0, 4}}, {}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		ManagedVsyncState state;
		g_vsyncCalls.clear();
		for (const Run& run : c.runs)
			for (int i = 0; i < run.count; ++i)
				UpdateManagedVsync(state, run.rate, c.pal, false, RecordVsyncPlain);
		EXPECT_EQ(g_vsyncCalls, c.calls);
	}

	// With the limiter off (turbo, slow motion, or switched off) vsync goes off at every vsync.
	ManagedVsyncState state;
	g_vsyncCalls.clear();
	// A rate of 60 would count as fast, yet the limiter flag overrides it. Unlike the counted runs
	// above, this path calls the switch again even if vsync is already off, hence two zeros.
	UpdateManagedVsync(state, 60.0, false, true, RecordVsyncPlain);
	UpdateManagedVsync(state, 60.0, false, true, RecordVsyncPlain);
	EXPECT_EQ(g_vsyncCalls, (std::vector<int>{0, 0}));
	EXPECT_FALSE(state.vsyncOn);
	// Back on only after more than 12 fast vsyncs.
	for (int i = 0; i < 12; ++i)
		UpdateManagedVsync(state, 60.0, false, false, RecordVsyncPlain);
	EXPECT_EQ(g_vsyncCalls.size(), 2u);
	UpdateManagedVsync(state, 60.0, false, false, RecordVsyncPlain);
	EXPECT_EQ(g_vsyncCalls, (std::vector<int>{0, 0, 1}));
}

// ---------------------------------------------------------------------------------------------------------------------
// The per-vsync step, pad keys and the GS window
// ---------------------------------------------------------------------------------------------------------------------
class ActiveCore : public SysCoreThread
{
public:
	bool HasActiveMachine() const override { return true; }
};

// Stands in for the plug-in manager, which sees a pad key first. It logs the key and returns
// consume, and a true answer keeps the key from the accelerator bindings. The log pointer has to
// be set before a key arrives.
class KeyPlugins : public GuiCorePlugins
{
public:
	std::vector<std::string>* log = nullptr;
	bool consume = false;
	bool SendKeyEvent(keyEvent* ev) override
	{
		log->push_back("manager " + std::to_string(ev->key));
		return consume;
	}
};

// The queue that FakePadKeyEvent reads from, with g_padKeyNext as the next position. The fake
// returns pointers into this vector, so entries must be added before the draining starts, not
// during it.
std::vector<keyEvent> g_padKeys;
size_t g_padKeyNext = 0;
keyEvent* TV_CALLBACK FakePadKeyEvent()
{
	if (g_padKeyNext >= g_padKeys.size())
		return nullptr;
	return &g_padKeys[g_padKeyNext++];
}
int g_padUpdates = 0;
void TV_CALLBACK FakePadUpdate(int32_t)
{
	++g_padUpdates;
}
// Opens nothing; the pad update test needs a GSopen2 pointer that isn't null.
int32_t TV_CALLBACK FakeGsOpen2(uintptr_t*, uint32_t)
{
	return 0;
}

// Registers a core and a plug-in manager, redirects the pad and vsync pointers to the fakes, and
// undoes it all afterwards. Manager and accelerator write to the same log, so the order between
// the two can be checked as well.
class PerVsync : public testing::Test
{
protected:
	void SetUp() override
	{
		SetCoreThread(&core);
		plugins.log = &log;
		SetCorePlugins(&plugins);
		// The order has to match the fields of the struct below. GSopen2 is saved although SetUp
		// leaves it alone, because a test replaces it.
		saved = {PADkeyEvent, PADupdate, GSopen2, GSsetVsync};
		PADkeyEvent = FakePadKeyEvent;
		PADupdate = FakePadUpdate;
		GSsetVsync = RecordVsync;
		g_padKeys.clear();
		g_padKeyNext = 0;
		g_padUpdates = 0;
		g_vsyncCalls.clear();
		TavriApp& app = *GetTavriApp();
		savedAccel = app.AcceleratorCommand;
		app.AcceleratorCommand = [this](u32 code)
		{
			log.push_back("accel " + std::to_string(code));
			return true;
		};
		if (!g_Conf)
			g_Conf = std::make_unique<AppConfiguration>();
		savedGs = EmuConfig.GS;
	}
	void TearDown() override
	{
		TavriApp& app = *GetTavriApp();
		app.AcceleratorCommand = savedAccel;
		if (wxTopLevelWindow* frame = app.GetGsFrame())
			frame->Destroy();
		// Destroying a top-level window is deferred, so the app must forget its ids at once, and
		// the pumping that follows lets the deletion happen.
		app.m_id_GsFrame = app.m_id_GsPanel = -1;
		PumpEvents(20);
		PADkeyEvent = saved.key;
		PADupdate = saved.update;
		GSopen2 = saved.open2;
		GSsetVsync = saved.vsync;
		EmuConfig.GS = savedGs;
		FrameLimiterMode = FrameLimiter_Nominal;
		// Both objects are members of this fixture and die with it, so the global registrations
		// can't be left pointing at them.
		SetCorePlugins(nullptr);
		SetCoreThread(nullptr);
	}
	// Event 1 is a press and 2 a release.
	void Key(u32 vk, u32 event = 1) { g_padKeys.push_back(keyEvent{vk, event}); }

	struct
	{
		PADkeyEventFn key;
		PADupdateFn update;
		GSopen2Fn open2;
		GSsetVsyncFn vsync;
	} saved;
	std::function<bool(u32)> savedAccel;
	EmuSettings::GSOptions savedGs;
	std::vector<std::string> log;
	ActiveCore core;
	KeyPlugins plugins;
};

// Shift and Menu go to the manager as keys 16 and 18 but reach no binding themselves; they add a
// bit to the key pressed while they are held. Return with Menu thus becomes 0x00040000 | 13 =
// 0x0004000D. A plain A arrives as code 0, and the final "manager 112" is the release of F1.
TEST_F(PerVsync, PadKeysReachTheBindingsWithTheirModifiers)
{
	using namespace VirtualKey;
	Key(Shift);
	Key(F1);
	Key(Shift, 2);
	Key(Menu);
	Key(Return);
	Key(Menu, 2);
	Key(LetterA);
	Key(F1, 2); // a release reaches no binding
	Key(0);     // the end of the list, before the next one
	Key(F1 + 1);
	GetTavriApp()->LogicalVsync();
	const std::vector<std::string> expected = {
		"manager 16",
		"manager 112",
		"accel " + std::to_string(0x00080000 | WXK_F1),
		"manager 16",
		"manager 18",
		"manager 13",
		"accel " + std::to_string(0x0004000D),
		"manager 18",
		"manager 65",
		"accel 0",
		"manager 112",
	};
	EXPECT_EQ(log, expected);
	// The terminating key sits at index 8 and is consumed, which leaves the position at 9 and the
	// last queued key unread.
	EXPECT_EQ(g_padKeyNext, 9u) << "draining stops at key 0";
}

// A pad plug-in with one record that it hands back at every call: with nothing pending it still holds the last
// key and says no event (the minimal pad plug-in does so).
keyEvent g_record = {0, KeyEvent_None};
int g_recordCalls = 0;
keyEvent* TV_CALLBACK OneRecordPadKeyEvent()
{
	// Bounded, so that a host that drains on fails here instead of hanging.
	if (++g_recordCalls > 1000)
		return nullptr;
	// The first call hands out the record as the test filled it; later ones clear the event but
	// keep the key. Starting the count at 1 therefore gives "no event" straight away.
	if (g_recordCalls > 1)
		g_record.event = KeyEvent_None;
	return &g_record;
}

TEST_F(PerVsync, ARecordOfNoEventEndsTheDrainingWhateverKeyItHolds)
{
	struct Case
	{
		const char* name;
		keyEvent first;
		std::vector<std::string> log;
	};
	using namespace VirtualKey;
	const Case cases[] = {
		{"a press", {F1, KeyEvent_Pressed}, {"manager 112", "accel " + std::to_string(WXK_F1)}},
		{"a release", {F1, KeyEvent_Released}, {"manager 112"}},
		{"nothing since the last key", {Escape, KeyEvent_None}, {}},
		{"nothing ever", {0, KeyEvent_None}, {}},
	};
	PADkeyEvent = OneRecordPadKeyEvent;
	TavriApp& app = *GetTavriApp();
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		log.clear();
		g_record = c.first;
		g_recordCalls = 0;
		app.LogicalVsync();
		EXPECT_EQ(log, c.log);
		// A real event costs two calls, one to deliver it and one to learn that nothing follows. A
		// record without an event ends the draining at the first.
		EXPECT_EQ(g_recordCalls, c.first.event == KeyEvent_None ? 1 : 2) << "asked once past the last event";
		// The next vsync finds the record with its key and no event, and asks once.
		g_recordCalls = 1;
		log.clear();
		app.LogicalVsync();
		EXPECT_TRUE(log.empty());
		EXPECT_EQ(g_recordCalls, 2);
	}
}

TEST_F(PerVsync, AKeyTheManagerTakesGoesNoFurther)
{
	// Without this the same key would log a second line, "accel" with its code.
	plugins.consume = true;
	Key(VirtualKey::F1);
	GetTavriApp()->LogicalVsync();
	EXPECT_EQ(log, std::vector<std::string>{"manager 112"});
}

// Three things are needed for an update: a GSopen2 pointer, an open GS window and a PADupdate
// pointer. Each is missing in turn, and the count moves only in the one call that has them all.
TEST_F(PerVsync, ThePadUpdatesOnlyWithAHostWindowGs)
{
	TavriApp& app = *GetTavriApp();
	GSopen2 = nullptr;
	app.LogicalVsync();
	EXPECT_EQ(g_padUpdates, 0) << "no GSopen2";
	GSopen2 = FakeGsOpen2;
	app.LogicalVsync();
	EXPECT_EQ(g_padUpdates, 0) << "no GS window";
	app.OpenGsWindow();
	app.LogicalVsync();
	EXPECT_EQ(g_padUpdates, 1);
	PADupdate = nullptr;
	app.LogicalVsync();
	EXPECT_EQ(g_padUpdates, 1);
}

TEST_F(PerVsync, TheLimiterOffSwitchesManagedVsyncOffAtEveryVsync)
{
	EmuConfig.GS.VsyncEnable = true;
	EmuConfig.GS.ManagedVsync = true;
	TavriApp& app = *GetTavriApp();
	for (s32 mode : {FrameLimiter_Turbo, FrameLimiter_Slomo})
	{
		FrameLimiterMode = mode;
		g_vsyncCalls.clear();
		app.LogicalVsync();
		app.LogicalVsync();
		EXPECT_EQ(g_vsyncCalls, (std::vector<int>{0, 0})) << mode;
	}
	FrameLimiterMode = FrameLimiter_Nominal;
	// This switch is read from g_Conf, which TearDown doesn't restore, so the test puts the value
	// back itself.
	const bool limit = g_Conf->VmSettings.GS.FrameLimitEnable;
	g_Conf->VmSettings.GS.FrameLimitEnable = false;
	g_vsyncCalls.clear();
	app.LogicalVsync();
	EXPECT_EQ(g_vsyncCalls, std::vector<int>{0});
	g_Conf->VmSettings.GS.FrameLimitEnable = limit;

	// Without managed vsync nothing is switched.
	EmuConfig.GS.ManagedVsync = false;
	// Turbo produced zeros above, so an empty list here is due to ManagedVsync alone.
	FrameLimiterMode = FrameLimiter_Turbo;
	g_vsyncCalls.clear();
	app.LogicalVsync();
	EXPECT_TRUE(g_vsyncCalls.empty());
}

// The panel's X11 window as the X server describes it.
bool XWindowSize(unsigned long window, int& width, int& height)
{
	using OpenFn = void* (*)(const char*);
	using GeomFn =
		int (*)(void*, unsigned long, unsigned long*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);
	using CloseFn = int (*)(void*);
	// Loaded at run time, so the test program needn't link against X11; a missing library makes
	// the function return false.
	void* x11 = dlopen("libX11.so.6", RTLD_NOW);
	if (!x11)
		return false;
	const auto open = reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay"));
	const auto geometry = reinterpret_cast<GeomFn>(dlsym(x11, "XGetGeometry"));
	const auto close = reinterpret_cast<CloseFn>(dlsym(x11, "XCloseDisplay"));
	// A null name selects the display from the environment. This is a separate connection from the
	// toolkit's, so it sees only what has already reached the server.
	void* display = open ? open(nullptr) : nullptr;
	bool ok = false;
	if (display && geometry)
	{
		unsigned long root = 0;
		int x = 0, y = 0;
		unsigned w = 0, h = 0, border = 0, depth = 0;
		ok = geometry(display, window, &root, &x, &y, &w, &h, &border, &depth) != 0;
		width = int(w);
		height = int(h);
	}
	if (display && close)
		close(display);
	dlclose(x11);
	return ok;
}

TEST_F(PerVsync, OpeningTheGsWindowTwiceKeepsOneAndHandsOverThePanelsXWindow)
{
	TavriApp& app = *GetTavriApp();
	const s32 savedMode = app.Overrides.GsWindowMode;
	app.Overrides.GsWindowMode = GsWinMode_Windowed;
	// Cleared so that a handle found later must come from the call below.
	pluginWindowHandle = 0;
	app.OpenGsWindow();
	wxTopLevelWindow* frame = app.GetGsFrame();
	ASSERT_NE(frame, nullptr);
	ASSERT_TRUE(WaitUntilMapped(frame));
	ASSERT_NE(pluginWindowHandle, 0u);
	int width = 0, height = 0;
	PumpEvents(50);
	ASSERT_TRUE(XWindowSize(pluginWindowHandle, width, height));
	EXPECT_EQ(wxSize(width, height), app.GetGsPanel()->GetClientSize());

	int sizes = 0;
	// Bound after the first opening, so it counts only what the second one causes. Skip lets the
	// frame's own size handling still run.
	frame->Bind(wxEVT_SIZE,
				[&](wxSizeEvent& evt)
				{
					++sizes;
					evt.Skip();
				});
	const wxSize before = frame->GetSize();
	app.OpenGsWindow();
	EXPECT_EQ(app.GetGsFrame(), frame);
	EXPECT_EQ(frame->GetSize(), before);
	EXPECT_GE(sizes, 1) << "the nudge lays the window out";

	// The command line's window mode decides on a new window.
	for (const auto& [mode, full] : {std::pair<s32, bool>{GsWinMode_Windowed, false}, {GsWinMode_Fullscreen, true}})
	{
		frame->Destroy();
		PumpEvents(20);
		app.Overrides.GsWindowMode = mode;
		// The stored setting starts as the opposite of the expected one, so the result can come
		// only from the override: windowed mode has to turn true into false.
		g_Conf->GSWindow.IsFullscreen = !full;
		app.OpenGsWindow();
		frame = app.GetGsFrame();
		ASSERT_NE(frame, nullptr);
		EXPECT_EQ(g_Conf->GSWindow.IsFullscreen, full);
		EXPECT_EQ(frame->IsFullScreen(), full);
	}
	app.Overrides.GsWindowMode = savedMode;
}

// ---------------------------------------------------------------------------------------------------------------------
// A disabled memory-card slot
// ---------------------------------------------------------------------------------------------------------------------
TEST(McdSlotProblem, OneBoxWithTheCardFilesTextAndTheNoticeFromAnyThread)
{
	MsgboxScript script;
	SetMsgboxScript(&script);
	ASSERT_NE(mcdReportSlotProblem, nullptr);
	std::atomic<bool> done{false};
	std::thread core(
		[&]
		{
			// Slots count from 0 in this call and from 1 in the text, so slot 1 is announced as
			// PS2-slot 2. The call comes from a second thread and needs the GUI thread pumping to
			// show its box.
			mcdReportSlotProblem(1, L"The memory card file could not be opened.\n\n");
			done = true;
		});
	EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 10000));
	core.join();
	SetMsgboxScript(nullptr);
	ASSERT_EQ(script.shown.size(), 1u);
	EXPECT_EQ(script.shown[0].caption, L"Tavri Message");
	EXPECT_EQ(script.shown[0].buttons, MessageButtons().OK());
	EXPECT_EQ(script.shown[0].text, L"The memory card file could not be opened.\n\n" + McdDisabledNotice(2));
	EXPECT_TRUE(McdDisabledNotice(2).StartsWith(L"The PS2-slot 2 has been automatically disabled."));
}
} // namespace
