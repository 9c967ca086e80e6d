// The guard of the event handlers and the end of the program.

#include "gui/App.h"
#include "gui/AppCoreThread.h"
#include "gui/AppFolders.h"
#include "gui/AppResources.h"
#include "gui/AppSettingsFiles.h"
#include "gui/BootEvent.h"
#include "gui/GuiCorePlugins.h"
#include "gui/Languages.h"

#include "BiosTools.h"
#include "SaveState.h"
#include "SaveStateArchive.h"
#include "System/Executor.h"
#include "System/SysCorePlugins.h"

#include "Utilities/Assertions.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/Msgbox.h"
#include "Utilities/gui/wxGuiTools.h"

#include <csignal>

#include <wx/config.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/utils.h>

namespace
{
constexpr int TerminationTickMs = 500;

// Whether the exit, asked for on the GUI thread, must not wait for the executor here. Inside another wait's yield
// the code that waits is below on the stack, and the executor may be waiting for it (a scope's release, the answer
// to a synchronous call that code makes next). A single plug-in's suspension holds the executor until its owner,
// below on the stack as well (around the plug-in's own settings dialog), ends it.
bool ExitMustWaitForTheStack()
{
	return Threading::IsYieldingToGui() || IsSinglePluginSuspendActive();
}

void WarnLine(const Exception::BaseException& ex)
{
	Console.Warning(L"%ls", ex.GetDiagnosticMessage().wc_str());
}

void ErrorLine(const Exception::BaseException& ex)
{
	Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
}
} // namespace

// --------------------------------------------------------------------------------------------------------------------
// The guard
// --------------------------------------------------------------------------------------------------------------------
void TavriApp::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const
{
	if (!m_GuardEvents)
	{
		wxAppWithHelpers::CallEventHandler(handler, functor, event);
		return;
	}
	TavriApp& self = const_cast<TavriApp&>(*this);
	try
	{
		wxAppWithHelpers::CallEventHandler(handler, functor, event);
	}
	catch (Exception::BaseException& ex)
	{
		self.HandleException(ex);
	}
	catch (std::exception& ex)
	{
		// A bad_alloc or any other standard exception would leave the handler and end the event loop.
		Console.Error("%s", ex.what());
		MsgboxAlert(wxString::FromUTF8(ex.what()), _("Tavri Message"));
	}
}

void TavriApp::HandleException(const Exception::BaseException& ex)
{
	if (dynamic_cast<const Exception::StartupAborted*>(&ex))
	{
		WarnLine(ex);
		EndProgram();
	}
	else if (dynamic_cast<const Exception::BiosLoadFailed*>(&ex))
		ShowBiosError(ex);
	else if (dynamic_cast<const Exception::SaveStateLoadError*>(&ex))
	{
		WarnLine(ex);
		GetCoreThread().Resume();
	}
	else if (dynamic_cast<const Exception::PluginOpenError*>(&ex))
	{
		ErrorLine(ex);
		AddIdleEvent(PluginInitErrorEvent(ex));
	}
	else if (dynamic_cast<const Exception::PluginInitError*>(&ex))
	{
		PostShutdownPluginsEvent();
		ErrorLine(ex);
		AddIdleEvent(PluginInitErrorEvent(ex));
	}
	else if (dynamic_cast<const Exception::PluginError*>(&ex))
	{
		PostUnloadPluginsEvent();
		ErrorLine(ex);
		AddIdleEvent(PluginErrorEvent(ex));
	}
	else if (dynamic_cast<const Exception::CancelEvent*>(&ex))
		WarnLine(ex);
	else
	{
		// Every other error of the family; anything outside it is no RuntimeError either and is reported the same.
		ErrorLine(ex);
		MsgboxAlert(ex.GetUserMessage(), _("Tavri Message"));
	}
}

void TavriApp::ShowBiosError(const Exception::BaseException& ex)
{
	wxDialogWithHelpers dialog(nullptr, _("PS2 BIOS Error"));
	dialog.GetSizer()->Add(dialog.MakeHeading(ex.GetUserMessage() + L"\n\n" + BiosDumpRequiredText() + L"\n\n" +
											  _("Press Ok to go to the BIOS Configuration Panel.")));
	if (ModalButtonDialogRun(dialog, MessageButtons().OKCancel()) == wxID_CANCEL)
	{
		Console.Warning("User denied option to re-configure BIOS.");
		return;
	}
	if ((BiosSelectorLauncher ? BiosSelectorLauncher() : int(wxID_CANCEL)) != wxID_CANCEL)
		BootVmCurrentSource();
	else
		Console.Warning("User canceled BIOS configuration.");
}

bool HandlePluginError(const Exception::BaseException& ex)
{
	// With the dialog already open there is nothing to ask: the user is there.
	if (!wxWindow::FindWindowByName(L"Dialog:AppSettings"))
	{
		if (!MsgboxOkCancel(_("Tavri Message"),
							ex.GetUserMessage() + L"\n\n" + _("Press Ok to go to the Plugin Configuration Panel.")))
			return false;
	}
	if (g_Conf)
		g_Conf->ComponentsTabName = L"Plugins";
	TavriApp* app = GetTavriApp();
	const int result = app && app->ComponentsDialogLauncher ? app->ComponentsDialogLauncher() : int(wxID_CANCEL);
	return result != wxID_CANCEL;
}

namespace
{
void ReactToPluginError(std::unique_ptr<Exception::BaseException> ex, const char* canceledLine)
{
	if (!ex || HandlePluginError(*ex))
		return;
	Console.Error("%s", canceledLine);
	MsgboxShow(_("Tavri Message"), _("Warning!  System plugins have not been loaded.  Tavri may be inoperable."),
			   MessageButtons().OK());
}
} // namespace

void PluginInitErrorEvent::InvokeEvent()
{
	ReactToPluginError(std::move(m_except),
					   "User-canceled plugin configuration after plugin initialization failure.  Plugins unloaded.");
}

void PluginErrorEvent::InvokeEvent()
{
	ReactToPluginError(std::move(m_except), "User-canceled plugin configuration; Plugins not loaded!");
}

// --------------------------------------------------------------------------------------------------------------------
// The exit
// --------------------------------------------------------------------------------------------------------------------
void TavriApp::EndProgram()
{
	if (EndEventLoop)
		EndEventLoop();
	else
		ExitMainLoop();
}

void TavriApp::PrepForExit()
{
	if (m_ScheduledTermination.exchange(true))
		return;
	m_ExitDeferred = false;
	if (Threading::IsGuiThread() && ExitMustWaitForTheStack())
	{
		// The termination timer's ticks carry the exit out once the stack has come back from there. A plug-in's
		// dialog, which nobody may be there to close, ends as its Cancel would.
		m_ExitDeferred = true;
		if (IsSinglePluginSuspendActive())
			m_DialogsAtExit.CloseAll(nullptr);
		m_TerminationTimer.Start(TerminationTickMs);
		return;
	}
	CarryOutExit();
}

void TavriApp::CarryOutExit()
{
	if (Threading::IsGuiThread())
		DispatchAppStatus(AppStatus_Exiting);
	GetCoreThread().Cancel(true);
	if (ExecQueueThread* executor = GetSysExecutorThread())
		executor->ShutdownQueue();
	if (Threading::IsGuiThread())
		m_TerminationTimer.Start(TerminationTickMs);
	else
		CallAfter([this] { m_TerminationTimer.Start(TerminationTickMs); });
}

void TavriApp::HandleExitSignals()
{
	m_DialogsAtExit.Install();
	for (int signal : {SIGTERM, SIGINT})
		SetSignalHandler(signal,
						 [](int)
						 {
							 if (TavriApp* app = GetTavriApp())
								 app->ExitOnRequest();
						 });
}

void TavriApp::ExitOnRequest()
{
	Console.WriteLine("(App) Termination requested; exiting.");
	m_DialogsAtExit.CloseAll(
		[this]
		{
			if (wxWindow* main = GetMainFrame())
				main->Close(true);
			else
				PrepForExit();
		});
}

void TavriApp::OnGameWindowClosed()
{
	GetCoreThread().Suspend(false);
	if (!GetMainFrame())
		PrepForExit();
}

bool TavriApp::HasPendingSaves() const
{
	return GetSaveStateHost().PendingSaves() > 0;
}

void TavriApp::ClearPendingSave()
{
	if (PostAppMethod(&TavriApp::ClearPendingSave))
		return;
	if (HasPendingSaves() || !m_ScheduledTermination)
		return;
	Console.WriteLine("App: All pending saves completed; exiting!");
	m_TerminationTimer.Stop();
	EndProgram();
}

void TavriApp::OnTerminationTimer(wxTimerEvent&)
{
	OnScheduledTermination();
}

void TavriApp::OnScheduledTermination()
{
	if (!m_ScheduledTermination)
	{
		m_TerminationTimer.Stop();
		return;
	}
	if (m_ExitDeferred)
	{
		if (ExitMustWaitForTheStack())
			return;
		m_ExitDeferred = false;
		CarryOutExit();
		return;
	}
	if (HasPendingSaves())
	{
		const int pending = GetSaveStateHost().PendingSaves();
		if (--m_TerminationCountdown > 0)
		{
			Console.WriteLine("(App) %d saves are still pending; exit postponed...", pending);
			return;
		}
		Console.Error("(App) %d pending saves have exceeded the exit threshold and are being terminated prematurely!",
					  pending);
		// The writer must not outlive the program's statics; its slot file stays whole, since the archive goes to
		// a temporary file renamed over the slot file last.
		for (const wxString& temp : SaveStateCancelCompression(2000))
			Console.Error(L"(App) The savestate writer did not stop; '%ls' is left unfinished.", temp.wc_str());
	}
	m_TerminationTimer.Stop();
	EndProgram();
}

void TavriApp::CleanupResources()
{
	wxBusyCursor busy;
	ReleaseLanguages();
	Threading::MutexGuard lock(m_mtx_Resources);
	m_Resources.reset();
}

void TavriApp::CleanupOnExit()
{
	try
	{
		GetCoreThread().Cancel(true);
		if (ExecQueueThread* executor = GetSysExecutorThread())
			executor->ShutdownQueue();
		DispatchIdleQueue(L"Cleanup");
		if (g_Conf)
			AppSaveAllSettings();
		CleanupResources();
	}
	catch (Exception::CancelEvent&)
	{
		throw;
	}
	catch (Exception::RuntimeError& ex)
	{
		Console.Error("Runtime exception handled during CleanupOnExit:\n");
		Console.Indented().Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}
	// A savestate write the exit gave up on finishes on the bare host, which needs no application.
	SetSaveStateHost(nullptr);
	tvAssertHandler = tvDefaultAssertHandler;
	SetConsoleWriter(DebuggerConsoleWriter);
}

int TavriApp::OnExit()
{
	CleanupOnExit();
	delete wxConfigBase::Set(nullptr);
	wxAppWithHelpers::OnExit();
	return 0;
}

void TavriApp::CleanUp()
{
	CleanupResources();
	SetConsoleWriter(DebuggerConsoleWriter);
	LogFileClose();
	wxAppWithHelpers::CleanUp();
}
