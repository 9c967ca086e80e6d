#pragma once

// The application object's share that the option records, the program-log guard and the file drops
// rely on. The rest of the application builds on it.

#include "Utilities/Threading.h"

#include <functional>

#include "Utilities/gui/wxAppWithHelpers.h"
#include "gui/AppEventListeners.h"
#include "gui/AppOptions.h"

class ConsoleLogFrame;

// The frame limiter's mode, switched by the turbo and slow-motion toggles.
enum FrameLimiterModeType : s32
{
	FrameLimiter_Nominal = 0,
	FrameLimiter_Turbo,
	FrameLimiter_Slomo,
};
extern s32 FrameLimiterMode;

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

	// Makes the GS output window, or refreshes the existing one, and stores its panel's native handle in the
	// plug-ins' window-handle variable; set by the main frame, which owns the window. Null: no window to make.
	std::function<void()> GsWindowOpener;

	TavriApp() = default;
	~TavriApp() override = default;

	// Runs GsWindowOpener on the GUI thread (waiting for it from any other thread, rethrowing what it threw).
	void OpenGsWindow();

	// On the GUI thread, for each status the core thread posted: the listeners, then the busy cursor's end, then
	// an exception the core thread stored is rethrown here.
	virtual void DispatchCoreThreadStatus(CoreThreadStatus status);
};

// The application object when it is a TavriApp, else null.
TavriApp* GetTavriApp();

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
