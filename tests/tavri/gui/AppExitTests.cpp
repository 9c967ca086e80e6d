#include "ConsoleCapture.h"
#include "GuiTestSupport.h"
#include "ScratchDir.h"
#include "TavriTestApp.h"
#include "TestPlugins.h"
#include "UserModeState.h"

#include "gui/App.h"
#include "gui/AppSaveStateHost.h"
#include "gui/AppSettingsFiles.h"
#include "gui/AppUserMode.h"
#include "gui/GuiCorePlugins.h"
#include "gui/MainWindow.h"

#include "BiosTools.h"
#include "SaveState.h"
#include "SaveStateArchive.h"
#include "System/CoreThreadScopes.h"
#include "System/Executor.h"
#include "System/SysCorePlugins.h"
#include "System/SysCoreThread.h"

#include "Utilities/Assertions.h"
#include "Utilities/gui/Msgbox.h"

#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// ---------------------------------------------------------------------------------------------------------------------
// Applying the settings
// ---------------------------------------------------------------------------------------------------------------------
std::vector<std::string> g_languageCalls;
bool RecordLanguage(int id, const wxString& code)
{
	g_languageCalls.push_back(std::to_string(id) + " " + code.utf8_string());
	return true;
}

struct AppliedCounter : AppStatusListenerBinding
{
	int applied = 0;
	void OnSettingsApplied() override { ++applied; }
};

class ApplySettings : public testing::Test
{
protected:
	void SetUp() override
	{
		m_savedConf = g_Conf.release();
		g_Conf = std::make_unique<AppConfiguration>();
		UserModeFolders.DocumentsFolderMode = DocsFolder_Custom;
		UserModeFolders.DocumentsFolder = wxDirName(wxString::FromUTF8(Docs().string()));
		ApplyFolderSettings(g_Conf->Folders);
		g_languageCalls.clear();
		AppSetLanguage = RecordLanguage;
		m_savedLog = LogFile;
		LogFile = nullptr;
	}
	void TearDown() override
	{
		AppSetLanguage = nullptr;
		if (LogFile)
			std::fclose(LogFile);
		LogFile = m_savedLog;
		g_Conf.reset(m_savedConf);
	}
	std::filesystem::path Docs() const { return m_state.Scratch().Path("docs"); }

	UserModeState m_state;
	AppConfiguration* m_savedConf = nullptr;
	FILE* m_savedLog = nullptr;
};

TEST_F(ApplySettings, TheLanguageSwitchesOnlyWhenItChangedOrAtTheStart)
{
	g_Conf->LanguageId = 376;
	g_Conf->LanguageCode = L"de_DE";
	AppApplySettings(nullptr);
	EXPECT_EQ(g_languageCalls, std::vector<std::string>{"376 de_DE"});

	AppConfiguration previous;
	previous.LanguageCode = L"de_DE";
	AppApplySettings(&previous);
	EXPECT_EQ(g_languageCalls.size(), 1u) << "unchanged code: no switch";
	previous.LanguageCode = L"default";
	AppApplySettings(&previous);
	EXPECT_EQ(g_languageCalls.size(), 2u);
}

TEST_F(ApplySettings, TheDataFoldersAreMadeAgainAndTheBiosAndLogFollow)
{
	AppApplySettings(nullptr);
	for (const char* folder : {"memcards", "sstates", "snaps"})
		EXPECT_TRUE(std::filesystem::is_directory(Docs() / folder)) << folder;
	std::filesystem::remove_all(Docs() / "memcards");
	AppApplySettings(nullptr);
	EXPECT_TRUE(std::filesystem::is_directory(Docs() / "memcards"));
	g_Conf->BaseFilenames.Bios = wxFileName(L"scph.bin");
	AppApplySettings(nullptr);
	EXPECT_EQ(g_Conf->VmSettings.BiosFilename.GetFullPath(), wxString::FromUTF8((Docs() / "bios/scph.bin").string()));
	EXPECT_EQ(CurrentLogFileName(), wxString::FromUTF8((Docs() / "logs/emuLog.txt").string()));
	EXPECT_EQ(wxDirName(GetCorePlugins().GetSettingsFolder()).ToString(),
			  wxString::FromUTF8((Docs() / "inis").string()));
}

TEST_F(ApplySettings, OneAppliedNoticePerApplyAndNoneOffTheGuiThread)
{
	AppliedCounter counter;
	AppApplySettings(nullptr);
	AppApplySettings(nullptr);
	EXPECT_EQ(counter.applied, 2);
	std::thread([] { AppApplySettings(nullptr); }).join();
	EXPECT_EQ(counter.applied, 2);
}

// ---------------------------------------------------------------------------------------------------------------------
// The guard of the event handlers
// ---------------------------------------------------------------------------------------------------------------------
wxDEFINE_EVENT(EvtType_GuardProbe, wxCommandEvent);

std::function<void()> g_throw;

// One handler of each kind the toolkit calls: an event table entry, a bound member, a bound lambda.
class TableHandler : public wxEvtHandler
{
public:
	void OnProbe(wxCommandEvent&) { g_throw(); }
	wxDECLARE_EVENT_TABLE();
};
wxBEGIN_EVENT_TABLE(TableHandler, wxEvtHandler) EVT_COMMAND(wxID_ANY, EvtType_GuardProbe, TableHandler::OnProbe)
	wxEND_EVENT_TABLE()

		class MethodHandler : public wxEvtHandler
{
public:
	MethodHandler() { Bind(EvtType_GuardProbe, &MethodHandler::OnProbe, this); }
	void OnProbe(wxCommandEvent&) { g_throw(); }
};

class LambdaHandler : public wxEvtHandler
{
public:
	LambdaHandler()
	{
		Bind(EvtType_GuardProbe, [](wxCommandEvent&) { g_throw(); });
	}
};

class Guard : public testing::Test
{
protected:
	void SetUp() override
	{
		TestApp().m_GuardEvents = true;
		m_savedEnd = TestApp().EndEventLoop;
		TestApp().EndEventLoop = [this] { ++ended; };
		SetMsgboxScript(&script);
		SetCoreThread(&core);
		SetSysExecutorThread(&executor); // never started: posted events stay queued
		SysExecutorEventLog.Enabled = true;
		AppExceptions().clear();
		TestApp().BiosSelectorLauncher = [this] { return biosAnswer; };
		TestApp().ComponentsDialogLauncher = [this] { return componentsAnswer; };
		if (!g_Conf)
			g_Conf = std::make_unique<AppConfiguration>();
	}
	void TearDown() override
	{
		SysExecutorEventLog.Enabled = false;
		SetSysExecutorThread(nullptr);
		SetCoreThread(nullptr);
		SetMsgboxScript(nullptr);
		TestApp().EndEventLoop = m_savedEnd;
		TestApp().BiosSelectorLauncher = nullptr;
		TestApp().ComponentsDialogLauncher = nullptr;
		TestApp().m_GuardEvents = false;
		EXPECT_TRUE(AppExceptions().empty()) << "an exception left the guard";
	}
	// Throws from each kind of handler in turn; the reaction is checked after each.
	template <typename Check>
	void FromEveryHandler(const std::function<void()>& raise, Check check,
						  const std::vector<MsgboxScript::Answer>& answers = {})
	{
		TableHandler table;
		MethodHandler method;
		LambdaHandler lambda;
		for (wxEvtHandler* handler : std::initializer_list<wxEvtHandler*>{&table, &method, &lambda})
		{
			ConsoleCapture capture;
			script.shown.clear();
			script.answers.assign(answers.begin(), answers.end());
			ended = 0;
			g_throw = raise;
			wxCommandEvent evt(EvtType_GuardProbe);
			handler->ProcessEvent(evt);
			// The plug-in errors' questions come at idle time.
			PumpEvents(30);
			wxGetApp().DispatchIdleQueue();
			check();
		}
	}
	static wxAppWithHelpers& wxGetApp() { return *GetAppWithHelpers(); }
	std::vector<wxString> Captions() const
	{
		std::vector<wxString> captions;
		for (const auto& shown : script.shown)
			captions.push_back(shown.caption);
		return captions;
	}

	struct ResumeCounter : SysCoreThread
	{
		int resumes = 0;
		void Resume() override { ++resumes; }
	} core;
	ExecQueueThread executor;
	MsgboxScript script;
	int ended = 0;
	int biosAnswer = wxID_CANCEL;
	int componentsAnswer = wxID_CANCEL;
	std::function<void()> m_savedEnd;
};

TEST_F(Guard, StartupAbortedEndsTheLoop)
{
	FromEveryHandler([] { throw Exception::StartupAborted(L"no BIOS chosen"); },
					 [&]
					 {
						 EXPECT_EQ(ended, 1);
						 EXPECT_EQ(ConsoleCapture::LinesWith("no BIOS chosen").size(), 1u);
						 EXPECT_TRUE(script.shown.empty());
					 });
}

TEST_F(Guard, AFailedBiosLeadsToItsConfiguration)
{
	const auto raise = [] { throw Exception::BiosLoadFailed(L"/bios/x.bin").SetUserMsg(L"The BIOS is damaged."); };
	// Cancel at the first question.
	FromEveryHandler(
		raise,
		[&]
		{
			ASSERT_EQ(Captions(), std::vector<wxString>{L"PS2 BIOS Error"});
			const wxString& text = script.shown[0].text;
			EXPECT_TRUE(text.StartsWith(
				Exception::BiosLoadFailed(L"/bios/x.bin").SetUserMsg(L"The BIOS is damaged.").GetUserMessage()))
				<< text;
			EXPECT_TRUE(text.EndsWith(L"\n\n" + BiosDumpRequiredText() +
									  L"\n\nPress Ok to go to the BIOS Configuration Panel."))
				<< text;
			EXPECT_EQ(ConsoleCapture::LinesWith("User denied option to re-configure BIOS.").size(), 1u);
		});
	// OK, then the selector cancelled; then OK and a chosen BIOS, which boots.
	for (int answer : {int(wxID_CANCEL), int(wxID_OK)})
	{
		biosAnswer = answer;
		FromEveryHandler(raise,
						 [&]
						 {
							 if (answer == wxID_CANCEL)
								 EXPECT_EQ(ConsoleCapture::LinesWith("User canceled BIOS configuration.").size(), 1u);
							 else
								 EXPECT_EQ(ConsoleCapture::LinesWith("(tvEvtQueue:SysExecute) Posting event!").size(),
										   1u);
							 EXPECT_TRUE(ConsoleCapture::LinesWith("User denied").empty());
						 },
						 {{wxID_OK}});
	}
}

TEST_F(Guard, ASavestateThatDoesNotLoadWarnsAndTheMachineRunsOn)
{
	FromEveryHandler([] { throw Exception::SaveStateLoadError(L"slot.tvs").SetDiagMsg(L"damaged state"); },
					 [&]
					 {
						 EXPECT_EQ(ConsoleCapture::LinesWith("damaged state").size(), 1u);
						 EXPECT_TRUE(script.shown.empty());
					 });
	EXPECT_EQ(core.resumes, 3);
}

TEST_F(Guard, PluginErrorsReleaseThePluginsAndAskAtIdleTime)
{
	struct Case
	{
		std::function<void()> raise;
		const char* posted; // the executor event posted first, or none
		const char* canceledLine;
	};
	const Case cases[] = {
		{[] { throw Exception::PluginInitError(PluginId_PAD); }, "ShutdownPlugins",
		 "User-canceled plugin configuration after plugin initialization failure.  Plugins unloaded."},
		{[] { throw Exception::PluginOpenError(PluginId_GS); }, nullptr,
		 "User-canceled plugin configuration after plugin initialization failure.  Plugins unloaded."},
		{[] { throw Exception::PluginError(PluginId_SPU2); }, "UnloadPlugins",
		 "User-canceled plugin configuration; Plugins not loaded!"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.canceledLine);
		FromEveryHandler(c.raise,
						 [&]
						 {
							 const size_t shutdowns =
								 ConsoleCapture::LinesWith("(tvEvtQueue:ShutdownPlugins) Posting event!").size();
							 const size_t unloads =
								 ConsoleCapture::LinesWith("(tvEvtQueue:UnloadPlugins) Posting event!").size();
							 EXPECT_EQ(shutdowns, c.posted && std::string(c.posted) == "ShutdownPlugins" ? 1u : 0u);
							 EXPECT_EQ(unloads, c.posted && std::string(c.posted) == "UnloadPlugins" ? 1u : 0u);
							 // Refused: the cancel line, then the warning box.
							 EXPECT_EQ(Captions(), (std::vector<wxString>{L"Tavri Message", L"Tavri Message"}));
							 EXPECT_EQ(ConsoleCapture::LinesWith(c.canceledLine).size(), 1u);
							 ASSERT_EQ(script.shown.size(), 2u);
							 EXPECT_EQ(script.shown[1].text,
									   L"Warning!  System plugins have not been loaded.  Tavri may be inoperable.");
						 });
	}

	// Accepted and configured: no warning; the dialog opens at its plug-in page.
	componentsAnswer = wxID_OK;
	g_Conf->ComponentsTabName = L"BIOS";
	FromEveryHandler([] { throw Exception::PluginInitError(PluginId_PAD); },
					 [&]
					 {
						 EXPECT_EQ(g_Conf->ComponentsTabName, L"Plugins");
						 EXPECT_EQ(script.shown.size(), 1u) << "the question only";
						 EXPECT_TRUE(ConsoleCapture::LinesWith("User-canceled").empty());
					 },
					 {{wxID_OK}});
}

TEST_F(Guard, ACancelOnlyWarnsAndOtherErrorsGiveAnAlert)
{
	FromEveryHandler([] { throw Exception::CancelEvent(L"the user backed out"); },
					 [&]
					 {
						 EXPECT_EQ(ConsoleCapture::LinesWith("the user backed out").size(), 1u);
						 EXPECT_TRUE(script.shown.empty());
					 });
	FromEveryHandler([] { throw Exception::RuntimeError().SetDiagMsg(L"diag text").SetUserMsg(L"user text"); },
					 [&]
					 {
						 ASSERT_EQ(Captions(), std::vector<wxString>{L"Tavri Message"});
						 EXPECT_EQ(script.shown[0].text, L"user text");
						 EXPECT_EQ(ConsoleCapture::LinesWith("diag text").size(), 1u);
					 });
	// A standard exception does not leave the handler either.
	FromEveryHandler([] { throw std::bad_alloc(); },
					 [&]
					 {
						 ASSERT_EQ(Captions(), std::vector<wxString>{L"Tavri Message"});
						 EXPECT_EQ(ended, 0);
					 });
}

// ---------------------------------------------------------------------------------------------------------------------
// The exit
// ---------------------------------------------------------------------------------------------------------------------
class Exit : public testing::Test
{
protected:
	void SetUp() override
	{
		SetSaveStateHost(&host);
		SetSysExecutorThread(&executor);
		executor.Start();
		m_savedEnd = TestApp().EndEventLoop;
		TestApp().EndEventLoop = [this] { ++ended; };
	}
	void TearDown() override
	{
		while (host.PendingSaves() > 0)
			host.SaveStateHost::UnregisterPendingSave();
		// A writer the test stopped posted its end to the GUI thread: that notice is handled while this test's exit
		// is still scheduled, not in the next test's (where it would end the program a second time).
		PumpUntil([] { return !wxTheApp->HasPendingEvents(); }, 20000);
		TestApp().ForgetScheduledExit();
		TestApp().EndEventLoop = m_savedEnd;
		executor.ShutdownQueue();
		SetSysExecutorThread(nullptr);
		SetSaveStateHost(nullptr);
	}

	AppSaveStateHost host;
	ExecQueueThread executor;
	int ended = 0;
	std::function<void()> m_savedEnd;
};

TEST_F(Exit, ItIsScheduledOnceAndTellsTheListeners)
{
	struct Exiting : AppStatusListenerBinding
	{
		int count = 0;
		void OnAppExit() override { ++count; }
	} listener;
	TestApp().PrepForExit();
	TestApp().PrepForExit();
	EXPECT_EQ(listener.count, 1);
	EXPECT_TRUE(TestApp().IsExitScheduled());
	EXPECT_FALSE(executor.IsQueueActive()) << "the executor was shut down";
	// Without pending saves the first tick ends the program.
	TestApp().OnScheduledTermination();
	EXPECT_EQ(ended, 1);
}

TEST_F(Exit, ThePendingSaveThatEndsLetsTheProgramEndAtOnce)
{
	ConsoleCapture capture;
	host.RegisterPendingSave();
	TestApp().PrepForExit();
	TestApp().OnScheduledTermination();
	EXPECT_EQ(ended, 0);
	EXPECT_TRUE(capture.Contains(L"(App) 1 saves are still pending; exit postponed..."));
	std::thread([&] { host.UnregisterPendingSave(); }).join();
	EXPECT_TRUE(PumpUntil([&] { return ended == 1; }));
	EXPECT_TRUE(capture.Contains(L"App: All pending saves completed; exiting!"));
}

TEST_F(Exit, TheTwentiethTickEndsTheProgramAndStopsAWriterThatIsStillAtWork)
{
	// A real write that is still compressing at the last tick, over a slot file that must stay whole.
	ScratchDir dir{"tavri-exit"};
	const wxString slot = dir.WxPath("game.00.tvs");
	std::ofstream(dir.Path("game.00.tvs")) << "the old state";
	auto table = std::make_shared<ArchiveEntryTable>();
	const u32 size = 48u << 20;
	table->Buffer().ExactAlloc(int(size));
	std::mt19937 random(7);
	for (u32 i = 0; i < size; ++i)
		*table->Buffer().GetPtr(i) = u8(random());
	table->Add(L"eeMemory.bin", 0, size);
	table->MarkComplete();

	ConsoleCapture capture;
	host.RegisterPendingSave(); // stands for a download still on its way
	TestApp().PrepForExit();
	for (int tick = 1; tick <= 19; ++tick)
		TestApp().OnScheduledTermination();
	EXPECT_EQ(ended, 0);
	EXPECT_EQ(ConsoleCapture::LinesWith("(App) 1 saves are still pending; exit postponed...").size(), 19u);

	SaveStateZipToDisk(table, slot);
	const auto before = std::chrono::steady_clock::now();
	TestApp().OnScheduledTermination();
	const auto took = std::chrono::steady_clock::now() - before;
	EXPECT_EQ(ended, 1);
	EXPECT_EQ(ConsoleCapture::LinesWith("are being terminated prematurely").size(), 1u);
	EXPECT_TRUE(ConsoleCapture::LinesWith("is left unfinished").empty()) << "the writer stopped in time";
	EXPECT_LT(took, std::chrono::seconds(3));
	EXPECT_EQ(host.PendingSaves(), 1) << "only the download stand-in is left";
	std::ifstream in(dir.Path("game.00.tvs"));
	std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	EXPECT_EQ(text, "the old state");
}

// SIGTERM (a session ending, `kill`) and SIGINT take the way of System > Exit: with a main window it closes, which
// schedules the exit; without one the exit is scheduled at once.
TEST_F(Exit, ATerminationSignalEndsTheProgramAsTheExitItemDoes)
{
	const AppConfiguration* savedConf = g_Conf.release();
	g_Conf = std::make_unique<AppConfiguration>();
	TestApp().HandleExitSignals();
	for (const int signal : {SIGTERM, SIGINT})
		for (const bool withMainWindow : {true, false})
		{
			SCOPED_TRACE(std::to_string(signal) + (withMainWindow ? " with the main window" : " without it"));
			TestApp().ForgetScheduledExit();
			ended = 0;
			// Each exit shuts an executor down: every case has its own.
			auto queue = std::make_unique<ExecQueueThread>();
			SetSysExecutorThread(queue.get());
			queue->Start();
			wxWindowID id = wxID_NONE;
			if (withMainWindow)
			{
				MainWindow* main = new MainWindow(L"Tavri");
				TestApp().m_id_MainFrame = id = main->GetId();
			}
			ConsoleCapture capture;
			ASSERT_EQ(std::raise(signal), 0);
			EXPECT_TRUE(PumpUntil([] { return TestApp().IsExitScheduled(); }, 20000));
			EXPECT_TRUE(capture.Contains(L"(App) Termination requested; exiting."));
			if (withMainWindow)
			{
				EXPECT_TRUE(PumpUntil([id] { return wxWindow::FindWindowById(id) == nullptr; }, 20000))
					<< "the main window closed";
				EXPECT_EQ(TestApp().m_id_MainFrame, -1);
			}
			// No save is pending: the termination timer's first tick ends the program.
			EXPECT_TRUE(PumpUntil([this] { return ended > 0; }, 20000));
			EXPECT_EQ(ended, 1);
			EXPECT_FALSE(queue->IsQueueActive()) << "the exit shut the executor down";
		}
	SetSysExecutorThread(&executor);
	std::signal(SIGTERM, SIG_DFL);
	std::signal(SIGINT, SIG_DFL);
	g_Conf.reset(const_cast<AppConfiguration*>(savedConf));
}

// A termination signal while a dialog is up: nobody is there to answer it. A plug-in's message box during its init
// runs on the GUI thread while the executor waits for it, and the exit waits for the executor. The open dialogs end
// as their Cancel would, the next one (the next plug-in's box) is not shown, and the program ends as System > Exit
// ends it.
struct SignalUnderDialogs : wxModalDialogHook
{
	int raiseAt = 1; // the signal comes while this dialog (counted from 1) is up
	int entered = 0;
	int shown = 0; // shown and returned
	SignalUnderDialogs() { Register(); }
	~SignalUnderDialogs() override { Unregister(); }
	int Enter(wxDialog*) override
	{
		if (++entered == raiseAt)
			std::raise(SIGTERM); // handled by the loop of the dialog about to run
		return wxID_NONE;
	}
	void Exit(wxDialog*) override { ++shown; }
};

std::function<int()> g_firstDialog;
std::vector<int> g_answers;
bool g_stepDone = false;
// A plug-in's init as the host calls it on the GUI thread: its message box, then the next plug-in's.
void ShowThePluginBoxes()
{
	g_answers.push_back(g_firstDialog());
	g_answers.push_back(wxMessageBox(L"Can't create log file logs/next.log\n", L"Message", wxOK));
	g_stepDone = true;
}

TEST_F(Exit, ATerminationSignalUnderADialogAnswersItAsCancelAndTheProgramEnds)
{
	struct Kind
	{
		const char* name;
		int dialogs; // open together when the signal comes
		std::function<int()> show;
		int cancel; // what it gives back when cancelled
	};
	const Kind kinds[] = {
		{"a plug-in's message box", 1,
		 [] { return wxMessageBox(L"Can't create log file logs/dorvin.log\n", L"Message", wxOK); }, wxCANCEL},
		{"a dialog of the program", 1,
		 []
		 {
			 wxDialog dialog(nullptr, wxID_ANY, L"Tavri Message");
			 return dialog.ShowModal();
		 },
		 wxID_CANCEL},
		{"a message box over a dialog", 2,
		 []
		 {
			 wxDialog dialog(nullptr, wxID_ANY, L"Plugin/BIOS Selector");
			 int inner = wxID_NONE;
			 dialog.CallAfter([&] { inner = wxMessageBox(L"Shutdown PS2 virtual machine?", L"Message", wxYES_NO); });
			 const int outer = dialog.ShowModal();
			 return inner == wxCANCEL && outer == wxID_CANCEL ? wxCANCEL : wxID_NONE;
		 },
		 wxCANCEL},
	};

	const AppConfiguration* savedConf = g_Conf.release();
	g_Conf = std::make_unique<AppConfiguration>();
	TestApp().HandleExitSignals();
	for (const bool executorWaits : {true, false})
		for (const Kind& kind : kinds)
		{
			SCOPED_TRACE(std::string(kind.name) + (executorWaits ? ", the executor waiting for it" : ", at idle time"));
			TestApp().ForgetScheduledExit();
			ended = 0;
			auto queue = std::make_unique<ExecQueueThread>();
			SetSysExecutorThread(queue.get());
			queue->Start();
			MainWindow* main = new MainWindow(L"Tavri");
			const wxWindowID id = TestApp().m_id_MainFrame = main->GetId();
			SignalUnderDialogs hook;
			hook.raiseAt = kind.dialogs;
			g_firstDialog = kind.show;
			g_answers.clear();
			g_stepDone = false;

			if (executorWaits)
				queue->PostEvent(new SysExecEvent_MethodVoid(
					[] { GetAppWithHelpers()->InvokeOnMainThreadSync(ShowThePluginBoxes); }, L"InitPlugins"));
			else
				TestApp().AddIdleEvent(tvRpcEvent(ShowThePluginBoxes));
			EXPECT_TRUE(PumpUntil([] { return g_stepDone; }, 20000)) << "the step went on after its dialogs";
			// The message box's own answer for a cancel (wxCANCEL) is not the dialog's (wxID_CANCEL).
			EXPECT_EQ(g_answers, (std::vector<int>{kind.cancel, wxCANCEL}));
			EXPECT_EQ(hook.entered, kind.dialogs + 1);
			EXPECT_EQ(hook.shown, kind.dialogs) << "the box after the signal was not shown";

			EXPECT_TRUE(PumpUntil([id] { return wxWindow::FindWindowById(id) == nullptr; }, 20000))
				<< "the main window closed";
			EXPECT_TRUE(PumpUntil([this] { return ended > 0; }, 20000));
			EXPECT_EQ(ended, 1);
			EXPECT_FALSE(queue->IsQueueActive()) << "the exit shut the executor down";
		}
	TestApp().ForgetScheduledExit();
	SetSysExecutorThread(&executor);
	std::signal(SIGTERM, SIG_DFL);
	std::signal(SIGINT, SIG_DFL);
	g_Conf.reset(const_cast<AppConfiguration*>(savedConf));
}

// A termination signal handled inside a wait of the GUI thread (a yield of it runs the toolkit's loop), with no
// dialog open. The code that waits is below on the stack, and the executor may be waiting for it: for the answer
// to a synchronous call (the boot's settings save), or for the release of a scope that code holds. The exit waits
// for the executor's end, so it is carried out once the wait has come back.
std::atomic<bool> g_savedOnGuiThread{false};

// Raised from the executor's step, then the settings saved on the GUI thread as the boot does.
void RaiseThenSaveOnTheGuiThread()
{
	std::raise(SIGTERM);
	GetAppWithHelpers()->ProcessFunctionSync([] { g_savedOnGuiThread = true; });
}

// The stop reply of a pause scope comes after the same two steps.
class RaisingPauseEvent : public CoreThreadPauseEvent
{
public:
	RaisingPauseEvent* Clone() const override { return new RaisingPauseEvent(*this); }

protected:
	void DoScopedTask() override { RaiseThenSaveOnTheGuiThread(); }
};

TEST_F(Exit, ATerminationSignalInsideAWaitOfTheGuiThreadEndsTheProgramOnceTheWaitIsOver)
{
	struct Exiting : AppStatusListenerBinding
	{
		int count = 0;
		void OnAppExit() override { ++count; }
	};
	struct Case
	{
		const char* name;
		// Waits for the executor, which raises the signal and calls the GUI thread; the listeners' count when the
		// wait had come back.
		std::function<int(ExecQueueThread&, Exiting&)> wait;
	};
	const Case cases[] = {
		{"the GUI thread waits for the executor's step",
		 [](ExecQueueThread& queue, Exiting& exiting)
		 {
			 queue.ProcessMethodSelf(RaiseThenSaveOnTheGuiThread, L"BootWithSettingsSave");
			 return exiting.count;
		 }},
		{"the GUI thread opens a pause scope and holds it",
		 [](ExecQueueThread&, Exiting& exiting)
		 {
			 CoreThreadPauseScope paused(new RaisingPauseEvent());
			 const int count = exiting.count;
			 EXPECT_FALSE(paused.IsNested());
			 return count;
		 }},
	};

	const AppConfiguration* savedConf = g_Conf.release();
	g_Conf = std::make_unique<AppConfiguration>();
	TestApp().HandleExitSignals();
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TestApp().ForgetScheduledExit();
		ended = 0;
		g_savedOnGuiThread = false;
		auto queue = std::make_unique<ExecQueueThread>();
		SetSysExecutorThread(queue.get());
		queue->Start();
		Exiting exiting;
		ConsoleCapture capture;

		EXPECT_EQ(c.wait(*queue, exiting), 0) << "the exit waited for the wait to come back";
		EXPECT_TRUE(g_savedOnGuiThread.load());
		EXPECT_TRUE(capture.Contains(L"(App) Termination requested; exiting."));
		EXPECT_TRUE(TestApp().IsExitScheduled());
		EXPECT_TRUE(PumpUntil([this] { return ended > 0; }, 20000));
		EXPECT_EQ(ended, 1);
		EXPECT_EQ(exiting.count, 1);
		EXPECT_FALSE(queue->IsQueueActive()) << "the exit shut the executor down";
	}
	TestApp().ForgetScheduledExit();
	SetSysExecutorThread(&executor);
	std::signal(SIGTERM, SIG_DFL);
	std::signal(SIGINT, SIG_DFL);
	g_Conf.reset(const_cast<AppConfiguration*>(savedConf));
}

// The exit asked for (the GS window closed without a main window, a termination signal) while a plug-in's own
// settings dialog runs in a suspension of that plug-in: the executor is held until the suspension ends, after the
// dialog. The dialog ends as its Cancel would, and the program ends after the suspension.
TEST_F(Exit, AnExitUnderAPluginsOwnSettingsDialogCancelsItAndEndsThePlugInsSuspensionFirst)
{
	GuiCorePlugins plugins;
	SetCorePlugins(&plugins);
	wxString files[PluginId_Count];
	FullTestSet(files);
	plugins.Load(files);
	ASSERT_TRUE(plugins.AllLoaded());
	const AppConfiguration* savedConf = g_Conf.release();
	g_Conf = std::make_unique<AppConfiguration>();
	TestApp().HandleExitSignals(); // watches the dialogs
	struct Exiting : AppStatusListenerBinding
	{
		int count = 0;
		void OnAppExit() override { ++count; }
	} exiting;

	int answer = wxID_NONE;
	int toldInTheDialog = -1;
	bool scheduledInTheDialog = false;
	{
		ScopedSinglePluginSuspend suspended(PluginId_PAD);
		ASSERT_TRUE(suspended.IsSuspended());
		EXPECT_TRUE(IsSinglePluginSuspendActive()) << "the executor is held";
		wxDialog dialog(nullptr, wxID_ANY, L"PAD Settings");
		dialog.CallAfter(
			[&]
			{
				TestApp().PrepForExit();
				scheduledInTheDialog = TestApp().IsExitScheduled();
				toldInTheDialog = exiting.count;
			});
		answer = dialog.ShowModal();
	}
	EXPECT_EQ(answer, wxID_CANCEL) << "the dialog ended as its Cancel";
	EXPECT_TRUE(scheduledInTheDialog);
	EXPECT_EQ(toldInTheDialog, 0) << "nothing of the exit ran under the dialog";
	EXPECT_TRUE(PumpUntil([this] { return ended > 0; }, 20000));
	EXPECT_EQ(ended, 1);
	EXPECT_EQ(exiting.count, 1);
	EXPECT_FALSE(executor.IsQueueActive()) << "the exit shut the executor down";
	EXPECT_FALSE(IsSinglePluginSuspendActive());

	TestApp().ForgetScheduledExit();
	std::signal(SIGTERM, SIG_DFL);
	std::signal(SIGINT, SIG_DFL);
	plugins.Shutdown();
	plugins.Unload();
	SetCorePlugins(nullptr);
	g_Conf.reset(const_cast<AppConfiguration*>(savedConf));
}

// ---------------------------------------------------------------------------------------------------------------------
// The clean-up
// ---------------------------------------------------------------------------------------------------------------------
TEST(Cleanup, RunsTwiceAndARuntimeErrorLeavesTheRestDone)
{
	UserModeState state;
	UserModeFolders.DocumentsFolderMode = DocsFolder_Custom;
	UserModeFolders.DocumentsFolder = wxDirName(wxString::FromUTF8(state.Scratch().Path("docs").string()));
	std::filesystem::create_directories(state.Scratch().Path("docs/inis"));
	AppConfiguration* const saved = g_Conf.release();
	g_Conf = std::make_unique<AppConfiguration>();

	ConsoleCapture capture;
	TestApp().CleanupOnExit();
	SetConsoleWriter(ConsoleCapture::Writer());
	TestApp().CleanupOnExit();

	const auto savedSources = ConsoleLogSourcesLoadSave;
	ConsoleLogSourcesLoadSave = [](IniAccess&) { throw Exception::RuntimeError().SetDiagMsg(L"disk gone"); };
	tvAssertHandler = AppAssertHandler;
	SetConsoleWriter(ConsoleCapture::Writer());
	TestApp().CleanupOnExit();
	EXPECT_TRUE(capture.Contains(L"Runtime exception handled during CleanupOnExit:"));
	EXPECT_TRUE(capture.Contains(L"disk gone"));
	EXPECT_EQ(tvAssertHandler, tvDefaultAssertHandler) << "the steps after the failure ran";

	ConsoleLogSourcesLoadSave = [](IniAccess&) { throw Exception::CancelEvent(L"stop"); };
	EXPECT_THROW(TestApp().CleanupOnExit(), Exception::CancelEvent);
	ConsoleLogSourcesLoadSave = savedSources;
	g_Conf.reset(saved);
}
} // namespace
