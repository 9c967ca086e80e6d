#include "gui/GuiCorePlugins.h"

#include "gui/App.h"
#include "gui/AppFolders.h"
#include "gui/GameWindowWatch.h"

#include "SaveState.h"
#include "System/CoreThreadScopes.h"
#include "System/SysCoreThread.h"

#include "Utilities/gui/wxAppWithHelpers.h"

#include <atomic>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>

wxIMPLEMENT_DYNAMIC_CLASS(SinglePluginMethodEvent, tvActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(LoadSinglePluginEvent, tvActionEvent);

namespace
{
std::atomic<bool> s_singlePluginActive{false};

// The shared-library suffix of the host.
constexpr const wchar_t* LibrarySuffix = L".so";

wxAppWithHelpers* App()
{
	return GetAppWithHelpers();
}

// Off the GUI thread: the GUI thread is known (an application object exists) and the caller is another thread.
bool OffGuiThread()
{
	return App() != nullptr && !Threading::IsGuiThread();
}

// Runs the action on the GUI thread and waits for it; what it throws reaches the caller.
void RunOnGuiThread(tvActionEvent& evt)
{
	App()->ProcessAction(evt);
}

// Off the GUI thread: runs a single-plug-in step there, then gives the plug-in a moment before the caller goes
// on; true when it did. On the GUI thread the caller runs the step itself.
bool RanOnGuiThread(s32 id, SinglePluginMethodEvent::Method method)
{
	if (!OffGuiThread())
		return false;
	SinglePluginMethodEvent evt(id, method);
	RunOnGuiThread(evt);
	Threading::Sleep(5);
	return true;
}

wxString FolderText(const wxDirName& folder)
{
	return folder.IsOk() ? folder.ToString() : wxString();
}
} // namespace

void SinglePluginMethodEvent::InvokeEvent()
{
	if (m_method)
		(GetCorePlugins().*m_method)(m_pid);
}

void LoadSinglePluginEvent::InvokeEvent()
{
	if (!m_filename.IsEmpty())
		GetCorePlugins().LoadOne(m_pid, m_filename);
}

void NotifyPluginStatus(PluginEventType status)
{
	if (wxAppWithHelpers* app = App())
		app->PostEvent(PluginStatusEvent(status));
}

// --------------------------------------------------------------------------------------------------------------------
// Folders and file names
// --------------------------------------------------------------------------------------------------------------------
void SendSettingsFolderToPlugins()
{
	if (OffGuiThread() && App()->InvokeOnMainThreadSync(SendSettingsFolderToPlugins))
		return;
	if (g_Conf)
		GetCorePlugins().SetSettingsFolder(FolderText(g_Conf->Folders.Folder(FolderId_Settings)));
}

void SendLogFolderToPlugins()
{
	if (OffGuiThread() && App()->InvokeOnMainThreadSync(SendLogFolderToPlugins))
		return;
	if (g_Conf)
		GetCorePlugins().SetLogFolder(FolderText(g_Conf->Folders.Folder(FolderId_Logs)));
}

namespace
{
// Both folders to the given manager, read on the GUI thread (which owns the settings) in one call from any thread.
void SendFoldersToPlugins(SysCorePlugins& plugins)
{
	if (OffGuiThread())
	{
		App()->ProcessFunctionSync([&plugins] { SendFoldersToPlugins(plugins); });
		return;
	}
	if (g_Conf)
	{
		plugins.SetLogFolder(FolderText(g_Conf->Folders.Folder(FolderId_Logs)));
		plugins.SetSettingsFolder(FolderText(g_Conf->Folders.Folder(FolderId_Settings)));
	}
}
} // namespace

wxString PluginFilePath(s32 id)
{
	return g_Conf ? PluginFilePath(*g_Conf, id) : wxString();
}

void ResolvePluginFileNames(wxString (&filenames)[PluginId_Count])
{
	// The names come from the settings, which the GUI thread rewrites whenever it saves them: a load on the
	// executor (the selector's change of plug-ins) has them read there.
	if (OffGuiThread())
	{
		App()->ProcessFunctionSync([&filenames] { ResolvePluginFileNames(filenames); });
		return;
	}
	const TavriApp* app = GetTavriApp();
	for (s32 id = 0; id < PluginId_Count; ++id)
	{
		if (app)
		{
			const wxFileName& given = app->Overrides.Filenames.Plugin(id);
			// An override counts only when it names a file that is there; anything else falls back.
			if (given.IsOk() && !given.GetFullPath().IsEmpty() && wxFileName::FileExists(given.GetFullPath()) &&
				!wxFileName::DirExists(given.GetFullPath()))
			{
				filenames[id] = given.GetFullPath();
				continue;
			}
		}
		filenames[id] = PluginFilePath(id);
	}
}

int EnumeratePluginFiles(const wxDirName& folder, wxArrayString* into)
{
	const wxString path = FolderText(folder);
	if (path.IsEmpty() || !wxDir::Exists(path))
		return 0;
	wxArrayString local;
	wxArrayString& list = into ? *into : local;
	wxDir dir(path);
	if (!dir.IsOpened())
		return 0;
	wxString name;
	for (bool more = dir.GetFirst(&name, wxString::Format(L"*%ls", LibrarySuffix), wxDIR_FILES); more;
		 more = dir.GetNext(&name))
	{
		wxFileName file(path, name);
		file.MakeAbsolute();
		file.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
		list.Add(file.GetFullPath());
	}
	return static_cast<int>(list.GetCount());
}

// --------------------------------------------------------------------------------------------------------------------
// GuiCorePlugins
// --------------------------------------------------------------------------------------------------------------------
void GuiCorePlugins::Load(const wxString (&filenames)[PluginId_Count])
{
	if (AllLoaded())
		return;
	SendLogFolderToPlugins();
	SendLogFolder();
	SendSettingsFolderToPlugins();
	SendSettingsFolder();
	SysCorePlugins::Load(filenames);
	NotifyPluginStatus(CorePlugins_Loaded);
}

void GuiCorePlugins::LoadOne(s32 id, const wxString& filename)
{
	if (OffGuiThread())
	{
		Threading::Sleep(5);
		LoadSinglePluginEvent evt(id, filename);
		RunOnGuiThread(evt);
		return;
	}
	SysCorePlugins::LoadOne(id, filename);
}

void GuiCorePlugins::UnloadOne(s32 id)
{
	if (OffGuiThread())
	{
		Threading::Sleep(5);
		SinglePluginMethodEvent evt(id, &SysCorePlugins::UnloadOne);
		RunOnGuiThread(evt);
		return;
	}
	SysCorePlugins::UnloadOne(id);
}

void GuiCorePlugins::Unload()
{
	try
	{
		SysCorePlugins::Unload();
	}
	catch (...)
	{
		NotifyPluginStatus(CorePlugins_Unloaded);
		throw;
	}
	NotifyPluginStatus(CorePlugins_Unloaded);
}

void GuiCorePlugins::InitOne(s32 id)
{
	// Plug-ins make their windows on the GUI thread: without an application there is nowhere to make them.
	if (App() == nullptr)
		return;
	if (!RanOnGuiThread(id, &SysCorePlugins::InitOne))
		SysCorePlugins::InitOne(id);
}

bool GuiCorePlugins::Init()
{
	if (!NeedsInit())
		return false;
	SendLogFolderToPlugins();
	SendLogFolder();
	SendSettingsFolderToPlugins();
	SendSettingsFolder();
	if (!SysCorePlugins::Init())
		return false;
	NotifyPluginStatus(CorePlugins_Init);
	return true;
}

bool GuiCorePlugins::Shutdown()
{
	if (!SysCorePlugins::Shutdown())
		return false;
	NotifyPluginStatus(CorePlugins_Shutdown);
	return true;
}

void GuiCorePlugins::ShutdownOne(s32 id)
{
	if (!RanOnGuiThread(id, &SysCorePlugins::ShutdownOne))
		SysCorePlugins::ShutdownOne(id);
}

void GuiCorePlugins::Open()
{
	// Every resume opens, a pause's too, where nothing is closed: such an open must not wait for the GUI thread,
	// which may be waiting for the machine to stop then. The folders only reach the plug-ins that open.
	if (!NeedsOpen())
		return;
	// The settings are the GUI thread's, which writes their folders anew whenever it saves them: an open on the
	// core thread has them read there, in turn with such a write rather than alongside it.
	SendFoldersToPlugins(*this);
	NotifyPluginStatus(CorePlugins_Opening);
	SysCorePlugins::Open();
	// A GS without GSopen2 has opened a window of its own by now, whose close the program cannot see otherwise.
	if (!GSopen2 && IsOpen(PluginId_GS))
		GameWindowWatch::Follow(pluginWindowHandle);
	NotifyPluginStatus(CorePlugins_Opened);
}

void GuiCorePlugins::Close()
{
	if (!AreAnyOpen())
		return;
	NotifyPluginStatus(CorePlugins_Closing);
	SysCorePlugins::Close();
	NotifyPluginStatus(CorePlugins_Closed);
}

bool GuiCorePlugins::OpenGS()
{
	// A GS that renders into a host window needs the window before it opens; a plug-in being restored alone
	// finds it in place.
	if (GSopen2 && !s_singlePluginActive.load())
		if (TavriApp* app = GetTavriApp())
			app->OpenGsWindow();
	SysCorePlugins::OpenGS();
	// In turbo the frame limiter lets frames through as fast as they come: the GS must not wait for the display.
	if (FrameLimiterMode == FrameLimiter_Turbo)
		GSsetVsync(0);
	return true;
}

void GuiCorePlugins::CloseGS()
{
	// The window goes with the plug-in's close: that is not the user closing it.
	GameWindowWatch::Follow(0);
	SysCorePlugins::CloseGS();
}

// --------------------------------------------------------------------------------------------------------------------
// Executor commands
// --------------------------------------------------------------------------------------------------------------------
LoadCorePluginsEvent::LoadCorePluginsEvent()
{
	ResolvePluginFileNames(m_files);
}

wxString LoadCorePluginsEvent::GetEventMessage() const
{
	return _("Loading PS2 system plugins...");
}

void LoadCorePluginsEvent::InvokeEvent()
{
	SysCorePlugins& plugins = GetCorePlugins();
	if (plugins.AllLoaded())
		return;
	SendLogFolderToPlugins();
	plugins.SendLogFolder();
	SendSettingsFolderToPlugins();
	plugins.SendSettingsFolder();
	plugins.SysCorePlugins::Load(m_files);
	NotifyPluginStatus(CorePlugins_Loaded);
}

namespace
{
void PostToExecutor(SysExecEvent* evt)
{
	ExecQueueThread* executor = GetSysExecutorThread();
	if (executor == nullptr)
	{
		delete evt;
		return;
	}
	executor->PostEvent(evt);
}
} // namespace

void QueuePluginLoad()
{
	if (GetCorePlugins().AllLoaded())
		return;
	PostToExecutor(new LoadCorePluginsEvent());
}

void LoadPluginsNow()
{
	SysCorePlugins& plugins = GetCorePlugins();
	if (plugins.AllLoaded())
		return;
	wxString files[PluginId_Count];
	ResolvePluginFileNames(files);
	if (plugins.AllLoaded())
		return;
	SendLogFolderToPlugins();
	plugins.SendLogFolder();
	SendSettingsFolderToPlugins();
	plugins.SendSettingsFolder();
	plugins.SysCorePlugins::Load(files);
	NotifyPluginStatus(CorePlugins_Loaded);
}

namespace
{
// "ShutdownPlugins" and "UnloadPlugins" stop the machine for good first: its thread goes with the plug-ins it holds
// open. Both run to their end even while the executor shuts down.
class ReleasePluginsEvent : public SysExecEvent
{
public:
	explicit ReleasePluginsEvent(bool unload) : m_unload(unload) {}
	ReleasePluginsEvent* Clone() const override { return new ReleasePluginsEvent(*this); }
	wxString GetEventName() const override { return m_unload ? L"UnloadPlugins" : L"ShutdownPlugins"; }
	bool IsCriticalEvent() const override { return true; }
	bool AllowCancelOnExit() const override { return false; }

protected:
	void InvokeEvent() override
	{
		GetCoreThread().Cancel(true);
		SysCorePlugins& plugins = GetCorePlugins();
		if (m_unload)
		{
			plugins.SysCorePlugins::Unload();
			NotifyPluginStatus(CorePlugins_Unloaded);
		}
		else if (plugins.SysCorePlugins::Shutdown())
			NotifyPluginStatus(CorePlugins_Shutdown);
	}

	bool m_unload;
};
} // namespace

void PostShutdownPluginsEvent()
{
	PostToExecutor(new ReleasePluginsEvent(false));
}

void PostUnloadPluginsEvent()
{
	PostToExecutor(new ReleasePluginsEvent(true));
}

// --------------------------------------------------------------------------------------------------------------------
// "SaveSinglePlugin"
// --------------------------------------------------------------------------------------------------------------------
struct ScopedSinglePluginSuspend::Handoff
{
	Threading::Semaphore ready; // the plug-in is closed: the owner may go on
	Threading::Semaphore done;  // the owner has finished
	std::atomic<bool> suspended{false};
};

namespace
{
class SaveSinglePluginEvent : public SysExecEvent
{
public:
	SaveSinglePluginEvent(s32 pid, std::shared_ptr<ScopedSinglePluginSuspend::Handoff> handoff, SyncReplyState* sync)
		: SysExecEvent(sync), m_pid(pid), m_handoff(std::move(handoff))
	{
	}
	SaveSinglePluginEvent(const SaveSinglePluginEvent&) = default;
	SaveSinglePluginEvent* Clone() const override { return new SaveSinglePluginEvent(*this); }
	wxString GetEventName() const override { return L"SaveSinglePlugin"; }

protected:
	void InvokeEvent() override
	{
		s_singlePluginActive = true;
		// Only this plug-in closes: the others stay open while the machine is held paused.
		CoreThreadPauseScope paused;
		paused.PermitResume();

		SysCorePlugins& plugins = GetCorePlugins();
		const wxString name = wxString::FromUTF8(PluginInfoOf(m_pid).shortname);
		SafeArray<u8> copy(L"StateCopy_SinglePlugin");
		bool saved = false;
		if (plugins.AllLoaded())
		{
			if (GetCoreThread().HasActiveMachine())
			{
				Console.WriteLine(ConsoleColor::Green, L"Suspending single plugin: %ls", name.wc_str());
				StateSaver saver(copy);
				plugins.FreezeOne(m_pid, saver);
				saved = true;
			}
			plugins.CloseOne(m_pid);
			m_handoff->suspended = true;
			m_handoff->ready.Post();
			m_handoff->done.WaitWithoutYield();
			if (saved)
			{
				Console.WriteLine(ConsoleColor::Green, L"Recovering single plugin: %ls", name.wc_str());
				StateLoader loader(copy);
				plugins.FreezeOne(m_pid, loader);
			}
		}
		s_singlePluginActive = false;
	}

	void CleanupEvent() override
	{
		s_singlePluginActive = false;
		// An owner still waiting for the hand-over (the event failed or had nothing to do) goes on.
		m_handoff->ready.Post();
		PostResult();
	}

	s32 m_pid;
	std::shared_ptr<ScopedSinglePluginSuspend::Handoff> m_handoff;
};
} // namespace

ScopedSinglePluginSuspend::ScopedSinglePluginSuspend(s32 pid) : m_handoff(std::make_shared<Handoff>())
{
	ExecQueueThread* executor = GetSysExecutorThread();
	if (executor == nullptr || !executor->IsQueueActive())
		return;
	executor->PostEvent(new SaveSinglePluginEvent(pid, m_handoff, &m_sync));
	m_posted = true;
	m_handoff->ready.WaitNoCancel();
	m_suspended = m_handoff->suspended.load();
}

ScopedSinglePluginSuspend::~ScopedSinglePluginSuspend()
{
	if (!m_posted)
		return;
	m_handoff->done.Post();
	try
	{
		m_sync.WaitForResult();
	}
	catch (Exception::BaseException& ex)
	{
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}
}

bool IsSinglePluginSuspendActive()
{
	return s_singlePluginActive.load();
}
