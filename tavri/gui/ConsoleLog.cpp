/*
 * Shows console output in a log window and selects the writers that carry it to the window, the
 * log file or the debugger. A writer hands text to Window_Write, which reaches
 * ConsoleLogFrame::Write; that queues it under m_mtx_Queue from whichever thread is writing. The
 * GUI thread moves the queue into the text control, at once after a quiet spell and otherwise on a
 * 100 ms timer. EnableAllLogging, DisableDiskLogging and OnProgramLogClosed swap the writer as the
 * file or window comes and goes, and a window must be detached from the writers before it is
 * destroyed.
 */
#include "gui/ConsoleLog.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/datetime.h>
#include <wx/eventfilter.h>
#include <wx/file.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "Config.h"
#include "System/CoreThreadScopes.h"
#include "System/Executor.h"
#include "Utilities/IniInterface.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/Msgbox.h"
#include "Utilities/gui/wxAppWithHelpers.h"
#include "debug/TraceLog.h"
#include "gui/App.h"
#include "gui/AppFolders.h"
#include "gui/AppSettingsFiles.h"
#include "gui/FileDialogs.h"
#include "gui/MainWindow.h"
#include "gui/ProgramLogGuard.h"
#include "gui/StdioRedirect.h"

wxDEFINE_EVENT(EvtType_SetConsoleTitle, wxCommandEvent);
// Posted by Write from other threads, because the text control may be touched on the GUI thread
// only.
wxDEFINE_EVENT(EvtType_FlushConsoleQueue, wxCommandEvent);

namespace
{
// GDK's calls for what the toolkit does not offer (looked up in the GTK the toolkit runs on).
template <typename Fn>
Fn GtkCall(const char* name)
{
	// Gives null when the loaded GTK lacks the function, so callers test the pointer and do
	// without the feature.
	return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

// Puts the window directly behind `above` without activating, moving or sizing it.
void PlaceBehind(wxWindow* window, wxWindow* above)
{
	using GetWindowFn = void* (*)(void*);
	using RestackFn = void (*)(void*, void*, int);
	// Static, so the symbol lookup is done once and not on each activation of the window.
	static const auto getWindow = GtkCall<GetWindowFn>("gtk_widget_get_window");
	static const auto restack = GtkCall<RestackFn>("gdk_window_restack");
	if (!getWindow || !restack || !window || !above)
		return;
	void* below = getWindow(window->GetHandle());
	void* top = getWindow(above->GetHandle());
	// A widget has no GDK window until it is realized, hence the test. The last argument 0 places
	// the first window below the second.
	if (below && top)
		restack(below, top, 0);
}

// A plain aggregate, so the palettes can be compile-time constants; ApplyPalette makes the
// wxColour objects from it.
struct Rgb
{
	unsigned char r, g, b;
};

// The 21 console colours: plain black, green, red...; strong black, red, green...; the default.
constexpr Rgb LightPalette[] = {
	{0, 0, 0},       {0, 128, 0},     {128, 0, 0},     {0, 0, 128},     {160, 0, 160},   {160, 120, 0},
	{108, 108, 108}, {128, 180, 180}, {180, 180, 128}, {160, 160, 160}, {0, 0, 0},       {128, 0, 0},
	{0, 128, 0},     {0, 0, 128},     {160, 0, 160},   {160, 120, 0},   {108, 108, 108}, {128, 180, 180},
	{180, 180, 128}, {160, 160, 160}, {0, 0, 0},
};
constexpr Rgb DarkPalette[] = {
	{255, 255, 255}, {0, 160, 0},     {180, 0, 0},     {32, 32, 204},   {160, 0, 160},   {160, 120, 0},
	{128, 128, 128}, {128, 180, 180}, {180, 180, 128}, {160, 160, 160}, {255, 255, 255}, {180, 0, 0},
	{0, 160, 0},     {32, 32, 204},   {160, 0, 160},   {160, 120, 0},   {128, 128, 128}, {128, 180, 180},
	{180, 180, 128}, {160, 160, 160}, {208, 208, 208},
};
// ConsoleColor values index both palettes directly. A colour added to the enumeration without an
// entry in each palette stops the build here instead of being read past the end of an array.
static_assert(std::size(LightPalette) == static_cast<size_t>(ConsoleColor::Count));
static_assert(std::size(DarkPalette) == static_cast<size_t>(ConsoleColor::Count));

const wxColour LightBackground(230, 235, 242);
const wxColour DarkBackgroundAtStart(0, 0, 0);
const wxColour DarkBackground(24, 24, 24);

// The program-wide guard of DoFlushQueue against running inside itself (the toolkit may dispatch events while text
// goes into the control).
std::atomic<int> s_flushNesting{0};

// A console colour as the colour table takes it: anything outside -1..20 is the default colour.
int TableColor(ConsoleColor color)
{
	// -1 passes through and means "keep the current colour"; Write and FlushQueue both test for
	// it. A value such as 21 or -2 would index outside the table, so it becomes Default.
	const int c = static_cast<int>(color);
	return c >= -1 && c < static_cast<int>(ConsoleColor::Count) ? c : static_cast<int>(ConsoleColor::Default);
}

// The slot number is also the offset of the menu id and the index into s_sourceDefaults, so the
// three must keep the same order. A null slot becomes a separator in the Sources menu and is
// skipped wherever sources are switched, loaded or saved.
ConsoleLogSource* const s_sourceSlots[ConsoleLogSourceSlotCount] = {
	&SysConsole.eeConsole, &SysConsole.iopConsole, &SysConsole.eeRecPerf, nullptr, &SysConsole.ELF, nullptr,
	&SysExecutorEventLog,  &tvConsoleThreadLog,
};
// The switches a missing ini key leaves: the guest consoles on, the rest off.
constexpr bool s_sourceDefaults[ConsoleLogSourceSlotCount] = {true, true, false, false, false, false, false, false};

bool GuiThreadUnknownOrSelf()
{
	// Without an application object there is no event loop to post to, so the calling thread is
	// treated as the GUI thread and Write flushes directly.
	return !Threading::GuiAppExists() || Threading::IsGuiThread();
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------------
//  ConsoleLogTextCtrl
// ---------------------------------------------------------------------------------------------------------------------
ConsoleLogTextCtrl::ConsoleLogTextCtrl(wxWindow* parent)
	: wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
				 wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxBORDER_THEME, wxDefaultValidator, L"text")
{
	Bind(wxEVT_SIZE, &ConsoleLogTextCtrl::OnResize, this);
	ConnectThumb();
}

ConsoleLogTextCtrl::~ConsoleLogTextCtrl()
{
	// Ended without permission: the executor still lets the machine run again (the scope's rule for a caller that
	// goes away).
	m_ThumbScope.reset();
}

void ConsoleLogTextCtrl::ConnectThumb()
{
	// GTK's text view scrolls inside a GtkScrolledWindow (the control's own widget); its vertical scroll bar tells
	// when the user takes and lets go of the thumb.
	using GetBarFn = void* (*)(void*);
	using ConnectFn = unsigned long (*)(void*, const char*, void (*)(), void*, void*, int);
	using OverlayFn = void (*)(void*, int);
	static const auto getBar = GtkCall<GetBarFn>("gtk_scrolled_window_get_vscrollbar");
	static const auto connect = GtkCall<ConnectFn>("g_signal_connect_data");
	static const auto setOverlay = GtkCall<OverlayFn>("gtk_scrolled_window_set_overlay_scrolling");
	// Without these functions the log still works, but holding the thumb neither pauses the
	// machine nor stops the view from following new text.
	if (!getBar || !connect || !GetHandle())
		return;
	// A scroll bar of its own beside the text, not one that appears over it on hover: the thumb is there to be
	// held.
	if (setOverlay)
		setOverlay(GetHandle(), 0);
	void* bar = getBar(GetHandle());
	if (!bar)
		return;
	using ButtonFn = int (*)(void*, void*, void*);
	// GTK takes plain C function pointers, so the lambdas capture nothing and get the control back
	// through the signal's data argument.
	const ButtonFn press = [](void*, void*, void* self) -> int
	{
		static_cast<ConsoleLogTextCtrl*>(self)->OnThumbTrack();
		return 0; // the scroll bar goes on to drag its thumb
	};
	const ButtonFn release = [](void*, void*, void* self) -> int
	{
		static_cast<ConsoleLogTextCtrl*>(self)->OnThumbRelease();
		return 0;
	};
	connect(bar, "button-press-event", reinterpret_cast<void (*)()>(press), this, nullptr, 0);
	connect(bar, "button-release-event", reinterpret_cast<void (*)()>(release), this, nullptr, 0);
}

void ConsoleLogTextCtrl::WriteText(const wxString& text)
{
	// GTK raises the text event for every write otherwise.
	wxEventBlocker blocker(this, wxEVT_TEXT);
	// The qualified call reaches the base class; an unqualified one would call this method again
	// without end.
	wxTextCtrl::WriteText(text);
}

void ConsoleLogTextCtrl::OnThumbTrack()
{
	// Set before the pause is attempted, so FlushQueue stops scrolling the view even when the
	// scope cannot be opened.
	m_IsPaused = true;
	// A second press without a release in between must not open another pause scope.
	if (m_ThumbScope)
		return;
	try
	{
		// The constructor may throw CancelEvent. m_ThumbScope then stays null, which
		// OnThumbRelease allows for.
		m_ThumbScope = std::make_unique<CoreThreadPauseScope>();
	}
	catch (Exception::CancelEvent& ex)
	{
		// Another scope of the GUI thread is still being opened: the log scrolls on without a pause.
		Console.Warning(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}
}

void ConsoleLogTextCtrl::OnThumbRelease()
{
	m_IsPaused = false;
	if (m_ThumbScope)
	{
		// Permission has to be given while the scope still exists; the reset on the next line ends
		// the scope.
		m_ThumbScope->PermitResume();
		m_ThumbScope.reset();
	}
}

void ConsoleLogTextCtrl::Conclude()
{
	// While the user holds the thumb the view must stay where it was put.
	if (m_IsPaused)
		return;
	ScrollLines(1);
	ShowPosition(GetLastPosition());
}

// ---------------------------------------------------------------------------------------------------------------------
//  ConsoleLogFrame
// ---------------------------------------------------------------------------------------------------------------------
void InstallProgramLogWriterSwitch()
{
	// The hooks look the application up at each call and do nothing when there is none, so no
	// pointer to it is stored. Installing them again for a later window replaces them with the
	// same functions.
	ProgramLogWriterSwitch.EnableAllLogging = []
	{
		if (TavriApp* app = GetTavriApp())
			EnableAllLogging(*app);
	};
	ProgramLogWriterSwitch.DisableDiskLogging = []
	{
		if (TavriApp* app = GetTavriApp())
			DisableDiskLogging(*app);
	};
}

ConsoleLogFrame::ConsoleLogFrame(wxWindow* parent, const wxString& title, ProgramLogOptions& options)
	: wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, L"frame"),
	  m_conf(options), m_TextCtrl(new ConsoleLogTextCtrl(this)), m_timer_FlushLimiter(this),
	  m_QueueColorSection(0, L"ConsoleLog::QueueColorSection"), m_QueueBuffer(L"ConsoleLog::QueueBuffer")
{
	m_QueueColorSection.ChunkSize = 1024;
	BuildColorTable(m_conf.FontSize);
	// From the first log window on, moving the log file chooses the writers again.
	InstallProgramLogWriterSwitch();

	SetMenuBar(new wxMenuBar());
	if (TavriApp* app = GetTavriApp())
		SetIcons(app->GetIconBundle());

	const bool dark = m_conf.Theme == L"Dark";
	// Must follow BuildColorTable, which always leaves the light colours in the table.
	ApplyPalette(dark);
	SetBackground(dark ? DarkBackgroundAtStart : LightBackground);
	m_TextCtrl->SetDefaultStyle(m_ColorTable[static_cast<int>(ConsoleColor::Default)]);
	m_TextCtrl->SetFont(m_Font);

	// BuildMenus dereferences the menu bar, so the empty bar has to be set first.
	BuildMenus();
	if (!GetStatusBar())
		CreateStatusBar(1, wxSTB_SIZEGRIP | wxFULL_REPAINT_ON_RESIZE, wxID_ANY, L"status_line");

	// The window is placed and shown before the handlers are bound, so move and size events raised
	// during these two calls are not written back into m_conf.
	SetSize(wxRect(m_conf.DisplayPosition, m_conf.DisplaySize));
	Show(m_conf.Visible);

	Bind(wxEVT_MENU, &ConsoleLogFrame::OnOpen, this, wxID_OPEN);
	Bind(wxEVT_MENU, &ConsoleLogFrame::OnClose, this, wxID_CLOSE);
	Bind(wxEVT_MENU, &ConsoleLogFrame::OnSave, this, wxID_SAVE);
	Bind(wxEVT_MENU, &ConsoleLogFrame::OnClear, this, wxID_CLEAR);
	// Bound by id range: the font ids from small to huge must stay contiguous and hold no other
	// command. The theme and log source bindings rely on the same.
	Bind(wxEVT_MENU, &ConsoleLogFrame::OnFontSize, this, ConsoleLogMenu_FontSmall, ConsoleLogMenu_FontHuge);
	Bind(wxEVT_MENU, &ConsoleLogFrame::OnTheme, this, ConsoleLogMenu_ThemeLight, ConsoleLogMenu_ThemeDark);
	Bind(wxEVT_MENU, &ConsoleLogFrame::OnToggleDevVerbose, this, ConsoleLogMenu_DevVerbose);
	Bind(wxEVT_MENU, &ConsoleLogFrame::OnToggleCdvdInfo, this, ConsoleLogMenu_CdvdInfo);
	Bind(wxEVT_MENU, &ConsoleLogFrame::OnToggleSource, this, ConsoleLogMenu_LogSource,
		 ConsoleLogMenu_LogSource + ConsoleLogSourceSlotCount - 1);
	Bind(wxEVT_MENU, &ConsoleLogFrame::OnEnableAllSources, this, ConsoleLogMenu_LogSourcesAll,
		 ConsoleLogMenu_LogSourcesNone);
	Bind(wxEVT_CLOSE_WINDOW, &ConsoleLogFrame::OnCloseWindow, this);
	Bind(wxEVT_MOVE, &ConsoleLogFrame::OnMoveAround, this);
	Bind(wxEVT_SIZE, &ConsoleLogFrame::OnResize, this);
	Bind(wxEVT_ACTIVATE, &ConsoleLogFrame::OnActivate, this);
	Bind(EvtType_SetConsoleTitle, &ConsoleLogFrame::OnSetTitle, this);
	Bind(EvtType_FlushConsoleQueue, &ConsoleLogFrame::OnFlushEvent, this);
	Bind(wxEVT_TIMER, &ConsoleLogFrame::OnFlushLimiterTimer, this, m_timer_FlushLimiter.GetId());

	RefreshSourceChecks();
	if (wxMenuBar* bar = GetMenuBar())
		bar->Check(dark ? ConsoleLogMenu_ThemeDark : ConsoleLogMenu_ThemeLight, true);
}

ConsoleLogFrame::~ConsoleLogFrame()
{
	// Writers find the window through the application's pointer: it goes first, under the lock the writers of
	// other threads take, so none of them reaches a window being destroyed.
	if (TavriApp* app = GetTavriApp())
	{
		app->m_mtx_ProgramLog.AcquireWithoutYield();
		// The application may already point to another log window, whose pointer must stay.
		if (app->m_ptrProgramLog == this)
			app->m_ptrProgramLog = nullptr;
		app->m_mtx_ProgramLog.Release();
		// Called after the release because OnProgramLogClosed takes the same mutex itself. After a
		// forced close the id is already -1 and the call returns at once.
		OnProgramLogClosed(GetId());
	}
	m_timer_FlushLimiter.Stop();
	// Writers still waiting for a flush go on.
	Threading::MutexGuard lock(m_mtx_Queue);
	// One post for each waiting writer; otherwise each would sit out its 250 ms.
	for (; m_WaitingThreadsForFlush > 0; --m_WaitingThreadsForFlush)
		m_sem_QueueFlushed.Post();
}

// Rebuilds the fonts and attributes from nothing and ends with the light palette, so a caller
// using the dark theme must call ApplyPalette(true) afterwards. The strong colours get a bold font
// one size up: size 8 gives 8 normal and 9 bold.
void ConsoleLogFrame::BuildColorTable(int fontSize)
{
	m_Font = ConsoleFont(fontSize, wxFONTWEIGHT_NORMAL);
	m_FontBold = ConsoleFont(fontSize + 1, wxFONTWEIGHT_BOLD);
	for (int i = 0; i < static_cast<int>(ConsoleColor::Count); ++i)
	{
		const bool strong =
			i >= static_cast<int>(ConsoleColor::BoldBlack) && i <= static_cast<int>(ConsoleColor::BoldWhite);
		m_ColorTable[i] = wxTextAttr();
		m_ColorTable[i].SetFont(strong ? m_FontBold : m_Font);
	}
	ApplyPalette(false);
}

// Changes the table only. Text already in the control keeps its colours; sections written later
// use the new ones.
void ConsoleLogFrame::ApplyPalette(bool dark)
{
	const Rgb* palette = dark ? DarkPalette : LightPalette;
	for (int i = 0; i < static_cast<int>(ConsoleColor::Count); ++i)
		m_ColorTable[i].SetTextColour(wxColour(palette[i].r, palette[i].g, palette[i].b));
}

void ConsoleLogFrame::SetBackground(const wxColour& colour)
{
	m_TextCtrl->SetBackgroundColour(colour);
	m_TextCtrl->Refresh();
}

void ConsoleLogFrame::BuildMenus()
{
	wxMenuBar& bar = *GetMenuBar();

	// Menus are handed over by AppendSubMenu and by the bar's Append, which take ownership, so
	// nothing here is deleted.
	auto* appearance = new wxMenu();
	appearance
		->AppendRadioItem(ConsoleLogMenu_FontSmall, _("Small"), _("Fits a lot of log in a microcosmically small area."))
		->Check(m_conf.FontSize == 7);
	appearance->AppendRadioItem(ConsoleLogMenu_FontNormal, _("Normal"), _("It's what I use (the programmer guy)."))
		->Check(m_conf.FontSize == 8);
	appearance->AppendRadioItem(ConsoleLogMenu_FontLarge, _("Large"), _("Its nice and readable."))
		->Check(m_conf.FontSize == 10);
	appearance->AppendRadioItem(ConsoleLogMenu_FontHuge, _("Huge"), _("In case you have a really high res display."))
		->Check(m_conf.FontSize == 12);
	// Adjacent radio items form one group. Without this separator the themes would join the font
	// sizes, and choosing a theme would clear the chosen size.
	appearance->AppendSeparator();
	appearance->AppendRadioItem(ConsoleLogMenu_ThemeLight, _("Light theme"), _("Default soft-tone color scheme."));
	appearance->AppendRadioItem(
		ConsoleLogMenu_ThemeDark, _("Dark theme"),
		_("Classic black color scheme for people who enjoy having text seared into their optic nerves."));
	appearance->AppendSeparator();
	appearance->AppendCheckItem(wxID_ANY, _("Always on Top"),
								_("When checked the log window will be visible over other foreground windows."));

	auto* log = new wxMenu();
	log->Append(wxID_SAVE, _("&Save..."), _("Save log contents to file"));
	log->Append(wxID_CLEAR, _("C&lear"), _("Clear the log window contents"));
	log->AppendSeparator();
	log->AppendSubMenu(appearance, _("Appearance"));
	log->AppendSeparator();
	log->Append(wxID_CLOSE, _("&Close"), _("Close this log window; contents are preserved"));

	auto* sources = new wxMenu();
	sources->AppendCheckItem(ConsoleLogMenu_DevVerbose, _("Dev/Verbose"), _("Shows Tavri developer logs"));
	sources->AppendCheckItem(ConsoleLogMenu_CdvdInfo, _("CDVD reads"), _("Shows disk read activity"));
	sources->AppendSeparator();
	for (int slot = 0; slot < ConsoleLogSourceSlotCount; ++slot)
	{
		if (const ConsoleLogSource* src = s_sourceSlots[slot])
			sources->AppendCheckItem(ConsoleLogMenu_LogSource + slot, src->GetLabel(), src->GetDescription());
		else
			sources->AppendSeparator();
	}
	sources->AppendSeparator();
	sources->Append(ConsoleLogMenu_LogSourcesAll, _("Enable all"), _("Enables all log source filters."));
	sources->Append(ConsoleLogMenu_LogSourcesNone, _("Disable all"), _("Disables all log source filters."));

	bar.Append(log, _("&Log"));
	bar.Append(sources, _("&Sources"));
}

void ConsoleLogFrame::RefreshSourceChecks()
{
	wxMenuBar* bar = GetMenuBar();
	if (!bar)
		return;
	bar->Check(ConsoleLogMenu_DevVerbose, DevelLogEnabled);
	// Shown unchecked while there is no configuration.
	bar->Check(ConsoleLogMenu_CdvdInfo, g_Conf && g_Conf->VmSettings.CdvdVerboseReads);
	for (int slot = 0; slot < ConsoleLogSourceSlotCount; ++slot)
	{
		wxMenuItem* item = bar->FindItem(ConsoleLogMenu_LogSource + slot);
		// Null slots were added as separators and have no item of this id, and Check is valid only
		// for items that can be checked.
		if (s_sourceSlots[slot] && item && (item->IsCheck() || item->IsRadio()))
			item->Check(s_sourceSlots[slot]->Enabled);
	}
}

void ConsoleLogFrame::DockedMove()
{
	// The position must already be in m_conf when this is called; nothing is worked out here.
	SetPosition(m_conf.DisplayPosition);
}

// ---------------------------------------------------------------------------------------------------------------------
//  Commands and events
// ---------------------------------------------------------------------------------------------------------------------
void ConsoleLogFrame::OnOpen(wxCommandEvent&)
{
	Show(true);
}

void ConsoleLogFrame::OnClose(wxCommandEvent&)
{
	// An unforced close can be vetoed, so OnCloseWindow hides the window and keeps its text.
	Close(false);
}

void ConsoleLogFrame::OnSave(wxCommandEvent&)
{
	SaveToFile();
}

void ConsoleLogFrame::OnClear(wxCommandEvent&)
{
	// Empties what is shown only; text still queued appears with the next flush.
	m_TextCtrl->Clear();
}

void ConsoleLogFrame::OnFontSize(wxCommandEvent& evt)
{
	int size;
	switch (evt.GetId())
	{
		case ConsoleLogMenu_FontSmall: size = 7; break;
		case ConsoleLogMenu_FontLarge: size = 10; break;
		case ConsoleLogMenu_FontHuge: size = 12; break;
		default: size = 8; break;
	}
	if (size == m_conf.FontSize)
		return;
	m_conf.FontSize = size;
	BuildColorTable(size);
	// BuildColorTable has just put the light colours back, so the theme is applied again.
	ApplyPalette(m_conf.Theme == L"Dark");
	// Replaces the control's style, which still carries the old font. Text queued without a colour
	// of its own is written in this style until a coloured section sets another.
	m_TextCtrl->SetDefaultStyle(m_ColorTable[static_cast<int>(ConsoleColor::White)]);
}

void ConsoleLogFrame::OnTheme(wxCommandEvent& evt)
{
	const bool dark = evt.GetId() == ConsoleLogMenu_ThemeDark;
	// Applied even when the theme is unchanged: choosing Dark again after a dark start replaces
	// the pure black background with the lighter DarkBackground.
	ApplyPalette(dark);
	SetBackground(dark ? DarkBackground : LightBackground);
	// The light theme is stored as "Default", but only "Dark" is ever compared for, so any other
	// stored name gives the light colours.
	const wxString name = dark ? L"Dark" : L"Default";
	if (name == m_conf.Theme)
		return;
	m_conf.Theme = name;
	BuildColorTable(m_conf.FontSize);
	ApplyPalette(dark);
	m_TextCtrl->SetDefaultStyle(m_ColorTable[static_cast<int>(ConsoleColor::White)]);
}

void ConsoleLogFrame::OnToggleDevVerbose(wxCommandEvent& evt)
{
	DevelLogEnabled = evt.IsChecked();
}

void ConsoleLogFrame::OnToggleCdvdInfo(wxCommandEvent& evt)
{
	// Both copies are set so that g_Conf, which the menu's check mark is read from, and EmuConfig
	// agree. Without a configuration only EmuConfig changes.
	if (g_Conf)
		g_Conf->VmSettings.CdvdVerboseReads = evt.IsChecked();
	EmuConfig.CdvdVerboseReads = evt.IsChecked();
}

void ConsoleLogFrame::OnToggleSource(wxCommandEvent& evt)
{
	// The id's offset is the slot: ConsoleLogMenu_LogSource + 4 is slot 4, the ELF source.
	const int slot = evt.GetId() - ConsoleLogMenu_LogSource;
	if (slot >= 0 && slot < ConsoleLogSourceSlotCount && s_sourceSlots[slot])
		s_sourceSlots[slot]->Enabled = evt.IsChecked();
}

void ConsoleLogFrame::OnEnableAllSources(wxCommandEvent& evt)
{
	const bool enable = evt.GetId() == ConsoleLogMenu_LogSourcesAll;
	// Covers the sources in the table; Dev/Verbose and CDVD reads have switches of their own and
	// stay as they are.
	for (ConsoleLogSource* src : s_sourceSlots)
		if (src)
			src->Enabled = enable;
	// The switches were changed behind the menu's back, so its check marks are read anew.
	RefreshSourceChecks();
}

void ConsoleLogFrame::OnCloseWindow(wxCloseEvent& evt)
{
	if (evt.CanVeto())
	{
		// Closing only hides the window: it keeps its contents. The main window's "Show Console" follows, also for
		// the log the start-up opens before the main window exists, which has no parent.
		Show(false);
		MainWindow* main = GetMainFramePtr();
		// With neither a parent nor a main window the log is hidden but the Visible option keeps
		// its value.
		if (GetParent() || main)
		{
			m_conf.Visible = false;
			if (main)
				main->OnLogBoxHidden();
		}
		// The veto stops the default handler from destroying the frame.
		evt.Veto();
		return;
	}
	// A forced close: the writers leave the window first, then Skip lets the default handler
	// destroy it. The destructor calls this again, to no effect.
	OnProgramLogClosed(GetId());
	evt.Skip();
}

void ConsoleLogFrame::OnMoveAround(wxMoveEvent& evt)
{
	// Positions reported while the window is hidden, minimised or being destroyed are not where
	// the user put it and must not be stored.
	if (IsShown() && !IsIconized() && !IsBeingDeleted())
	{
		if (wxWindow* parent = GetParent())
		{
			const wxRect main = parent->GetScreenRect();
			// A 16 by 16 pixel catch area around the main window's top right corner. With the main
			// window at (100, 50) and 800 wide it covers x 891 to 906 and y 42 to 57, so a log
			// dropped at (895, 45) snaps to (900, 50).
			const wxRect snap(main.x + main.width - 9, main.y - 8, 16, 16);
			m_conf.AutoDock = snap.Contains(GetScreenPosition());
			if (m_conf.AutoDock)
			{
				// The docked position lies inside the catch area itself, so a move event caused by
				// this call leaves the window docked.
				SetPosition(wxPoint(main.x + main.width, main.y));
				m_conf.AutoDock = true;
			}
		}
		// Read after the snap, so the docked position is stored and not the one the user dropped
		// it at.
		m_conf.DisplayPosition = GetScreenPosition();
	}
	evt.Skip();
}

void ConsoleLogFrame::OnResize(wxSizeEvent& evt)
{
	m_conf.DisplaySize = GetSize();
	// The frame needs the event as well, to fit the text control to its new size.
	evt.Skip();
}

void ConsoleLogFrame::OnActivate(wxActivateEvent& evt)
{
	// The event also comes when the window loses activation, and is handled alike. Putting the
	// main window directly behind the log brings both in front of other programs together.
	if (MainWindow* main = GetMainFramePtr())
		PlaceBehind(main, this);
	evt.Skip();
}

void ConsoleLogFrame::OnSetTitle(wxCommandEvent& evt)
{
	SetTitle(evt.GetString());
}

// ---------------------------------------------------------------------------------------------------------------------
//  Saving
// ---------------------------------------------------------------------------------------------------------------------
void ConsoleLogFrame::SaveToFile()
{
	FileDialogRequest request;
	request.parent = this;
	request.message = _("Save log question");
	request.wildcard = _("Log files (*.log)|*.log|Text files (*.txt)|*.txt|All files|*");
	request.style = wxFD_SAVE;
	const wxString filename = RunFileDialog(request);
	// An empty name means the dialog was cancelled.
	if (filename.IsEmpty())
		return;

	wxFile file;
	if (!wxFile::Exists(filename))
	{
		if (!file.Create(filename, true, wxS_DEFAULT))
		{
			wxLogError(L"can't create file '%s'", filename);
			return;
		}
	}
	else
	{
		// The dialog's style has no overwrite prompt, so the question is asked here: Yes appends,
		// No replaces the contents, Cancel leaves the file untouched.
		const int answer =
			MsgboxShow(_("Save log question"),
					   wxString::Format(_("Append log to file '%s' (choosing [No] will overwrite it)?"), filename),
					   MessageButtons().YesNo().Cancel());
		if (answer == wxID_CANCEL)
			return;
		if (answer == wxID_YES)
		{
			if (!file.Open(filename, wxFile::write_append))
			{
				wxLogError(L"can't open file '%s'", filename);
				return;
			}
		}
		else if (!file.Create(filename, true, wxS_DEFAULT))
		{
			wxLogError(L"can't create file '%s'", filename);
			return;
		}
	}

	// Saves what the control holds now. Lines trimmed by FlushQueue are gone, and text still in
	// the queue is not included.
	const int lines = m_TextCtrl->GetNumberOfLines();
	for (int i = 0; i < lines; ++i)
	{
		// The converted text lives in the string it came from: the string is kept for the write.
		const wxString line = m_TextCtrl->GetLineText(i) + L"\r\n";
		const wxScopedCharBuffer utf8 = line.utf8_str();
		// A short write ends the save; the lines written before it stay in the file.
		if (file.Write(utf8.data(), utf8.length()) != utf8.length())
		{
			wxLogError(L"Can't save log contents to file.");
			return;
		}
	}
	// Taken before Close, which gives the descriptor up, so that the message can still name it.
	const int fd = file.fd();
	if (!file.Close())
		wxLogError(L"can't close file descriptor %d", fd);
}

// ---------------------------------------------------------------------------------------------------------------------
//  The output queue
// ---------------------------------------------------------------------------------------------------------------------
int ConsoleLogFrame::QueuedSections() const
{
	Threading::MutexGuard lock(m_mtx_Queue);
	return m_QueueColorSection.GetLength();
}

int ConsoleLogFrame::QueuedLength() const
{
	Threading::MutexGuard lock(m_mtx_Queue);
	// Not a plain character count: each section adds one position. "ab" alone in the queue gives
	// 3.
	return m_CurQueuePos;
}

// Appends text to the queue and sees to it that a flush follows. True means the caller waited and
// a flush woke it; a timeout and the usual case both give false. Sections lie one after another in
// m_QueueBuffer, each ended by a zero. Red "ab" into an empty queue takes positions 1 and 2 with
// its zero at 3; green "c" then starts at 4 with its zero at 5.
bool ConsoleLogFrame::Write(ConsoleColor color, const wxString& text)
{
	const int c = TableColor(color);
	Threading::MutexGuard lock(m_mtx_Queue);

	const int sections = m_QueueColorSection.GetLength();
	// Text of the same colour, or of colour -1, joins the last section. The first text always
	// opens one, even with -1, since there is nothing to join.
	if (sections == 0 || (c != -1 && c != m_QueueColorSection[sections - 1].color))
	{
		// Every section starts one past the end of the one before (index 0 is never written).
		++m_CurQueuePos;
		m_QueueColorSection.Add({c, m_CurQueuePos});
	}

	const int length = static_cast<int>(text.length());
	const int endpos = m_CurQueuePos + length;
	// One more than the end position, to hold the closing zero.
	if (m_QueueBuffer.GetLength() < endpos + 1)
		m_QueueBuffer.ExactAlloc(endpos + 1);
	std::copy(text.wc_str(), text.wc_str() + length, m_QueueBuffer.GetPtr(m_CurQueuePos));
	m_CurQueuePos = endpos;
	// FlushQueue reads each section up to its zero. Text that joins the section overwrites this
	// one and sets its own.
	m_QueueBuffer[endpos] = 0;

	// The flag means a flush is already arranged, so a burst of writes posts one event and not one
	// for each text.
	if (!m_pendingFlushMsg)
	{
		m_pendingFlushMsg = true;
		if (GuiThreadUnknownOrSelf())
		{
			// DoFlushQueue locks the queue itself and then works on the control, so this lock is
			// given up first.
			lock.Release();
			// The first text after a quiet spell shows at once; later text waits for the timer.
			if (!m_FlushTimerRunning)
			{
				// Passing true keeps the pending flag set, so writes during the next 100 ms only
				// queue and the timer shows them together.
				DoFlushQueue(true);
				m_timer_FlushLimiter.StartOnce(100);
				m_FlushTimerRunning = true;
			}
			return false;
		}
		GetEventHandler()->QueueEvent(new wxCommandEvent(EvtType_FlushConsoleQueue));
	}

	// The GUI thread must not wait here, since it is the one that empties the queue.
	if (!GuiThreadUnknownOrSelf() &&
		(m_CurQueuePos > MaxQueuedChars || m_QueueColorSection.GetLength() > MaxQueuedSections))
	{
		// Far ahead of the GUI: hold back briefly, so the queue cannot grow without bound.
		++m_WaitingThreadsForFlush;
		lock.Release();
		if (m_sem_QueueFlushed.WaitNoCancel(wxTimeSpan::Milliseconds(250)))
			return true;
		lock.Acquire();
		// Timed out: this thread takes its own count back. The count is already 0 when a flush
		// came between the timeout and the lock.
		if (m_WaitingThreadsForFlush > 0)
			--m_WaitingThreadsForFlush;
	}
	return false;
}

void ConsoleLogFrame::OnFlushEvent(wxCommandEvent&)
{
	// The running timer will flush this text, so the control is updated no more often than the
	// timer allows.
	if (m_FlushTimerRunning)
		return;
	DoFlushQueue(true);
	m_timer_FlushLimiter.StartOnce(100);
	m_FlushTimerRunning = true;
}

void ConsoleLogFrame::OnFlushLimiterTimer(wxTimerEvent&)
{
	m_FlushTimerRunning = false;
	// Passing false clears the pending flag: the next Write after this starts a new round and
	// shows its text at once.
	DoFlushQueue(false);
}

void ConsoleLogFrame::DoFlushQueue(bool pending)
{
	// Text written while a flush is filling the control must not start another one inside it.
	if (s_flushNesting.load() > 0)
		return;
	++s_flushNesting;
	{
		Threading::MutexGuard lock(m_mtx_Queue);
		if (m_CurQueuePos != 0)
			FlushQueue();
		// Done even when the queue was empty, so that no writer waits in vain. Each post matches
		// one count, keeping the semaphore and m_WaitingThreadsForFlush in step.
		for (; m_WaitingThreadsForFlush > 0; --m_WaitingThreadsForFlush)
			m_sem_QueueFlushed.Post();
		m_pendingFlushMsg = pending;
	}
	--s_flushNesting;
}

// Moves the queue into the control; the caller holds m_mtx_Queue, and DoFlushQueue calls it only
// with something queued.
void ConsoleLogFrame::FlushQueue()
{
	const int sections = m_QueueColorSection.GetLength();
	int length = static_cast<int>(m_TextCtrl->GetLastPosition());
	const int queued = m_CurQueuePos;

	// Makes room before writing, so the control stays within MaxShownChars where the queue itself
	// fits. A queue of MaxShownChars - 5 leaves keep at 5, and the old text is cleared entirely.
	// Otherwise the oldest text goes, at least TrimBlock characters where that many are shown, so
	// small flushes do not trim every time.
	if (length + queued > MaxShownChars)
	{
		const int keep = MaxShownChars - queued;
		if (keep <= 10)
		{
			m_TextCtrl->Clear();
			length = 0;
		}
		else
		{
			// At least a whole block goes, but never more than is shown.
			const int removed = std::min(std::max(queued, TrimBlock), length);
			m_TextCtrl->Remove(0, removed);
			length -= removed;
		}
	}
	// Text is written at the insertion point, which a click by the user may have moved; without
	// this, new text could land in the middle of the log.
	m_TextCtrl->SetInsertionPoint(length);

	// With many sections, drawing is held back until the last one is in, instead of repainting for
	// each.
	const bool freeze = sections > 64;
	if (freeze)
		m_TextCtrl->Freeze();
	for (int i = 0; i < sections; ++i)
	{
		const ColorSection& section = m_QueueColorSection[i];
		if (section.color != -1)
			m_TextCtrl->SetDefaultStyle(m_ColorTable[section.color]);
		// The string ends at the section's zero, so no length has to be stored with a section.
		m_TextCtrl->WriteText(wxString(m_QueueBuffer.GetPtr(section.startpoint)));
	}
	if (freeze)
		m_TextCtrl->Thaw();

	// The view follows new text unless the user is holding the scroll bar's thumb.
	if (!m_TextCtrl->IsTracking())
		m_TextCtrl->ShowPosition(m_TextCtrl->GetLastPosition());

	// Position 0 with no sections makes the next Write open a section at 1. The buffer is not
	// released and serves again.
	m_CurQueuePos = 0;
	m_QueueColorSection.Clear();
}

// ---------------------------------------------------------------------------------------------------------------------
//  Console writers
// ---------------------------------------------------------------------------------------------------------------------
namespace
{
void File_WriteText(const wxString& text)
{
	if (LogFile)
		LogFileWriteText(text.utf8_str());
}

void File_DoWriteLine(const wxString& text)
{
	if (!LogFile)
		return;
	// One write per line, so lines of several threads never mix; a text with carriage returns of its own is
	// written as it is, so its line end is given whole.
	LogFileWriteText((text + (text.Contains(L"\r") ? L"\r\n" : L"\n")).utf8_str(), true);
}

void File_Newline()
{
	if (LogFile)
		LogFileWriteText("\r\n");
}

void Window_Write(ConsoleColor color, const wxString& text)
{
	bool waited = false;
	{
		ProgramLogGuard guard;
		if (!guard.m_frame)
			return;
		waited = guard.m_frame->Write(color, text);
	}
	// The inner block has ended the guard by now, so the ping runs without it.
	if (waited)
		if (wxAppWithHelpers* app = GetAppWithHelpers())
			app->Ping();
}

void Window_SetTitle(const wxString& title)
{
	ProgramLogGuard guard;
	if (!guard.m_frame)
		return;
	auto* evt = new wxCommandEvent(EvtType_SetConsoleTitle);
	// A copy of its own, because the event is read on the GUI thread and wxString shares between
	// threads are not protected.
	evt->SetString(title.Clone());
	// Queued rather than set here, since this may run on another thread. The handler takes
	// ownership of the event.
	guard.m_frame->GetEventHandler()->QueueEvent(evt);
}

// Nothing to do: the window writers ask Console for its colour at each text, and the file holds
// none.
void Null_SetColor(ConsoleColor) {}
void Null_SetTitle(const wxString&) {}
} // namespace

// The entries follow ConsoleSink's field order: raw text, whole line, colour, text from stdout,
// line end, title. The writers below depend on the same order.
const ConsoleSink ConsoleWriter_File = {
	File_WriteText, File_DoWriteLine, Null_SetColor, File_WriteText, File_Newline, Null_SetTitle, 0,
};

const ConsoleSink ConsoleWriter_Window = {
	[](const wxString& text)
	{
		File_WriteText(text);
		Window_Write(Console.GetColor(), text);
	},
	[](const wxString& text)
	{
		File_DoWriteLine(text);
		Window_Write(Console.GetColor(), text + L"\n");
	},
	Null_SetColor,
	[](const wxString& text)
	{
		File_WriteText(text);
		Window_Write(Console.GetColor(), text);
	},
	[]
	{
		File_Newline();
		// Unchanged keeps a bare line end from opening a section when text is already queued.
		Window_Write(ConsoleColor::Unchanged, L"\n");
	},
	Window_SetTitle,
	0,
};

// For a window without a log file: the debugger's writer takes the file's place, and the window
// gets the same text as with ConsoleWriter_Window.
const ConsoleSink ConsoleWriter_WindowDebugger = {
	[](const wxString& text)
	{
		DebuggerConsoleWriter.WriteRaw(text);
		Window_Write(Console.GetColor(), text);
	},
	[](const wxString& text)
	{
		DebuggerConsoleWriter.DoWriteLine(text);
		Window_Write(Console.GetColor(), text + L"\n");
	},
	Null_SetColor,
	[](const wxString& text)
	{
		DebuggerConsoleWriter.WriteRaw(text);
		Window_Write(Console.GetColor(), text);
	},
	[]
	{
		DebuggerConsoleWriter.Newline();
		Window_Write(ConsoleColor::Unchanged, L"\n");
	},
	Window_SetTitle,
	0,
};

namespace
{
// Atomic because EnableAllLogging reads it without s_earlyMutex; changes are made under the mutex.
std::atomic<bool> s_keepEarly{false};
Threading::Mutex s_earlyMutex;
std::vector<std::pair<ConsoleColor, wxString>> s_earlyLines;

void KeepEarlyLine(const wxString& text)
{
	// A writer is handed no severity, so the colour is what tells warnings and errors from other
	// lines.
	const ConsoleColor colour = Console.GetColor();
	// Warnings and errors, as ConsoleSink::Warning and ConsoleSink::Error colour them (and their plain shades).
	if (colour != ConsoleColor::BoldOrange && colour != ConsoleColor::Orange && colour != ConsoleColor::BoldRed &&
		colour != ConsoleColor::Red)
		return;
	Threading::MutexGuard lock(s_earlyMutex);
	// Tested under the lock, so no line can be added after KeepEarlyWarnings(false) has emptied
	// the list.
	if (s_keepEarly)
		s_earlyLines.emplace_back(colour, text);
}

// The debugger writer, keeping the warnings and errors.
const ConsoleSink ConsoleWriter_EarlyDebugger = {
	[](const wxString& text) { DebuggerConsoleWriter.WriteRaw(text); },
	[](const wxString& text)
	{
		DebuggerConsoleWriter.DoWriteLine(text);
		KeepEarlyLine(text);
	},
	Null_SetColor,
	[](const wxString& text) { DebuggerConsoleWriter.DoWriteFromStdout(text); },
	[] { DebuggerConsoleWriter.Newline(); },
	Null_SetTitle,
	0,
};

void WriteKeptLines()
{
	std::vector<std::pair<ConsoleColor, wxString>> lines;
	{
		Threading::MutexGuard lock(s_earlyMutex);
		// The swap empties the list, so a second call repeats nothing. Writing happens after the
		// lock is released, because the lines go back through Console.
		lines.swap(s_earlyLines);
	}
	for (const auto& [colour, text] : lines)
		Console.WriteLine(colour, L"%ls", text.wc_str());
}
} // namespace

void KeepEarlyWarnings(bool keep)
{
	Threading::MutexGuard lock(s_earlyMutex);
	// The flag alone switches no writer; EnableAllLogging picks the keeping one when it next runs
	// with neither file nor window. Turning it off discards lines not yet shown.
	s_keepEarly = keep;
	if (!keep)
		s_earlyLines.clear();
}

// Chooses the writer from what exists now: file and window, file alone, window alone, or neither.
// It may be called again whenever either changes. Kept early lines are written once a file or
// window is there to take them, after the new writer is set.
void EnableAllLogging(TavriApp& app)
{
	const bool hasWindow = app.m_ptrProgramLog != nullptr;
	auto captureStreams = [&app]
	{
		// An existing redirection is kept, so repeated calls do not capture a stream twice.
		if (!app.m_StdoutRedirHandle)
			app.m_StdoutRedirHandle = NewStdioPipeRedirect(stdout);
		if (!app.m_StderrRedirHandle)
			app.m_StderrRedirHandle = NewStdioPipeRedirect(stderr);
	};
	if (LogFile)
	{
		captureStreams();
		SetConsoleWriter(hasWindow ? ConsoleWriter_Window : ConsoleWriter_File);
		WriteKeptLines();
	}
	else if (hasWindow)
	{
		captureStreams();
		SetConsoleWriter(ConsoleWriter_WindowDebugger);
		WriteKeptLines();
	}
	else
		SetConsoleWriter(s_keepEarly ? ConsoleWriter_EarlyDebugger : DebuggerConsoleWriter);
}

// Only the writer changes: the log file is not closed here, and the stream redirections stay.
void DisableDiskLogging(TavriApp& app)
{
	// A writer that took the file writer before the switch still holds the file; its close waits for it.
	SetConsoleWriter(app.m_ptrProgramLog ? ConsoleWriter_WindowDebugger : DebuggerConsoleWriter);
}

// ---------------------------------------------------------------------------------------------------------------------
const ConsoleLogSource* const* ConsoleLogSourceSlots()
{
	return s_sourceSlots;
}

void LoadSaveConsoleLogSources(IniAccess& ini)
{
	IniGroupScope group(ini, L"ConsoleLogSources");
	ini.Entry(L"Devel", DevelLogEnabled, false);
	for (int slot = 0; slot < ConsoleLogSourceSlotCount; ++slot)
	{
		// The key joins category and name, so renaming either makes a saved switch fall back to
		// its default.
		if (ConsoleLogSource* src = s_sourceSlots[slot])
			ini.Entry(src->GetCategory() + L"." + src->GetName(), src->Enabled, s_sourceDefaults[slot]);
	}
}

void ToolkitLogTarget::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
	switch (level)
	{
		case wxLOG_Error: Console.Error(L"[wx] %ls", msg.wc_str()); break;
		case wxLOG_Warning: Console.Warning(L"[wx] %ls", msg.wc_str()); break;
		case wxLOG_Message: Console.WriteLine(L"[wx] %ls", msg.wc_str()); break;
		case wxLOG_Info:
			// Information messages are shown only when the toolkit's verbose mode is on.
			if (wxLog::GetVerbose())
				Console.WriteLine(L"[wx] %ls", msg.wc_str());
			break;
		case wxLOG_Debug:
		case wxLOG_Trace:
		{
			// Overriding DoLogRecord bypasses the toolkit's own formatting, so the time stamp is
			// put in front here.
			const wxString stamp = wxDateTime(static_cast<time_t>(info.timestamp)).Format(wxLog::GetTimestamp());
			DebuggerWriteLine(stamp + msg + L"\n");
			break;
		}
		// Other levels, such as status texts, are dropped.
		default: break;
	}
}

void OnProgramLogClosed(int windowId)
{
	TavriApp* app = GetTavriApp();
	// Acts once for the current log window. A different id, or one already cleared to -1, is
	// ignored, so both the close handler and the destructor can call it.
	if (!app || app->m_id_ProgramLogBox != windowId || windowId == -1)
		return;
	// The writers that reach the window go first, under the lock the other threads' writers take.
	Threading::MutexGuard lock(app->m_mtx_ProgramLog);
	app->m_id_ProgramLogBox = -1;
	// Leaves a writer that never touches the window: the file's while one is open, else the
	// debugger's.
	SetConsoleWriter(LogFile ? ConsoleWriter_File : DebuggerConsoleWriter);
}

namespace
{
// What the settings files ask of the program log.
const bool s_installed = []
{
	// Runs while static objects are initialised, so the settings code reaches this function
	// through the pointer without a call from here.
	ConsoleLogSourcesLoadSave = LoadSaveConsoleLogSources;
	return true;
}();
} // namespace
