#pragma once

// PADkeyEvent: the next key event for the host, with the keys the plug-in handles itself: F2 moves the save slot
// shown in the window title, Alt+F4 is swallowed, the left and right modifiers fold to Shift, Ctrl and Alt, and
// Escape in full screen first leaves full screen (Alt+Enter to the host) and only then reaches the host.

#include "PluginInterface.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Kestin
{
// The static record with the next event, or null when there is none.
keyEvent* NextKeyEvent();

// The save slot, 0 to 9, that F2 and Shift+F2 move.
extern int32_t g_saveSlot;

// Whether the window covers its monitor exactly; sends the host Alt+Enter; runs a short-lived thread; waits.
// The product's talk to the X server and the system; tests record.
extern std::function<bool(uintptr_t window)> g_windowIsFullScreen;
extern std::function<void(uintptr_t window)> g_sendAltEnter;
extern std::function<void(std::function<void()>)> g_startThread;
extern std::function<void(uint32_t ms)> g_sleep;
// Sets the title again so that the title hook shows the current slot.
extern std::function<void()> g_refreshTitle;

// Leaving full screen and coming back: Alt+Enter to the window after 100 ms, on a thread of its own.
void StartAltEnterThread(uintptr_t window);
// When an Escape left full screen and the window is not full screen now (it was reopened), full screen comes
// back; PADopen asks.
void RestoreFullScreenIfEscaped(uintptr_t window);

// The name of a virtual-key code: the plug-in's table, else the X keysym's name (at most 19 characters), else
// "Key %i".
std::wstring GetKeyName(uint32_t code);
} // namespace Kestin
