#pragma once

// A connection to the tests' X display. With many tests starting at once the server's listening queue fills and a
// connection is refused for a moment, so a refused one is tried again with a growing pause (about 5 s in all)
// before the test gives up on it.
//
// Xlib itself is not included: its macros (None, Bool, Status) must come after GoogleTest's headers, and each test
// file places it where it needs it.

#include <unistd.h>

typedef struct _XDisplay Display;
extern "C" Display* XOpenDisplay(const char* name);

inline Display* OpenTestDisplay(const char* name = nullptr)
{
	Display* display = nullptr;
	for (int attempt = 0; attempt < 8 && !display; ++attempt)
	{
		if (attempt)
			usleep(20000u << attempt);
		display = XOpenDisplay(name);
	}
	return display;
}
