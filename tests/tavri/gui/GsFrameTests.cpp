// The GS output window under the test display: its panel's geometry, the cursor, full screen, the title and the
// hand-over of the panel's X window to a GS plug-in that draws into the host's window.

#include <memory>

#include <gtest/gtest.h>
#include <wx/stattext.h>

#include "Config.h"
#include "GuiTestSupport.h"
#include "SaveStateSlots.h"
#include "System/Plugins.h"
#include "System/SysCoreThread.h"
#include "TestPlugins.h"
#include "UserModeState.h"
#include "gui/App.h"
#include "gui/AppEventListeners.h"
#include "gui/AppSettingsFiles.h"
#include "gui/GSFrame.h"
#include "gui/GuiCorePlugins.h"
#include <wx/fileconf.h>

namespace
{
// Stands in for the machine's thread: a test sets the execution mode the window looks at, and no
// thread is started.
class FakeCoreThread : public SysCoreThread
{
public:
	void Set(ExecutionMode mode)
	{
		// The running flag follows the mode: a paused machine still counts as having a thread, and
		// ExecMode_NoThread is the one mode that doesn't.
		m_ExecMode = mode;
		m_running = mode != ExecMode_NoThread;
	}
	// This body runs before the base class's destructor, which so doesn't find a thread marked as
	// running that was never started.
	~FakeCoreThread() override { m_running = false; }
};

// The values are raw hundredths: 10000 is 100 %, an offset of 1000 is 10 %, and a zoom of 0 is
// automatic.
GsWindowSettings Geometry(s32 aspect, s32 zoom, s32 stretch = 10000, s32 ox = 0, s32 oy = 0)
{
	GsWindowSettings s;
	s.AspectRatio = aspect;
	s.Zoom.Raw = zoom;
	s.StretchY.Raw = stretch;
	s.OffsetX.Raw = ox;
	s.OffsetY.Raw = oy;
	return s;
}

TEST(GsPanelGeometry, AspectZoomStretchAndOffsets)
{
	// 16:9 at a width of 640 is 360 high, and (480 - 360) / 2 = 60 is left above and below.
	// Automatic zoom fills the height instead: 480 * 16 / 9 gives 853, and half of the surplus
	// puts the left edge at -106. A stretch of 110 % makes 360 into 396, centred at 42. The
	// horizontal offset is scaled by the panel's height, not its width: 10 % of 360 is 36.
	const struct
	{
		const char* name;
		wxSize client;
		GsWindowSettings settings;
		wxRect panel;
	} cases[] = {
		{"16:9 in 4:3: bars of 60 above and below", {640, 480}, Geometry(AspectRatio_16_9, 10000), {0, 60, 640, 360}},
		{"4:3 fills 4:3", {640, 480}, Geometry(AspectRatio_4_3, 10000), {0, 0, 640, 480}},
		{"4:3 in a wide client: bars at the sides", {800, 450}, Geometry(AspectRatio_4_3, 10000), {100, 0, 600, 450}},
		{"stretch fills any client", {700, 300}, Geometry(AspectRatio_Stretch, 10000), {0, 0, 700, 300}},
		{"automatic zoom covers the client, no bars", {640, 480}, Geometry(AspectRatio_16_9, 0), {-106, 0, 853, 480}},
		{"stretch 110 is 10 % taller", {640, 480}, Geometry(AspectRatio_16_9, 10000, 11000), {0, 42, 640, 396}},
		{"offset 10 moves it 36 px (10 % of 360)",
		 {640, 480},
		 Geometry(AspectRatio_16_9, 10000, 10000, 1000),
		 {36, 60, 640, 360}},
		{"zoom 50", {640, 480}, Geometry(AspectRatio_4_3, 5000), {160, 120, 320, 240}},
	};
	for (const auto& c : cases)
		EXPECT_EQ(GsPanelRect(c.client, c.settings), c.panel) << c.name;
}

class GsWindow : public testing::Test
{
protected:
	FakeCoreThread core;
	// wxWidgets deletes the window after Destroy(), so this is a plain pointer. A test that
	// destroys the window itself must set it to null, or TearDown would destroy it twice.
	GSOutputFrame* frame = nullptr;
	std::unique_ptr<GuiCorePlugins> plugins;

	void SetUp() override
	{
		g_Conf = std::make_unique<AppConfiguration>();
		// A fixed place and size, since the tests expect a client area of 640 by 480.
		g_Conf->GSWindow.WindowPos = wxPoint(40, 40);
		g_Conf->GSWindow.WindowSize = wxSize(640, 480);
		SetCoreThread(&core);
		EmuConfig.GS.DisableOutput = false;
	}
	void TearDown() override
	{
		// A test's plug-ins go first, also after a failed check: the GS draws into the window, and the manager is
		// the test's.
		if (plugins)
		{
			plugins->CloseGS();
			plugins->Shutdown();
			plugins->Unload();
			// The program's pointer is cleared before the manager is deleted, so that it never
			// points to a freed object.
			SetCorePlugins(nullptr);
			plugins.reset();
		}
		GetTavriApp()->GsFrameMaker = nullptr;
		// The window the test made, or the one the program made for it.
		if (wxTopLevelWindow* made = frame ? frame : GetTavriApp()->GetGsFrame())
			made->Destroy();
		// Destroy() on a top-level window only queues the deletion. The events are run here, while
		// the core thread is still set, so the window is gone before the next test.
		PumpEvents(30);
		GetTavriApp()->m_id_GsFrame = -1;
		SetCoreThread(nullptr);
		EmuConfig.GS.DisableOutput = false;
	}
	void Make()
	{
		// Made directly, without a plug-in. The id is set by hand below so that the program finds
		// this window as its GS window.
		const GsWindowParts parts = MakeGsOutputFrame(nullptr, L"GS");
		frame = static_cast<GSOutputFrame*>(parts.frame);
		GetTavriApp()->m_id_GsFrame = frame->GetId();
		frame->Show();
		// The X server maps a window some time after Show(), and the tests read sizes and
		// visibility right after this.
		WaitUntilMapped(frame);
	}
	GSPanel& Panel() { return *frame->GetPanel(); }
};

TEST_F(GsWindow, PanelIsSizedInItsFrame)
{
	g_Conf->GSWindow.AspectRatio = AspectRatio_16_9;
	Make();
	EXPECT_EQ(frame->GetClientSize(), wxSize(640, 480));
	EXPECT_EQ(Panel().GetName(), L"GSPanel");
	// The same numbers as in the first geometry row, here through a real frame and its panel.
	EXPECT_EQ(Panel().GetRect(), wxRect(0, 60, 640, 360));
	EXPECT_EQ(frame->GetBackgroundColour(), *wxBLACK);
	EXPECT_TRUE(frame->TitleTimer().IsRunning());
	EXPECT_EQ(frame->TitleTimer().GetInterval(), 333);
}

TEST_F(GsWindow, DisabledOutputShowsTheLabelInstead)
{
	// Set before the window is made, so the label is there from the start. Later the
	// applied-settings event makes the frame look at the setting again and swap label and panel.
	EmuConfig.GS.DisableOutput = true;
	Make();
	wxStaticText* label = frame->GetOutputDisabledLabel();
	ASSERT_NE(label, nullptr);
	EXPECT_EQ(label->GetLabel(), L"GS Output is Disabled!");
	EXPECT_TRUE(label->IsShown());
	EXPECT_FALSE(Panel().IsShown());
	EXPECT_EQ(label->GetFont().GetPointSize(), 20);
	EmuConfig.GS.DisableOutput = false;
	DispatchAppStatus(AppStatus_SettingsApplied);
	EXPECT_FALSE(label->IsShown());
	EXPECT_TRUE(Panel().IsShown());
}

TEST_F(GsWindow, CursorHidesAfterIdleOnlyWithFocusAndARunningMachine)
{
	Make();
	GSPanel& panel = Panel();
	// A mouse movement shows the cursor and starts the 1750 ms one-shot; its end hides the cursor only while the
	// panel has the focus and the machine runs.
	auto moveMouse = [&]
	{
		wxMouseEvent move(wxEVT_MOTION);
		move.SetEventObject(&panel);
		panel.GetEventHandler()->ProcessEvent(move);
	};
	// Calls the timer's handler at once, so the test doesn't wait the 1750 ms.
	auto timeout = [&] { panel.HideMouseTimer().Notify(); };
	core.Set(SysCoreThread::ExecMode_Opened);
	moveMouse();
	EXPECT_TRUE(panel.IsCursorShown());
	EXPECT_TRUE(panel.HideMouseTimer().IsRunning());
	EXPECT_TRUE(panel.HideMouseTimer().IsOneShot());
	EXPECT_EQ(panel.HideMouseTimer().GetInterval(), 1750);

	// The focus events go straight to the handler, so the result doesn't depend on which window
	// the display gives the focus.
	wxFocusEvent lost(wxEVT_KILL_FOCUS);
	panel.GetEventHandler()->ProcessEvent(lost);
	timeout();
	EXPECT_TRUE(panel.IsCursorShown()) << "no focus";

	// Each condition is tested while the other holds: before, the machine ran without focus; now
	// the panel has focus but the machine is paused. With both in place the cursor hides.
	wxFocusEvent got(wxEVT_SET_FOCUS);
	panel.GetEventHandler()->ProcessEvent(got);
	core.Set(SysCoreThread::ExecMode_Paused);
	timeout();
	EXPECT_TRUE(panel.IsCursorShown()) << "not running";
	core.Set(SysCoreThread::ExecMode_Opened);
	timeout();
	EXPECT_FALSE(panel.IsCursorShown());
	moveMouse();
	EXPECT_TRUE(panel.IsCursorShown());
	// Left clicks belong to the picture: the cursor stays hidden.
	timeout();
	wxMouseEvent click(wxEVT_LEFT_DOWN);
	panel.GetEventHandler()->ProcessEvent(click);
	EXPECT_FALSE(panel.IsCursorShown());
}

TEST_F(GsWindow, AlwaysHideMouseNeverShowsIt)
{
	// Set before the window is made, since the cursor must be hidden from the beginning. Neither
	// movement nor focus may show it or start the timer.
	g_Conf->GSWindow.AlwaysHideMouse = true;
	Make();
	EXPECT_FALSE(Panel().IsCursorShown());
	wxMouseEvent move(wxEVT_MOTION);
	Panel().GetEventHandler()->ProcessEvent(move);
	wxFocusEvent got(wxEVT_SET_FOCUS);
	Panel().GetEventHandler()->ProcessEvent(got);
	EXPECT_FALSE(Panel().IsCursorShown());
	EXPECT_FALSE(Panel().HideMouseTimer().IsRunning());
}

TEST_F(GsWindow, SuspendWithCloseOnEscHidesTheWindow)
{
	g_Conf->GSWindow.CloseOnEsc = true;
	Make();
	// Escape is Sys_Suspend; the window goes when the core thread reports it suspended.
	EXPECT_STREQ(Panel().Accelerators().Find(KeyAccelCode(WXK_ESCAPE, 0))->Id, "Sys_Suspend");
	// The status is sent directly, as no real thread is there to suspend. Hiding the window also
	// stops its title timer.
	GetTavriApp()->DispatchCoreThreadStatus(CoreThread_Suspended);
	EXPECT_FALSE(frame->IsShown());
	EXPECT_FALSE(frame->TitleTimer().IsRunning());
	// Shown again so that the second status, with the option off, has a visible window to leave
	// alone.
	frame->Show();
	g_Conf->GSWindow.CloseOnEsc = false;
	GetTavriApp()->DispatchCoreThreadStatus(CoreThread_Suspended);
	EXPECT_TRUE(frame->IsShown());
}

TEST_F(GsWindow, DoubleClickTogglesFullScreenAndItIsSaved)
{
	// The settings are saved when the GUI is next idle: into a folder of the test's own.
	UserModeState userMode;
	UserModeFolders.SettingsFolder = wxDirName(userMode.Scratch().WxPath(""));
	UserModeFolders.UseDefaultSettingsFolder = false;
	// Set() returns the previous configuration object and hands over its ownership, hence the
	// delete. The new one is released to wxWidgets in the same way.
	delete wxConfigBase::Set(OpenIniFile(UiSettingsFilePath()).release());
	Make();
	// Compared with the length afterwards, so entries already waiting in the queue don't matter.
	const size_t queued = GetTavriApp()->GetIdleQueueLength();
	wxMouseEvent dclick(wxEVT_LEFT_DCLICK);
	Panel().GetEventHandler()->ProcessEvent(dclick);
	EXPECT_TRUE(g_Conf->GSWindow.IsFullscreen);
	EXPECT_TRUE(frame->IsFullScreen());
	EXPECT_EQ(GetTavriApp()->GetIdleQueueLength(), queued + 1);
	PumpEvents(200);
	// Read anew from the file, not from the configuration object in memory, so it shows that the
	// save reached the disk.
	wxFileConfig saved(wxEmptyString, wxEmptyString, UiSettingsFilePath());
	EXPECT_EQ(saved.Read(L"GSWindow/IsFullscreen"), L"enabled");

	// While full screen the windowed geometry stays as it was.
	const wxSize size = g_Conf->GSWindow.WindowSize;
	const wxPoint pos = g_Conf->GSWindow.WindowPos;
	// The window is resized and moved while full screen. If its handlers stored that, leaving full
	// screen would come back to the wrong geometry.
	frame->SetClientSize(300, 200);
	frame->Move(5, 5);
	PumpEvents(50);
	EXPECT_EQ(g_Conf->GSWindow.WindowSize, size);
	EXPECT_EQ(g_Conf->GSWindow.WindowPos, pos);

	// With the option off the double click does nothing, so the window stays full screen.
	g_Conf->GSWindow.IsToggleFullscreenOnDoubleClick = false;
	Panel().GetEventHandler()->ProcessEvent(dclick);
	EXPECT_TRUE(g_Conf->GSWindow.IsFullscreen);
	// Done here rather than in TearDown, because userMode and its folder end with this function
	// and the window must not outlive them.
	frame->Destroy();
	frame = nullptr;
	PumpEvents(30);
	// Deletes the configuration object while its folder still exists, as wxFileConfig writes
	// unsaved changes when it is destroyed.
	delete wxConfigBase::Set(nullptr);
}

TEST_F(GsWindow, GeometryIsKeptOnlyWhileWindowed)
{
	Make();
	frame->SetClientSize(500, 400);
	PumpEvents(50);
	EXPECT_EQ(g_Conf->GSWindow.WindowSize, wxSize(500, 400));
	// A resize while hidden must not replace the 500 by 400 stored from the visible window.
	frame->Hide();
	frame->SetClientSize(320, 240);
	PumpEvents(50);
	EXPECT_EQ(g_Conf->GSWindow.WindowSize, wxSize(500, 400)) << "hidden";
}

void TV_CALLBACK FakeTitleInfo(char* dest, uint32_t size)
{
	// snprintf cuts the text to the given size and ends it with a null character.
	snprintf(dest, size, "%s", "Test GS");
}

TEST_F(GsWindow, TitleReadsThePluginAndTheMachine)
{
	const GSgetTitleInfo2Fn saved = GSgetTitleInfo2;
	GSgetTitleInfo2 = FakeTitleInfo;
	Make();
	frame->UpdateTitle();
	// Put back as soon as the title is built, so that the fake doesn't stay in place for later
	// tests.
	GSgetTitleInfo2 = saved;
	const wxString title = frame->GetTitle();
	EXPECT_TRUE(title.StartsWith(L"Test GS | ")) << title;
	EXPECT_TRUE(title.Contains(L"| Limiter: Normal | fps: ")) << title;
	EXPECT_TRUE(title.Contains(L" | EE: ")) << title;
	// The slot is read from the program, so the check holds whichever slot is selected.
	EXPECT_TRUE(title.EndsWith(wxString::Format(L" | State %d", States_GetCurrentSlot()))) << title;
}

TEST_F(GsWindow, PluginThatDrawsIntoTheHostGetsThePanelsWindow)
{
	TestPluginProbe probe("tp_gs_open2");
	plugins = std::make_unique<GuiCorePlugins>();
	SetCorePlugins(plugins.get());
	// A window left over would be found instead of a new one, and the test couldn't show that
	// OpenGS makes it.
	ASSERT_EQ(GetTavriApp()->GetGsFrame(), nullptr) << "a GS window left by an earlier test";
	GetTavriApp()->GsFrameMaker = MakeGsOutputFrame;
	wxString files[PluginId_Count];
	FullTestSet(files);
	files[PluginId_GS] = TestPluginFile("tp_gs_open2");
	plugins->Load(files);
	plugins->Init();
	// Cleared first, so a value other than 0 after OpenGS must have been set by it.
	pluginWindowHandle = 0;
	plugins->OpenGS();
	// Kept in the fixture so that TearDown destroys the window, after the plug-in that draws into
	// it is closed.
	frame = GetGsFramePtr();
	ASSERT_NE(frame, nullptr) << "the GS window is made before the plug-in opens";
	EXPECT_NE(pluginWindowHandle, 0u);
	EXPECT_EQ(pluginWindowHandle, NativeWindowId(*frame->GetPanel()));
	// The GS worker opens the plug-in.
	EXPECT_TRUE(PumpUntil([&] { return probe.Log().find("GSopen2") != std::string::npos; }, 5000)) << probe.Log();
}
} // namespace
