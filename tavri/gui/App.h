#pragma once

// The application object's share that the option records, the program-log guard and the file drops
// rely on. The rest of the application builds on it.

#include "Utilities/Threading.h"

#include <atomic>
#include <functional>
#include <memory>

#include <wx/event.h>
#include <wx/timer.h>

#include "Utilities/gui/wxAppWithHelpers.h"
#include "gui/AppEventListeners.h"
#include "gui/AppOptions.h"
#include "gui/AppVsync.h"
#include "gui/ModalDialogsAtExit.h"

class ConsoleLogFrame;
struct AppResources;
class AcceleratorDictionary;
class CommandDictionary;
class RecentIsoMenuHolder;
class StdioPipeRedirect;
class ExecQueueThread;
class HostVmMemory;
class SysCpuProviderPack;
struct CpuidSnapshot;
class wxBitmap;
class wxCmdLineParser;
class wxWindowDestroyEvent;
class wxIconBundle;
class wxTopLevelWindow;
class wxWindow;

// The key-down events of pad keys that no GS window takes, handled by the application's key bindings.
constexpr int EmuKeyDownId = 8030;

// The GS output window as the application opens it: the frame and the panel the GS plug-in draws into.
struct GsWindowParts
{
	wxTopLevelWindow* frame = nullptr;
	wxWindow* panel = nullptr;
};

// The frame limiter's mode, switched by the turbo and slow-motion toggles.
enum FrameLimiterModeType : s32
{
	FrameLimiter_Nominal = 0,
	FrameLimiter_Turbo,
	FrameLimiter_Slomo,
};
extern s32 FrameLimiterMode;

class TavriApp;
using TavriAppMethodMember = void (TavriApp::*)();

class TavriApp : public wxAppWithHelpers
{
public:
	StartupSwitches Startup;
	StartupOverrides Overrides;

	// The application's event sources; dispatched on the GUI thread only.
	PluginEventSource m_evtsrc_CorePluginStatus;
	CoreThreadStatusSource m_evtsrc_CoreThreadStatus;
	AppStatusSource m_evtsrc_AppStatus;

	// Guards the program log window's console writers while the GUI thread swaps them.
	Threading::Mutex m_mtx_ProgramLog;
	// The program log window; null until the first one is made (GUI thread only).
	ConsoleLogFrame* m_ptrProgramLog = nullptr;

	// The windows the application keeps track of, by id (-1: none); found again through the toolkit.
	int m_id_MainFrame = -1;
	int m_id_GsFrame = -1;
	int m_id_GsPanel = -1;
	int m_id_ProgramLogBox = -1;

	// Replaces the whole opening of the GS window when set. Null: the application's own rules over GsFrameMaker.
	std::function<void()> GsWindowOpener;
	// Makes the GS output window (the GS-window unit installs the real one); null makes a plain frame with one
	// panel.
	std::function<GsWindowParts(wxWindow* parent, const wxString& title)> GsFrameMaker;
	// A pad key pressed while a GS window exists goes to its panel's key handling.
	std::function<void(wxKeyEvent& evt)> GsPanelKeyHandler;
	// Runs the command bound to an accelerator code; false when none is bound (or there are no bindings yet).
	std::function<bool(u32 accelCode)> AcceleratorCommand;
	// The main window's refresh of its disc-image display, after SetCurrentIsoFile.
	std::function<void()> CurrentIsoChanged;

	// Every event handler runs inside the guard of the exception families (on unless a test switches it off).
	bool m_GuardEvents = true;
	// The BIOS selector and the Components Selectors dialog, shown modally; their return code. Their units
	// install them; without one the dialog counts as cancelled.
	std::function<int()> BiosSelectorLauncher;
	std::function<int()> ComponentsDialogLauncher;

	FramerateCounter m_FpsCounter;
	// The key event built from the pad plug-in's key events; its modifier state persists between them.
	wxKeyEvent m_kevt;

	TavriApp();
	~TavriApp() override;

	// --- Start-up (gui/AppInit.cpp) ---
	// False with "--nogui": no main window, and the end of the GS window ends the program.
	bool UseGUI = true;
	// The executor of the machine's commands; OnInit starts it.
	std::unique_ptr<ExecQueueThread> m_SysExecutor;
	// The executor start-up makes (not started): its queue refreshes the run-state menus after each batch of work.
	std::unique_ptr<ExecQueueThread> MakeSysExecutor() const;
	// Made by CreateCoreObjects.
	std::unique_ptr<SysCpuProviderPack> m_CpuProviders;
	// Makes the CPU provider pack; null: the pack of this build. Tests hand packs whose recompilers failed.
	std::function<std::unique_ptr<SysCpuProviderPack>()> CpuProviderPackMaker;
	// The processor's CPUID answers for the start-up check; null: this processor's. Tests hand other processors.
	std::function<CpuidSnapshot()> HostCpuid;

	// The program's start-up on the GUI thread; false ends the program before its event loop.
	bool OnInit() override;

	// The command line (gui/AppCommandLine.cpp).
	void OnInitCmdLine(wxCmdLineParser& parser) override;
	bool OnCmdLineParsed(wxCmdLineParser& parser) override;
	bool OnCmdLineError(wxCmdLineParser& parser) override;
	// The per-run overrides; false when the user chose to close the program.
	bool ParseOverrides(wxCmdLineParser& parser);

	// The host processor (Exception::HardwareDeficiency without MMX or SSE), the user mode with the first-time
	// wizard when it is due, then the plug-ins shut down and unloaded on the executor.
	void CheckHostCpuAndUserMode();
	// The same, queued on the GUI thread (after the main window went for a restart of the settings).
	void PostCpuAndUserModeCheck();
	// Once per process, on a processor without SSE2: the notice, and the EE and VU recompilers switched off.
	void ShowSse2Notice();
	// The host machine's report, the settings applied, the host memory mapped, the recompilers reserved (with the
	// report of those that failed) and the plug-ins' load queued. From any thread.
	void CreateCoreObjects();
	// Each makes its window unless it exists. From any thread.
	void OpenMainFrame();
	void OpenProgramLog();
	void OnMainFrameClosed(int windowId);
	void OnDestroyWindow(wxWindowDestroyEvent& evt);

	HostVmMemory& GetVmMemory();
	SysCpuProviderPack* GetCpuProviders() const { return m_CpuProviders.get(); }

	// Off the GUI thread (once its id is known) queue the member there and answer true; on it answer false, and
	// the caller runs the work itself.
	bool PostAppMethod(TavriAppMethodMember method);
	void PostIdleAppMethod(TavriAppMethodMember method);
	// The same, waiting for the member with cancellation held off; what it throws is rethrown here. A GUI-thread
	// wait nested in another's yield runs it as well.
	bool InvokeAppMethodSync(TavriAppMethodMember method);

	// Opens the GS output window, or nudges the one there so that it lays out and repaints, and hands its panel's
	// X11 window to the plug-ins. From any thread; other threads wait for it.
	void OpenGsWindow();

	// The shared pictures (gui/AppResources.h): the record is made under the lock, its members on first request
	// on the GUI thread.
	Threading::Mutex m_mtx_Resources;
	std::unique_ptr<AppResources> m_Resources;
	const wxIconBundle& GetIconBundle();
	const wxBitmap& GetLogoBitmap();
	// The recent disc-image menu and its list (gui/RecentIsoList.h), made on first request.
	std::unique_ptr<RecentIsoMenuHolder> m_RecentIsoMenu;

	// The hot keys (gui/GlobalCommands.h): the command dictionary and the application-wide key bindings.
	std::unique_ptr<CommandDictionary> GlobalCommands;
	std::unique_ptr<AcceleratorDictionary> GlobalAccels;

	// The captures of standard output and error (gui/StdioRedirect.h), made by EnableAllLogging.
	std::unique_ptr<StdioPipeRedirect> m_StdoutRedirHandle;
	std::unique_ptr<StdioPipeRedirect> m_StderrRedirHandle;

	// The GS output window and its panel, when they exist.
	wxTopLevelWindow* GetGsFrame() const;
	wxWindow* GetGsPanel() const;
	wxWindow* GetMainFrame() const;

	// Every vsync, posted by the core thread: frame rate, managed vsync, the pad's update and its key events.
	void LogicalVsync();
	// One key of the pad plug-in (virtual-key code, 1 pressed, 2 released).
	void PadKeyDispatch(const keyEvent& ev);
	void OnEmuKeyDown(wxKeyEvent& evt);
	// Asks the main window to exit, as its Exit command does.
	void PostMainFrameExit();
	// The configuration's core settings to the core thread (see AppCoreThread::ApplyAppSettings).
	void SysApplySettings();

	// On the GUI thread, for each status the core thread posted: the frame-rate reset (started, reset,
	// stopped), the pad keys' modifiers cleared, the listeners, the busy cursor's end, then an exception the core
	// thread stored is rethrown here.
	virtual void DispatchCoreThreadStatus(CoreThreadStatus status);

	// The guard of every event handler: each exception family of the program has its fixed reaction, and a
	// standard exception is reported like a runtime error.
	void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override;

	// Schedules the program's end once: the listeners told, the core thread cancelled, the executor shut down,
	// the termination timer started. From any thread. On the GUI thread inside another wait's yield, or while a
	// single plug-in's suspension holds the executor (its settings dialog then ends as its Cancel would), the
	// code below on the stack may be what the executor waits for: the timer's ticks carry the exit out once the
	// stack has come back.
	void PrepForExit();
	bool IsExitScheduled() const { return m_ScheduledTermination; }
	// SIGTERM and SIGINT end the program as System > Exit does (the main window closed, else the exit scheduled):
	// the machine stops, pending savestate writes finish and the settings are written. The toolkit runs the
	// handler on the GUI thread, outside the signal. The start-up installs it once its windows exist.
	void HandleExitSignals();
	// The GS plug-in's own window was closed by the user (GUI thread): as a close of the program's GS window, the
	// machine is suspended, and without a main window the program ends.
	void OnGameWindowClosed();
	// Nobody is there to answer a dialog: the open ones end as their Cancel would (a plug-in's message box the
	// executor waits for among them), later ones are not shown, and the exit follows once the last has returned.
	void ExitOnRequest();
	// A savestate write that ended (from any thread): with an exit scheduled and none left, the program ends now.
	void ClearPendingSave();
	bool HasPendingSaves() const;
	// One tick of the termination timer.
	void OnScheduledTermination();
	// The shared end of OnExit and of a failed start-up; harmless twice.
	void CleanupOnExit();
	void CleanupResources();
	int OnExit() override;
	void CleanUp() override;

	// What the program does at the end of its event loop (the toolkit's exit operation); tests replace it.
	std::function<void()> EndEventLoop;

private:
	void OpenGsWindowOnGuiThread();
	bool m_Sse2NoticeShown = false;
	void HandleException(const Exception::BaseException& ex);
	void ShowBiosError(const Exception::BaseException& ex);
	void EndProgram();
	void OnTerminationTimer(wxTimerEvent& evt);
	// The exit's steps after its scheduling.
	void CarryOutExit();
	// PrepForExit left its steps to the termination timer.
	bool m_ExitDeferred = false;

protected:
	std::atomic<bool> m_ScheduledTermination{false};
	// Ticks the exit still waits for savestate writes; the program ends only once, so it is never reset.
	int m_TerminationCountdown = 20;
	wxTimer m_TerminationTimer;
	ModalDialogsAtExit m_DialogsAtExit;
};

// Asks whether to go to the plug-in configuration after a plug-in failed; true when the user went there and did
// not cancel it. With the Components Selectors dialog already open it goes straight there.
bool HandlePluginError(const Exception::BaseException& ex);

// The idle-time reactions to a failed plug-in initialisation or open (after "ShutdownPlugins"), and to any
// other plug-in error (after "UnloadPlugins").
class PluginInitErrorEvent : public tvExceptionEvent
{
public:
	explicit PluginInitErrorEvent(const Exception::BaseException& ex) : tvExceptionEvent(ex) {}
	PluginInitErrorEvent(const PluginInitErrorEvent&) = default;
	wxEvent* Clone() const override { return new PluginInitErrorEvent(*this); }

protected:
	void InvokeEvent() override;
};

class PluginErrorEvent : public tvExceptionEvent
{
public:
	explicit PluginErrorEvent(const Exception::BaseException& ex) : tvExceptionEvent(ex) {}
	PluginErrorEvent(const PluginErrorEvent&) = default;
	wxEvent* Clone() const override { return new PluginErrorEvent(*this); }

protected:
	void InvokeEvent() override;
};

// When a recompiler that the options use could not reserve its memory: the report that lists every one that
// failed, used or not, and the options changed so that none of them is asked for (GUI thread).
void ReportRecompilerFailures(const SysCpuProviderPack& pack, EmuSettings::RecompilerOptions& options);

// The application object when it is a TavriApp, else null.
TavriApp* GetTavriApp();

// Sets the configuration's disc image and lets the main window show it.
void SetCurrentIsoFile(const wxString& file);
// "!Notice:BiosDumpRequired".
wxString BiosDumpRequiredText();

// Runs one argument-less member of the application object on the GUI thread.
class TavriAppMethodEvent : public tvActionEvent
{
	wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(TavriAppMethodEvent);

public:
	using Method = void (TavriApp::*)();

	explicit TavriAppMethodEvent(Method method = nullptr, SyncReplyState* sema = nullptr)
		: tvActionEvent(sema), m_Method(method)
	{
	}
	TavriAppMethodEvent(Method method, SyncReplyState& sema) : tvActionEvent(sema), m_Method(method) {}
	TavriAppMethodEvent(const TavriAppMethodEvent&) = default;
	wxEvent* Clone() const override { return new TavriAppMethodEvent(*this); }
	void SetMethod(Method method) { m_Method = method; }

protected:
	void InvokeEvent() override;

	Method m_Method;
};
