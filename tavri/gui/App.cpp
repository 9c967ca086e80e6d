#include "gui/App.h"
#include "gui/AppCoreThread.h"

#include "GS/GsRegs.h"
#include "IOP/McdFile.h"
#include "System/CpuProviderPack.h"
#include "System/Executor.h"
#include "System/Plugins.h"
#include "System/SysCorePlugins.h"
#include "System/SysCoreThread.h"

#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/Msgbox.h"

#include <dlfcn.h>

#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/panel.h>

#include "gui/AppResources.h"
#include "gui/GlobalCommands.h"
#include "gui/RecentIsoList.h"
#include "gui/StdioRedirect.h"

s32 FrameLimiterMode = FrameLimiter_Nominal;

wxIMPLEMENT_DYNAMIC_CLASS(TavriAppMethodEvent, tvActionEvent);

void TavriAppMethodEvent::InvokeEvent()
{
	if (!m_Method)
		return;
	if (TavriApp* app = GetTavriApp())
		(app->*m_Method)();
}

namespace
{
// The panel's X11 window: what the GS plug-ins draw into. GTK's own calls, looked up in the toolkit already loaded
// (its i386 development headers are not part of the build).
uintptr_t X11WindowOf(wxWindow* panel)
{
	using WidgetFn = void* (*)(void*);
	using RealizeFn = void (*)(void*);
	using XidFn = unsigned long (*)(void*);
	static const auto realize = reinterpret_cast<RealizeFn>(dlsym(RTLD_DEFAULT, "gtk_widget_realize"));
	static const auto getWindow = reinterpret_cast<WidgetFn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
	static const auto getXid = reinterpret_cast<XidFn>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
	if (!panel || !realize || !getWindow || !getXid)
		return 0;
	void* widget = panel->GetHandle();
	if (!widget)
		return 0;
	realize(widget);
	void* gdkWindow = getWindow(widget);
	return gdkWindow ? uintptr_t(getXid(gdkWindow)) : 0;
}

// The GS window until the GS-window unit installs its own: a frame holding one panel.
GsWindowParts MakePlainGsFrame(wxWindow* parent, const wxString& title)
{
	auto* frame = new wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxSize(640, 480));
	auto* panel = new wxPanel(frame, wxID_ANY);
	panel->SetBackgroundColour(*wxBLACK);
	frame->Show();
	return {frame, panel};
}
// A card slot the memory-card files had to switch off: their text, then the notice, in one box (from any thread;
// the card files may be opened on the core thread).
void ReportMcdSlotProblem(u32 slotIndex, const wxString& text)
{
	MsgboxAlert(text + McdDisabledNotice(int(slotIndex) + 1), _("Tavri Message"));
}
} // namespace

TavriApp::TavriApp() : m_kevt(wxEVT_KEY_DOWN), m_TerminationTimer(this, wxWindow::NewControlId())
{
	Bind(wxEVT_KEY_DOWN, &TavriApp::OnEmuKeyDown, this, EmuKeyDownId);
	Bind(wxEVT_DESTROY, &TavriApp::OnDestroyWindow, this);
	Bind(wxEVT_TIMER, &TavriApp::OnTerminationTimer, this, m_TerminationTimer.GetId());
	mcdReportSlotProblem = ReportMcdSlotProblem;
}

TavriApp::~TavriApp()
{
	m_TerminationTimer.Stop();
	wxWindow::UnreserveControlId(m_TerminationTimer.GetId());
	if (mcdReportSlotProblem == ReportMcdSlotProblem)
		mcdReportSlotProblem = nullptr;
}

// --------------------------------------------------------------------------------------------------------------------
// GUI-thread calls
// --------------------------------------------------------------------------------------------------------------------
bool TavriApp::PostAppMethod(TavriAppMethodMember method)
{
	if (Threading::IsGuiThread())
		return false;
	PostEvent(TavriAppMethodEvent(method));
	return true;
}

void TavriApp::PostIdleAppMethod(TavriAppMethodMember method)
{
	AddIdleEvent(TavriAppMethodEvent(method));
}

bool TavriApp::InvokeAppMethodSync(TavriAppMethodMember method)
{
	if (Threading::IsGuiThread())
		return false;
	// A nested GUI-thread wait runs it too (the core thread's resume asks for the settings and the GS window).
	TavriAppMethodEvent call(method);
	CallOnGuiThreadAndWait(call);
	return true;
}

void SetCurrentIsoFile(const wxString& file)
{
	if (g_Conf)
		g_Conf->CurrentIso = file;
	if (TavriApp* app = GetTavriApp(); app && app->CurrentIsoChanged && app->GetMainFrame())
		app->CurrentIsoChanged();
}

wxString BiosDumpRequiredText()
{
	return GetTranslatedText(
		L"!Notice:BiosDumpRequired",
		L"Tavri requires a PS2 BIOS in order to run.  For legal reasons, you *must* obtain a BIOS from an actual PS2 "
		L"unit that you own (borrowing doesn't count).  Please consult the FAQs and Guides for further instructions.");
}

void TavriApp::PostMainFrameExit()
{
	wxWindow* main = GetMainFrame();
	if (!main)
		return;
	wxCommandEvent evt(wxEVT_MENU, wxID_EXIT);
	if (Threading::IsGuiThread())
		main->GetEventHandler()->ProcessEvent(evt);
	else
		main->GetEventHandler()->AddPendingEvent(evt);
}

// --------------------------------------------------------------------------------------------------------------------
// Windows
// --------------------------------------------------------------------------------------------------------------------
wxTopLevelWindow* TavriApp::GetGsFrame() const
{
	return m_id_GsFrame == -1 ? nullptr : wxDynamicCast(wxWindow::FindWindowById(m_id_GsFrame), wxTopLevelWindow);
}

wxWindow* TavriApp::GetGsPanel() const
{
	return m_id_GsPanel == -1 ? nullptr : wxWindow::FindWindowById(m_id_GsPanel);
}

wxWindow* TavriApp::GetMainFrame() const
{
	return m_id_MainFrame == -1 ? nullptr : wxWindow::FindWindowById(m_id_MainFrame);
}

void TavriApp::OpenGsWindow()
{
	if (InvokeAppMethodSync(&TavriApp::OpenGsWindow))
		return;
	if (GsWindowOpener)
	{
		GsWindowOpener();
		return;
	}
	OpenGsWindowOnGuiThread();
}

void TavriApp::OpenGsWindowOnGuiThread()
{
	wxTopLevelWindow* frame = GetGsFrame();
	wxWindow* panel = GetGsPanel();
	if (frame)
	{
		// One pixel smaller and back: the window lays itself out and repaints.
		const wxSize size = frame->GetSize();
		frame->SetSize(size.x - 1, size.y - 1);
		frame->SetSize(size);
	}
	else
	{
		const GsWindowParts parts =
			GsFrameMaker ? GsFrameMaker(GetMainFrame(), GetAppName()) : MakePlainGsFrame(GetMainFrame(), GetAppName());
		frame = parts.frame;
		panel = parts.panel;
		m_id_GsFrame = frame ? frame->GetId() : -1;
		m_id_GsPanel = panel ? panel->GetId() : -1;
		if (g_Conf)
		{
			switch (Overrides.GsWindowMode)
			{
				case GsWinMode_Windowed: g_Conf->GSWindow.IsFullscreen = false; break;
				case GsWinMode_Fullscreen: g_Conf->GSWindow.IsFullscreen = true; break;
				default: g_Conf->GSWindow.IsFullscreen = g_Conf->GSWindow.DefaultToFullscreen; break;
			}
		}
	}
	pluginWindowHandle = X11WindowOf(panel);
	if (frame && g_Conf)
		frame->ShowFullScreen(g_Conf->GSWindow.IsFullscreen, wxFULLSCREEN_ALL);
}

// --------------------------------------------------------------------------------------------------------------------
// Per vsync
// --------------------------------------------------------------------------------------------------------------------
void TavriApp::LogicalVsync()
{
	if (PostAppMethod(&TavriApp::LogicalVsync))
		return;
	if (!GetCoreThread().HasActiveMachine())
		return;

	m_FpsCounter.Tick();

	if (EmuConfig.GS.VsyncEnable && EmuConfig.GS.ManagedVsync)
	{
		const bool limiterOff = FrameLimiterMode == FrameLimiter_Turbo || FrameLimiterMode == FrameLimiter_Slomo ||
								(g_Conf && !g_Conf->VmSettings.GS.FrameLimitEnable);
		UpdateManagedVsync(ManagedVsync, m_FpsCounter.GetFramerate(), gsRegionPal != 0, limiterOff,
						   [](int on)
						   {
							   if (GSsetVsync)
								   GSsetVsync(on);
						   });
	}

	if (PADupdate && GSopen2 && GetGsFrame())
		PADupdate(0);

	if (!PADkeyEvent)
		return;
	while (const keyEvent* ev = PADkeyEvent())
	{
		// A record of no event ends the list as key 0 does: a pad plug-in may hand back its one record, still
		// holding the last key, with no event each time it is asked, and draining it would never end.
		if (ev->key == 0 || ev->event == KeyEvent_None)
			break;
		keyEvent copy = *ev;
		if (!GetCorePlugins().SendKeyEvent(&copy))
			PadKeyDispatch(copy);
	}
}

void TavriApp::PadKeyDispatch(const keyEvent& ev)
{
	const bool pressed = ev.event == 1;
	m_kevt.SetEventType(pressed ? wxEVT_KEY_DOWN : wxEVT_KEY_UP);
	const int key = VirtualKeyToWxKey(ev.key);
	switch (key)
	{
		case WXK_SHIFT: m_kevt.SetShiftDown(pressed); return;
		case WXK_CONTROL: m_kevt.SetControlDown(pressed); return;
		case WXK_ALT:
		case WXK_MENU: m_kevt.SetAltDown(pressed); return;
		default: break;
	}
	m_kevt.m_keyCode = key;
	if (!pressed)
		return;
	if (GetGsPanel() && GsPanelKeyHandler)
	{
		GsPanelKeyHandler(m_kevt);
		return;
	}
	m_kevt.SetId(EmuKeyDownId);
	ProcessEvent(m_kevt);
}

void TavriApp::OnEmuKeyDown(wxKeyEvent& evt)
{
	const u32 code = AcceleratorCode(evt.GetKeyCode(), evt.ControlDown(), evt.AltDown(), evt.ShiftDown());
	if (!AcceleratorCommand || !AcceleratorCommand(code))
		evt.Skip();
}

void TavriApp::SysApplySettings()
{
	if (AppCoreThread* core = GetAppCoreThread())
		core->ApplyAppSettings();
}

void TavriApp::DispatchCoreThreadStatus(CoreThreadStatus status)
{
	if (status == CoreThread_Started || status == CoreThread_Reset || status == CoreThread_Stopped)
		m_FpsCounter.Reset();
	m_kevt.SetShiftDown(false);
	m_kevt.SetControlDown(false);
	m_kevt.SetAltDown(false);
	m_evtsrc_CoreThreadStatus.Dispatch(status);
	SetBusyCursorDefault(Cursor_NotBusy);
	GetCoreThread().RethrowException();
}

TavriApp* GetTavriApp()
{
	// Through the console base: in a program with a console application the toolkit's GUI cast would be wrong.
	return dynamic_cast<TavriApp*>(wxAppConsole::GetInstance());
}
