#pragma once

// The steps of the plug-in's life that the window, the device, the settings file, the savestate block and the
// capture fill in. Until then they are plain stand-ins: a window and a device that are always there and draw
// nothing, settings that stay as they are, a savestate block that holds nothing.

#include "Utilities/Types.h"

struct freezeData;

// Settings (GSopen reads them at every open).
void ReadIniSettings();

// The output window and its message pump. PumpWindowMessages returns false when the user closed the window
// (Esc while windowed): that vsync then outputs no frame. AltEnterHeld says whether both keys are down now.
bool CreateOutputWindow(uintptr_t& handle);
void DestroyOutputWindow();
bool PumpWindowMessages();
bool AltEnterHeld();

// The device: negative results fail GSopen.
s32 CreateGsDevice(s32 width, s32 height);
s32 CreateDeviceObjects();
void ReleaseDeviceObjects();

// The vsync's picture: interlaced field (1 for field 0), then the window title.
void OutputFrame(s32 evenField);
void UpdateTitle();

// The savestate block: saving writes into the host's buffer, loading returns false for a bad block.
void SaveStateBlock(u8* data);
bool LoadStateBlock(const u8* data, s32 size);

// AVI capture: GSsetupRecording's work.
s32 SetupRecording(s32 start);
void StopCaptureIfRunning();

// Dialogs.
void ShowConfigureDialog();
void ShowAboutBox();

// The draw's objects that the target and context reset forgets: transferred ranges, memory textures, targets,
// clamp mask textures; and the unlock of a context's vertex buffer.
void ForgetTargetsAndTextures();
void UnlockVertexBuffer(s32 contextIndex);
