#pragma once

// Finding a plug-in's window on a test's X server by its class hint (the plug-ins make top-level windows, and the
// tests' servers run no window manager). Includes Xlib: include this after every other header, as Xlib's macros
// (None, Bool, Status) would change names in them.

#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The child of the root window whose class is className; 0 when there is none.
inline Window FindTopLevelWindowOfClass(Display* display, const char* className)
{
	Window root, parent, *children = nullptr;
	unsigned count = 0;
	Window found = 0;
	if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
		return 0;
	for (unsigned i = 0; i < count && !found; ++i)
	{
		XClassHint hint = {};
		if (XGetClassHint(display, children[i], &hint))
		{
			if (hint.res_class && std::string(hint.res_class) == className)
				found = children[i];
			XFree(hint.res_name);
			XFree(hint.res_class);
		}
	}
	if (children)
		XFree(children);
	return found;
}
