#pragma once

// The GS output window: a black frame holding one child window, the panel, whose native window the GS plug-in draws
// into. The frame keeps the panel sized and centred by the configured aspect ratio, zoom, vertical stretch and
// offsets, remembers its own geometry (not while maximised or full screen), switches to full screen, hides itself when
// the machine is suspended (with CloseOnEsc), and shows a status title. The panel turns key presses into the global
// commands and hides the mouse cursor after a short idle time.

#include <memory>

#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "gui/App.h"
#include "gui/AppEventListeners.h"
#include "gui/CpuUsage.h"
#include "gui/GlobalCommands.h"
#include "gui/WindowAdjustments.h"

struct GsWindowSettings;

// Where the panel goes in a client area of that size: the size corrected for the aspect ratio, scaled by the zoom
// (0: automatic, the picture covers the whole area) and the vertical stretch, centred, then moved by the offsets (in
// percent of the picture's smaller side).
wxRect GsPanelRect(const wxSize& client, const GsWindowSettings& settings);

class GSPanel : public wxWindow
{
public:
	explicit GSPanel(wxWindow* parent);
	~GSPanel() override;

	void DoResize();
	void DoShowMouse();
	// Runs the command bound to the key in the panel's bindings.
	void DirectKeyCommand(KeyAccelCode code);
	void DirectKeyCommand(const wxKeyEvent& evt);

	bool IsCursorShown() const { return m_CursorShown; }
	bool HasFocusFlag() const { return m_HasFocus; }
	const AcceleratorDictionary& Accelerators() const { return *m_Accels; }
	// The hide-mouse timer runs this long after the last mouse event.
	static constexpr int HideMouseDelayMs = 1750;
	wxTimer& HideMouseTimer() { return m_HideMouseTimer; }
	ScreenSaverInhibitor& ScreenSaver() { return m_screenSaver; }

protected:
	class AppListener : public AppStatusListenerBinding
	{
	public:
		explicit AppListener(GSPanel& owner) : m_owner(owner) {}

	protected:
		void OnSettingsApplied() override;

	private:
		GSPanel& m_owner;
	};

	void OnCloseWindow(wxCloseEvent& evt);
	void OnResize(wxSizeEvent& evt);
	void OnKeyDown(wxKeyEvent& evt);
	void OnFocus(wxFocusEvent& evt);
	void OnFocusLost(wxFocusEvent& evt);
	void OnHideMouseTimeout(wxTimerEvent& evt);
	void OnMouseEvent(wxMouseEvent& evt);
	void OnLeftDoubleClick(wxMouseEvent& evt);
	void HideCursor();
	void UpdateScreenSaver();

	AppListener m_appListener{*this};
	std::unique_ptr<AcceleratorDictionary> m_Accels;
	wxTimer m_HideMouseTimer;
	bool m_CursorShown = true;
	bool m_HasFocus = false;
	ScreenSaverInhibitor m_screenSaver;
};

class GSOutputFrame : public wxFrame
{
public:
	GSOutputFrame(wxWindow* parent, const wxString& title);
	~GSOutputFrame() override;

	bool Show(bool show = true) override;
	void SetFocus() override;
	bool ShowFullScreen(bool show, long style = wxFULLSCREEN_ALL) override;

	GSPanel* GetPanel() const;
	wxStaticText* GetOutputDisabledLabel() const;

	// The status title: the GS plug-in's text, the scan mode, the limiter, the frame rate, the threads' loads, the
	// savestate slot.
	void UpdateTitle();
	wxTimer& TitleTimer() { return m_timer_UpdateTitle; }
	CpuUsageMeter* UsageMeter() { return m_CpuUsage.get(); }
	static constexpr int TitlePeriodMs = 333;

protected:
	class AppListener : public AppStatusListenerBinding
	{
	public:
		explicit AppListener(GSOutputFrame& owner) : m_owner(owner) {}

	protected:
		void OnSettingsApplied() override;

	private:
		GSOutputFrame& m_owner;
	};
	class CoreListener : public CoreThreadStatusListenerBinding
	{
	public:
		explicit CoreListener(GSOutputFrame& owner) : m_owner(owner) {}

	protected:
		void OnResumed() override;
		void OnSuspended() override;

	private:
		GSOutputFrame& m_owner;
	};
	class PluginListener : public PluginEventListenerBinding
	{
	public:
		explicit PluginListener(GSOutputFrame& owner) : m_owner(owner) {}

	protected:
		void OnShutdown() override;

	private:
		GSOutputFrame& m_owner;
	};

	void OnCloseWindow(wxCloseEvent& evt);
	void OnMove(wxMoveEvent& evt);
	void OnResize(wxSizeEvent& evt);
	void OnActivate(wxActivateEvent& evt);
	void OnUpdateTitle(wxTimerEvent& evt);
	void ShowLabelForOutput();

	AppListener m_appListener{*this};
	CoreListener m_coreListener{*this};
	PluginListener m_pluginListener{*this};
	wxTimer m_timer_UpdateTitle;
	wxWindowID m_id_gspanel = wxID_ANY;
	wxWindowID m_id_OutputDisabled = wxID_ANY;
	std::unique_ptr<CpuUsageMeter> m_CpuUsage;
};

// The GS window, looked up by the id the application keeps; null when there is none.
GSOutputFrame* GetGsFramePtr();
// The application's maker of the GS window (its opening rules are the application's): the frame and its panel, whose
// native X window is made at once.
GsWindowParts MakeGsOutputFrame(wxWindow* parent, const wxString& title);
// The X window id of a window's native window (made native first).
uintptr_t NativeWindowId(wxWindow& window);
