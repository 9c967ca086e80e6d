#pragma once

// Kestin, the full pad plug-in: its identity and the state of its lifecycle.

#include "PluginInterface.h"

#include <cstdint>

namespace Kestin
{
constexpr int Revision = 4797;
constexpr int VersionMajor = 0, VersionMinor = 10, VersionPatch = 0;
constexpr uint32_t LibVersion = PLUGIN_VERSION_WORD(PluginApiVersion_PAD, 0, 10, 0); // 0x2000A

// "Kestin svn (r4797)"
const char* LibName();
// "Kestin svn 0.10.0 (r4797)", the about box's text and the start of the settings sheet's title.
const char* VersionText();

extern int32_t g_openCount;
extern int32_t g_portInitialized[2];
extern int32_t g_freezePort; // the port the next savestate writes
// The window PADopen was given and its top-level window (X11 window ids); 0 when closed.
extern uintptr_t g_window;
extern uintptr_t g_topWindow;
extern uint8_t g_windowActive;
extern uint8_t g_mouseCaptured;

int32_t Init(uint32_t ports);
void Shutdown();
int32_t Open(uintptr_t* windowHandle);
void Close();
int32_t Freeze(int32_t mode, freezeData* data);
// The library's unload: closes the plug-in as often as it was opened, shuts it down, stops watching every window
// and drops the X connection. Runs by itself when the library goes after a first init or open.
void Unload();

constexpr int32_t FreezeBlockSize = 140;

// How the plug-in shows a message box; the product's shows it with the GUI toolkit, tests record it.
using MessageBoxFn = void (*)(const char* text, const char* caption);
extern MessageBoxFn g_messageBox;
void ShowErrorBox(const char* text, const char* caption);
} // namespace Kestin
