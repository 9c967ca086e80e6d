#pragma once

// The program log window: everything any thread writes to the console writers, each piece in its colour, with a
// light and a dark theme, four font sizes, the log sources' switches, saving and clearing. It docks beside the main
// window.
//
// The window may only be touched on the GUI thread, so writers hand their text to its output queue: under the
// queue's lock they append it and return; the GUI thread moves the queued text into the text control in batches,
// at most every 100 ms while text keeps coming. A writer on another thread that runs far ahead of the GUI (more
// than 1,048,576 characters or 256 colour changes queued) waits up to 250 ms for a flush; the control keeps at most
// 524,288 characters, dropping the oldest in blocks of at least 131,072.

#include <memory>
#include <vector>

#include <wx/frame.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "Utilities/Console.h"
#include "Utilities/SafeArray.h"
#include "Utilities/Threading.h"
#include "gui/AppEventListeners.h"
#include "gui/AppOptions.h"

class CoreThreadPauseScope;
class IniAccess;
class TavriApp;

// --------------------------------------------------------------------------------------------------------------------
//  The text control
// --------------------------------------------------------------------------------------------------------------------
// Writes never raise the toolkit's text event; while the user holds the scroll thumb the machine is paused, so the
// log stops growing under the hand; every core-thread status and plug-in event scrolls to the end, unless the thumb
// is held.
class ConsoleLogTextCtrl : public wxTextCtrl
{
public:
	explicit ConsoleLogTextCtrl(wxWindow* parent);
	~ConsoleLogTextCtrl() override;

	// At the insertion point, over the selection, without a text event.
	void WriteText(const wxString& text) override;

	// Scrolls to the end of the text unless the thumb is held.
	void Conclude();
	bool IsTracking() const { return m_IsPaused; }
	bool HoldsPauseScope() const { return m_ThumbScope != nullptr; }

	// The vertical scroll thumb was pressed or released (the scroll bar's own button events: GTK sends no thumb
	// events for a text control).
	virtual void OnThumbTrack();
	virtual void OnThumbRelease();

protected:
	class StatusListener : public CoreThreadStatusListenerBinding
	{
	public:
		explicit StatusListener(ConsoleLogTextCtrl& owner) : m_owner(owner) {}
		void DispatchEvent(const CoreThreadStatus&) override { m_owner.Conclude(); }

	private:
		ConsoleLogTextCtrl& m_owner;
	};
	class PluginListener : public PluginEventListenerBinding
	{
	public:
		explicit PluginListener(ConsoleLogTextCtrl& owner) : m_owner(owner) {}
		void DispatchEvent(const PluginEventType&) override { m_owner.Conclude(); }

	private:
		ConsoleLogTextCtrl& m_owner;
	};

	void OnResize(wxSizeEvent& evt) { evt.Skip(); }
	void ConnectThumb();

	// Destroyed in reverse: a held scope first, then the plug-in binding, then the core-thread one.
	StatusListener m_coreBinding{*this};
	PluginListener m_pluginBinding{*this};
	std::unique_ptr<CoreThreadPauseScope> m_ThumbScope;
	bool m_IsPaused = false;
};

// --------------------------------------------------------------------------------------------------------------------
//  The window
// --------------------------------------------------------------------------------------------------------------------
// Menu ids of the window's own items.
enum ConsoleLogMenuIds
{
	ConsoleLogMenu_FontSmall = 16,
	ConsoleLogMenu_FontNormal,
	ConsoleLogMenu_FontLarge,
	ConsoleLogMenu_FontHuge,
	ConsoleLogMenu_ThemeLight = 32,
	ConsoleLogMenu_ThemeDark,
	ConsoleLogMenu_LogSourcesAll = 48,
	ConsoleLogMenu_LogSourcesNone,
	ConsoleLogMenu_DevVerbose = 50,
	ConsoleLogMenu_CdvdInfo,
	ConsoleLogMenu_LogSource = 256, // the source slots 0-7
};

// The window's title, set from any thread through the title relay.
wxDECLARE_EVENT(EvtType_SetConsoleTitle, wxCommandEvent);
wxDECLARE_EVENT(EvtType_FlushConsoleQueue, wxCommandEvent);

class ConsoleLogFrame : public wxFrame
{
public:
	ConsoleLogFrame(wxWindow* parent, const wxString& title, ProgramLogOptions& options);
	~ConsoleLogFrame() override;

	// Moves the window to the stored DisplayPosition, keeping its size.
	virtual void DockedMove();

	// Queues the text in the colour (-1: no change); any thread. True when this thread waited for a flush and the
	// flush came: the caller then lets the GUI thread's event loop answer a ping before it writes again.
	bool Write(ConsoleColor color, const wxString& text);
	// Moves the queued text into the control and releases waiting writers (GUI thread).
	void DoFlushQueue(bool pending);

	ConsoleLogTextCtrl& TextCtrl() { return *m_TextCtrl; }
	// The style of a console colour in the current theme.
	const wxTextAttr& ColorStyle(int color) const { return m_ColorTable[color]; }
	bool IsFlushTimerRunning() const { return m_FlushTimerRunning; }
	int QueuedSections() const;
	int QueuedLength() const;

	// The text control's length limit and the block its trimming removes at least.
	static constexpr int MaxShownChars = 0x80000;
	static constexpr int TrimBlock = 0x20000;
	// Beyond these a writer off the GUI thread waits for a flush.
	static constexpr int MaxQueuedChars = 0x100000;
	static constexpr int MaxQueuedSections = 256;

protected:
	struct ColorSection
	{
		int color;
		int startpoint;
	};

	void BuildColorTable(int fontSize);
	void ApplyPalette(bool dark);
	void SetBackground(const wxColour& colour);
	void BuildMenus();
	void RefreshSourceChecks();
	void FlushQueue();
	void SaveToFile();

	void OnClose(wxCommandEvent& evt);
	void OnOpen(wxCommandEvent& evt);
	void OnSave(wxCommandEvent& evt);
	void OnClear(wxCommandEvent& evt);
	void OnFontSize(wxCommandEvent& evt);
	void OnTheme(wxCommandEvent& evt);
	void OnToggleDevVerbose(wxCommandEvent& evt);
	void OnToggleCdvdInfo(wxCommandEvent& evt);
	void OnToggleSource(wxCommandEvent& evt);
	void OnEnableAllSources(wxCommandEvent& evt);
	void OnCloseWindow(wxCloseEvent& evt);
	void OnMoveAround(wxMoveEvent& evt);
	void OnResize(wxSizeEvent& evt);
	void OnActivate(wxActivateEvent& evt);
	void OnSetTitle(wxCommandEvent& evt);
	void OnFlushEvent(wxCommandEvent& evt);
	void OnFlushLimiterTimer(wxTimerEvent& evt);

	ProgramLogOptions& m_conf;
	ConsoleLogTextCtrl* m_TextCtrl;
	wxTimer m_timer_FlushLimiter;
	wxTextAttr m_ColorTable[static_cast<int>(ConsoleColor::Count)];
	wxFont m_Font;
	wxFont m_FontBold;

	// The output queue; every field under m_mtx_Queue but the timer flag, which only the GUI thread touches.
	bool m_pendingFlushMsg = false;
	int m_WaitingThreadsForFlush = 0;
	Threading::Semaphore m_sem_QueueFlushed;
	mutable Threading::Mutex m_mtx_Queue;
	SafeList<ColorSection> m_QueueColorSection;
	SafeArray<wxChar> m_QueueBuffer;
	int m_CurQueuePos = 0;
	bool m_FlushTimerRunning = false;
};
using ConsoleLog = ConsoleLogFrame;

// --------------------------------------------------------------------------------------------------------------------
//  Console writers
// --------------------------------------------------------------------------------------------------------------------
// To the log file only; to the log file and the window; to the debugger output and the window.
extern const ConsoleSink ConsoleWriter_File;
extern const ConsoleSink ConsoleWriter_Window;
extern const ConsoleSink ConsoleWriter_WindowDebugger;

// Installs the writer that fits: with a log file the file and (when it exists) the window, with only the window the
// window and the debugger output, else the debugger output alone. The captures of standard output and error are
// made first when the log goes somewhere.
void EnableAllLogging(TavriApp& app);
// During start-up the settings are read before the log file or window exists, and their warnings (a bad ini value)
// would reach only the debugger output. While this is on, warnings and errors written without a log are kept as
// well, and written again once EnableAllLogging installs a log; turning it off forgets what is left.
void KeepEarlyWarnings(bool keep);
// The window (when it exists) and the debugger output; before the log file closes.
void DisableDiskLogging(TavriApp& app);

// Reads or writes the log sources' switches in the group "ConsoleLogSources": "Devel", then ".<name>" per source.
void LoadSaveConsoleLogSources(IniAccess& ini);
// Lets the log file's move (and the application) choose the console writers through EnableAllLogging.
void InstallProgramLogWriterSwitch();
// The application forgets the log window (by its id): the writers that reach it are switched off first.
void OnProgramLogClosed(int windowId);
// The eight slots of the "&Sources" menu (null for a separator).
const ConsoleLogSource* const* ConsoleLogSourceSlots();
inline constexpr int ConsoleLogSourceSlotCount = 8;

// The toolkit's own messages to the console: errors, warnings and messages as lines with "[wx] ", information only
// while the toolkit is verbose, debug and trace texts to the debugger output.
class ToolkitLogTarget : public wxLog
{
protected:
	void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;
};
