#include "gui/BootEvent.h"

#include "gui/App.h"
#include "gui/AppCoreThread.h"
#include "gui/AppSettingsFiles.h"

#include "CDVD/CdvdSource.h"
#include "System/SysCorePlugins.h"

#include "Utilities/gui/GuiOdds.h"

#include <wx/intl.h>

FnType_Void* BootSettingsSaver = AppSaveAllSettings;

wxString SysExecEvent_Boot::GetEventMessage() const
{
	return _("Executing PS2 Virtual Machine...");
}

void SysExecEvent_Boot::InvokeEvent()
{
	if (BootSettingsSaver)
	{
		if (wxAppWithHelpers* app = GetAppWithHelpers())
			app->ProcessMethodSync(BootSettingsSaver);
		else
			BootSettingsSaver();
	}

	SysCorePlugins& plugins = GetCorePlugins();
	// The load may still be queued, or it failed: nothing to boot with.
	if (!plugins.AllLoaded())
		return;

	AppCoreThread* core = GetAppCoreThread();
	if (core)
		core->ResetQuickOnExecutor();
	else
		GetCoreThread().ResetSoft();

	if (g_Conf)
		cdvdSetSourceFile(CDVDsrc_Iso, g_Conf->CurrentIso);

	if (m_UseCDVDsrc)
		cdvdSelectSource(m_cdvdsrc_type);
	else if (!cdvdIsSourceActive())
	{
		plugins.CloseOne(PluginId_CDVD);
		cdvdSelectSource(CDVDsrc_NoDisc);
	}

	if (m_UseELFOverride && !GetCoreThread().HasActiveMachine())
		GetCoreThread().SetBootElf(m_elf_override);

	GetCoreThread().Resume();
}

namespace
{
void PostBoot(SysExecEvent_Boot* evt)
{
	if (ExecQueueThread* executor = GetSysExecutorThread())
		executor->PostEvent(evt);
	else
		delete evt;
}
} // namespace

void BootVm(s32 discSource, const wxString& elfOverride)
{
	// The source asked for becomes the configured one: the core thread's resume otherwise takes the configured
	// source for a change made in the settings and swaps the disc back.
	if (g_Conf)
		g_Conf->CdvdSource = discSource;
	PostBoot(new SysExecEvent_Boot(discSource, elfOverride));
}

void BootVmCurrentSource()
{
	PostBoot(new SysExecEvent_Boot());
}

wxString ProgramBanner()
{
	return wxString::Format(L" >>  %ls  --  A Playstation2 Emulator for the PC  <<", L"Tavri");
}

wxString CommandLineLogo()
{
	return ProgramBanner() + L"\n\n" + _("All options are for the current session only and will not be saved.") + L"\n";
}
