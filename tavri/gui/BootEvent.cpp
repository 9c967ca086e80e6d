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
	// The settings are the GUI thread's, which may change the image or save again (rewriting the record) while the
	// boot goes on here: the image is taken there, in the same call as the save.
	wxString image;
	bool configured = false;
	const auto onGuiThread = [&]
	{
		if (BootSettingsSaver)
			BootSettingsSaver();
		configured = g_Conf != nullptr;
		if (configured)
			image = g_Conf->CurrentIso;
	};
	if (wxAppWithHelpers* app = GetAppWithHelpers())
		app->ProcessFunctionSync(onGuiThread);
	else
		onGuiThread();

	SysCorePlugins& plugins = GetCorePlugins();
	// The load may still be queued, or it failed: nothing to boot with.
	if (!plugins.AllLoaded())
		return;

	AppCoreThread* core = GetAppCoreThread();
	if (core)
		core->ResetQuickOnExecutor();
	else
		GetCoreThread().ResetSoft();

	if (configured)
		cdvdSetSourceFile(CDVDsrc_Iso, image);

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
