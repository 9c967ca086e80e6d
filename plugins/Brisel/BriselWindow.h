#pragma once

// The output window's hot keys and its reports of size and activation, apart from the X11 window itself so that
// they can be driven without a display.

#include "Utilities/Types.h"

extern const char* const AntialiasingNames[5];

// A key going down in the output window (a virtual-key code), with Shift down or not. False for Esc while
// windowed: that vsync outputs no frame (the window stays).
bool HandleHotKey(u32 virtualKey, bool shift);

// The client area now has this size: the device's size follows (each at least 16), and the window's while
// windowed.
void OnClientResize(s32 width, s32 height);
// A resize has ended: the frame output re-creates the device at the client size.
void OnSizingEnd();
// The window became active: a lost device is made again.
void OnWindowActivated();

// The last client size the window reported.
extern s32 clientWidth, clientHeight;

// The X11 connection the window was made through (a Display*), for the drawing layer's GLX context; null while
// there is no window.
void* OutputWindowDisplay();

// Whether devices draw into the output window through OpenGL: set by the plug-in library itself; tests leave it
// off and choose their backend through the adapter.
extern bool drawIntoWindow;
// While the window exists, new devices draw on a GLX context bound to it (with drawIntoWindow); display is the
// window's X11 connection. The unbinding goes before the window, after its devices have been released.
void BindWindowBackend(void* display, unsigned long window);
void UnbindWindowBackend();
