// The program's start-up: the application's own objects, the host processor's check, the user mode, the core
// objects with the report of failed recompilers, and the main and program log windows, in a fixed order on the
// GUI thread. The windows are kept by id and found again through the toolkit.

#include "gui/App.h"
#include "gui/AppCommandLine.h"
#include "gui/AppCoreThread.h"
#include "gui/AppSaveStateHost.h"
#include "gui/AppUserMode.h"
#include "gui/BootEvent.h"
#include "gui/ConsoleLog.h"
#include "gui/GlobalCommands.h"
#include "gui/GuiCorePlugins.h"
#include "gui/Languages.h"
#include "gui/MainWindow.h"

#include "GameDatabase.h"
#include "System/CpuProviderPack.h"
#include "System/Executor.h"
#include "System/HostMachineReport.h"
#include "System/HostVmMemory.h"
#include "System/SysCoreThread.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/HostSystem.h"
#include "Utilities/VirtualMemory.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/Msgbox.h"
#include "Utilities/gui/wxGuiTools.h"

#include "emitter/HostCpu.h"

#include <wx/image.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace
{
// The program's executor queue: each time its worker has run what was posted, the run-state menus are brought in
// line with the core thread, whose state the events it just ran may have changed.
class AppExecutorQueue : public tvEvtQueue
{
public:
	void Idle() override { MenusRefreshFromCoreStatus(); }
};

wxString PressOkToClose()
{
	return wxString::Format(_("Press OK to close %s."), wxTheApp->GetAppName());
}

// The recompilers' out-of-memory response: every code cache gives up a third and starts again.
void ShrinkRecompilersOnOutOfMemory(uptr /*bytes*/)
{
	ShrinkRecompilerCaches();
}

void ShowRecompilerErrorReport(const SysCpuProviderPack& pack, EmuSettings::RecompilerOptions& options)
{
	wxDialogWithHelpers dialog(nullptr, _("Tavri Recompiler Error(s)"));
	wxSizer& sizer = *dialog.GetSizer();
	sizer.AddSpacer(12);
	sizer.Add(dialog.MakeHeading(GetTranslatedText(L"!Notice:RecompilerInit:Header",
												   L"Warning: Some of the configured PS2 recompilers failed "
												   L"to initialize and have been disabled:")));
	sizer.AddSpacer(6);
	auto* text = new wxTextCtrl(&dialog, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
								wxTE_READONLY | wxTE_MULTILINE | wxTE_WORDWRAP, wxDefaultValidator, L"text");
	sizer.Add(text, wxSizerFlags().Expand().Border(wxALL, 16));
	sizer.Add(dialog.MakeWrappedText(GetTranslatedText(
		L"!Notice:RecompilerInit:Footer",
		L"Note: Recompilers are not necessary for Tavri to run, however they typically improve emulation speed "
		L"substantially. You may have to manually re-enable the recompilers listed above, if you resolve the "
		L"errors.")));

	const auto list = [text](const wchar_t* name, const Exception::RuntimeError* ex)
	{
		if (!ex)
			return false;
		text->AppendText(wxString(L"* ") + name + L"\n\t" + ex->GetUserMessage() + L"\n\n");
		return true;
	};
	if (list(L"R5900 (EE)", pack.GetException_EE()))
		options.EnableEE = false;
	if (list(L"R3000A (IOP)", pack.GetException_IOP()))
		options.EnableIOP = false;
	if (list(L"microVU0", pack.GetException_MicroVU0()))
	{
		options.UseMicroVU0 = false;
		options.EnableVU0 = options.EnableVU0 && pack.IsRecAvailable_SuperVU0();
	}
	if (list(L"microVU1", pack.GetException_MicroVU1()))
	{
		options.UseMicroVU1 = false;
		options.EnableVU1 = options.EnableVU1 && pack.IsRecAvailable_SuperVU1();
	}
	if (list(L"SuperVU0", pack.GetException_SuperVU0()))
	{
		options.UseMicroVU0 = pack.IsRecAvailable_MicroVU0();
		options.EnableVU0 = options.EnableVU0 && options.UseMicroVU0;
	}
	if (list(L"SuperVU1", pack.GetException_SuperVU1()))
	{
		options.UseMicroVU1 = pack.IsRecAvailable_MicroVU1();
		options.EnableVU1 = options.EnableVU1 && options.UseMicroVU1;
	}

	ModalButtonDialogRun(dialog, MessageButtons().OK());
}
} // namespace

void ReportRecompilerFailures(const SysCpuProviderPack& pack, EmuSettings::RecompilerOptions& options)
{
	if (pack.CheckRecompilerFailures(options))
		ShowRecompilerErrorReport(pack, options);
}

// --------------------------------------------------------------------------------------------------------------------
// OnInit
// --------------------------------------------------------------------------------------------------------------------
std::unique_ptr<ExecQueueThread> TavriApp::MakeSysExecutor() const
{
	return std::make_unique<ExecQueueThread>(new AppExecutorQueue());
}

bool TavriApp::OnInit()
{
	// The settings are read before the log exists: their warnings are kept until it does.
	KeepEarlyWarnings(true);
	struct EarlyWarningsEnd
	{
		~EarlyWarningsEnd() { KeepEarlyWarnings(false); }
	} earlyWarningsEnd;
	EnableAllLogging(*this);
	Console.WriteLine(L"Interface is initializing.  Entering TavriApp::OnInit!");

	// The frame-rate counter measures in ticks of the performance counter.
	GetTickFrequency();

	tvAssertHandler = AppAssertHandler;
	tvOutOfMemoryHook = ShrinkRecompilersOnOutOfMemory;

	g_Conf = std::make_unique<AppConfiguration>();

	wxInitAllImageHandlers();

	Console.WriteLine(L"Applying operating system default language...");
	SetLanguage(wxLANGUAGE_DEFAULT, wxString());

	Console.WriteLine(L"Command line parsing...");
	// The parser's usage and error texts become the program's own dialogs.
	delete wxMessageOutput::Set(new TavriMessageOutput());
	if (!wxAppWithHelpers::OnInit())
		return false;
	Console.WriteLine(L"Command line parsed!");

	AddWorkingFolderToCatalogPaths();

	// The key-down events of pad keys that no GS window took and the window-destroy events are bound at
	// construction.

	try
	{
		AppDefaultAccelerators();

		delete wxLog::SetActiveTarget(new ToolkitLogTarget());

		// The desktop compositor's scheduling service (DwmEnableMMCSS) exists only on Windows: nothing to enable.

		if (!m_SysExecutor)
			m_SysExecutor = MakeSysExecutor();
		SetSysExecutorThread(m_SysExecutor.get());
		m_SysExecutor->Start();
		// Savestates from the menus and hot keys run through the core thread, the executor and the main
		// window's menus; without this host they would only see the bare machine and find it never active.
		SetSaveStateHost(&GetAppSaveStateHost());

		CheckHostCpuAndUserMode();
		// With --console the log window opened while the command line was parsed, before the settings were read:
		// it takes the place and size they keep now.
		if (m_ptrProgramLog)
		{
			const ProgramLogOptions& log = g_Conf->ProgramLog;
			m_ptrProgramLog->SetSize(wxRect(log.DisplayPosition, log.DisplaySize));
		}

		// The termination timer is made and bound with the application.
		SetExitOnFrameDelete(false);

		if (Startup.ForceConsole)
			g_Conf->ProgramLog.Visible = true;
		OpenProgramLog();
		CreateCoreObjects();
		if (UseGUI)
			OpenMainFrame();
		// From here on SIGTERM and SIGINT end the program as System > Exit does. Until now (the wizard, the start-up
		// dialogs) they keep their default: no main loop runs yet that the exit could end, and nothing is to save.
		HandleExitSignals();

		(new GameDatabaseLoader(
			 [](GameDatabaseLoader* loader)
			 {
				 if (TavriApp* app = GetTavriApp())
					 app->DeleteThread(loader);
			 }))
			->Start();

		if (Startup.SysAutoRun)
		{
			// Fast boot is for this run only: no ini key holds it.
			g_Conf->VmSettings.FastBoot = !Startup.NoFastBoot;
			SetCurrentIsoFile(Startup.IsoFile);
			// The boot makes its source the configured one for the run; the settings file keeps the user's.
			if (Startup.SysAutoRunSource != g_Conf->CdvdSource)
			{
				g_Conf->CdvdSourceStored = g_Conf->CdvdSource;
				g_Conf->CdvdSourceForThisRun = Startup.SysAutoRunSource;
			}
			if (GetTavriApp())
				BootVm(Startup.SysAutoRunSource, wxString());
		}
	}
	catch (Exception::StartupAborted& ex)
	{
		Console.Warning(L"%ls", ex.GetDiagnosticMessage().wc_str());
		CleanupOnExit();
		return false;
	}
	catch (Exception::HardwareDeficiency& ex)
	{
		MsgboxAlert(ex.GetUserMessage() + L"\n\n" + PressOkToClose(), _("Tavri Error: Hardware Deficiency"));
		CleanupOnExit();
		return false;
	}
	catch (Exception::RuntimeError& ex)
	{
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
		MsgboxAlert(ex.GetUserMessage() + L"\n\n" + PressOkToClose(),
					wxString::Format(_("%s Critical Error"), GetAppName()));
		CleanupOnExit();
		return false;
	}
	return true;
}

// --------------------------------------------------------------------------------------------------------------------
// The host processor and the user mode
// --------------------------------------------------------------------------------------------------------------------
void TavriApp::CheckHostCpuAndUserMode()
{
	const CpuidSnapshot regs = HostCpuid ? HostCpuid() : CpuidSnapshot::ReadHost();
	if (!HostCpu.Identified)
		HostCpu.IdentifyFrom(regs);
	HostCpu.ClearAmdHyperThreading(regs.Ext0.eax);
	HostCpu.CountLogicalCores();
	// The MXCSR probe is generated SSE code: only for a processor that has it.
	if (HostCpu.HasMMX() && HostCpu.HasSSE())
		HostCpu.CheckSimdSupport();

	if (!HostCpu.HasMMX() || !HostCpu.HasSSE())
		throw Exception::HardwareDeficiency()
			.SetDiagMsg(L"Critical Failure: SSE Extensions not available.")
			.SetUserMsg(
				_("SSE extensions are not available.  Tavri requires a cpu that supports the SSE instruction set."));

	SetUpUserMode(*this);

	PostShutdownPluginsEvent();
	PostUnloadPluginsEvent();
}

void TavriApp::PostCpuAndUserModeCheck()
{
	PostEvent(TavriAppMethodEvent(&TavriApp::CheckHostCpuAndUserMode));
}

void TavriApp::ShowSse2Notice()
{
	if (HostCpu.HasSSE2() || m_Sse2NoticeShown)
		return;
	m_Sse2NoticeShown = true;

	wxDialogWithHelpers dialog(nullptr, _("Tavri - SSE2 Recommended"));
	dialog.GetSizer()->Add(dialog.MakeHeading(GetTranslatedText(
		L"!Notice:Startup:NoSSE2",
		L"Warning: Your computer does not support SSE2, which is required by many Tavri recompilers and plugins. "
		L"Your options will be limited and emulation will be *very* slow.")));
	ConfirmationDialogShow(dialog, MessageButtons().OK(), L"Error.Startup.NoSSE2");

	EmuSettings::RecompilerOptions& rec = g_Conf->VmSettings.Cpu.Recompiler;
	rec.EnableEE = false;
	rec.EnableVU0 = false;
	rec.EnableVU1 = false;
}

// --------------------------------------------------------------------------------------------------------------------
// The core objects
// --------------------------------------------------------------------------------------------------------------------
void TavriApp::CreateCoreObjects()
{
	if (PostAppMethod(&TavriApp::CreateCoreObjects))
		return;

	ShowSse2Notice();
	LogHostMachineInfo();
	AppApplySettings();
	GetVmMemory().ReserveAll();

	if (!m_CpuProviders)
		m_CpuProviders = CpuProviderPackMaker ? CpuProviderPackMaker() : std::make_unique<SysCpuProviderPack>();

	if (m_CpuProviders)
		ReportRecompilerFailures(*m_CpuProviders, g_Conf->VmSettings.Cpu.Recompiler);

	QueuePluginLoad();
}

HostVmMemory& TavriApp::GetVmMemory()
{
	// The process's one host memory: the machine's units reach the same object through the global accessor.
	return ::GetVmMemory();
}

// --------------------------------------------------------------------------------------------------------------------
// The windows
// --------------------------------------------------------------------------------------------------------------------
void TavriApp::OpenMainFrame()
{
	if (PostAppMethod(&TavriApp::OpenMainFrame))
		return;
	if (GetMainFrame())
		return;

	auto* main = new MainWindow(GetAppName());
	m_id_MainFrame = main->GetId();
	PostIdleAppMethod(&TavriApp::OpenProgramLog);
	SetTopWindow(main);
	SetExitOnFrameDelete(false);
	main->Show();
}

void TavriApp::OpenProgramLog()
{
	if (PostAppMethod(&TavriApp::OpenProgramLog))
		return;
	if (m_id_ProgramLogBox != -1 && wxWindow::FindWindowById(m_id_ProgramLogBox))
		return;

	wxWindow* focus = wxWindow::FindFocus();
	{
		Threading::MutexGuard lock(m_mtx_ProgramLog);
		m_ptrProgramLog = new ConsoleLogFrame(GetMainFrame(), _("Tavri Program Log"), g_Conf->ProgramLog);
		m_id_ProgramLogBox = m_ptrProgramLog->GetId();
	}
	EnableAllLogging(*this);
	if (focus)
		focus->SetFocus();
}

void TavriApp::OnMainFrameClosed(int windowId)
{
	if (windowId == m_id_MainFrame)
		m_id_MainFrame = -1;
}

void TavriApp::OnDestroyWindow(wxWindowDestroyEvent& evt)
{
	wxWindow* window = evt.GetWindow();
	const int id = window ? window->GetId() : evt.GetId();
	OnProgramLogClosed(id);
	if (id != -1 && id == m_id_GsFrame)
	{
		GetCoreThread().Suspend();
		m_id_GsFrame = -1;
		m_id_GsPanel = -1;
		if (!UseGUI)
			PrepForExit();
	}
	evt.Skip();
}
