/*
 * Carries GUI status changes from their cause to the listeners. A Dispatch function checks the
 * calling thread, fetches the matching event source from the application object and hands it the
 * event; each listener's DispatchEvent then turns that event into a call of one virtual handler.
 * Bindings use the same getters to add themselves to a source on construction and remove
 * themselves on destruction. The getters return null without an application object, and
 * registration and dispatch then do nothing, so a binding built too early is not registered later.
 */
#include "gui/AppEventListeners.h"

#include "gui/App.h"

namespace
{
void WarnOutOfRange(const char* what, int value)
{
	DevConsole.Warning("(EventSource) %s %d is out of range.", what, value);
}

// Dispatch happens only on the GUI thread; before its id is known every thread counts as it.
bool MayDispatch()
{
	return Threading::IsGuiThread();
}
} // namespace

void PluginEventListener::DispatchEvent(const PluginEventType& evt)
{
	switch (evt)
	{
		case CorePlugins_Loaded: OnLoaded(); break;
		case CorePlugins_Init: OnInitialized(); break;
		case CorePlugins_Opening: OnOpening(); break;
		case CorePlugins_Opened: OnOpened(); break;
		case CorePlugins_Closing: OnClosing(); break;
		case CorePlugins_Closed: OnClosed(); break;
		case CorePlugins_Shutdown: OnShutdown(); break;
		case CorePlugins_Unloaded: OnUnloaded(); break;
		default:
			WarnOutOfRange("Plugin event", evt);
			OnLoaded();
			break;
	}
}

void CoreThreadStatusListener::DispatchEvent(const CoreThreadStatus& status)
{
	switch (status)
	{
		// Needs its own case: in the default branch, status 0 would log a warning and call
		// OnStarted.
		case CoreThread_Indeterminate: break;
		case CoreThread_Started: OnStarted(); break;
		case CoreThread_Resumed: OnResumed(); break;
		case CoreThread_Suspended: OnSuspended(); break;
		case CoreThread_Reset: OnReset(); break;
		case CoreThread_Stopped: OnStopped(); break;
		default:
			WarnOutOfRange("Core thread status", status);
			OnStarted();
			break;
	}
}

void AppStatusListener::DispatchEvent(const AppEventInfo& evt)
{
	switch (evt.evt_type)
	{
		// Reading and writing share one handler; a listener tells them apart by evt_type.
		case AppStatus_UiSettingsLoaded:
		case AppStatus_UiSettingsSaved: OnUiSettingsLoadSave(evt); break;
		case AppStatus_VmSettingsLoaded:
		case AppStatus_VmSettingsSaved: OnVmSettingsLoadSave(evt); break;
		case AppStatus_SettingsApplied: OnSettingsApplied(); break;
		case AppStatus_Exiting: OnAppExit(); break;
		default: WarnOutOfRange("Application status", evt.evt_type); break;
	}
}

PluginEventSource* GetPluginEventSource()
{
	// Callers look the source up anew each time instead of keeping the pointer, because it points
	// into the application object and dies with it.
	TavriApp* app = GetTavriApp();
	return app ? &app->m_evtsrc_CorePluginStatus : nullptr;
}

CoreThreadStatusSource* GetCoreThreadStatusSource()
{
	TavriApp* app = GetTavriApp();
	return app ? &app->m_evtsrc_CoreThreadStatus : nullptr;
}

AppStatusSource* GetAppStatusSource()
{
	TavriApp* app = GetTavriApp();
	return app ? &app->m_evtsrc_AppStatus : nullptr;
}

// --------------------------------------------------------------------------------------------------------------------
// Bindings
// --------------------------------------------------------------------------------------------------------------------
PluginEventListenerBinding::PluginEventListenerBinding()
{
	// The derived class is not constructed yet, so an event arriving at this moment would reach
	// the empty base handlers, not its overrides.
	if (PluginEventSource* source = GetPluginEventSource())
		source->Add(*this);
}

PluginEventListenerBinding::~PluginEventListenerBinding()
{
	// The derived part is already destroyed here, so its overrides can no longer be called.
	if (PluginEventSource* source = GetPluginEventSource())
		source->Remove(*this);
}

CoreThreadStatusListenerBinding::CoreThreadStatusListenerBinding()
{
	if (CoreThreadStatusSource* source = GetCoreThreadStatusSource())
		source->Add(*this);
}

CoreThreadStatusListenerBinding::~CoreThreadStatusListenerBinding()
{
	if (CoreThreadStatusSource* source = GetCoreThreadStatusSource())
		source->Remove(*this);
}

AppStatusListenerBinding::AppStatusListenerBinding()
{
	if (AppStatusSource* source = GetAppStatusSource())
		source->Add(*this);
}

AppStatusListenerBinding::~AppStatusListenerBinding()
{
	if (AppStatusSource* source = GetAppStatusSource())
		source->Remove(*this);
}

// --------------------------------------------------------------------------------------------------------------------
// Dispatch
// --------------------------------------------------------------------------------------------------------------------
void DispatchPluginEvent(PluginEventType evt)
{
	if (!MayDispatch())
		return;
	if (PluginEventSource* source = GetPluginEventSource())
		source->Dispatch(evt);
}

void DispatchAppStatus(AppEventType evt)
{
	if (!MayDispatch())
		return;
	// Sends no IniAccess, so HasIni() is false for the listeners; the settings kinds go through
	// the two functions below.
	if (AppStatusSource* source = GetAppStatusSource())
		source->Dispatch(AppEventInfo(evt));
}

void DispatchUiSettingsEvent(IniAccess& ini)
{
	if (!MayDispatch())
		return;
	// The event is a temporary that points to the caller's ini, so a listener must keep neither
	// after its handler returns.
	if (AppStatusSource* source = GetAppStatusSource())
		source->Dispatch(AppEventInfo(ini.IsLoading() ? AppStatus_UiSettingsLoaded : AppStatus_UiSettingsSaved, &ini));
}

void DispatchVmSettingsEvent(IniAccess& ini)
{
	if (!MayDispatch())
		return;
	if (AppStatusSource* source = GetAppStatusSource())
		source->Dispatch(AppEventInfo(ini.IsLoading() ? AppStatus_VmSettingsLoaded : AppStatus_VmSettingsSaved, &ini));
}
