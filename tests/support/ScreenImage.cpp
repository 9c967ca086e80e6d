#include "ScreenImage.h"

#include <dlfcn.h>

#include "TestDisplay.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

wxImage ScreenImage(const wxRect& area)
{
	// GDK is loaded with the GUI library; its queue of drawing requests reaches the server first.
	using DefaultDisplayFn = void* (*)();
	using SyncFn = void (*)(void*);
	static const auto defaultDisplay =
		reinterpret_cast<DefaultDisplayFn>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
	static const auto sync = reinterpret_cast<SyncFn>(dlsym(RTLD_DEFAULT, "gdk_display_sync"));
	if (defaultDisplay && sync && defaultDisplay())
		sync(defaultDisplay());
	wxImage image(area.width, area.height);
	if (Display* display = OpenTestDisplay())
	{
		// Only the part on the screen can be read (the server refuses the whole read otherwise); the rest stays black.
		const wxRect screen(0, 0, DisplayWidth(display, DefaultScreen(display)),
							DisplayHeight(display, DefaultScreen(display)));
		const wxRect shown = area.Intersect(screen);
		XImage* shot = shown.IsEmpty() ? nullptr
									   : XGetImage(display, DefaultRootWindow(display), shown.x, shown.y, shown.width,
												   shown.height, AllPlanes, ZPixmap);
		if (shot)
		{
			for (int y = 0; y < shown.height; ++y)
				for (int x = 0; x < shown.width; ++x)
				{
					const unsigned long pixel = XGetPixel(shot, x, y);
					image.SetRGB(shown.x - area.x + x, shown.y - area.y + y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF,
								 pixel & 0xFF);
				}
			XDestroyImage(shot);
		}
		XCloseDisplay(display);
	}
	return image;
}

int DifferingBytes(const wxImage& a, const wxImage& b)
{
	if (a.GetSize() != b.GetSize())
		return -1;
	int n = 0;
	for (int i = 0; i < a.GetWidth() * a.GetHeight() * 3; ++i)
		n += a.GetData()[i] != b.GetData()[i];
	return n;
}
