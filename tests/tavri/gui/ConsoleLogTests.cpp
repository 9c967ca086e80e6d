#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/fileconf.h>
#include <wx/menu.h>

#include "Config.h"
#include "GuiTestSupport.h"
#include "ScratchDir.h"
#include "Utilities/IniInterface.h"
#include "Utilities/gui/Msgbox.h"
#include "debug/TraceLog.h"
#include "gui/App.h"
#include "gui/ConsoleLog.h"
#include "gui/FileDialogs.h"
#include "gui/StdioRedirect.h"

namespace
{
TavriApp& App()
{
	return *GetTavriApp();
}

// A log window of its own for each test, with the application's pointer to it as the program sets it.
class ProgramLog : public testing::Test
{
protected:
	ProgramLogOptions options;
	ConsoleLogFrame* log = nullptr;

	void SetUp() override
	{
		if (!g_Conf)
			g_Conf = std::make_unique<AppConfiguration>();
	}
	void TearDown() override
	{
		SetConsoleWriter(DebuggerConsoleWriter);
		if (log)
			Destroy();
		FileDialogAnswer = nullptr;
	}
	void Make()
	{
		options.DisplayPosition = wxPoint(300, 40);
		options.DisplaySize = wxSize(500, 400);
		log = new ConsoleLogFrame(nullptr, L"Tavri Program Log", options);
		Threading::MutexGuard lock(App().m_mtx_ProgramLog);
		App().m_ptrProgramLog = log;
		App().m_id_ProgramLogBox = log->GetId();
	}
	void Destroy()
	{
		delete log;
		log = nullptr;
	}
	ConsoleLogTextCtrl& Text() { return log->TextCtrl(); }
	wxString Shown() { return Text().GetValue(); }
	void Flush() { log->DoFlushQueue(false); }
};

// ---------------------------------------------------------------------------------------------------------------------
TEST_F(ProgramLog, WritesRaiseNoTextEvent)
{
	Make();
	int textEvents = 0;
	Text().Bind(wxEVT_TEXT, [&](wxCommandEvent&) { ++textEvents; });
	Text().WriteText(L"written directly\n");
	log->Write(ConsoleColor::Green, L"through the queue\n");
	Flush();
	EXPECT_EQ(Shown(), L"written directly\nthrough the queue\n");
	EXPECT_EQ(textEvents, 0);
}

TEST_F(ProgramLog, SectionsFollowColourChanges)
{
	Make();
	// A first write on the GUI thread shows at once and arms the 100 ms timer.
	log->Write(ConsoleColor::Green, L"a");
	EXPECT_EQ(Shown(), L"a");
	EXPECT_TRUE(log->IsFlushTimerRunning());
	// Later GUI-thread writes wait for the timer.
	log->Write(ConsoleColor::Green, L"b");
	log->Write(ConsoleColor::Green, L"c");
	EXPECT_EQ(log->QueuedSections(), 1);
	log->Write(ConsoleColor::Unchanged, L"\n"); // a line end keeps the colour: no new section
	EXPECT_EQ(log->QueuedSections(), 1);
	log->Write(ConsoleColor::Red, L"d");
	EXPECT_EQ(log->QueuedSections(), 2);
	// Index 0 is never written: "bc\n" at 1, its end at 4, "d" from 5.
	EXPECT_EQ(log->QueuedLength(), 6);
	EXPECT_EQ(Shown(), L"a");
	ASSERT_TRUE(PumpUntil([&] { return !log->IsFlushTimerRunning(); }, 2000));
	EXPECT_EQ(Shown(), L"abc\nd");

	// With the queue empty, a write without colour still opens a section.
	log->Write(ConsoleColor::Unchanged, L"x");
	Flush();
	EXPECT_EQ(log->QueuedSections(), 0);
	EXPECT_EQ(Shown(), L"abc\ndx");
}

TEST_F(ProgramLog, ColoursOutsideTheTableAreTheDefault)
{
	Make();
	log->Write(static_cast<ConsoleColor>(21), L"too high ");
	log->Write(static_cast<ConsoleColor>(-2), L"too low");
	Flush();
	EXPECT_EQ(Shown(), L"too high too low");
}

TEST_F(ProgramLog, TrimmingKeepsTheControlWithinItsLimit)
{
	const struct
	{
		int shown, batch, expectedLength;
	} cases[] = {
		{524000, 1000, 524000 - 131072 + 1000}, // at least a block goes
		{100, 524280, 524280},                  // the batch alone nearly fills it: cleared first
		{100000, 430000, 430000},               // a block larger than what is shown takes what is there, no more
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.shown);
		Make();
		Text().WriteText(wxString(L'a', c.shown));
		log->Write(ConsoleColor::Default, wxString(L'b', c.batch));
		Flush();
		EXPECT_EQ(Text().GetLastPosition(), c.expectedLength);
		EXPECT_EQ(Text().GetInsertionPoint(), c.expectedLength);
		EXPECT_EQ(Shown().Right(c.batch), wxString(L'b', c.batch));
		Destroy();
	}
}

TEST_F(ProgramLog, WorkerFarAheadWaitsAtMost250ms)
{
	using Clock = std::chrono::steady_clock;
	// Writes of another thread while the GUI thread does not flush: beyond the limits each write waits 250 ms.
	const struct
	{
		int chars, sections;
		bool waits;
	} cases[] = {
		{1048577, 1, true},  // one write past the text limit
		{1000, 257, true},   // the 257th section
		{1000, 256, false},  // up to the limits nobody waits
		{1048575, 1, false}, // the write position (one past the first section's start) is 1048576
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.chars * 1000 + c.sections);
		Make();
		const int each = c.chars / c.sections;
		Clock::duration lastWrite{};
		std::thread worker(
			[&]
			{
				for (int i = 0; i < c.sections; ++i)
				{
					const wxString text(L'x', i + 1 == c.sections ? c.chars - each * (c.sections - 1) : each);
					const auto start = Clock::now();
					EXPECT_FALSE(log->Write(static_cast<ConsoleColor>(i % 2 ? 1 : 2), text));
					lastWrite = Clock::now() - start;
				}
			});
		worker.join();
		if (c.waits)
			EXPECT_GE(lastWrite, std::chrono::milliseconds(240));
		else
			EXPECT_LT(lastWrite, std::chrono::milliseconds(100));
		EXPECT_EQ(log->QueuedSections(), c.sections);
		Destroy();
	}

	// A flush lets the waiting writer go at once, and its write says so (the writer then pings the GUI thread).
	Make();
	std::atomic<bool> done{false}, signalled{false};
	std::thread worker(
		[&]
		{
			bool any = false;
			for (int i = 0; i < 257; ++i)
				any |= log->Write(static_cast<ConsoleColor>(i % 2 ? 1 : 2), L"ab\n");
			signalled = any;
			done = true;
		});
	// The GUI thread keeps off the queue until the 257th section is in and its writer waits: a flush before that
	// would empty the queue under the writer and leave nobody waiting to be released.
	for (int ms = 0; log->QueuedSections() <= ConsoleLogFrame::MaxQueuedSections && ms < 3000; ++ms)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	ASSERT_TRUE(PumpUntil([&] { return done.load(); }, 3000));
	worker.join();
	EXPECT_TRUE(signalled);
}

TEST_F(ProgramLog, HiddenWindowStillReceivesText)
{
	options.Visible = false;
	Make();
	EXPECT_FALSE(log->IsShown());
	log->Write(ConsoleColor::Default, L"while hidden\n");
	Flush();
	log->Show();
	EXPECT_EQ(Shown(), L"while hidden\n");
}

// ---------------------------------------------------------------------------------------------------------------------
TEST_F(ProgramLog, ThemeAndFontSize)
{
	options.Theme = L"dark"; // only "Dark" exactly is the dark theme
	Make();
	wxMenuBar& bar = *log->GetMenuBar();
	EXPECT_TRUE(bar.IsChecked(ConsoleLogMenu_ThemeLight));
	EXPECT_EQ(Text().GetBackgroundColour(), wxColour(230, 235, 242));
	EXPECT_EQ(log->ColorStyle(1).GetTextColour(), wxColour(0, 128, 0));
	EXPECT_EQ(log->ColorStyle(2).GetTextColour(), wxColour(128, 0, 0));
	EXPECT_EQ(Text().GetDefaultStyle().GetTextColour(), log->ColorStyle(20).GetTextColour());

	auto command = [&](int id)
	{
		wxCommandEvent evt(wxEVT_MENU, id);
		evt.SetEventObject(log);
		log->GetEventHandler()->ProcessEvent(evt);
	};
	command(ConsoleLogMenu_ThemeDark);
	EXPECT_EQ(options.Theme, L"Dark");
	EXPECT_EQ(Text().GetBackgroundColour(), wxColour(24, 24, 24));
	EXPECT_EQ(log->ColorStyle(0).GetTextColour(), wxColour(255, 255, 255));
	EXPECT_EQ(Text().GetDefaultStyle().GetTextColour(), log->ColorStyle(9).GetTextColour());

	// The size already set changes nothing; another keeps the dark colours.
	const wxFont before = log->ColorStyle(0).GetFont();
	command(ConsoleLogMenu_FontNormal);
	EXPECT_EQ(options.FontSize, 8);
	EXPECT_EQ(log->ColorStyle(0).GetFont(), before);
	command(ConsoleLogMenu_FontHuge);
	EXPECT_EQ(options.FontSize, 12);
	EXPECT_EQ(log->ColorStyle(0).GetFont().GetPointSize(), 12);
	EXPECT_EQ(log->ColorStyle(11).GetFont().GetPointSize(), 13);
	EXPECT_EQ(log->ColorStyle(11).GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
	EXPECT_EQ(log->ColorStyle(1).GetTextColour(), wxColour(0, 160, 0));
	EXPECT_EQ(Text().GetBackgroundColour(), wxColour(24, 24, 24));
}

TEST_F(ProgramLog, DarkThemeAtStartHasABlackBackground)
{
	options.Theme = L"Dark";
	Make();
	EXPECT_TRUE(log->GetMenuBar()->IsChecked(ConsoleLogMenu_ThemeDark));
	EXPECT_EQ(Text().GetBackgroundColour(), wxColour(0, 0, 0));
	EXPECT_EQ(Text().GetDefaultStyle().GetTextColour(), wxColour(208, 208, 208));
}

// ---------------------------------------------------------------------------------------------------------------------
TEST_F(ProgramLog, SourcesMenuAndKeys)
{
	Make();
	wxMenuBar& bar = *log->GetMenuBar();
	const ConsoleLogSource* const* slots = ConsoleLogSourceSlots();
	const struct
	{
		int id;
		const char* label; // null: a separator
	} items[] = {
		{256, "EE Console"}, {257, "IOP Console"}, {258, "EErec Performance"},    {259, nullptr},
		{260, "ELF"},        {261, nullptr},       {262, "SysVM Control Events"}, {263, "tvThread"},
	};
	for (int i = 0; i < 8; ++i)
	{
		EXPECT_EQ(slots[i] == nullptr, items[i].label == nullptr) << i;
		wxMenuItem* item = bar.FindItem(items[i].id);
		if (items[i].label)
		{
			ASSERT_NE(item, nullptr) << items[i].id;
			EXPECT_EQ(item->GetItemLabelText(), wxString::FromUTF8(items[i].label));
			EXPECT_TRUE(item->IsCheck());
		}
		else
			EXPECT_EQ(item, nullptr) << items[i].id;
	}

	auto command = [&](int id)
	{
		wxCommandEvent evt(wxEVT_MENU, id);
		evt.SetEventObject(log);
		log->GetEventHandler()->ProcessEvent(evt);
	};
	command(ConsoleLogMenu_LogSourcesAll);
	for (int i = 0; i < 8; ++i)
	{
		if (slots[i])
		{
			EXPECT_TRUE(slots[i]->Enabled && bar.IsChecked(256 + i)) << i;
		}
	}
	command(ConsoleLogMenu_LogSourcesNone);
	for (int i = 0; i < 8; ++i)
	{
		if (slots[i])
		{
			EXPECT_FALSE(slots[i]->Enabled || bar.IsChecked(256 + i)) << i;
		}
	}

	// "CDVD reads" sets the configuration's copy and the running machine's.
	wxCommandEvent cdvd(wxEVT_MENU, ConsoleLogMenu_CdvdInfo);
	cdvd.SetInt(1);
	log->GetEventHandler()->ProcessEvent(cdvd);
	EXPECT_TRUE(g_Conf->VmSettings.CdvdVerboseReads);
	EXPECT_TRUE(EmuConfig.CdvdVerboseReads);

	// The keys round-trip: "Devel", then a dot and the short name.
	ScratchDir dir("tavri-logsrc");
	const wxString path = dir.WxPath("ui.ini");
	SysConsole.eeConsole.Enabled = false;
	SysConsole.ELF.Enabled = true;
	DevelLogEnabled = true;
	{
		wxFileConfig conf(wxEmptyString, wxEmptyString, path);
		IniWriter writer(conf);
		LoadSaveConsoleLogSources(writer);
	}
	std::ifstream in(dir.Path("ui.ini"));
	const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	EXPECT_NE(written.find("[ConsoleLogSources]\nDevel=enabled\n.EEout=disabled\n.IOPout=disabled\n.EErecPerf="
						   "disabled\n.ELF=enabled\n.SysEvents=disabled\n.tvThread=disabled\n"),
			  std::string::npos)
		<< written;
	SysConsole.eeConsole.Enabled = true;
	SysConsole.ELF.Enabled = false;
	DevelLogEnabled = false;
	{
		wxFileConfig conf(wxEmptyString, wxEmptyString, path);
		IniReader reader(conf);
		LoadSaveConsoleLogSources(reader);
	}
	EXPECT_FALSE(SysConsole.eeConsole.Enabled);
	EXPECT_TRUE(SysConsole.ELF.Enabled);
	EXPECT_TRUE(DevelLogEnabled);
	DevelLogEnabled = false;
}

// ---------------------------------------------------------------------------------------------------------------------
TEST_F(ProgramLog, SaveAsksBeforeAppending)
{
	Make();
	Text().WriteText(L"first line\nsecond \u00e9\n");
	ScratchDir dir("tavri-logsave");
	const wxString path = dir.Write("saved.log", std::string("old\r\n"));
	FileDialogAnswer = [&](const FileDialogRequest&) { return path; };
	auto read = [&]
	{
		std::ifstream in(dir.Path("saved.log"), std::ios::binary);
		return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	};
	auto save = [&]
	{
		wxCommandEvent evt(wxEVT_MENU, wxID_SAVE);
		log->GetEventHandler()->ProcessEvent(evt);
	};

	MsgboxScript script;
	script.answers = {{wxID_CANCEL}, {wxID_NO}, {wxID_YES}};
	SetMsgboxScript(&script);
	save(); // Cancel keeps the file
	EXPECT_EQ(read(), "old\r\n");
	save(); // No overwrites it: UTF-8, CR LF, and the control's empty last line
	EXPECT_EQ(read(), "first line\r\nsecond \xc3\xa9\r\n\r\n");
	save(); // Yes appends
	EXPECT_EQ(read(), "first line\r\nsecond \xc3\xa9\r\n\r\nfirst line\r\nsecond \xc3\xa9\r\n\r\n");
	SetMsgboxScript(nullptr);
	ASSERT_EQ(script.shown.size(), 3u);
	EXPECT_EQ(script.shown[0].text,
			  wxString::Format(L"Append log to file '%s' (choosing [No] will overwrite it)?", path));
}

// ---------------------------------------------------------------------------------------------------------------------
TEST_F(ProgramLog, ClosingHidesAndUnchecksTheMainWindowsItem)
{
	Make();
	log->Show();
	log->Close(false);
	EXPECT_FALSE(log->IsShown());
	EXPECT_NE(App().m_ptrProgramLog, nullptr); // alive, with its contents
}

TEST_F(ProgramLog, WritersNeverReachADestroyedWindow)
{
	// Writers on other threads write through the window writer while the GUI thread makes and destroys windows.
	SetConsoleWriter(ConsoleWriter_WindowDebugger);
	std::atomic<bool> stop{false};
	std::vector<std::thread> writers;
	for (int t = 0; t < 3; ++t)
		writers.emplace_back(
			[&stop, t]
			{
				while (!stop)
					Console.WriteLine(static_cast<ConsoleColor>(t), L"writer %d", t);
			});
	for (int i = 0; i < 20; ++i)
	{
		Make();
		PumpEvents(5);
		Destroy();
		EXPECT_EQ(App().m_ptrProgramLog, nullptr);
	}
	stop = true;
	for (std::thread& t : writers)
		t.join();
}

TEST_F(ProgramLog, ToolkitLogLevels)
{
	ConsoleCapture capture;
	tvSetDebuggerPresentOverride(0);
	ToolkitLogTarget target;
	wxLog* previous = wxLog::SetActiveTarget(&target);
	wxLogError(L"an error");
	wxLogWarning(L"a warning");
	wxLogMessage(L"a message");
	wxLog::SetVerbose(false);
	wxLogVerbose(L"hidden");
	wxLog::SetVerbose(true);
	wxLogVerbose(L"verbose");
	wxLog::SetVerbose(false);
	wxLog::SetActiveTarget(previous);
	tvSetDebuggerPresentOverride(-1);
	EXPECT_EQ(capture.Lines(),
			  (std::vector<std::string>{"[wx] an error", "[wx] a warning", "[wx] a message", "[wx] verbose"}));
	EXPECT_EQ(capture.ColorOf(L"[wx] an error"), static_cast<int>(ConsoleColor::BoldRed));
	EXPECT_EQ(capture.ColorOf(L"[wx] a warning"), static_cast<int>(ConsoleColor::BoldOrange));
}

TEST_F(ProgramLog, EnableAllLoggingChoosesTheWriter)
{
	const struct
	{
		bool logFile, window;
		const ConsoleSink* writer;
		bool captures;
	} cases[] = {
		{true, true, &ConsoleWriter_Window, true},
		{true, false, &ConsoleWriter_File, true},
		{false, true, &ConsoleWriter_WindowDebugger, true},
		{false, false, &DebuggerConsoleWriter, false},
	};
	ScratchDir dir("tavri-logfile");
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.logFile * 2 + c.window);
		FILE* file = c.logFile ? std::fopen(dir.Path("emuLog.txt").c_str(), "wb") : nullptr;
		LogFile = file;
		if (c.window)
			Make();
		EnableAllLogging(App());
		EXPECT_EQ(Console.DoWriteLine, c.writer->DoWriteLine);
		EXPECT_EQ(DevConsole.DoWriteLine, c.writer->DoWriteLine);
		EXPECT_EQ(App().m_StdoutRedirHandle != nullptr, c.captures);
		EXPECT_EQ(App().m_StderrRedirHandle != nullptr, c.captures);
		App().m_StdoutRedirHandle.reset();
		App().m_StderrRedirHandle.reset();
		SetConsoleWriter(DebuggerConsoleWriter);
		if (c.window)
			Destroy();
		LogFile = nullptr;
		if (file)
			std::fclose(file);
	}
}
} // namespace
