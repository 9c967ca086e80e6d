/*
 * Keeps one X11 connection and one window in two statics. Create makes what is missing, Handle
 * returns the window's id or 0, and Destroy releases both so that a later Create can start again.
 */
#include "HalvekWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>

namespace
{
Display* s_display = nullptr;
Window s_window = 0;
} // namespace

namespace HalvekWindow
{
bool Create(const char* title)
{
	if (s_window)
		return true;
	// A busy X server may refuse a connection for a moment.
	for (int attempt = 0; attempt < 5 && std::getenv("DISPLAY") && !s_display; ++attempt)
	{
		// Waits 40, 80, 160 and 320 ms before the four retries, 0.6 s in total. Without DISPLAY
		// the loop does not run at all.
		if (attempt)
			usleep(20000 << attempt);
		s_display = XOpenDisplay(nullptr);
	}
	if (!s_display)
		return false;
	const int screen = DefaultScreen(s_display);
	s_window = XCreateSimpleWindow(s_display, RootWindow(s_display, screen), 0, 0, 240, 120, 0,
								   BlackPixel(s_display, screen), BlackPixel(s_display, screen));
	if (!s_window)
		return false;
	XClassHint hint;
	char name[] = "KOVAMU_HALVEK";
	hint.res_name = name;
	hint.res_class = name;
	XSetClassHint(s_display, s_window, &hint);
	XStoreName(s_display, s_window, title ? title : "");
	// Waits until the server has processed the requests, so the window exists there before its
	// handle is passed on.
	XSync(s_display, False);
	return true;
}

void Destroy()
{
	if (!s_display)
		return;
	if (s_window)
		XDestroyWindow(s_display, s_window);
	s_window = 0;
	XCloseDisplay(s_display);
	s_display = nullptr;
}

uintptr_t Handle()
{
	return s_window;
}
} // namespace HalvekWindow
