/*
 * Sends pointer and key events to the X server through XTest. Each call opens its own connection,
 * queues one event without delay, flushes and closes, so no state is kept between calls.
 */
#include "XTestInput.h"

#include "TestDisplay.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
template <typename Fn>
void WithDisplay(Fn fn)
{
	// Without a display the call does nothing and reports nothing.
	if (Display* dpy = OpenTestDisplay())
	{
		fn(dpy);
		XFlush(dpy);
		XCloseDisplay(dpy);
	}
}
} // namespace

void XTestMove(int x, int y)
{
	WithDisplay([&](Display* dpy) { XTestFakeMotionEvent(dpy, -1, x, y, 0); });
}

void XTestButton(bool press, int button)
{
	WithDisplay([&](Display* dpy) { XTestFakeButtonEvent(dpy, button, press ? True : False, 0); });
}

void XTestKey(const char* keysym, bool press)
{
	WithDisplay([&](Display* dpy)
				{ XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XStringToKeysym(keysym)), press ? True : False, 0); });
}

void XTestControlKey(bool press)
{
	XTestKey("Control_L", press);
}
