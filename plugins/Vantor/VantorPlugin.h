#pragma once

// Plug-in-wide state owned by the exports, and the operations the other units call.

#include <functional>
#include <string>

#include <wx/string.h>

#include "GsRegisterTables.h"
#include "GsState.h"
#include "PluginInterface.h"

// Offsets in the host's block of GS privileged registers.
enum GsPrivilegedRegister : u32
{
	GsPriv_PMODE = 0x0000,
	GsPriv_SMODE1 = 0x0010,
	GsPriv_SMODE2 = 0x0020,
	GsPriv_DISPFB1 = 0x0070,
	GsPriv_DISPLAY1 = 0x0080,
	GsPriv_DISPFB2 = 0x0090,
	GsPriv_DISPLAY2 = 0x00A0,
	GsPriv_EXTWRITE = 0x00D0,
	GsPriv_CSR = 0x1000,
	GsPriv_IMR = 0x1010,
	GsPriv_SIGLBLID = 0x1080,
};

// The host's register block (GSsetBaseMem) and interrupt callback (GSirqCallback).
extern u8* HostRegs;
extern PluginCallback IrqCallback;

extern s32 SaveStateSlot;
extern std::string SaveStatePath;
extern bool SaveStateFileExists;
extern u32 GameCrc;
// Whether a file of the name exists (false for an empty name).
bool FileExists(const std::string& path);
extern wxString SettingsFolder;

// The drawing context whose targets are bound, -1 for none.
extern s32 CurrentContext;

// The PACKED handlers as GSinit found them.
extern GsRegHandler SavedPackedHandlers[16];

// Both contexts back to their defaults with fresh vertex buffers; every target and memory texture gone.
void ResetTargetsAndContexts();
// `gs` zeroed, the contexts reset, then Q 1.0, PRMODECONT 1 with PRIM's record active, no transfer open.
void ResetRegisterState();

const char* AntiAliasingName(u32 level);

// The mailbox of the GUI-thread exports: a request posted on any thread runs on the GS worker thread at its next
// RunGuiRequests (the window pump of each frame, and GSclose), once, in the order of posting.
void PostToGsWorker(std::function<void()> request);
void RunGuiRequests();
