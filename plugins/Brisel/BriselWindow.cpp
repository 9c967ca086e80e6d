// The output window on X11: made on the GS worker thread through a connection of its own that only that thread
// uses, its events taken inside GSvsync. The pad plug-in may select key events on the same window through its own
// connection; X hands key presses to every client that asks, so both see every key.

#include <unistd.h>

#include <cstdlib>

#include "BriselPlugin.h"
#include "BriselSeams.h"
#include "BriselWindow.h"
#include "Utilities/VirtualKeys.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace
{
// The connection lives as long as the window: a closed plug-in holds none, so that the X server may go away (or
// DISPLAY change) between a GSclose and the next GSopen, which connects again.
Display* windowDisplay = nullptr;
Window window = 0;
Cursor blankCursor = 0;
Atom deleteWindow = 0; // the window manager's close request

Display* OpenWindowDisplay()
{
	// A busy X server can refuse a connection for a moment.
	for (int attempt = 0; attempt < 5 && std::getenv("DISPLAY") && !windowDisplay; ++attempt)
	{
		if (attempt)
			usleep(20000 << attempt);
		windowDisplay = XOpenDisplay(nullptr);
	}
	return windowDisplay;
}

void CloseWindowDisplay()
{
	if (windowDisplay)
		XCloseDisplay(windowDisplay);
	windowDisplay = nullptr;
}

int IgnoreXError(Display*, XErrorEvent*)
{
	return 0;
}

Cursor MakeBlankCursor(Display* display, Window owner)
{
	static const char empty[8] = {};
	Pixmap pixmap = XCreateBitmapFromData(display, owner, empty, 8, 8);
	XColor black{};
	Cursor cursor = XCreatePixmapCursor(display, pixmap, pixmap, &black, &black, 0, 0);
	XFreePixmap(display, pixmap);
	return cursor;
}

// The window manager's decorations on or off (the _MOTIF_WM_HINTS record: flags, functions, decorations, input
// mode, status).
void SetDecorations(bool on)
{
	struct
	{
		unsigned long flags, functions, decorations;
		long inputMode;
		unsigned long status;
	} hints = {2, 0, on ? 1ul : 0ul, 0, 0};
	const Atom atom = XInternAtom(windowDisplay, "_MOTIF_WM_HINTS", False);
	XChangeProperty(windowDisplay, window, atom, atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&hints),
					5);
}

void PlaceWindow(s32 width, s32 height)
{
	const int screen = DefaultScreen(windowDisplay);
	const int x = (DisplayWidth(windowDisplay, screen) - width) / 2;
	const int y = (DisplayHeight(windowDisplay, screen) - height) / 2;
	XSizeHints size{};
	size.flags = PPosition | USPosition | PSize;
	size.x = x;
	size.y = y;
	size.width = width;
	size.height = height;
	XSetWMNormalHints(windowDisplay, window, &size);
	XMoveResizeWindow(windowDisplay, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

bool KeyDown(const char keys[32], KeySym symbol)
{
	const KeyCode code = XKeysymToKeycode(windowDisplay, symbol);
	return code && (keys[code / 8] & (1 << (code % 8)));
}
} // namespace

bool CreateOutputWindow(uintptr_t& handle)
{
	handle = 0;
	if (!OpenWindowDisplay())
		return false;
	const int screen = DefaultScreen(windowDisplay);
	const Window root = RootWindow(windowDisplay, screen);
	XSetWindowAttributes attributes{};
	attributes.background_pixel = BlackPixel(windowDisplay, screen);
	attributes.event_mask = KeyPressMask | StructureNotifyMask | FocusChangeMask;
	window = XCreateWindow(windowDisplay, root, 0, 0, static_cast<unsigned>(windowWidth),
						   static_cast<unsigned>(windowHeight), 0, CopyFromParent, InputOutput, CopyFromParent,
						   CWBackPixel | CWEventMask, &attributes);
	if (!window)
	{
		CloseWindowDisplay();
		return false;
	}
	char name[] = "Brisel", className[] = "KOVAMU_BRISEL";
	XClassHint classHint = {name, className};
	XSetClassHint(windowDisplay, window, &classHint);
	XStoreName(windowDisplay, window, "Brisel");
	// Without this protocol a window manager answers its close button by cutting the connection, which ends the
	// whole program at the plug-in's next X call.
	deleteWindow = XInternAtom(windowDisplay, "WM_DELETE_WINDOW", False);
	XSetWMProtocols(windowDisplay, window, &deleteWindow, 1);
	blankCursor = MakeBlankCursor(windowDisplay, window);
	XDefineCursor(windowDisplay, window, blankCursor);
	PlaceWindow(windowWidth, windowHeight);
	clientWidth = windowWidth;
	clientHeight = windowHeight;

	XMapRaised(windowDisplay, window);
	// Waiting for the map makes the window's size, place and focus settled before the device is made on it.
	for (XEvent event; XWindowEvent(windowDisplay, window, StructureNotifyMask, &event), event.type != MapNotify;)
	{
	}
	XErrorHandler previous = XSetErrorHandler(&IgnoreXError);
	XSetInputFocus(windowDisplay, window, RevertToParent, CurrentTime);
	XSync(windowDisplay, False);
	XSetErrorHandler(previous);
	BindWindowBackend(windowDisplay, window);
	handle = window;
	return true;
}

void DestroyOutputWindow()
{
	if (!window)
	{
		CloseWindowDisplay();
		return;
	}
	UnbindWindowBackend();
	XDestroyWindow(windowDisplay, window);
	XFreeCursor(windowDisplay, blankCursor);
	window = 0;
	blankCursor = 0;
	// Events of the old window go with the connection; the next window's pump reads a new one.
	CloseWindowDisplay();
}

bool PumpWindowMessages()
{
	if (!window)
		return true;
	bool output = true;
	while (XPending(windowDisplay))
	{
		XEvent event;
		XNextEvent(windowDisplay, &event);
		if (event.xany.window != window)
			continue;
		switch (event.type)
		{
			case KeyPress:
			{
				const u32 key = VirtualKeyFromKeysym(XLookupKeysym(&event.xkey, 0));
				if (!HandleHotKey(key, (event.xkey.state & ShiftMask) != 0))
					output = false;
				break;
			}
			case ConfigureNotify:
			{
				// X reports a resize once it is done: that is both the size message and the end of the sizing.
				const s32 width = event.xconfigure.width, height = event.xconfigure.height;
				if (width == clientWidth && height == clientHeight)
					break;
				OnClientResize(width, height);
				OnSizingEnd();
				break;
			}
			case FocusIn:
			case MapNotify: OnWindowActivated(); break;
			case ClientMessage:
				// The window manager's close: the window leaves the screen at once, as a closed window does; the
				// device keeps drawing into it until the plug-in is closed, which destroys it. The host sees the
				// window go and stops the machine.
				if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
				{
					// A round trip, not a flush: the window is off the screen before the host (another
					// connection) next looks.
					XWithdrawWindow(windowDisplay, window, DefaultScreen(windowDisplay));
					XSync(windowDisplay, False);
				}
				break;
			default: break;
		}
		// Esc while windowed stops the pump; the rest waits for the next vsync.
		if (!output)
			break;
	}
	return output;
}

bool AltEnterHeld()
{
	if (!window)
		return false;
	char keys[32];
	XQueryKeymap(windowDisplay, keys);
	return (KeyDown(keys, XK_Alt_L) || KeyDown(keys, XK_Alt_R)) &&
		   (KeyDown(keys, XK_Return) || KeyDown(keys, XK_KP_Enter));
}

void RestoreWindowedFrame()
{
	if (!window)
		return;
	SetDecorations(true);
	PlaceWindow(windowWidth, windowHeight);
	XSync(windowDisplay, False);
}

void EnterFullScreenFrame(s32 width, s32 height)
{
	if (!window)
		return;
	// A borderless window of the full-screen size; the display mode stays as it is.
	SetDecorations(false);
	PlaceWindow(width, height);
	XRaiseWindow(windowDisplay, window);
	XSync(windowDisplay, False);
}

void SetOutputWindowTitle(const char* text)
{
	if (!window)
		return;
	XStoreName(windowDisplay, window, text);
	XFlush(windowDisplay);
}

void* OutputWindowDisplay()
{
	return window ? windowDisplay : nullptr;
}
