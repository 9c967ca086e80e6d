// Dorvin's key reader on X11. X cannot take a key event away from the window's owner, so Dorvin does not
// replace the window's procedure as on Windows: it opens a connection of its own to the X server and asks for
// the window's key and structure events there. Both clients then see every key, which is harmless: the GS
// window's own pump ignores the keys the host handles through PADkeyEvent.
//
// The connection is used from PADopen and PADclose (the emulation thread) and from PADkeyEvent (the GUI
// thread): one lock keeps them apart.

#include "WindowHook.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>

#include <mutex>
#include <set>

#include "PendingKey.h"
#include "Utilities/VirtualKeys.h"

namespace
{
std::mutex s_lock;
Display* s_display = nullptr;
uintptr_t s_window = 0;
bool s_attached = false;
// Keys held down: with detectable auto-repeat, a held key sends presses without releases between them.
std::set<unsigned int> s_down;

// X reports errors (a window that is already gone) through one process-wide handler, which by default ends
// the process. While Dorvin talks to the server, errors of its own connection are noted and dropped; those of
// other connections go to the handler that was in place.
XErrorHandler s_previousHandler = nullptr;
bool s_failed = false;

int OnXError(Display* display, XErrorEvent* error)
{
	if (display == s_display)
	{
		s_failed = true;
		return 0;
	}
	return s_previousHandler ? s_previousHandler(display, error) : 0;
}

// Runs fn on the connection with errors trapped; false when the server reported one.
template <class Fn>
bool Trapped(Fn fn)
{
	s_failed = false;
	s_previousHandler = XSetErrorHandler(&OnXError);
	fn();
	XSync(s_display, False);
	XSetErrorHandler(s_previousHandler);
	return !s_failed;
}

bool Connect()
{
	// A busy server may refuse a connection for a moment.
	for (int attempt = 0; attempt < 5 && std::getenv("DISPLAY") && !s_display; ++attempt)
	{
		if (attempt)
			usleep(20000 << attempt);
		s_display = XOpenDisplay(nullptr);
	}
	return s_display != nullptr;
}

void DetachLocked()
{
	if (s_display && s_window)
		Trapped([] { XSelectInput(s_display, static_cast<Window>(s_window), NoEventMask); });
	s_window = 0;
	s_attached = false;
	s_down.clear();
}
} // namespace

namespace WindowHook
{
void Attach(uintptr_t window)
{
	std::lock_guard<std::mutex> guard(s_lock);
	// The same window twice keeps the one hook in place.
	if (s_attached && s_window == window)
		return;
	if (s_attached)
		DetachLocked();
	s_window = window;
	s_attached = true;
	if (!window || !Connect())
		return;
	Trapped(
		[window]
		{
			XSelectInput(s_display, static_cast<Window>(window), KeyPressMask | KeyReleaseMask | StructureNotifyMask);
			Bool supported = False;
			XkbSetDetectableAutoRepeat(s_display, True, &supported);
		});
}

void Detach()
{
	std::lock_guard<std::mutex> guard(s_lock);
	DetachLocked();
}

void Pump()
{
	std::lock_guard<std::mutex> guard(s_lock);
	if (!s_display || !s_window)
		return;
	while (XPending(s_display) > 0)
	{
		XEvent event;
		XNextEvent(s_display, &event);
		switch (event.type)
		{
			case KeyPress:
			case KeyRelease:
			{
				if (event.xkey.window != static_cast<Window>(s_window))
					break;
				const uint32_t key = VirtualKeyFromKeysym(XLookupKeysym(&event.xkey, 0));
				const unsigned int code = event.xkey.keycode;
				if (event.type == KeyPress)
				{
					const bool repeat = !s_down.insert(code).second;
					if (key)
						PendingKey::OnWindowMessage(PendingKey::WindowMessage::KeyDown, key, repeat);
				}
				else
				{
					s_down.erase(code);
					if (key)
						PendingKey::OnWindowMessage(PendingKey::WindowMessage::KeyUp, key, false);
				}
				break;
			}
			case DestroyNotify:
				if (event.xdestroywindow.window == static_cast<Window>(s_window))
					PendingKey::OnWindowMessage(PendingKey::WindowMessage::Destroy, 0, false);
				break;
			default: break;
		}
	}
}

bool IsAttached()
{
	std::lock_guard<std::mutex> guard(s_lock);
	return s_attached;
}

uintptr_t AttachedWindow()
{
	std::lock_guard<std::mutex> guard(s_lock);
	return s_window;
}
} // namespace WindowHook
