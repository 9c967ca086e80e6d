// The program log window with real input and the real executor: the scroll thumb held with XTest pauses the machine,
// docking beside the main window, closing, and the colours as the screen shows them.

#include <dlfcn.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/menu.h>

#include "DialogCapture.h"
#include "GuiTestSupport.h"
#include "System/Executor.h"
#include "XTestInput.h"
#include "gui/App.h"
#include "gui/ConsoleLog.h"
#include "gui/MainWindow.h"

namespace
{
// A pointer drag through an X connection of its own, on a thread: GTK's scroll bar takes it inside the nested loops
// the pause scope runs while it waits.
void XDrag(wxPoint from, wxPoint to, std::atomic<int>& step, int holdUntilStep)
{
	XTestMove(from.x, from.y);
	std::this_thread::sleep_for(std::chrono::milliseconds(150));
	XTestButton(true);
	for (int i = 1; i <= 5; ++i)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(40));
		XTestMove(from.x + (to.x - from.x) * i / 5, from.y + (to.y - from.y) * i / 5);
	}
	step = 1;
	while (step.load() < holdUntilStep)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	XTestButton(false);
	step = 3;
}

// The vertical position of the text's view (GTK's adjustment of the control's scrolled window).
double ViewTop(ConsoleLogTextCtrl& text)
{
	using GetAdjFn = void* (*)(void*);
	using GetValueFn = double (*)(void*);
	static const auto getAdj = reinterpret_cast<GetAdjFn>(dlsym(RTLD_DEFAULT, "gtk_scrolled_window_get_vadjustment"));
	static const auto getValue = reinterpret_cast<GetValueFn>(dlsym(RTLD_DEFAULT, "gtk_adjustment_get_value"));
	return getValue(getAdj(text.GetHandle()));
}

int Count(const std::vector<std::string>& lines, const std::string& part)
{
	int n = 0;
	for (const std::string& line : lines)
		n += line.find(part) != std::string::npos;
	return n;
}

class LogWindow : public testing::Test
{
protected:
	ExecQueueThread executor;
	ProgramLogOptions options;
	ConsoleLogFrame* log = nullptr;

	void SetUp() override
	{
		if (!g_Conf)
			g_Conf = std::make_unique<AppConfiguration>();
		SetSysExecutorThread(&executor);
		executor.Start();
		options.DisplayPosition = wxPoint(400, 100);
		options.DisplaySize = wxSize(420, 300);
	}
	void TearDown() override
	{
		delete log;
		executor.ShutdownQueue();
		SetSysExecutorThread(nullptr);
		SysExecutorEventLog.Enabled = false;
	}
	void Make(wxWindow* parent = nullptr)
	{
		log = new ConsoleLogFrame(parent, L"Tavri Program Log", options);
		log->Show();
		WaitUntilMapped(log);
		for (int i = 0; i < 200; ++i)
			log->TextCtrl().WriteText(wxString::Format(L"line %d of the log\n", i));
		PumpEvents(100);
	}
	void Drain()
	{
		std::atomic<bool> done{false};
		executor.PostEvent(new SysExecEvent_MethodVoid([&] { done = true; }));
		ASSERT_TRUE(PumpUntil([&] { return done.load(); }, 10000));
	}
};

TEST_F(LogWindow, HoldingTheScrollThumbPausesTheMachineOnce)
{
	Make();
	SysExecutorEventLog.Enabled = true;
	ConsoleCapture capture;
	ConsoleLogTextCtrl& text = log->TextCtrl();
	const wxRect area = text.GetScreenRect();
	const wxPoint thumb(area.GetRight() - 4, area.y + area.height / 2);
	std::atomic<int> step{0};
	std::thread dragger;
	// Other tests' windows share the display and may lie over the thumb for a moment: the log is raised and the
	// drag tried again when its press went elsewhere.
	for (int attempt = 0; attempt < 5; ++attempt)
	{
		log->Raise();
		PumpEvents(100);
		step = 0;
		dragger = std::thread(XDrag, thumb, thumb + wxSize(0, -60), std::ref(step), 2);
		ASSERT_TRUE(PumpUntil([&] { return step.load() == 1; }, 5000));
		PumpEvents(200);
		if (text.IsTracking())
			break;
		step = 2;
		ASSERT_TRUE(PumpUntil([&] { return step.load() == 3; }, 5000));
		dragger.join();
		PumpUntil([&] { return !text.HoldsPauseScope(); }, 3000);
		Drain();
		capture.Clear();
	}
	EXPECT_TRUE(text.IsTracking());
	EXPECT_TRUE(text.HoldsPauseScope());
	// A second press makes no second scope.
	text.OnThumbTrack();
	// While held, a status notice leaves the view where the user put it.
	const double held = ViewTop(text);
	DispatchPluginEvent(CorePlugins_Opened);
	EXPECT_EQ(ViewTop(text), held);
	step = 2;
	ASSERT_TRUE(PumpUntil([&] { return step.load() == 3; }, 5000));
	dragger.join();
	ASSERT_TRUE(PumpUntil([&] { return !text.IsTracking(); }, 3000));
	EXPECT_FALSE(text.HoldsPauseScope());
	Drain();
	EXPECT_EQ(Count(capture.Lines(), "(tvEvtQueue:PauseCoreThread) Executing..."), 1);
	// After the release the next notice scrolls to the end again.
	text.ShowPosition(0);
	PumpEvents(50);
	const double top = ViewTop(text);
	GetTavriApp()->DispatchCoreThreadStatus(CoreThread_Resumed);
	PumpEvents(50);
	EXPECT_GT(ViewTop(text), top);
}

TEST_F(LogWindow, DestroyedWhileHeldLetsTheExecutorGoOn)
{
	Make();
	log->TextCtrl().OnThumbTrack();
	ASSERT_TRUE(log->TextCtrl().HoldsPauseScope());
	// Ended without permission: the executor's event reads the decision and lets the next event run.
	delete log;
	log = nullptr;
	Drain();
}

TEST_F(LogWindow, DocksInTheBoxAtTheMainWindowsCorner)
{
	auto* main = new wxFrame(nullptr, wxID_ANY, L"main", wxPoint(50, 60), wxSize(380, 240));
	main->Show();
	WaitUntilMapped(main);
	options.AutoDock = false;
	Make(main);
	const wxRect m = main->GetScreenRect();
	auto moveTo = [&](wxPoint p)
	{
		log->Move(p);
		PumpEvents(100);
	};
	moveTo(wxPoint(m.x + m.width - 9 + 15, m.y - 8 + 15)); // inside the 16 x 16 box
	EXPECT_TRUE(options.AutoDock);
	EXPECT_EQ(log->GetScreenPosition(), wxPoint(m.x + m.width, m.y));
	EXPECT_EQ(options.DisplayPosition, wxPoint(m.x + m.width, m.y));
	moveTo(wxPoint(m.x + m.width + 30, m.y + 40));
	EXPECT_FALSE(options.AutoDock);
	EXPECT_EQ(options.DisplayPosition, wxPoint(m.x + m.width + 30, m.y + 40));
	delete log;
	log = nullptr;
	main->Destroy();
	PumpEvents(30);
}

// The start-up opens the log before the main window, so that the program's log window has no parent; closing it
// unchecks "Show Console" all the same, or the item's first click would only uncheck it.
TEST_F(LogWindow, ClosingHidesAndUnchecksShowConsole)
{
	for (const bool madeUnderTheMainWindow : {true, false})
	{
		SCOPED_TRACE(madeUnderTheMainWindow ? "made under the main window" : "made before it, without a parent");
		MainWindow* main = new MainWindow(L"Tavri");
		GetTavriApp()->m_id_MainFrame = main->GetId();
		options.Visible = true;
		Make(madeUnderTheMainWindow ? main : nullptr);
		ASSERT_TRUE(main->GetMenuBar()->IsChecked(MenuId_Console));
		log->Close(false);
		EXPECT_FALSE(log->IsShown());
		EXPECT_FALSE(options.Visible);
		EXPECT_FALSE(main->GetMenuBar()->IsChecked(MenuId_Console));
		EXPECT_FALSE(log->TextCtrl().IsEmpty()); // the contents stay
		// "Show Console" brings it back at its first click.
		main->GetMenuBar()->Check(MenuId_Console, true);
		wxCommandEvent show(wxEVT_MENU, MenuId_Console);
		GetTavriApp()->m_id_ProgramLogBox = log->GetId();
		main->GetEventHandler()->ProcessEvent(show);
		EXPECT_TRUE(PumpUntil([this] { return log->IsShown(); }, 20000));
		GetTavriApp()->m_id_ProgramLogBox = -1;
		delete log;
		log = nullptr;
		const wxWindowID id = main->GetId();
		main->Destroy();
		PumpUntil([id] { return wxWindow::FindWindowById(id) == nullptr; }, 20000);
		GetTavriApp()->m_id_MainFrame = -1;
	}
}

TEST_F(LogWindow, TheScreenShowsThePlainColoursExactly)
{
	options.FontSize = 12;
	options.DisplaySize = wxSize(420, 200);
	Make();
	log->TextCtrl().Clear();
	log->Write(ConsoleColor::Green, L"GREEN GREEN GREEN GREEN\n");
	log->Write(ConsoleColor::Red, L"RED RED RED RED RED RED\n");
	log->DoFlushQueue(false);
	log->TextCtrl().ShowPosition(0);
	// A loaded machine may draw the window a good while after it is mapped: look again until it shows.
	int green = 0, red = 0;
	for (int attempt = 0; attempt < 20 && (green <= 20 || red <= 20); ++attempt)
	{
		const wxImage shot = SaveWindowScreenshot(*log, "program-log.png");
		green = red = 0;
		for (int y = 0; y < shot.GetHeight(); ++y)
			for (int x = 0; x < shot.GetWidth(); ++x)
			{
				const unsigned char r = shot.GetRed(x, y), g = shot.GetGreen(x, y), b = shot.GetBlue(x, y);
				green += r == 0 && g == 128 && b == 0;
				red += r == 128 && g == 0 && b == 0;
			}
	}
	EXPECT_GT(green, 20);
	EXPECT_GT(red, 20);
}
} // namespace
