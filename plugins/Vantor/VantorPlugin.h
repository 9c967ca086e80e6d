#pragma once

// Plug-in-wide state owned by the exports, and the operations the other units call.

#include <functional>
#include <string>

#include <wx/string.h>

#include "GsRegisterTables.h"
#include "GsState.h"
#include "PluginInterface.h"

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
