/*
 * Lays out and runs the window pair that shows the GS picture: GSOutputFrame owns the title, the
 * stored geometry and a label for disabled output, and its child GSPanel takes keys, mouse and
 * focus. A resize of the frame ends in DoResize, which asks GsPanelRect for the panel's place.
 * Nested listeners forward applied settings, core resume and suspend, and plug-in shutdown to
 * their owner. The frame keeps its children by window id and looks them up for each use, so a
 * destroyed child is found as null.
 */
#include "gui/GSFrame.h"

#include <dlfcn.h>

#include <algorithm>

#include <wx/app.h>
#include <wx/cursor.h>

#include "Config.h"
#include "GS/GsRegs.h"
#include "SaveStateSlots.h"
#include "System/Plugins.h"
#include "System/SysCorePlugins.h"
#include "System/SysCoreThread.h"
#include "gui/App.h"
#include "gui/AppOptions.h"
#include "gui/AppSettingsFiles.h"
#include "gui/MainWindow.h"

// For a 640 x 360 client at 4:3, c is 1.778 and r is 0.75, so the width shrinks to 480 and the
// height stays 360. With Zoom.Raw and StretchY.Raw both at 10000 (factor 1) and no offsets, the
// panel is 480 x 360 at x = 80, y = 0.
wxRect GsPanelRect(const wxSize& client, const GsWindowSettings& s)
{
	// The ratios in double precision, the zoom factor in single, as the window has always been laid out (4/3 of
	// 360 is 480 exactly, not 479).
	double w = client.x;
	double h = client.y;
	// The height must not be 0 here; DoResize returns early for an empty client area.
	const double c = w / h;
	const double t = s.AspectRatio == AspectRatio_4_3 ? 4.0 / 3.0 : s.AspectRatio == AspectRatio_16_9 ? 16.0 / 9.0 : c;
	const double r = t / c;
	if (r < 1)
		w = static_cast<int>(w * r + 0.5);
	else if (r > 1)
		h = static_cast<int>(h / r + 0.5);

	float zoom = static_cast<float>(s.Zoom.Raw) / 100.0f / 100.0f;
	// In the 640 x 360 example the factor becomes 1.333, giving 640 x 480; y is then -60, so the
	// picture is cut evenly at top and bottom.
	if (zoom == 0)
		zoom = static_cast<float>(std::max(r, 1.0 / r)); // automatic: the picture covers the client area
	const double stretch = s.StretchY.Raw / 100.0;
	const int width = static_cast<int>(w * zoom);
	const int height = static_cast<int>(h * zoom * stretch / 100.0);

	const int x = (client.x - width) / 2;
	const int y = (client.y - height) / 2;
	// One percent of the smaller side: 3.6 pixels for 480 x 360, so an OffsetX.Raw of 500 (5
	// percent) moves the panel 18 pixels right.
	const double unit = std::min(width, height) * 0.01;
	return wxRect(static_cast<int>(x + s.OffsetX.Raw / 100.0 * unit),
				  static_cast<int>(y + s.OffsetY.Raw / 100.0 * unit), width, height);
}

uintptr_t NativeWindowId(wxWindow& window)
{
	using GetWindowFn = void* (*)(void*);
	using EnsureNativeFn = int (*)(void*);
	using GetXidFn = unsigned long (*)(void*);
	// Looked up by name among the libraries already loaded, once per run; where one of the three
	// is missing the result is 0.
	static const auto getWindow = reinterpret_cast<GetWindowFn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
	static const auto ensureNative = reinterpret_cast<EnsureNativeFn>(dlsym(RTLD_DEFAULT, "gdk_window_ensure_native"));
	static const auto getXid = reinterpret_cast<GetXidFn>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
	if (!getWindow || !ensureNative || !getXid || !window.GetHandle())
		return 0;
	// The GDK window exists once the widget is realized: a window not yet shown is realized first.
	void* gdkWindow = getWindow(window.GetHandle());
	if (!gdkWindow)
	{
		using RealizeFn = void (*)(void*);
		static const auto realize = reinterpret_cast<RealizeFn>(dlsym(RTLD_DEFAULT, "gtk_widget_realize"));
		if (realize)
			realize(window.GetHandle());
		gdkWindow = getWindow(window.GetHandle());
	}
	// The widget needs a native window of its own before its X id is read, since a GDK child
	// window may otherwise share its ancestor's.
	if (!gdkWindow || !ensureNative(gdkWindow))
		return 0;
	return static_cast<uintptr_t>(getXid(gdkWindow));
}

// ---------------------------------------------------------------------------------------------------------------------
//  GSPanel
// ---------------------------------------------------------------------------------------------------------------------
GSPanel::GSPanel(wxWindow* parent)
	: wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, L"panel"),
	  m_Accels(std::make_unique<AcceleratorDictionary>()), m_HideMouseTimer(this)
{
	if (!GetHandle())
		throw Exception::RuntimeError().SetDiagMsg(L"GSPanel constructor explode!!");
	SetName(L"GSPanel");

	InitGsPanelAccelerators(*m_Accels);
	if (g_Conf->GSWindow.AlwaysHideMouse)
		HideCursor();

	Bind(wxEVT_CLOSE_WINDOW, &GSPanel::OnCloseWindow, this);
	Bind(wxEVT_SIZE, &GSPanel::OnResize, this);
	Bind(wxEVT_KEY_DOWN, &GSPanel::OnKeyDown, this);
	Bind(wxEVT_SET_FOCUS, &GSPanel::OnFocus, this);
	Bind(wxEVT_KILL_FOCUS, &GSPanel::OnFocusLost, this);
	Bind(wxEVT_TIMER, &GSPanel::OnHideMouseTimeout, this, m_HideMouseTimer.GetId());
	for (const wxEventTypeTag<wxMouseEvent>& type :
		 {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP,
		  wxEVT_MOTION, wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DCLICK, wxEVT_MOUSEWHEEL})
		Bind(type, &GSPanel::OnMouseEvent, this);
	// Bound last, so it runs first for the double-click.
	Bind(wxEVT_LEFT_DCLICK, &GSPanel::OnLeftDoubleClick, this);
}

GSPanel::~GSPanel()
{
	m_HideMouseTimer.Stop();
	m_screenSaver.Release();
}

void GSPanel::HideCursor()
{
	// m_CursorShown must follow each cursor change, because DoShowMouse sets the default cursor
	// only when the flag is false.
	SetCursor(wxCursor(wxCURSOR_BLANK));
	m_CursorShown = false;
}

void GSPanel::DoResize()
{
	wxWindow* parent = GetParent();
	if (!parent)
		return;
	const wxSize client = parent->GetClientSize();
	// A client area without width or height would make GsPanelRect divide by zero; the panel keeps
	// its last size instead.
	if (client.x == 0 || client.y == 0)
		return;
	SetSize(GsPanelRect(client, g_Conf->GSWindow));
}

void GSPanel::DoShowMouse()
{
	if (g_Conf->GSWindow.AlwaysHideMouse)
		return;
	if (!m_CursorShown)
	{
		SetCursor(wxCursor(wxCURSOR_DEFAULT));
		m_CursorShown = true;
	}
	// StartOnce restarts a running timer, so the delay counts from the latest call and not from
	// the first.
	m_HideMouseTimer.StartOnce(HideMouseDelayMs);
}

// Derives the hold afresh from the focus flag and the setting, so it has to be called after either
// of them changes.
void GSPanel::UpdateScreenSaver()
{
	if (m_HasFocus && g_Conf->GSWindow.DisableScreenSaver)
		m_screenSaver.Hold();
	else
		m_screenSaver.Release();
}

void GSPanel::DirectKeyCommand(KeyAccelCode code)
{
	RunKeyCommand(*m_Accels, code);
}

void GSPanel::DirectKeyCommand(const wxKeyEvent& evt)
{
	DirectKeyCommand(KeyAccelCode::FromKeyEvent(evt));
}

void GSPanel::OnCloseWindow(wxCloseEvent& evt)
{
	GetCoreThread().Suspend(false);
	evt.Skip();
}

void GSPanel::OnResize(wxSizeEvent& evt)
{
	if (IsBeingDeleted())
		return;
	evt.Skip();
}

void GSPanel::OnKeyDown(wxKeyEvent& evt)
{
	// With a pad plug-in open the keys reach the commands through the pad and the application.
	if (PADopen && GetCoreThread().IsOpen())
	{
		evt.Skip();
		return;
	}
	DirectKeyCommand(evt);
}

void GSPanel::OnFocus(wxFocusEvent& evt)
{
	evt.Skip();
	m_HasFocus = true;
	if (g_Conf->GSWindow.AlwaysHideMouse)
		HideCursor();
	else
		DoShowMouse();
	UpdateScreenSaver();
}

void GSPanel::OnFocusLost(wxFocusEvent& evt)
{
	evt.Skip();
	m_HasFocus = false;
	// Brings the cursor back, unless it is always hidden. The timer this starts does not hide it
	// again, because OnHideMouseTimeout returns while the focus flag is false.
	DoShowMouse();
	UpdateScreenSaver();
}

void GSPanel::OnHideMouseTimeout(wxTimerEvent&)
{
	// The timer is one-shot, so a timeout turned away here is not repeated until DoShowMouse
	// starts it again.
	if (IsBeingDeleted() || !m_HasFocus || GetCoreThread().GetExecutionMode() != SysCoreThread::ExecMode_Opened)
		return;
	HideCursor();
}

void GSPanel::OnMouseEvent(wxMouseEvent& evt)
{
	if (IsBeingDeleted())
		return;
	// Left clicks belong to the picture (a game's pointer, say): consumed, the cursor left as it is.
	if (evt.GetEventType() == wxEVT_LEFT_DOWN || evt.GetEventType() == wxEVT_LEFT_UP ||
		evt.GetEventType() == wxEVT_LEFT_DCLICK)
		return;
	evt.Skip();
	DoShowMouse();
}

void GSPanel::OnLeftDoubleClick(wxMouseEvent&)
{
	if (g_Conf->GSWindow.IsToggleFullscreenOnDoubleClick)
		DirectKeyCommand(FullscreenToggleCode);
}

void GSPanel::AppListener::OnSettingsApplied()
{
	if (m_owner.IsBeingDeleted())
		return;
	m_owner.DoResize();
	m_owner.DoShowMouse();
	m_owner.Show(!EmuConfig.GS.DisableOutput);
	m_owner.UpdateScreenSaver();
}

// ---------------------------------------------------------------------------------------------------------------------
//  GSOutputFrame
// ---------------------------------------------------------------------------------------------------------------------
namespace
{
long GsFrameStyle()
{
	long style = wxDEFAULT_FRAME_STYLE;
	if (g_Conf->GSWindow.DisableResizeBorders)
		style &= ~wxRESIZE_BORDER;
	return style;
}
} // namespace

GSOutputFrame::GSOutputFrame(wxWindow* parent, const wxString& title)
	: wxFrame(parent, wxID_ANY, title, g_Conf->GSWindow.WindowPos, wxSize(640, 480), GsFrameStyle(), L"frame"),
	  m_timer_UpdateTitle(this, wxWindow::NewControlId()), m_CpuUsage(std::make_unique<CpuUsageMeter>())
{
	if (TavriApp* app = GetTavriApp())
		SetIcons(app->GetIconBundle());
	// The stored size is that of the client area, so it replaces the 640 x 480 outer size given to
	// the base class.
	SetClientSize(g_Conf->GSWindow.WindowSize);
	SetBackgroundColour(*wxBLACK);

	auto* label = new wxStaticText(this, wxID_ANY, _("GS Output is Disabled!"), wxDefaultPosition, wxDefaultSize, 0,
								   L"staticText");
	label->SetFont(wxFont(20, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
	label->SetForegroundColour(*wxWHITE);
	label->Show(EmuConfig.GS.DisableOutput);
	m_id_OutputDisabled = label->GetId();

	auto* panel = new GSPanel(this);
	panel->Show(!EmuConfig.GS.DisableOutput);
	m_id_gspanel = panel->GetId();

	Bind(wxEVT_CLOSE_WINDOW, &GSOutputFrame::OnCloseWindow, this);
	Bind(wxEVT_MOVE, &GSOutputFrame::OnMove, this);
	Bind(wxEVT_SIZE, &GSOutputFrame::OnResize, this);
	Bind(wxEVT_ACTIVATE, &GSOutputFrame::OnActivate, this);
	Bind(wxEVT_TIMER, &GSOutputFrame::OnUpdateTitle, this, m_timer_UpdateTitle.GetId());
}

GSOutputFrame::~GSOutputFrame()
{
	m_CpuUsage.reset();
	m_timer_UpdateTitle.Stop();
}

GSPanel* GSOutputFrame::GetPanel() const
{
	return dynamic_cast<GSPanel*>(FindWindowById(m_id_gspanel, this));
}

wxStaticText* GSOutputFrame::GetOutputDisabledLabel() const
{
	return dynamic_cast<wxStaticText*>(FindWindowById(m_id_OutputDisabled, this));
}

void GSOutputFrame::ShowLabelForOutput()
{
	if (wxStaticText* label = GetOutputDisabledLabel())
		label->Show(EmuConfig.GS.DisableOutput);
}

// Showing also replaces a panel that is gone or being deleted, storing the new id before anything
// looks it up. Hiding stops the title timer, and wxWindow::Hide comes through here as well.
bool GSOutputFrame::Show(bool show)
{
	if (show)
	{
		GSPanel* panel = GetPanel();
		if (!panel || panel->IsBeingDeleted())
		{
			panel = new GSPanel(this);
			m_id_gspanel = panel->GetId();
		}
		panel->Show(!EmuConfig.GS.DisableOutput);
		panel->DoResize();
		panel->SetFocus();
		ShowLabelForOutput();
		if (!m_timer_UpdateTitle.IsRunning())
			m_timer_UpdateTitle.Start(TitlePeriodMs);
	}
	else
		m_timer_UpdateTitle.Stop();
	return wxFrame::Show(show);
}

// The style argument is ignored in favour of wxFULLSCREEN_ALL. The setting is stored, and its save
// queued for idle time, only when the mode differs from the stored one.
bool GSOutputFrame::ShowFullScreen(bool show, long)
{
	if (show != g_Conf->GSWindow.IsFullscreen)
	{
		g_Conf->GSWindow.IsFullscreen = show;
		if (wxAppWithHelpers* app = GetAppWithHelpers())
			app->QueueIdleMethod(AppSaveAllSettings);
	}
	if (!IsShown())
		Show();
	return wxFrame::ShowFullScreen(show, wxFULLSCREEN_ALL);
}

void GSOutputFrame::SetFocus()
{
	wxFrame::SetFocus();
	if (GSPanel* panel = GetPanel())
		panel->SetFocus();
}

void GSOutputFrame::OnCloseWindow(wxCloseEvent& evt)
{
	TavriApp* app = GetTavriApp();
	// Only the frame the application has on record suspends the core and may lead to exit. Its id
	// is cleared first, so the application no longer finds a closing window by it.
	if (app && app->m_id_GsFrame == GetId())
	{
		GetCoreThread().Suspend(false);
		app->m_id_GsFrame = -1;
		// Without a main window the GS window was the program's last one.
		if (!app->GetMainFrame())
			app->PrepForExit();
	}
	evt.Skip();
}

void GSOutputFrame::OnMove(wxMoveEvent& evt)
{
	if (IsBeingDeleted())
		return;
	evt.Skip();
	// Recorded before the return below, which would otherwise keep a maximised state from being
	// stored.
	g_Conf->GSWindow.IsMaximized = IsMaximized();
	// The windowed geometry survives the other modes.
	if (IsMaximized() || IsFullScreen() || IsIconized() || !IsShown())
		return;
	g_Conf->GSWindow.WindowPos = GetScreenPosition();
}

// The event is not skipped: this handler places both children itself. The client size is stored
// only for a shown window that is neither maximised nor full screen, so those sizes do not
// overwrite it.
void GSOutputFrame::OnResize(wxSizeEvent&)
{
	if (IsBeingDeleted())
		return;
	if (!IsFullScreen() && !IsMaximized() && IsShown())
		g_Conf->GSWindow.WindowSize = GetClientSize();
	if (wxStaticText* label = GetOutputDisabledLabel())
		label->CentreOnParent();
	if (GSPanel* panel = GetPanel())
	{
		panel->DoResize();
		panel->SetFocus();
	}
}

void GSOutputFrame::OnActivate(wxActivateEvent& evt)
{
	evt.Skip();
	if (GSPanel* panel = GetPanel())
		panel->SetFocus();
}

void GSOutputFrame::OnUpdateTitle(wxTimerEvent&)
{
	UpdateTitle();
}

void GSOutputFrame::UpdateTitle()
{
	GsTitleFields fields;
	if (TavriApp* app = GetTavriApp())
		fields.framerate = app->m_FpsCounter.GetFramerate();
	char gsText[128] = {};
	if (GSgetTitleInfo2)
		GSgetTitleInfo2(gsText, sizeof(gsText));
	// The plug-in gets the whole 128-byte buffer; the last byte is then forced to zero, so at most
	// 127 bytes of text are read even if it filled the buffer.
	gsText[sizeof(gsText) - 1] = 0;
	fields.gsText = wxString::FromUTF8(gsText);
	fields.limiterEnabled = g_Conf->VmSettings.GS.FrameLimitEnable;
	fields.limiterMode = FrameLimiterMode;
	fields.cpuText =
		CpuUsageTitleText(m_CpuUsage.get(), EmuConfig.Speedhacks.vuThread && EmuConfig.Cpu.Recompiler.UseMicroVU1);
	fields.smode2 = gsReg32(GS_SMODE2);
	fields.slot = States_GetCurrentSlot();
	SetTitle(GsWindowTitleText(fields));
}

void GSOutputFrame::AppListener::OnSettingsApplied()
{
	if (m_owner.IsBeingDeleted())
		return;
	if (g_Conf->GSWindow.CloseOnEsc && m_owner.IsShown() && !GetCorePlugins().IsOpen(PluginId_GS))
		m_owner.Hide();
	m_owner.ShowLabelForOutput();
}

void GSOutputFrame::CoreListener::OnResumed()
{
	if (m_owner.IsBeingDeleted())
		return;
	if (m_owner.m_CpuUsage)
		m_owner.m_CpuUsage->Reset();
	m_owner.m_timer_UpdateTitle.Start(TitlePeriodMs);
}

void GSOutputFrame::CoreListener::OnSuspended()
{
	if (m_owner.IsBeingDeleted())
		return;
	// Without CloseOnEsc the frame stays up and its title keeps being updated while the core is
	// suspended.
	if (g_Conf->GSWindow.CloseOnEsc)
		m_owner.Hide();
}

void GSOutputFrame::PluginListener::OnShutdown()
{
	// Destroy sends no close event, so the steps in OnCloseWindow do not run. wxWidgets normally
	// deletes a top-level window later, so this listener, a member of the frame, is not deleted
	// during its own call.
	if (!m_owner.IsBeingDeleted())
		m_owner.Destroy();
}

// ---------------------------------------------------------------------------------------------------------------------
GSOutputFrame* GetGsFramePtr()
{
	TavriApp* app = GetTavriApp();
	return app ? dynamic_cast<GSOutputFrame*>(app->GetGsFrame()) : nullptr;
}

GsWindowParts MakeGsOutputFrame(wxWindow* parent, const wxString& title)
{
	auto* frame = new GSOutputFrame(parent, title);
	GSPanel* panel = frame->GetPanel();
	// The plug-in draws into the panel's own X window, which GTK makes only on request.
	if (panel)
		NativeWindowId(*panel);
	return {frame, panel};
}
