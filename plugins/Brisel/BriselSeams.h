#pragma once

// The steps of the plug-in's life that the window, the device, the on-screen font, the targets, the frame output
// and the capture fill in, called from the exports and the device code.

#include "Utilities/Types.h"

struct freezeData;

// The output window and its message pump. PumpWindowMessages returns false when the user closed the window
// (Esc while windowed): that vsync then outputs no frame. AltEnterHeld says whether both keys are down now.
bool CreateOutputWindow(uintptr_t& handle);
void DestroyOutputWindow();
bool PumpWindowMessages();
bool AltEnterHeld();
// The window's title (nothing while there is no window).
void SetOutputWindowTitle(const char* text);

// The device's font, its sprite and the start-up picture: the font is made with the device; the other two, and
// the font's own device objects, with the device objects. Results are HRESULTs.
s32 CreateOsdFont();
s32 RestoreOsdObjects();
void LoseOsdObjects();
void ReleaseOsdFont();
// The frame output's own device objects (the interlace mask) and its video-memory statistics.
void ReleaseFrameOutputObjects();
void ClearVideoMemoryStats();
// Every render and depth target written back into GS memory; every target destroyed.
void ResolveAllTargets();
void DestroyAllTargets();
// Leaving full screen: the window gets its windowed style, size and place back.
void RestoreWindowedFrame();
// Entering full screen: a borderless window of that size, the display mode unchanged.
void EnterFullScreenFrame(s32 width, s32 height);

// The vsync's picture: interlaced field (1 for field 0), then the window title.
void OutputFrame(s32 evenField);
void UpdateTitle();

// AVI capture: GSsetupRecording's work.
s32 SetupRecording(s32 start);
void StopCaptureIfRunning();

// Dialogs.

// The draw's objects that the target and context reset forgets: transferred ranges, memory textures, targets,
// clamp mask textures.
void ForgetTargetsAndTextures();
