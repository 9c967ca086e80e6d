/*
 * Owns the single X connection that Kestin's window code shares, opened when first needed.
 * Requests go through Trapped, which holds the lock, swaps in an error handler for the duration of
 * a callback and turns an X error into a false result. The window queries and the key sending are
 * callbacks run that way. ReadWord stands apart: it asks the kernel, not the X server.
 */
#include "X11Connection.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>

namespace Kestin::X11
{
namespace
{
Display* s_display = nullptr;
XErrorHandler s_previousHandler = nullptr;
bool s_failed = false;

// X reports errors through one handler for the whole process; errors of other connections (the GUI toolkit's)
// go on to the handler that was in place.
int OnXError(Display* display, XErrorEvent* error)
{
	if (display == s_display)
	{
		s_failed = true;
		return 0;
	}
	return s_previousHandler ? s_previousHandler(display, error) : 0;
}
} // namespace

std::recursive_mutex& Lock()
{
	static std::recursive_mutex lock;
	return lock;
}

Display* Connection()
{
	std::lock_guard<std::recursive_mutex> guard(Lock());
	// A busy server may refuse a connection for a moment.
	for (int attempt = 0; attempt < 5 && !s_display && std::getenv("DISPLAY"); ++attempt)
	{
		// Waits 40, 80, 160 and 320 ms before the second to fifth attempts, so a refusing server
		// holds the caller, and the lock, for at least 600 ms.
		if (attempt)
			usleep(20000u << attempt);
		s_display = XOpenDisplay(nullptr);
	}
	return s_display;
}

void Disconnect()
{
	std::lock_guard<std::recursive_mutex> guard(Lock());
	if (s_display)
		XCloseDisplay(s_display);
	s_display = nullptr;
}

bool Trapped(const std::function<void(Display*)>& fn)
{
	std::lock_guard<std::recursive_mutex> guard(Lock());
	Display* display = Connection();
	if (!display)
		return false;
	// Calls can nest: the outer call's failure flag is put back at the end, so an inner error does
	// not count against it.
	const bool outerFailed = s_failed;
	s_failed = false;
	// In an outermost call, errors of earlier requests still reach the handler in place before,
	// and are not blamed on fn.
	XSync(display, False);
	XErrorHandler previous = XSetErrorHandler(&OnXError);
	// In a nested call the previous handler is OnXError itself; storing it would make OnXError
	// call itself without end for other connections' errors.
	if (previous != &OnXError)
		s_previousHandler = previous;
	fn(display);
	// Requests are buffered and their errors arrive late. This forces them in while OnXError is
	// still installed.
	XSync(display, False);
	XSetErrorHandler(previous);
	const bool ok = !s_failed;
	s_failed = outerFailed;
	return ok;
}

bool IsWindow(uintptr_t id)
{
	if (id == 0 || id > 0x1FFFFFFF) // X resource ids have their top three bits clear
		return false;
	XWindowAttributes attributes;
	Status status = 0;
	const bool ok = Trapped([&](Display* display)
							{ status = XGetWindowAttributes(display, static_cast<Window>(id), &attributes); });
	return ok && status != 0;
}

uintptr_t TopLevelWindow(uintptr_t id)
{
	Window window = static_cast<Window>(id);
	Trapped(
		[&](Display* display)
		{
			const Atom wmState = XInternAtom(display, "WM_STATE", False);
			for (int depth = 0; depth < 64; ++depth)
			{
				Atom type = None;
				int format = 0;
				unsigned long count = 0, after = 0;
				unsigned char* data = nullptr;
				// Asks for zero bytes, as only the type matters: it stays None when the window
				// lacks the property.
				if (XGetWindowProperty(display, window, wmState, 0, 0, False, AnyPropertyType, &type, &format, &count,
									   &after, &data) == Success)
				{
					if (data)
						XFree(data);
					if (type != None)
						return; // managed: the top-level window
				}
				Window root = 0, parent = 0, *children = nullptr;
				unsigned int childCount = 0;
				if (!XQueryTree(display, window, &root, &parent, &children, &childCount))
					return;
				if (children)
					XFree(children);
				// Without a WM_STATE on the way, the result is the last window below the root.
				if (parent == 0 || parent == root)
					return;
				window = parent;
			}
		});
	return window;
}

bool CoversScreen(uintptr_t id)
{
	bool covers = false;
	Trapped(
		[&](Display* display)
		{
			XWindowAttributes attributes;
			if (!XGetWindowAttributes(display, static_cast<Window>(id), &attributes))
				return;
			int x = 0, y = 0;
			Window child = 0;
			// The attributes give a position relative to the parent, which may be a window
			// manager's frame, so it is translated to the root.
			XTranslateCoordinates(display, static_cast<Window>(id), attributes.root, 0, 0, &x, &y, &child);
			covers = x == 0 && y == 0 && attributes.width == WidthOfScreen(attributes.screen) &&
					 attributes.height == HeightOfScreen(attributes.screen);
		});
	return covers;
}

void SendAltEnter()
{
	Trapped(
		[](Display* display)
		{
			int event = 0, error = 0, major = 0, minor = 0;
			if (!XTestQueryExtension(display, &event, &error, &major, &minor))
				return;
			const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L), enter = XKeysymToKeycode(display, XK_Return);
			XTestFakeKeyEvent(display, alt, True, CurrentTime);
			XTestFakeKeyEvent(display, enter, True, CurrentTime);
			// Sends the presses before the pause; left in the buffer, they would reach the server
			// together with the releases.
			XFlush(display);
			usleep(10000);
			XTestFakeKeyEvent(display, enter, False, CurrentTime);
			XTestFakeKeyEvent(display, alt, False, CurrentTime);
		});
}

bool ReadWord(const void* address, uintptr_t* value)
{
	if (address == nullptr)
		return false;
	iovec local = {value, sizeof(*value)};
	iovec remote = {const_cast<void*>(address), sizeof(*value)};
	// The kernel does the copying, so a bad address gives an error instead of a fault. A partial
	// copy counts as failure too.
	return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof(*value));
}
} // namespace Kestin::X11
