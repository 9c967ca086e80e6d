#include "gui/GameWindowWatch.h"

#include "gui/App.h"

#include "Utilities/Threading.h"

#include <atomic>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
std::atomic<uintptr_t> s_target{0};

// GUI thread only.
Display* s_display = nullptr;
Window s_selected = 0;
bool s_shown = false;    // the selected window has been on the screen
bool s_unmapped = false; // the selected window went from the screen; its window-manager state decides
std::atomic<unsigned> s_eventsTaken{0};
wxEventLoopSource* s_source = nullptr;

// X reports errors (a window that is already gone) through one process-wide handler; those of this connection are
// expected and dropped, the others go to the handler that was in place.
XErrorHandler s_previousHandler = nullptr;
int OnXError(Display* display, XErrorEvent* error)
{
	if (display == s_display)
		return 0;
	return s_previousHandler ? s_previousHandler(display, error) : 0;
}

template <class Fn>
void Trapped(Fn fn)
{
	s_previousHandler = XSetErrorHandler(&OnXError);
	fn();
	XSync(s_display, False);
	XSetErrorHandler(s_previousHandler);
}

// The window manager's state of the window: 1 normal, 3 iconic, 0 withdrawn or none (no window manager, or the
// window was never managed).
long WmState(Window window)
{
	const Atom wmState = XInternAtom(s_display, "WM_STATE", False);
	Atom type = 0;
	int format = 0;
	unsigned long count = 0, after = 0;
	unsigned char* data = nullptr;
	long state = 0;
	Trapped(
		[&]
		{
			if (XGetWindowProperty(s_display, window, wmState, 0, 1, False, wmState, &type, &format, &count, &after,
								   &data) == Success &&
				data && count == 1 && format == 32)
				state = *reinterpret_cast<long*>(data);
		});
	if (data)
		XFree(data);
	return state;
}

bool NotOnScreen(Window window)
{
	XWindowAttributes attributes = {};
	bool known = false;
	Trapped([&] { known = XGetWindowAttributes(s_display, window, &attributes) != 0; });
	return !known || attributes.map_state == IsUnmapped;
}

void Select(Window window, long mask)
{
	Trapped([&] { XSelectInput(s_display, window, mask); });
}

void Unselect()
{
	if (s_selected)
		Select(s_selected, NoEventMask);
	s_selected = 0;
	s_shown = false;
	s_unmapped = false;
}

void Closed(Window window)
{
	uintptr_t expected = window;
	if (!s_target.compare_exchange_strong(expected, 0))
		return;
	Unselect();
	if (TavriApp* app = GetTavriApp())
		app->OnGameWindowClosed();
}

// Every event the connection holds: reading it for one request may have queued others that the descriptor no
// longer announces.
void Drain()
{
	const Atom wmState = XInternAtom(s_display, "WM_STATE", False);
	while (s_display && XPending(s_display) > 0)
	{
		XEvent event;
		XNextEvent(s_display, &event);
		const Window window = static_cast<Window>(s_target.load());
		if (!window || window != s_selected || event.xany.window != window)
			continue;
		++s_eventsTaken;
		if (event.type == MapNotify)
			s_shown = true;
		// A window that was never on the screen (a plug-in's hidden window) is never closed by the user.
		if (!s_shown)
			continue;
		switch (event.type)
		{
			case DestroyNotify: Closed(window); break;
			case MapNotify: s_unmapped = false; break;
			case UnmapNotify: s_unmapped = true; [[fallthrough]];
			case PropertyNotify:
				if (event.type == PropertyNotify && event.xproperty.atom != wmState)
					break;
				// Unmapped and neither shown nor iconic for the window manager: withdrawn, closed by the user. A
				// window manager may still call it normal for a moment; its next state change decides then.
				if (s_unmapped && NotOnScreen(window))
				{
					const long state = WmState(window);
					if (state != NormalState && state != IconicState)
						Closed(window);
				}
				break;
			default: break;
		}
	}
}

bool s_inSource = false; // the connection's event source is calling us: it must not be deleted now

class ConnectionHandler : public wxEventLoopSourceHandler
{
public:
	void OnReadWaiting() override
	{
		s_inSource = true;
		Drain();
		s_inSource = false;
	}
	void OnWriteWaiting() override {}
	void OnExceptionWaiting() override {}
};
ConnectionHandler s_handler;

bool Connect()
{
	if (s_display)
		return true;
	s_display = XOpenDisplay(nullptr);
	if (!s_display)
		return false;
	s_source = wxEventLoopBase::AddSourceForFD(ConnectionNumber(s_display), &s_handler, wxEVENT_SOURCE_INPUT);
	return true;
}

// The connection lives while a window is followed: a plug-in's close ends it, and nothing is left open at exit.
void Disconnect()
{
	if (!s_display || s_target.load())
		return;
	if (s_inSource)
	{
		if (wxTheApp)
			wxTheApp->CallAfter([] { Disconnect(); });
		return;
	}
	Unselect();
	delete s_source;
	s_source = nullptr;
	XCloseDisplay(s_display);
	s_display = nullptr;
}

// GUI thread: the connection selects the followed window's events, and only those.
void Apply()
{
	const Window target = static_cast<Window>(s_target.load());
	if (!target)
	{
		Disconnect();
		return;
	}
	if (target == s_selected)
		return;
	if (!Connect())
		return;
	Unselect();
	Select(target, StructureNotifyMask | PropertyChangeMask);
	s_selected = target;
	s_shown = !NotOnScreen(target);
	Drain();
}
} // namespace

namespace GameWindowWatch
{
void Follow(uintptr_t window)
{
	s_target = window;
	if (Threading::IsGuiThread())
		Apply();
	else if (wxTheApp)
		wxTheApp->CallAfter([] { Apply(); });
}

uintptr_t Followed()
{
	return s_target.load();
}

unsigned EventsTaken()
{
	return s_eventsTaken.load();
}
} // namespace GameWindowWatch
