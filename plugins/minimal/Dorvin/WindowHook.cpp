#include "WindowHook.h"

namespace
{
uintptr_t s_window = 0;
bool s_attached = false;
} // namespace

namespace WindowHook
{
void Attach(uintptr_t window)
{
	if (s_attached)
		Detach();
	s_window = window;
	s_attached = true;
}

void Detach()
{
	s_window = 0;
	s_attached = false;
}

// The output window's key reader belongs here; until the window has one, no key message arrives.
void Pump() {}

bool IsAttached()
{
	return s_attached;
}

uintptr_t AttachedWindow()
{
	return s_window;
}
} // namespace WindowHook
