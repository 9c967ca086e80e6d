#pragma once

// The plug-in manager as the GUI runs it. The per-plug-in steps that make plug-ins create windows or dialogs (load,
// init, shutdown and unload of one type) run on the GUI thread whatever thread asks for them; every change of the
// plug-ins' state is announced to the GUI as a status; before loading, initialising and opening, the application's
// current folders are handed to the plug-ins; and a GS that renders into a host window (GSopen2) gets the GS
// output window opened first.
//
// Beside the manager: resolving the seven plug-in file names, queueing the initial load on the executor, listing
// the library files of a folder, and suspending and restoring one plug-in around a change of its settings.

#include "System/Executor.h"
#include "System/SysCorePlugins.h"

#include "gui/AppEventListeners.h"

#include "Utilities/ActionEvents.h"
#include "Utilities/Path.h"

#include <memory>

#include <wx/arrstr.h>

class GuiCorePlugins : public SysCorePlugins
{
public:
	GuiCorePlugins() = default;
	~GuiCorePlugins() override = default;

	void Load(const wxString (&filenames)[PluginId_Count]) override;
	void LoadOne(s32 id, const wxString& filename) override;
	void UnloadOne(s32 id) override;
	void Unload() override;
	void InitOne(s32 id) override;
	bool Init() override;
	bool Shutdown() override;
	void ShutdownOne(s32 id) override;
	void Open() override;
	void Close() override;
	bool OpenGS() override;
	void CloseGS() override;
};

// --------------------------------------------------------------------------------------------------------------------
// Events
// --------------------------------------------------------------------------------------------------------------------
// Runs one of the manager's per-plug-in operations for one type on the GUI thread.
class SinglePluginMethodEvent : public tvActionEvent
{
	wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(SinglePluginMethodEvent);

public:
	using Method = void (SysCorePlugins::*)(s32);

	explicit SinglePluginMethodEvent(s32 pid = 0, Method method = nullptr, SyncReplyState* sema = nullptr)
		: tvActionEvent(sema), m_pid(pid), m_method(method)
	{
	}
	SinglePluginMethodEvent(const SinglePluginMethodEvent&) = default;
	wxEvent* Clone() const override { return new SinglePluginMethodEvent(*this); }

protected:
	void InvokeEvent() override;

	s32 m_pid;
	Method m_method;
};

// Loads one type's library on the GUI thread.
class LoadSinglePluginEvent : public tvActionEvent
{
	wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(LoadSinglePluginEvent);

public:
	explicit LoadSinglePluginEvent(s32 pid = 0, const wxString& filename = wxString(), SyncReplyState* sema = nullptr)
		: tvActionEvent(sema), m_pid(pid), m_filename(filename)
	{
	}
	LoadSinglePluginEvent(const LoadSinglePluginEvent&) = default;
	wxEvent* Clone() const override { return new LoadSinglePluginEvent(*this); }

protected:
	void InvokeEvent() override;

	s32 m_pid;
	wxString m_filename;
};

// Carries a status to the application's plug-in event source; run off the GUI thread it dispatches nothing.
class PluginStatusEvent : public tvActionEvent
{
public:
	explicit PluginStatusEvent(PluginEventType status = CorePlugins_Loaded) : m_status(status) {}
	PluginStatusEvent(const PluginStatusEvent&) = default;
	wxEvent* Clone() const override { return new PluginStatusEvent(*this); }
	PluginEventType GetStatus() const { return m_status; }

protected:
	void InvokeEvent() override { DispatchPluginEvent(m_status); }

	PluginEventType m_status;
};

// Loads the seven plug-ins on the executor ("LoadCorePlugins"): the folders first, then the libraries; nothing when
// every one is loaded already. The file names are resolved when the command is made.
class LoadCorePluginsEvent : public SysExecEvent
{
public:
	LoadCorePluginsEvent();
	LoadCorePluginsEvent(const LoadCorePluginsEvent&) = default;
	LoadCorePluginsEvent* Clone() const override { return new LoadCorePluginsEvent(*this); }
	wxString GetEventName() const override { return L"LoadCorePlugins"; }
	wxString GetEventMessage() const override;

protected:
	void InvokeEvent() override;

	wxString m_files[PluginId_Count];
};

// --------------------------------------------------------------------------------------------------------------------
// Operations around the manager
// --------------------------------------------------------------------------------------------------------------------
// Queues the status for the GUI thread; nothing without an application object. Never waits.
void NotifyPluginStatus(PluginEventType status);

// The configured plug-in file of a type: the plug-ins folder joined with the configured file name.
wxString PluginFilePath(s32 id);
// For each type: the command line's override when it names an existing file (not a folder), else the configured
// file. Off the GUI thread the names are read there.
void ResolvePluginFileNames(wxString (&filenames)[PluginId_Count]);

// Unless every type is loaded, posts the "LoadCorePlugins" command to the executor (nothing without one).
void QueuePluginLoad();
// The same load on the calling thread.
void LoadPluginsNow();
// Post the manager's Shutdown or Unload to the executor (nothing without one).
void PostShutdownPluginsEvent();
void PostUnloadPluginsEvent();

// Store the application's settings or log folder in the manager (on the GUI thread, waited for); the manager's
// send operations hand them to the plug-ins.
void SendSettingsFolderToPlugins();
void SendLogFolderToPlugins();

// The plain files of the folder itself (no subfolders, no hidden files) whose names end in the host's library
// suffix, as absolute paths, appended to the list (made when null). 0 when the folder does not exist.
int EnumeratePluginFiles(const wxDirName& folder, wxArrayString* into);

// --------------------------------------------------------------------------------------------------------------------
// Suspending one plug-in
// --------------------------------------------------------------------------------------------------------------------
// While one exists, one plug-in is closed for a change of its settings (or of the GS renderer): the executor runs
// "SaveSinglePlugin", which holds the machine paused, saves the plug-in's block when the machine holds a state,
// closes the plug-in and hands over to the owner. Ending the scope restores the block byte for byte and lets the
// machine resume, which opens the plug-in again with its state.
class ScopedSinglePluginSuspend
{
public:
	explicit ScopedSinglePluginSuspend(s32 pid);
	~ScopedSinglePluginSuspend();
	ScopedSinglePluginSuspend(const ScopedSinglePluginSuspend&) = delete;
	ScopedSinglePluginSuspend& operator=(const ScopedSinglePluginSuspend&) = delete;

	// Whether the plug-in is closed for the owner now (false when the executor could not run the event).
	bool IsSuspended() const { return m_suspended; }

	struct Handoff;

private:
	std::shared_ptr<Handoff> m_handoff;
	SyncReplyState m_sync;
	bool m_suspended = false;
	bool m_posted = false;
};

// Set while a "SaveSinglePlugin" command runs; OpenGS then leaves the GS window alone.
bool IsSinglePluginSuspendActive();
