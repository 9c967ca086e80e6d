#pragma once

// Game controllers through SDL2's game-controller API, api 4: the interface the settings file calls "XInput".
// SDL is loaded when first needed ("libSDL2-2.0.so.0"); when it cannot be, the back-end is marked failed and
// contributes no pads for the life of the library.

#include "DeviceList.h"

namespace Kestin
{
void EnumerateSdlDevices(DeviceVector& into);

// The library the back-end loads; tests name one that does not exist.
extern const char* g_sdlLibrary;
// Whether the back-end could load SDL and start its game controllers (it tries once).
bool SdlAvailable();
// Stops SDL's game controllers and unloads it, when the plug-in goes.
void UnloadSdl();

// How often the back-end has set a pad's motors (SDL passes a pair on only when it differs from the last).
uint32_t SdlRumbleRequests();

// Rumble durations are bounded in SDL: a motor runs this long unless it is set again.
constexpr uint32_t SdlRumbleMs = 0xFFFF;
} // namespace Kestin
