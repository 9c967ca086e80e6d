#pragma once

// Kestin's own connection to the X server, on which it checks and watches the host's windows. Every use holds
// the connection's lock; X errors of this connection (a window that is gone) are trapped and reported as
// failures instead of ending the process.

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <mutex>

namespace Kestin::X11
{
// The connection, opened on first use; null without an X server.
Display* Connection();
std::recursive_mutex& Lock();
// Closes the connection; the next use opens a new one.
void Disconnect();

// Runs fn on the connection (held locked) with errors trapped; false when the server reported one or there is no
// connection.
bool Trapped(const std::function<void(Display*)>& fn);

bool IsWindow(uintptr_t id);
// The window's top-level window: climbs the tree while the parent is not the root and the window carries no
// WM_STATE (the property the window manager puts on the top-level windows it manages).
uintptr_t TopLevelWindow(uintptr_t id);

// Whether the window covers its screen exactly (a full-screen window).
bool CoversScreen(uintptr_t id);
// Left Alt down, Enter down, 10 ms, Enter up, Alt up, as the keyboard would send them to the focused window.
void SendAltEnter();

// Whether four bytes can be read at the address, without touching them directly (a bad address must not fault).
bool ReadWord(const void* address, uintptr_t* value);
} // namespace Kestin::X11
