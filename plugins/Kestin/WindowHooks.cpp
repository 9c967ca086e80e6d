#include "WindowHooks.h"

#include "X11Connection.h"

namespace Kestin::WindowHooks
{
bool AttachMain(uintptr_t window, uintptr_t topWindow)
{
	return X11::IsWindow(window) && (topWindow == window || X11::IsWindow(topWindow));
}

void ReleaseMain() {}
} // namespace Kestin::WindowHooks
