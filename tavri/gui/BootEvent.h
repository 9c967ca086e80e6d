#pragma once

// The one way the GUI starts the virtual machine: the executor command "SysExecute". The boot menus, a dropped
// ELF, the command line and the start-up autorun all post it, so the GUI thread never waits for the machine.
//
// On the executor it saves every setting (on the GUI thread, waited for), then, when every plug-in is loaded,
// soft-resets the machine, hands the configuration's disc image to the disc layer, selects the disc source,
// sets the boot ELF and resumes the core thread, whose pending reset then boots the firmware, the disc or the ELF.
// A boot queued behind the plug-in load runs after it; one posted after a failed load only saves the settings.
// A failure leaves the core thread suspended and reaches the GUI thread as "(SysExecute) ...".

#include "System/Executor.h"

#include "Utilities/ActionEvents.h"

#include <wx/string.h>

class SysExecEvent_Boot : public SysExecEvent
{
public:
	// Keeps the current disc source and boot ELF.
	SysExecEvent_Boot() = default;
	// Selects the source and sets the ELF; an empty ELF clears one left from an earlier boot.
	SysExecEvent_Boot(s32 discSource, const wxString& elfOverride)
		: m_UseCDVDsrc(true), m_UseELFOverride(true), m_cdvdsrc_type(discSource), m_elf_override(elfOverride)
	{
	}
	SysExecEvent_Boot(const SysExecEvent_Boot&) = default;
	SysExecEvent_Boot* Clone() const override { return new SysExecEvent_Boot(*this); }

	wxString GetEventName() const override { return L"SysExecute"; }
	wxString GetEventMessage() const override;

protected:
	void InvokeEvent() override;

	bool m_UseCDVDsrc = false;
	bool m_UseELFOverride = false;
	s32 m_cdvdsrc_type = 0;
	wxString m_elf_override;
};

// Post a boot to the executor (deleted when there is none). The first selects the source (which the configuration
// then holds, GUI thread) and sets the ELF; the second keeps both as they are.
void BootVm(s32 discSource, const wxString& elfOverride);
void BootVmCurrentSource();

// What the boot runs first to save every setting: AppSaveAllSettings (tests put a recorder there). Null saves
// nothing.
extern FnType_Void* BootSettingsSaver;

// " >>  Tavri  --  A Playstation2 Emulator for the PC  <<", with the program's name.
wxString ProgramBanner();
// The banner as the command line's usage text begins: the banner, two line feeds, then the note that options
// last for this session only.
wxString CommandLineLogo();
