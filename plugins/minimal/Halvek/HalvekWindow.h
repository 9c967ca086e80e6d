#pragma once

// Halvek's output window: a small X11 window that is never shown, so the host and its pad plug-in get a
// window to work with while nothing is drawn.

#include <cstdint>

namespace HalvekWindow
{
// Creates the window (240 x 120, the given title) unless there is one; false when no X display answers.
bool Create(const char* title);
void Destroy();
uintptr_t Handle();
} // namespace HalvekWindow
