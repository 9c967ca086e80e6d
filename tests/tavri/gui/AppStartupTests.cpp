#include "ConsoleCapture.h"
#include "DialogCapture.h"
#include "FileText.h"
#include "GuiTestSupport.h"
#include "ScratchDir.h"
#include "TavriTestApp.h"
#include "UserModeState.h"
#include "WizardDriver.h"

#include "gui/App.h"
#include "gui/AppCommandLine.h"
#include "gui/AppFolders.h"
#include "gui/AppSaveStateHost.h"
#include "gui/AppSettingsFiles.h"
#include "gui/AppUserMode.h"
#include "gui/ConsoleLog.h"
#include "gui/StdioRedirect.h"
#include "gui/dialogs/FirstTimeWizard.h"

#include "SaveStateArchive.h"
#include "System/CpuProviderPack.h"
#include "System/Executor.h"

#include "Utilities/Assertions.h"
#include "Utilities/gui/Msgbox.h"

#include "emitter/HostCpu.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <wx/cmdline.h>
#include <wx/fileconf.h>
#include <wx/textctrl.h>

namespace
{
// The positions of the parts in the text, in the order given; npos for a missing one.
std::vector<size_t> Positions(const std::string& text, const std::vector<std::string>& parts)
{
	std::vector<size_t> at;
	for (const std::string& part : parts)
		at.push_back(text.find(part));
	return at;
}

bool InOrder(const std::vector<size_t>& at)
{
	for (size_t i = 0; i < at.size(); ++i)
		if (at[i] == std::string::npos || (i && at[i] < at[i - 1]))
			return false;
	return true;
}

// The executor's queue with nothing running it: posted events stay there for the test to read.
class CollectingQueue : public tvEvtQueue
{
public:
	std::vector<std::string> Names() const
	{
		std::vector<std::string> names;
		for (SysExecEvent* e : m_pendingEvents)
			names.push_back(std::string(e->GetEventName().utf8_str()));
		return names;
	}
};

// An executor that is never started, so that start-up only queues its events.
class IdleExecutor : public ExecQueueThread
{
public:
	explicit IdleExecutor(CollectingQueue* queue) : ExecQueueThread(queue), m_collecting(queue) {}
	void Start() override {}
	std::vector<std::string> Names() const { return m_collecting->Names(); }

private:
	CollectingQueue* m_collecting;
};

// The processor's answers: a vendor, the standard features (EDX of leaf 1) and the highest extended leaf.
CpuidSnapshot Processor(const char* vendor, u32 featuresEdx, u32 highestExtendedLeaf)
{
	CpuidSnapshot regs;
	regs.Leaf0.eax = 1;
	std::memcpy(&regs.Leaf0.ebx, vendor + 0, 4);
	std::memcpy(&regs.Leaf0.edx, vendor + 4, 4);
	std::memcpy(&regs.Leaf0.ecx, vendor + 8, 4);
	regs.Leaf1.edx = featuresEdx;
	regs.Ext0.eax = highestExtendedLeaf;
	return regs;
}
constexpr u32 EdxMmx = 1u << 23, EdxSse = 1u << 25, EdxSse2 = 1u << 26, EdxHtt = 1u << 28;
constexpr u32 EdxAll = 1u | (1u << 4) | EdxMmx | EdxSse | EdxSse2 | EdxHtt;

// Everything start-up changes of the process, given back at the end: the configuration, the toolkit's
// configuration object, the user mode (in a scratch home), the executor, the processor record, the windows.
class Startup : public testing::Test
{
protected:
	void SetUp() override
	{
		m_savedConf = g_Conf.release();
		m_savedConfig = wxConfigBase::Set(nullptr);
		m_savedCpu = HostCpu;
		m_savedAssert = tvAssertHandler;
		m_savedStartup = App().Startup;
		m_savedOverrides = App().Overrides;
		m_savedUseGui = App().UseGUI;
		// The start-up's own setting is under test: it starts from the toolkit's default.
		App().SetExitOnFrameDelete(true);
		ProgramFolderOverride = wxDirName(wxString::FromUTF8(m_state.Scratch().Path("program").string()));
		std::filesystem::create_directories(m_state.Scratch().Path("program"));
		g_Conf = std::make_unique<AppConfiguration>();
		m_queue = new CollectingQueue();
		App().m_SysExecutor = std::make_unique<IdleExecutor>(m_queue);
		SetSysExecutorThread(App().m_SysExecutor.get());
		SetMsgboxScript(&script);
		App().Startup = StartupSwitches();
		App().Overrides = StartupOverrides();
		App().UseGUI = true;
	}
	void TearDown() override
	{
		SetMsgboxScript(nullptr);
		// Before the windows go: the deletion of the last one must not end the test program.
		App().SetExitOnFrameDelete(false);
		// The main window's start queues the log window's opening: it opens now, not in the next test, where it
		// would be a window of this test's settings that the next test's start finds as its own.
		App().DispatchIdleQueue();
		for (int* id : {&App().m_id_MainFrame, &App().m_id_ProgramLogBox})
		{
			if (*id == -1)
				continue;
			if (wxWindow* window = wxWindow::FindWindowById(*id))
				window->Destroy();
			*id = -1;
		}
		PumpEvents(50);
		App().m_ptrProgramLog = nullptr;
		SetConsoleWriter(DebuggerConsoleWriter);
		App().m_StdoutRedirHandle.reset();
		App().m_StderrRedirHandle.reset();
		if (LogFile)
		{
			std::fclose(LogFile);
			LogFile = nullptr;
		}
		App().m_CpuProviders.reset();
		App().CpuProviderPackMaker = nullptr;
		App().HostCpuid = nullptr;
		SetSysExecutorThread(nullptr);
		App().m_SysExecutor.reset();
		SetSaveStateHost(nullptr);
		delete wxConfigBase::Set(m_savedConfig);
		g_Conf.reset(m_savedConf);
		HostCpu = m_savedCpu;
		tvAssertHandler = m_savedAssert;
		App().Startup = m_savedStartup;
		App().Overrides = m_savedOverrides;
		App().UseGUI = m_savedUseGui;
		tvSetDebuggerPresentOverride(-1);
		SetDebuggerOutputDescriptor(2);
		delete wxMessageOutput::Set(nullptr);
	}

	static TavriTestApp& App() { return TestApp(); }
	std::vector<std::string> Queued() const { return static_cast<IdleExecutor&>(*App().m_SysExecutor).Names(); }

	// Runs the program's own start-up with the given arguments (the program name first).
	bool RunOnInit(std::vector<std::string> args)
	{
		args.insert(args.begin(), "Tavri");
		m_argv.clear();
		for (std::string& a : args)
			m_argv.push_back(a.data());
		m_argv.push_back(nullptr);
		App().argc = int(args.size());
		App().argv.Init(App().argc, m_argv.data());
		return App().TavriApp::OnInit();
	}

	UserModeState m_state;
	MsgboxScript script;
	CollectingQueue* m_queue = nullptr;

private:
	AppConfiguration* m_savedConf = nullptr;
	wxConfigBase* m_savedConfig = nullptr;
	HostCpuInfo m_savedCpu{};
	tvAssertHandlerFn m_savedAssert = nullptr;
	StartupSwitches m_savedStartup;
	StartupOverrides m_savedOverrides;
	bool m_savedUseGui = true;
	std::vector<char*> m_argv;
};

// Parses the arguments with the application's own declarations, then hands the result to it as start-up does.
struct ParsedLine
{
	int parse;     // 0 parsed, -1 help, else an error
	bool accepted; // what the application's reading of the result answered
};

ParsedLine ParseLine(const wxString& args)
{
	TavriApp& app = TestApp();
	app.Startup = StartupSwitches();
	app.Overrides = StartupOverrides();
	app.UseGUI = true;
	wxCmdLineParser parser;
	app.OnInitCmdLine(parser);
	parser.SetCmdLine(args);
	const int parse = parser.Parse(false);
	return {parse, parse == 0 && app.OnCmdLineParsed(parser)};
}

using CommandLine = Startup;
} // namespace

// --------------------------------------------------------------------------------------------------------------------
// The command line
// --------------------------------------------------------------------------------------------------------------------
TEST_F(CommandLine, SwitchesAndTheImageReachTheStartupRecords)
{
	struct Case
	{
		const char* args;
		s32 gsMode;
		const char* iso;
		bool autoRun;
		s32 source;
		bool gui;
		bool flags; // nohacks, fullboot, forcewiz and portable
	};
	const Case cases[] = {
		{"", GsWinMode_Unspecified, "", false, CDVDsrc_NoDisc, true, false},
		{"--fullscreen", GsWinMode_Fullscreen, "", false, CDVDsrc_NoDisc, true, false},
		// "windowed" is read after "fullscreen" and wins, whatever their order.
		{"--windowed --fullscreen", GsWinMode_Windowed, "", false, CDVDsrc_NoDisc, true, false},
		{"--fullscreen --windowed", GsWinMode_Windowed, "", false, CDVDsrc_NoDisc, true, false},
		// An image alone boots that image.
		{"/discs/game.iso", GsWinMode_Unspecified, "/discs/game.iso", true, CDVDsrc_Iso, true, false},
		// "usecd" boots the CDVD plug-in and keeps the image as the current one.
		{"--usecd /discs/game.iso", GsWinMode_Unspecified, "/discs/game.iso", true, CDVDsrc_Plugin, true, false},
		{"--usecd", GsWinMode_Unspecified, "", true, CDVDsrc_Plugin, true, false},
		// Accepted and not read.
		{"--elf=/games/demo.elf --nodisc", GsWinMode_Unspecified, "", false, CDVDsrc_NoDisc, true, false},
		{"--nogui", GsWinMode_Unspecified, "", false, CDVDsrc_NoDisc, false, false},
		{"--nohacks --fullboot --forcewiz --portable", GsWinMode_Unspecified, "", false, CDVDsrc_NoDisc, true, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.args);
		const ParsedLine parsed = ParseLine(wxString::FromUTF8(c.args));
		ASSERT_EQ(parsed.parse, 0);
		EXPECT_TRUE(parsed.accepted);
		const TavriApp& app = App();
		EXPECT_EQ(app.Overrides.GsWindowMode, c.gsMode);
		EXPECT_EQ(app.Startup.IsoFile, wxString::FromUTF8(c.iso));
		EXPECT_EQ(app.Startup.SysAutoRun, c.autoRun);
		EXPECT_EQ(app.Startup.SysAutoRunSource, c.source);
		EXPECT_EQ(app.UseGUI, c.gui);
		EXPECT_EQ(app.Overrides.DisableSpeedhacks, c.flags);
		EXPECT_EQ(app.Startup.NoFastBoot, c.flags);
		EXPECT_EQ(app.Startup.ForceWizard, c.flags);
		EXPECT_EQ(app.Startup.PortableMode, c.flags);
		EXPECT_FALSE(app.Overrides.ApplyCustomGamefixes);
	}
}

TEST_F(CommandLine, GamefixesSplitAtCommasAndPipesAndTheSettingsFilesAreLogged)
{
	ConsoleCapture capture;
	ASSERT_TRUE(ParseLine(L"--gamefixes=VuAddSub|FpuMul,xgkick --cfgpath=/cfg/here --cfg=/cfg/my.ini").accepted);
	const StartupOverrides& o = App().Overrides;
	EXPECT_TRUE(o.ApplyCustomGamefixes);
	for (int fix = 0; fix < GamefixId_COUNT; ++fix)
		EXPECT_EQ(o.Gamefixes.Get(GamefixId(fix)), fix == Fix_VuAddSub || fix == Fix_FpuMultiply || fix == Fix_XGKick)
			<< GameFixNames[fix];
	EXPECT_EQ(o.SettingsFolder.ToString(), L"/cfg/here");
	EXPECT_EQ(o.VmSettingsFile.GetFullPath(), L"/cfg/my.ini");
	EXPECT_EQ(ConsoleCapture::LinesWith("override:"),
			  (std::vector<std::string>{"Config path override: /cfg/here", "Config file override: /cfg/my.ini"}));
}

TEST_F(CommandLine, APluginOverrideMustNameAFileAndTheDialogDecidesOtherwise)
{
	ScratchDir scratch("tavri-override");
	const std::string file = scratch.Path("MyGs.so").string();
	std::ofstream(file) << "not really a library";
	const std::string folder = scratch.Root();

	{
		ConsoleCapture capture;
		ASSERT_TRUE(ParseLine(wxString::FromUTF8("--gs=" + file)).accepted);
		EXPECT_EQ(App().Overrides.Filenames.Plugin(PluginId_GS).GetFullPath(), wxString::FromUTF8(file));
		EXPECT_EQ(ConsoleCapture::LinesWith("override:"), std::vector<std::string>{"GS override: " + file});
		EXPECT_TRUE(script.shown.empty());
	}

	struct Case
	{
		int answer;
		bool accepted;
	};
	for (const Case c : {Case{wxID_OK, true}, Case{wxID_CANCEL, false}})
	{
		SCOPED_TRACE(c.answer);
		script.shown.clear();
		script.answers = {{c.answer}};
		// The option may also stand apart from its value; a folder is no plug-in.
		const ParsedLine parsed = ParseLine(wxString::FromUTF8("--pad " + folder + " --usecd"));
		ASSERT_EQ(parsed.parse, 0);
		EXPECT_EQ(parsed.accepted, c.accepted);
		ASSERT_EQ(script.shown.size(), 1u);
		EXPECT_EQ(script.shown[0].caption, L"Plugin Override Error - TavriTest");
		EXPECT_TRUE(script.shown[0].text.StartsWith(
			L"PAD Plugin Override Error!  The following file does not exist or is not a valid PAD plugin:"))
			<< script.shown[0].text;
		EXPECT_NE(script.shown[0].text.Find(wxString::FromUTF8(folder)), wxNOT_FOUND);
		EXPECT_TRUE(script.shown[0].text.EndsWith(
			L"Press OK to use the default configured plugin, or Cancel to close TavriTest."));
		EXPECT_EQ(script.shown[0].buttons, MessageButtons().OKCancel());
		// OK keeps the configured plug-in and reads on; Cancel ends there, before the rest is read.
		EXPECT_FALSE(App().Overrides.Filenames.Plugin(PluginId_PAD).IsOk());
		EXPECT_EQ(App().Startup.SysAutoRun, c.accepted);
	}
}

TEST_F(CommandLine, HelpAndParseErrorsShowTheUsageAndOtherTextsAMessageBox)
{
	delete wxMessageOutput::Set(new TavriMessageOutput());
	// wx wants two dashes before a long name: a single one is an unknown option.
	for (const char* args : {"-h", "--help", "-console", "--gs"})
	{
		SCOPED_TRACE(args);
		script.shown.clear();
		wxCmdLineParser parser;
		App().OnInitCmdLine(parser);
		parser.SetCmdLine(wxString::FromUTF8(args));
		const int parse = parser.Parse(false);
		EXPECT_EQ(parse == -1, args[1] == 'h' || std::string(args) == "--help");
		EXPECT_NE(parse, 0);
		// What the toolkit does with the result.
		EXPECT_FALSE(parse == -1 ? App().OnCmdLineHelp(parser) : App().OnCmdLineError(parser));
		ASSERT_FALSE(script.shown.empty());
		const MsgboxScript::Shown& usage = script.shown.back();
		EXPECT_EQ(usage.caption, L"TavriTest Commandline Options");
		EXPECT_EQ(usage.buttons, MessageButtons().Close());
		// The heading runs up to the bracketed parameter; the options follow in the text box.
		const wxString heading = usage.text.BeforeFirst(L'\n', nullptr);
		EXPECT_TRUE(usage.text.Contains(L"[IsoFile]\n")) << usage.text;
		EXPECT_TRUE(usage.text.Contains(L"--console")) << usage.text;
		EXPECT_TRUE(usage.text.Contains(L"forces TavriTest to start the First-time Wizard")) << usage.text;
		EXPECT_TRUE(heading.StartsWith(L" >>  Tavri  --  A Playstation2 Emulator for the PC  <<")) << heading;
		// A parse error comes first as a message of its own.
		if (parse > 0)
		{
			ASSERT_EQ(script.shown.size(), 2u);
			EXPECT_EQ(script.shown[0].caption, L"Tavri Message");
			EXPECT_EQ(script.shown[0].buttons, MessageButtons().OK());
		}
	}
	EXPECT_EQ(script.shown.front().text, L"Option 'gs' requires a value.\n")
		<< "the last case's error, as the toolkit words it";
}

TEST_F(CommandLine, TheUsageDialogShowsTheOptionsInAFixedPitchBoxFromTheTop)
{
	SetMsgboxScript(nullptr);
	const wxString heading = L"Usage: Tavri [-h] [--console] [IsoFile]";
	wxString options;
	for (int i = 0; i < 30; ++i)
		options +=
			wxString::Format(L"\n  --option%02d        \tan option whose help text is long enough to run past the "
							 L"width of the box and wrap",
							 i);

	bool checked = false;
	const DialogWatcher watcher(
		L"TavriTest Commandline Options",
		[&](wxDialog& dialog)
		{
			checked = true;
			EXPECT_GE(dialog.GetSize().x, 640);
			EXPECT_EQ(dialog.GetMinSize().x, 640);
			auto* text = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(L"text"));
			ASSERT_NE(text, nullptr);
			EXPECT_TRUE(text->GetFont().IsFixedWidth());
			EXPECT_EQ(text->GetFont().GetPointSize(), 9);
			EXPECT_GE(text->GetMinSize().y, 18 * (text->GetCharHeight() + 1));
			EXPECT_TRUE(text->IsEditable() == false);
			// Wrapped lines go on 18 blanks in.
			EXPECT_TRUE(text->GetValue().Contains(L"\n" + wxString(L' ', 18) + L"width of the box"))
				<< text->GetValue();
			// The box starts at the top.
			long x = -1, y = -1;
			text->PositionToXY(text->GetInsertionPoint(), &x, &y);
			EXPECT_EQ(y, 0);
			EXPECT_GT(DrawnPixels(SaveDrawnDialogScreenshot(dialog, "CommandlineOptions.png")), 0);
			dialog.EndModal(wxID_CLOSE);
		});
	ShowCommandLineUsage(heading, options);
	EXPECT_TRUE(checked);
}

TEST_F(CommandLine, TheConsoleSwitchOpensTheLogBeforeTheMainWindowAndOnlyOnce)
{
	ASSERT_TRUE(ParseLine(L"--console").accepted);
	EXPECT_TRUE(App().Startup.ForceConsole);
	const int logId = App().m_id_ProgramLogBox;
	ASSERT_NE(logId, -1);
	EXPECT_EQ(App().m_id_MainFrame, -1);
	wxWindow* log = wxWindow::FindWindowById(logId);
	ASSERT_NE(log, nullptr);
	EXPECT_EQ(log->GetParent(), nullptr);
	EXPECT_EQ(static_cast<wxFrame*>(log)->GetTitle(), L"Tavri Program Log");

	// Start-up's own call finds it there.
	const size_t windows = wxTopLevelWindows.GetCount();
	App().OpenProgramLog();
	EXPECT_EQ(App().m_id_ProgramLogBox, logId);
	EXPECT_EQ(wxTopLevelWindows.GetCount(), windows);

	// The settings are read after the window was made with the configuration's log options: the record stays
	// where the window holds it.
	const AppConfiguration* record = g_Conf.get();
	SetUpUserMode(App()); // writes the settings files
	SetUpUserMode(App()); // reads them
	EXPECT_EQ(g_Conf.get(), record);
	App().m_StdoutRedirHandle.reset();
	App().m_StderrRedirHandle.reset();
}

// --------------------------------------------------------------------------------------------------------------------
// The host processor
// --------------------------------------------------------------------------------------------------------------------
TEST_F(Startup, TheHostCheckClearsAmdHyperThreadingThenSetsUpTheUserModeAndReleasesThePlugins)
{
	struct Case
	{
		const char* vendor;
		u32 extendedLeaf;
		bool htt;
	};
	const Case cases[] = {
		{"AuthenticAMD", 0x80000008, false},
		{"AuthenticAMD", 0x80000007, true},
		{"GenuineIntel", 0x80000008, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(std::string(c.vendor) + " " + std::to_string(c.extendedLeaf));
		HostCpu = HostCpuInfo{};
		App().HostCpuid = [&c] { return Processor(c.vendor, EdxAll, c.extendedLeaf); };
		App().CheckHostCpuAndUserMode();
		EXPECT_EQ(HostCpu.HasHTT(), c.htt);
		EXPECT_GE(HostCpu.LogicalCores, 1);
	}
	// The user mode is set: the settings files are there.
	EXPECT_TRUE(std::filesystem::exists(m_state.Scratch().Path("Tavri/inis/Tavri_ui.ini")));
	EXPECT_EQ(Queued(), (std::vector<std::string>{"ShutdownPlugins", "UnloadPlugins", "ShutdownPlugins",
												  "UnloadPlugins", "ShutdownPlugins", "UnloadPlugins"}));
}

TEST_F(Startup, WithoutSseTheStartEndsWithTheHardwareAlertAndTheCleanUp)
{
	for (const u32 missing : {EdxSse, EdxMmx})
	{
		SCOPED_TRACE(missing);
		script.shown.clear();
		HostCpu = HostCpuInfo{};
		App().HostCpuid = [missing] { return Processor("GenuineIntel", EdxAll & ~missing, 0x80000008); };
		ConsoleCapture capture;
		EXPECT_FALSE(RunOnInit({}));
		ASSERT_EQ(script.shown.size(), 1u);
		EXPECT_EQ(script.shown[0].caption, L"Tavri Error: Hardware Deficiency");
		EXPECT_EQ(script.shown[0].text, L"SSE extensions are not available.  Tavri requires a cpu that supports the "
										L"SSE instruction set.\n\nPress OK to close TavriTest.");
		// The clean-up ran: the executor was shut down, no user mode was set up and no plug-in event queued.
		EXPECT_TRUE(App().m_SysExecutor->Queue()->IsShuttingDown());
		EXPECT_TRUE(Queued().empty());
		EXPECT_EQ(App().m_id_ProgramLogBox, -1);
		EXPECT_EQ(App().m_id_MainFrame, -1);
		// The savestate code no longer reaches the application that is going away.
		EXPECT_NE(&GetSaveStateHost(), &GetAppSaveStateHost());
		// The next round gets a working executor again.
		m_queue = new CollectingQueue();
		SetSysExecutorThread(nullptr);
		App().m_SysExecutor = std::make_unique<IdleExecutor>(m_queue);
	}

	// The diagnostic text of the same check.
	HostCpu = HostCpuInfo{};
	App().HostCpuid = [] { return Processor("GenuineIntel", EdxAll & ~EdxSse, 0); };
	try
	{
		App().CheckHostCpuAndUserMode();
		ADD_FAILURE() << "no exception";
	}
	catch (const Exception::HardwareDeficiency& ex)
	{
		EXPECT_EQ(ex.GetDiagnosticMessage(), L"Critical Failure: SSE Extensions not available.");
	}
}

TEST_F(Startup, WithoutSse2OneNoticePerProcessSwitchesTheEeAndVuRecompilersOff)
{
	HostCpu.Flags1 &= ~CpuFlags1::SSE2;
	EmuSettings::RecompilerOptions& rec = g_Conf->VmSettings.Cpu.Recompiler;
	rec.EnableEE = rec.EnableIOP = rec.EnableVU0 = rec.EnableVU1 = true;
	App().ShowSse2Notice();
	ASSERT_EQ(script.shown.size(), 1u);
	EXPECT_EQ(script.shown[0].caption, L"Tavri - SSE2 Recommended");
	EXPECT_EQ(script.shown[0].text,
			  L"Warning: Your computer does not support SSE2, which is required by many Tavri recompilers and plugins. "
			  L"Your options will be limited and emulation will be *very* slow.");
	EXPECT_EQ(script.shown[0].buttons, MessageButtons().OK());
	EXPECT_FALSE(rec.EnableEE);
	EXPECT_FALSE(rec.EnableVU0);
	EXPECT_FALSE(rec.EnableVU1);
	EXPECT_TRUE(rec.EnableIOP);

	// Once per process: a second start-up step shows nothing and changes nothing.
	rec.EnableEE = true;
	App().ShowSse2Notice();
	EXPECT_EQ(script.shown.size(), 1u);
	EXPECT_TRUE(rec.EnableEE);
}

// --------------------------------------------------------------------------------------------------------------------
// The recompilers' report
// --------------------------------------------------------------------------------------------------------------------
namespace
{
// A vector-unit engine that does nothing, or fails to open when its slot is one of the failing ones.
struct StubVu final : VuCpuProvider
{
	explicit StubVu(int slot) : m_slot(slot) {}
	const char* ShortName() const override { return "stub"; }
	wxString LongName() const override { return L"stub"; }
	void Open() override
	{
		if (s_failing & (1u << m_slot))
			throw Exception::RuntimeError()
				.SetDiagMsg(L"no cache")
				.SetUserMsg(wxString::Format(L"engine %d has no cache", m_slot));
		CpuProvider::Open();
	}
	void Reset() override {}
	void Execute(s32) override {}
	void ClearRange(u32, u32) override {}
	u32 CacheSizeMb() const override { return 0; }
	void SetCacheSizeMb(u32) override {}

	int m_slot;
	static inline u32 s_failing = 0;
};

template <int Slot>
VuCpuProvider* MakeStub()
{
	return new StubVu(Slot);
}
const VuProviderFactories StubFactories = {&MakeStub<0>, &MakeStub<1>, &MakeStub<2>,
										   &MakeStub<3>, &MakeStub<4>, &MakeStub<5>};

// A pack whose EE and IOP recompilers may have failed too.
class StubPack : public SysCpuProviderPack
{
public:
	StubPack(bool eeFails, bool iopFails) : SysCpuProviderPack(StubFactories)
	{
		if (eeFails)
			m_eeRecError = std::make_unique<Exception::RuntimeError>(
				Exception::RuntimeError().SetDiagMsg(L"ee").SetUserMsg(L"no room for the EE"));
		if (iopFails)
			m_iopRecError = std::make_unique<Exception::RuntimeError>(
				Exception::RuntimeError().SetDiagMsg(L"iop").SetUserMsg(L"no room for the IOP"));
	}
};

EmuSettings::RecompilerOptions Options(bool ee, bool iop, bool vu0, bool vu1, bool mvu0, bool mvu1)
{
	EmuSettings::RecompilerOptions o;
	o.EnableEE = ee;
	o.EnableIOP = iop;
	o.EnableVU0 = vu0;
	o.EnableVU1 = vu1;
	o.UseMicroVU0 = mvu0;
	o.UseMicroVU1 = mvu1;
	return o;
}
} // namespace

TEST_F(Startup, TheRecompilerReportOpensForAFailureInUseListsEveryFailureAndChangesTheOptions)
{
	// VU slots: 0 SuperVU0, 1 SuperVU1, 2 microVU0, 3 microVU1.
	struct Case
	{
		const char* name;
		bool ee, iop;
		u32 vuFails;
		EmuSettings::RecompilerOptions before;
		const wchar_t* listed; // null: no report
		EmuSettings::RecompilerOptions after;
	};
	const Case cases[] = {
		{"SuperVU0 unused", false, false, 1u << 0, Options(true, true, true, true, true, true), nullptr,
		 Options(true, true, true, true, true, true)},
		{"EE, with SuperVU0 listed too", true, false, 1u << 0, Options(true, true, true, true, true, true),
		 L"* R5900 (EE)\n\tno room for the EE\n\n* SuperVU0\n\tengine 0 has no cache\n\n",
		 Options(false, true, true, true, true, true)},
		{"SuperVU1 in use, microVU1 there", false, false, 1u << 1, Options(true, true, true, true, true, false),
		 L"* SuperVU1\n\tengine 1 has no cache\n\n", Options(true, true, true, true, true, true)},
		{"microVU0 in use, SuperVU0 there", false, false, 1u << 2, Options(true, true, true, true, true, true),
		 L"* microVU0\n\tengine 2 has no cache\n\n", Options(true, true, true, true, false, true)},
		{"both of VU1", false, true, (1u << 1) | (1u << 3), Options(true, true, true, true, true, true),
		 L"* R3000A (IOP)\n\tno room for the IOP\n\n* microVU1\n\tengine 3 has no cache\n\n* SuperVU1\n\tengine 1 "
		 L"has no cache\n\n",
		 Options(true, false, true, false, true, false)},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		script.shown.clear();
		StubVu::s_failing = c.vuFails;
		App().m_CpuProviders.reset();
		App().m_CpuProviders = std::make_unique<StubPack>(c.ee, c.iop);
		EmuSettings::RecompilerOptions options = c.before;
		ReportRecompilerFailures(*App().m_CpuProviders, options);
		if (!c.listed)
		{
			EXPECT_TRUE(script.shown.empty());
		}
		else
		{
			ASSERT_EQ(script.shown.size(), 1u);
			EXPECT_EQ(script.shown[0].caption, L"Tavri Recompiler Error(s)");
			EXPECT_EQ(script.shown[0].buttons, MessageButtons().OK());
			EXPECT_NE(script.shown[0].text.Find(c.listed), wxNOT_FOUND) << script.shown[0].text;
			EXPECT_TRUE(script.shown[0].text.StartsWith(L"Warning: Some of the configured PS2 recompilers failed "
														L"to initialize and have been disabled:"));
		}
		EXPECT_EQ(options.EnableEE, c.after.EnableEE);
		EXPECT_EQ(options.EnableIOP, c.after.EnableIOP);
		EXPECT_EQ(options.EnableVU0, c.after.EnableVU0);
		EXPECT_EQ(options.EnableVU1, c.after.EnableVU1);
		EXPECT_EQ(options.UseMicroVU0, c.after.UseMicroVU0);
		EXPECT_EQ(options.UseMicroVU1, c.after.UseMicroVU1);
	}
	StubVu::s_failing = 0;
	App().m_CpuProviders.reset();
}

// --------------------------------------------------------------------------------------------------------------------
// The whole start-up
// --------------------------------------------------------------------------------------------------------------------
TEST_F(Startup, TheStartLogsInOrderQueuesThePluginEventsAndOpensTheWindows)
{
	// What is written before the log file and window exist goes to the debugger output.
	const std::string early = m_state.Scratch().Path("debugger.txt").string();
	const int fd = ::open(early.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
	ASSERT_GE(fd, 0);
	tvSetDebuggerPresentOverride(1);
	SetDebuggerOutputDescriptor(fd);
	App().CpuProviderPackMaker = [] { return std::make_unique<StubPack>(false, false); };

	const bool started = RunOnInit({});
	SetDebuggerOutputDescriptor(2);
	::close(fd);
	// The log took standard output and error over: the test's own reports go to the terminal again.
	App().m_StdoutRedirHandle.reset();
	App().m_StderrRedirHandle.reset();
	ASSERT_TRUE(started);

	EXPECT_TRUE(InOrder(Positions(ReadFileText(early), {"Interface is initializing.  Entering TavriApp::OnInit!",
														"Applying operating system default language...",
														"Command line parsing...", "Command line parsed!"})))
		<< ReadFileText(early);
	const std::string log = ReadFileText(m_state.Scratch().Path("Tavri/logs/emuLog.txt"));
	EXPECT_TRUE(InOrder(Positions(log, {"Host Machine Init:", "x86 Features Detected:"}))) << log;
	EXPECT_EQ(log.find("[Dwm]"), std::string::npos);
	EXPECT_EQ(ReadFileText(early).find("[Dwm]"), std::string::npos);

	EXPECT_EQ(Queued(), (std::vector<std::string>{"ShutdownPlugins", "UnloadPlugins", "LoadCorePlugins"}));
	EXPECT_NE(App().GetCpuProviders(), nullptr);
	ASSERT_NE(App().GetMainFrame(), nullptr);
	EXPECT_EQ(App().GetTopWindow(), App().GetMainFrame());
	EXPECT_FALSE(App().GetExitOnFrameDelete());
	ASSERT_NE(App().m_id_ProgramLogBox, -1);
	// Opened before the main window: the log has no parent.
	EXPECT_EQ(wxWindow::FindWindowById(App().m_id_ProgramLogBox)->GetParent(), nullptr);
	EXPECT_EQ(tvAssertHandler, &AppAssertHandler);
	// The menus' and hot keys' savestates go through the application's host, which asks the core thread
	// whether a machine is active and keeps the main window's state menus in step.
	EXPECT_EQ(&GetSaveStateHost(), &GetAppSaveStateHost());

	// A second opening of either window does nothing.
	const int mainId = App().m_id_MainFrame, logId = App().m_id_ProgramLogBox;
	const size_t windows = wxTopLevelWindows.GetCount();
	App().OpenMainFrame();
	App().OpenProgramLog();
	EXPECT_EQ(App().m_id_MainFrame, mainId);
	EXPECT_EQ(App().m_id_ProgramLogBox, logId);
	EXPECT_EQ(wxTopLevelWindows.GetCount(), windows);
}

// SIGTERM and SIGINT take the way of System > Exit once the windows exist. Before that (the first-time wizard, a
// start-up dialog) no main loop runs that the exit could end and nothing is there to save: they keep ending the
// program at once, instead of being put off until the wizard is answered.
std::vector<bool> g_defaultDuringWizard;

bool HasDefaultAction(int signal)
{
	struct sigaction action = {};
	sigaction(signal, nullptr, &action);
	return action.sa_handler == SIG_DFL;
}

TEST_F(Startup, TheExitSignalsAreTakenOverOnlyOnceTheWindowsExist)
{
	std::signal(SIGTERM, SIG_DFL);
	std::signal(SIGINT, SIG_DFL);
	g_defaultDuringWizard.clear();
	FirstTimeWizardRunner = [](bool&)
	{
		g_defaultDuringWizard = {HasDefaultAction(SIGTERM), HasDefaultAction(SIGINT)};
		return int(wxID_OK);
	};
	App().CpuProviderPackMaker = [] { return std::make_unique<StubPack>(false, false); };

	const bool started = RunOnInit({"--forcewiz"});
	FirstTimeWizardRunner = nullptr;
	App().m_StdoutRedirHandle.reset();
	App().m_StderrRedirHandle.reset();
	ASSERT_TRUE(started);

	EXPECT_EQ(g_defaultDuringWizard, (std::vector<bool>{true, true})) << "the wizard ran with the default actions";
	ASSERT_NE(App().GetMainFrame(), nullptr);
	EXPECT_FALSE(HasDefaultAction(SIGTERM));
	EXPECT_FALSE(HasDefaultAction(SIGINT));
	std::signal(SIGTERM, SIG_DFL);
	std::signal(SIGINT, SIG_DFL);
}

// With --console the log window opens while the command line is parsed, before the settings are read: once read,
// the window takes the place and size they keep.
TEST_F(Startup, TheConsoleSwitchesLogWindowTakesItsSavedPlaceAndSize)
{
	std::filesystem::create_directories(m_state.Scratch().Path(".config/Tavri"));
	std::filesystem::create_directories(m_state.Scratch().Path("Tavri/inis"));
	std::ofstream(m_state.Scratch().Path(".config/Tavri/Tavri.ini")) << "RunWizard=0\n";
	std::ofstream(m_state.Scratch().Path("Tavri/inis/Tavri_ui.ini"))
		<< "[ProgramLog]\nVisible=disabled\nAutoDock=disabled\nDisplayPosition=210,130\nDisplaySize=500,380\n";
	App().CpuProviderPackMaker = [] { return std::make_unique<StubPack>(false, false); };

	const bool started = RunOnInit({"--console"});
	App().m_StdoutRedirHandle.reset();
	App().m_StderrRedirHandle.reset();
	ASSERT_TRUE(started);

	wxWindow* log = wxWindow::FindWindowById(App().m_id_ProgramLogBox);
	ASSERT_NE(log, nullptr);
	EXPECT_TRUE(log->IsShown()) << "--console shows it whatever the file says";
	EXPECT_TRUE(PumpUntil([log] { return log->GetSize() == wxSize(500, 380); }, 20000)) << log->GetSize().x;
	EXPECT_TRUE(PumpUntil([log] { return log->GetPosition() == wxPoint(210, 130); }, 20000)) << log->GetPosition().x;
}

// The settings are read before the log file exists: a bad value's warning still reaches the log, once.
TEST_F(Startup, ASettingsWarningFromBeforeTheLogReachesTheLogFile)
{
	std::filesystem::create_directories(m_state.Scratch().Path(".config/Tavri"));
	std::filesystem::create_directories(m_state.Scratch().Path("Tavri/inis"));
	std::ofstream(m_state.Scratch().Path(".config/Tavri/Tavri.ini")) << "RunWizard=0\n";
	std::ofstream(m_state.Scratch().Path("Tavri/inis/Tavri_ui.ini")) << "CdvdSource=Bogus\n";
	App().CpuProviderPackMaker = [] { return std::make_unique<StubPack>(false, false); };

	const bool started = RunOnInit({});
	App().m_StdoutRedirHandle.reset();
	App().m_StderrRedirHandle.reset();
	ASSERT_TRUE(started);

	const std::string log = ReadFileText(m_state.Scratch().Path("Tavri/logs/emuLog.txt"));
	const std::string warning = "(LoadSettings) Warning: Unrecognized value 'Bogus' on key 'CdvdSource'";
	const size_t at = log.find(warning);
	ASSERT_NE(at, std::string::npos) << log;
	EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << "written once: " << log;
	// What follows the settings: without it the order below could not be told.
	const size_t after = log.find("Host Machine Init:");
	ASSERT_NE(after, std::string::npos) << log;
	EXPECT_LT(at, after) << "before what follows the settings";
}

// "usecd" boots the CDVD plug-in for this run; the settings file keeps the source the user chose.
TEST_F(Startup, TheCommandLinesDiscSourceLastsForTheRunAndIsNotSaved)
{
	std::filesystem::create_directories(m_state.Scratch().Path(".config/Tavri"));
	std::filesystem::create_directories(m_state.Scratch().Path("Tavri/inis"));
	std::ofstream(m_state.Scratch().Path(".config/Tavri/Tavri.ini")) << "RunWizard=0\n";
	std::ofstream(m_state.Scratch().Path("Tavri/inis/Tavri_ui.ini")) << "CdvdSource=NoDisc\n";
	App().CpuProviderPackMaker = [] { return std::make_unique<StubPack>(false, false); };

	const bool started = RunOnInit({"--usecd"});
	App().m_StdoutRedirHandle.reset();
	App().m_StderrRedirHandle.reset();
	ASSERT_TRUE(started);

	EXPECT_EQ(g_Conf->CdvdSource, CDVDsrc_Plugin) << "the run's source";
	AppSaveAllSettings();
	const std::string ui = ReadFileText(m_state.Scratch().Path("Tavri/inis/Tavri_ui.ini"));
	EXPECT_NE(ui.find("CdvdSource=NoDisc"), std::string::npos) << ui;
	EXPECT_EQ(ui.find("CdvdSource=Plugin"), std::string::npos) << ui;
}

TEST_F(Startup, TheFirstStartRunsTheWizardOverRealPluginsAndARealBios)
{
	const std::filesystem::path program = m_state.Scratch().Path("program");
	const std::filesystem::path docs = m_state.Scratch().Path("Tavri");
	WizardDriver::MakeInstall(program, docs / "bios");
	App().CpuProviderPackMaker = [] { return std::make_unique<StubPack>(false, false); };
	FirstTimeWizardRunner = FirstTimeWizard::Run;
	bool finished = false;
	{
		WizardDriver driver(WizardDriver::FinishSteps());
		finished = RunOnInit({"--forcewiz"});
		EXPECT_TRUE(driver.Done()) << driver.StepsDone();
	}
	FirstTimeWizardRunner = nullptr;
	App().m_StdoutRedirHandle.reset();
	App().m_StderrRedirHandle.reset();
	ASSERT_TRUE(finished);

	const std::string store = ReadFileText(m_state.Scratch().Path(".config/Tavri/Tavri.ini"));
	EXPECT_NE(store.find("RunWizard=0"), std::string::npos) << store;
	EXPECT_NE(store.find("DocumentsFolderMode=User"), std::string::npos) << store;
	const std::string ui = ReadFileText(docs / "inis/Tavri_ui.ini");
	for (const char* type : {"GS", "PAD", "SPU2", "CDVD", "USB", "FW", "DEV9"})
		EXPECT_NE(ui.find(std::string(type) + "=" + (program / "plugins").string() + "/"), std::string::npos)
			<< type << "\n"
			<< ui;
	EXPECT_NE(ui.find("BIOS=" + (docs / "bios/scph-test.bin").string()), std::string::npos) << ui;
	EXPECT_TRUE(std::filesystem::exists(docs / "inis/Tavri_vm.ini"));
	for (const char* folder : {"memcards", "sstates", "snaps"})
		EXPECT_TRUE(std::filesystem::is_directory(docs / folder)) << folder;
	// The log file opens after the wizard: what it holds of the start shows no toolkit error.
	const std::string log = ReadFileText(docs / "logs/emuLog.txt");
	EXPECT_NE(log.find("Host Machine Init:"), std::string::npos) << log;
	EXPECT_EQ(log.find("[wx]"), std::string::npos) << log;
}

TEST_F(Startup, AFailedCommandLineEndsTheStartAtOnceWithoutCleanUp)
{
	delete wxMessageOutput::Set(new TavriMessageOutput());
	for (const char* arg : {"--help", "-console"})
	{
		SCOPED_TRACE(arg);
		script.shown.clear();
		const std::string early = m_state.Scratch().Path("debugger.txt").string();
		const int fd = ::open(early.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
		ASSERT_GE(fd, 0);
		tvSetDebuggerPresentOverride(1);
		SetDebuggerOutputDescriptor(fd);
		const bool started = RunOnInit({arg});
		SetDebuggerOutputDescriptor(2);
		::close(fd);
		EXPECT_FALSE(started);
		const std::string text = ReadFileText(early);
		EXPECT_NE(text.find("Command line parsing..."), std::string::npos) << text;
		EXPECT_EQ(text.find("Command line parsed!"), std::string::npos) << text;
		// The usage dialog was the last thing shown; nothing ran after it: no executor, no clean-up.
		ASSERT_FALSE(script.shown.empty());
		EXPECT_EQ(script.shown.back().caption, L"TavriTest Commandline Options");
		EXPECT_FALSE(App().m_SysExecutor->Queue()->IsShuttingDown());
		EXPECT_TRUE(Queued().empty());
		EXPECT_FALSE(std::filesystem::exists(m_state.Scratch().Path("Tavri/inis/Tavri_ui.ini")));
	}
}

TEST_F(Startup, WithoutTheGuiTheEndOfTheGsWindowEndsTheProgramAndEveryEndSuspendsTheMachine)
{
	for (const bool gui : {true, false})
	{
		SCOPED_TRACE(gui);
		App().UseGUI = gui;
		App().ForgetScheduledExit();
		auto* frame = new wxFrame(nullptr, wxID_ANY, L"GS");
		App().m_id_GsFrame = frame->GetId();
		frame->Destroy();
		PumpEvents(50);
		EXPECT_EQ(App().m_id_GsFrame, -1);
		EXPECT_EQ(App().IsExitScheduled(), !gui);
		// An unrelated window changes nothing.
		auto* other = new wxFrame(nullptr, wxID_ANY, L"other");
		App().m_id_GsFrame = 12345;
		other->Destroy();
		PumpEvents(50);
		EXPECT_EQ(App().m_id_GsFrame, 12345);
		App().m_id_GsFrame = -1;
	}
	App().ForgetScheduledExit();
}
