#pragma once

// What windows and other long-lived objects of the GUI learn without knowing who causes it: the plug-in
// manager's state changes, the core thread's status and the application's own status (settings read, written
// or applied, the program exiting). The application object owns one event source of each kind and dispatches
// on the GUI thread only; other threads first carry the change there as a toolkit event.
//
// A binding is a listener that registers itself with the application's source while it lives: derive from it
// (or hold one as a member) and override the handlers of interest.

#include "Utilities/EventSource.h"
#include "Utilities/IniInterface.h"

// The three kinds of status have a fixed width: a value outside the list (which the listeners warn about) is then
// still a value of the type.

// Plug-in statuses sent to the GUI, in the order a run goes through them.
enum PluginEventType : int
{
	CorePlugins_Loaded = 0,
	CorePlugins_Init,
	CorePlugins_Opening,
	CorePlugins_Opened,
	CorePlugins_Closing,
	CorePlugins_Closed,
	CorePlugins_Shutdown,
	CorePlugins_Unloaded,
};

// The core thread's statuses as the GUI receives them; 0 carries no status (a plain menu refresh).
enum CoreThreadStatus : int
{
	CoreThread_Indeterminate = 0,
	CoreThread_Started,
	CoreThread_Resumed,
	CoreThread_Suspended,
	CoreThread_Reset,
	CoreThread_Stopped,
};

enum AppEventType : int
{
	AppStatus_UiSettingsLoaded = 0,
	AppStatus_UiSettingsSaved,
	AppStatus_VmSettingsLoaded,
	AppStatus_VmSettingsSaved,
	AppStatus_SettingsApplied,
	AppStatus_Exiting,
};

// An application status; for the four settings kinds it carries the reader or writer at work.
class AppEventInfo
{
public:
	explicit AppEventInfo(AppEventType type, IniAccess* ini = nullptr) : evt_type(type), m_ini(ini) {}
	virtual ~AppEventInfo() = default;

	AppEventType evt_type;

	IniAccess* GetIni() const { return m_ini; }
	bool HasIni() const { return m_ini != nullptr; }

protected:
	IniAccess* m_ini;
};
using AppSettingsEventInfo = AppEventInfo;

// --------------------------------------------------------------------------------------------------------------------
// Listener interfaces
// --------------------------------------------------------------------------------------------------------------------
class PluginEventListener : public IEventDispatcher<PluginEventType>
{
public:
	~PluginEventListener() override = default;
	// Kinds 1-7 reach their handler; 0 and any other value reach OnLoaded.
	void DispatchEvent(const PluginEventType& evt) override;

protected:
	virtual void OnLoaded() {}
	virtual void OnInitialized() {}
	virtual void OnOpening() {}
	virtual void OnOpened() {}
	virtual void OnClosing() {}
	virtual void OnClosed() {}
	virtual void OnShutdown() {}
	virtual void OnUnloaded() {}
};

class CoreThreadStatusListener : public IEventDispatcher<CoreThreadStatus>
{
public:
	~CoreThreadStatusListener() override = default;
	// Status 0 reaches nothing; 2-5 their handler; 1 and any other value OnStarted.
	void DispatchEvent(const CoreThreadStatus& status) override;

protected:
	virtual void OnStarted() {}
	virtual void OnResumed() {}
	virtual void OnSuspended() {}
	virtual void OnReset() {}
	virtual void OnStopped() {}
};

class AppStatusListener : public IEventDispatcher<AppEventInfo>
{
public:
	~AppStatusListener() override = default;
	// Kinds 0/1 reach OnUiSettingsLoadSave, 2/3 OnVmSettingsLoadSave, 4 OnSettingsApplied, 5 OnAppExit; any other
	// value nothing.
	void DispatchEvent(const AppEventInfo& evt) override;

protected:
	virtual void OnUiSettingsLoadSave(const AppSettingsEventInfo& evt) { (void)evt; }
	virtual void OnVmSettingsLoadSave(const AppSettingsEventInfo& evt) { (void)evt; }
	virtual void OnSettingsApplied() {}
	virtual void OnAppExit() {}
};

using PluginEventSource = EventSource<PluginEventListener>;
using CoreThreadStatusSource = EventSource<CoreThreadStatusListener>;
using AppStatusSource = EventSource<AppStatusListener>;

// The application object's sources; null while there is no application object.
PluginEventSource* GetPluginEventSource();
CoreThreadStatusSource* GetCoreThreadStatusSource();
AppStatusSource* GetAppStatusSource();

// --------------------------------------------------------------------------------------------------------------------
// Bindings: registered from the end of their construction to the start of their destruction.
// --------------------------------------------------------------------------------------------------------------------
class PluginEventListenerBinding : public PluginEventListener
{
public:
	PluginEventListenerBinding();
	~PluginEventListenerBinding() override;
	PluginEventListenerBinding(const PluginEventListenerBinding&) = delete;
	PluginEventListenerBinding& operator=(const PluginEventListenerBinding&) = delete;
};

class CoreThreadStatusListenerBinding : public CoreThreadStatusListener
{
public:
	CoreThreadStatusListenerBinding();
	~CoreThreadStatusListenerBinding() override;
	CoreThreadStatusListenerBinding(const CoreThreadStatusListenerBinding&) = delete;
	CoreThreadStatusListenerBinding& operator=(const CoreThreadStatusListenerBinding&) = delete;
};

class AppStatusListenerBinding : public AppStatusListener
{
public:
	AppStatusListenerBinding();
	~AppStatusListenerBinding() override;
	AppStatusListenerBinding(const AppStatusListenerBinding&) = delete;
	AppStatusListenerBinding& operator=(const AppStatusListenerBinding&) = delete;
};

// --------------------------------------------------------------------------------------------------------------------
// Dispatch, on the GUI thread (or before the GUI thread is known); calls from any other thread do nothing.
// --------------------------------------------------------------------------------------------------------------------
void DispatchPluginEvent(PluginEventType evt);
void DispatchAppStatus(AppEventType evt);
// Kind 0 (reading) or 1 (writing), with the reader or writer.
void DispatchUiSettingsEvent(IniAccess& ini);
// Kind 2 (reading) or 3 (writing).
void DispatchVmSettingsEvent(IniAccess& ini);
