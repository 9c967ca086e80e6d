#pragma once

// What Kestin watches of the host's windows while it is open.

#include <cstdint>

namespace Kestin::WindowHooks
{
// Hooks the window PADopen was given and its top-level window; false when a window cannot be hooked.
bool AttachMain(uintptr_t window, uintptr_t topWindow);
void ReleaseMain();
} // namespace Kestin::WindowHooks
