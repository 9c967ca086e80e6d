/*
 * Watches the host's windows through Kestin's own X connection and reacts to what happens to them.
 * Pump drains the waiting events and passes each to the list attached to the window it names, and
 * Dispatch runs that list's hooks. AttachMain decides which hook sits on which list: focus and
 * destruction on the window itself, the title on its top-level window. Nothing reacts between
 * calls of Pump. The title hook and RefreshTitle work as a pair, one appending the state marker
 * and the other cutting it off so that it is appended afresh.
 */
#include "WindowHooks.h"

#include "DeviceList.h"
#include "Kestin.h"
#include "KeyEvents.h"
#include "KeyQueue.h"
#include "Settings.h"
#include "X11Connection.h"

#include "Utilities/VirtualKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>

#include <cstdio>
#include <string>

namespace Kestin::WindowHooks
{
// Also the sign that a title is already marked: TitledText refuses a title containing it, and
// RefreshTitle cuts the title where it begins.
const char* const TitleMarker = " | State(Kestin) ";

namespace
{
// X keeps one event mask per client and window, so selecting these does not replace what the host
// selected for itself.
constexpr long WatchedEvents =
	StructureNotifyMask | FocusChangeMask | PropertyChangeMask | KeyPressMask | KeyReleaseMask;

enum HookId
{
	MainHook = 1,
	TitleHook = 2,
	CursorHook = 3,
};

// Counts every byte but the continuation bytes (binary 10xxxxxx). "é" is C3 A9: C3 counts, A9 does
// not, so the length is 1.
size_t Utf8Length(const std::string& text)
{
	size_t count = 0;
	for (unsigned char c : text)
		count += (c & 0xC0) != 0x80;
	return count;
}

// The window's title: _NET_WM_NAME (UTF-8) where the window has one, else WM_NAME.
std::string ReadTitle(Display* display, Window window)
{
	std::string title;
	const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
	for (Atom property : {XInternAtom(display, "_NET_WM_NAME", False), static_cast<Atom>(XA_WM_NAME)})
	{
		Atom type = None;
		int format = 0;
		unsigned long count = 0, after = 0;
		unsigned char* data = nullptr;
		// The length is in 32-bit units, so at most 4096 bytes of the title are read.
		if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
							   &after, &data) == Success &&
			data)
		{
			if (format == 8 && (type == utf8 || type == XA_STRING) && count > 0)
				title.assign(reinterpret_cast<const char*>(data), count);
			// Freed whatever the type was, since Xlib allocates the data even when the title is
			// not taken from it.
			XFree(data);
		}
		if (!title.empty())
			break;
	}
	return title;
}

void WriteTitle(Display* display, Window window, const std::string& title)
{
	const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
	const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
	XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace, bytes,
					static_cast<int>(title.size()));
	XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, bytes, static_cast<int>(title.size()));
}

HookResult MainWindowHook(const XEvent& event)
{
	switch (event.type)
	{
		case DestroyNotify:
			// xany.window is the window that reported the event; the two are equal only when the
			// watched window itself was destroyed.
			if (event.xdestroywindow.window == event.xany.window)
				QueueKeyEvent(KeyEvent_Pressed, VirtualKey::Escape);
			break;
		case FocusOut:
		case FocusIn:
		{
			// Focus moving between the window's own children is no change of the window's focus.
			if (event.xfocus.detail == NotifyInferior || event.xfocus.mode == NotifyGrab ||
				event.xfocus.mode == NotifyUngrab)
				break;
			const bool active = event.type == FocusIn;
			// Once the focus is gone, the key-up events go to another window. Without these
			// releases a modifier held while switching away would seem stuck down.
			if (!active)
			{
				QueueKeyEvent(KeyEvent_Released, VirtualKey::Shift);
				QueueKeyEvent(KeyEvent_Released, VirtualKey::Menu);
				QueueKeyEvent(KeyEvent_Released, VirtualKey::Control);
			}
			g_windowActive = active;
			UpdateDeviceFocus(false);
			break;
		}
		default: break;
	}
	return Continue;
}

HookResult TitleWindowHook(const XEvent& event)
{
	// The setting is tested at each event, so the hook can stay attached while the option is off.
	if (event.type != PropertyNotify || event.xproperty.state != PropertyNewValue || !g_settings.saveStateTitle)
		return Continue;
	Display* display = event.xproperty.display;
	const Atom name = event.xproperty.atom;
	if (name != XA_WM_NAME && name != XInternAtom(display, "_NET_WM_NAME", False))
		return Continue;
	// WriteTitle raises PropertyNotify again for both properties. The hook then reads a title that
	// has the marker, gets an empty text back and stops, which is what ends the loop.
	const std::string titled = TitledText(ReadTitle(display, event.xproperty.window), g_saveSlot);
	if (!titled.empty())
		X11::Trapped([&](Display* own) { WriteTitle(own, event.xproperty.window, titled); });
	return Continue;
}

// "Force Cursor Hide": the window's cursor becomes an empty one at the first event, and the hook is done.
HookResult CursorHidingHook(const XEvent& event)
{
	const ::Window window = event.xany.window;
	X11::Trapped(
		[window](Display* display)
		{
			static char empty[1] = {0};
			// The one zero bit serves as both image and mask. A zero mask draws no pixel, so the
			// colour does not matter.
			const Pixmap pixmap = XCreateBitmapFromData(display, window, empty, 1, 1);
			XColor black = {};
			const Cursor cursor = XCreatePixmapCursor(display, pixmap, pixmap, &black, &black, 0, 0);
			XDefineCursor(display, window, cursor);
			// The server keeps the cursor alive while a window still uses it, so our handle can go
			// at once.
			XFreeCursor(display, cursor);
			XFreePixmap(display, pixmap);
		});
	return Remove;
}

HookList s_lists[3];
} // namespace

HookList& ListA()
{
	return s_lists[0];
}
HookList& ListB()
{
	return s_lists[1];
}
HookList& ListC()
{
	return s_lists[2];
}

bool HookList::Attach(uintptr_t window)
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	// Attaching the same window again keeps its hooks. Zero is excluded because it is also the
	// value of an unattached list.
	if (window == m_window && window)
		return true;
	Release();
	const bool ok = X11::Trapped(
		[window](Display* display)
		{
			XSelectInput(display, static_cast<::Window>(window), WatchedEvents);
			Bool supported = False;
			// With this, a held key repeats as presses only, without a release before each one. It
			// applies to the whole connection.
			XkbSetDetectableAutoRepeat(display, True, &supported);
		});
	if (!ok)
		return false;
	// Set only after success: a failed attach leaves 0 here, and Pump passes the list over.
	m_window = window;
	return true;
}

void HookList::AddHook(int id, Hook hook)
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	m_hooks.emplace_back(id, std::move(hook));
}

void HookList::RemoveHook(int id)
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	for (size_t i = 0; i < m_hooks.size(); ++i)
		if (m_hooks[i].first == id)
		{
			// The last hook fills the gap, so removal can change the order in which hooks run.
			m_hooks[i] = std::move(m_hooks.back());
			m_hooks.pop_back();
			break;
		}
}

bool HookList::HasHook(int id)
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	for (const auto& hook : m_hooks)
		if (hook.first == id)
			return true;
	return false;
}

void HookList::Release()
{
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	m_hooks.clear();
	// The outcome is ignored, because the window may already be gone; the trap absorbs that error.
	if (m_window)
		X11::Trapped([this](Display* display) { XSelectInput(display, static_cast<::Window>(m_window), NoEventMask); });
	m_window = 0;
}

void HookList::Dispatch(const XEvent& event)
{
	// The mutex is recursive because RemoveHook below locks it again on this thread.
	std::lock_guard<std::recursive_mutex> guard(m_lock);
	// A hook may add or remove hooks: run over a copy of the ids.
	std::vector<int> ids;
	for (const auto& hook : m_hooks)
		ids.push_back(hook.first);
	// Each id is looked up anew, since removal moves hooks about. With ids 1, 2, 3, removing 1
	// puts 3 in its slot, and both 2 and 3 are still found.
	for (int id : ids)
		for (size_t i = 0; i < m_hooks.size(); ++i)
			if (m_hooks[i].first == id)
			{
				if (m_hooks[i].second(event) == Remove)
					RemoveHook(id);
				break;
			}
}

std::string TitledText(const std::string& title, int slot)
{
	const size_t length = Utf8Length(title);
	if (length < 1 || length > 149 || title.find(TitleMarker) != std::string::npos)
		return {};
	char suffix[48];
	std::snprintf(suffix, sizeof(suffix), "%s%i", TitleMarker, slot);
	// "Game" with slot 3 becomes "Game | State(Kestin) 3".
	return title + suffix;
}

void RefreshTitle()
{
	const uintptr_t window = g_topWindow;
	if (!window)
		return;
	X11::Trapped(
		[window](Display* display)
		{
			std::string title = ReadTitle(display, static_cast<::Window>(window));
			const size_t marker = title.find(TitleMarker);
			if (marker != std::string::npos)
				title.resize(marker);
			const size_t length = Utf8Length(title);
			// The write raises PropertyNotify even when the text is unchanged, and that makes the
			// title hook add the current slot. With the option off, the title stays bare.
			if (length >= 1 && length <= 198)
				WriteTitle(display, static_cast<::Window>(window), title);
		});
}

bool AttachMain(uintptr_t window, uintptr_t topWindow)
{
	if (!ListA().Attach(window))
		return false;
	ListA().AddHook(MainHook, MainWindowHook);
	HookList* titleList = &ListA();
	if (topWindow != window)
	{
		if (!ListB().Attach(topWindow))
		{
			// Undoes the first attach, so that a failure leaves neither window watched.
			ListA().Release();
			return false;
		}
		titleList = &ListB();
	}
	titleList->AddHook(TitleHook, TitleWindowHook);
	if (g_settings.forceHide)
		ListA().AddHook(CursorHook, CursorHidingHook);
	return true;
}

void ReleaseMain()
{
	ListA().Release();
	ListB().Release();
}

void Pump()
{
	std::lock_guard<std::recursive_mutex> guard(X11::Lock());
	Display* display = X11::Connection();
	if (!display)
		return;
	// Events caused by the hooks themselves, such as a title change, are picked up by this same
	// loop.
	while (XPending(display) > 0)
	{
		XEvent event;
		XNextEvent(display, &event);
		const uintptr_t window = event.xany.window;
		for (HookList& list : s_lists)
			if (list.Window() && list.Window() == window)
				list.Dispatch(event);
	}
}
} // namespace Kestin::WindowHooks
