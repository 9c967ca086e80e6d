// The running plug-in draws into its output window: the devices made while the window exists draw with the
// drawing layer's OpenGL backend on a GLX context bound to the window, and their Present shows the back buffer
// there. Tests choose their backend through the adapter themselves; only the plug-in library, and the tests of
// this binding, switch it on.

#include <memory>

#include "BriselPlugin.h"
#include "BriselWindow.h"
#include "D3d9Adapter.h"
#include "D3d9OpenGl.h"

bool drawIntoWindow = false;

namespace
{
// One context for the window's life, made with the first device on it: a device made again (a new size, full
// screen) draws on the same context. It is current on the GS worker, which makes and releases the devices.
std::unique_ptr<D3d9X11Gl> windowGl;
bool backendInstalled = false;
std::function<std::unique_ptr<D3d9Backend>(IDirect3DDevice9&)> previousBackend;
} // namespace

void BindWindowBackend(void* display, unsigned long window)
{
	if (!drawIntoWindow || backendInstalled)
		return;
	D3d9Adapter adapter = D3d9CurrentAdapter();
	previousBackend = adapter.makeBackend;
	adapter.makeBackend = [display, window](IDirect3DDevice9&) -> std::unique_ptr<D3d9Backend>
	{
		if (!windowGl)
		{
			windowGl = std::make_unique<D3d9X11Gl>(display, window);
			if (!windowGl->Ready())
				LogMessage("No OpenGL on the output window (%s): nothing will be drawn.\n", windowGl->Error().c_str());
		}
		if (!windowGl->Ready())
			return D3d9MakeRecordingBackend();
		return D3d9MakeOpenGlBackend(windowGl.get());
	};
	D3d9UseAdapter(adapter);
	backendInstalled = true;
}

void UnbindWindowBackend()
{
	if (!backendInstalled)
		return;
	// The devices drawn on the context are released by now (GSclose releases them before the window).
	windowGl.reset();
	D3d9Adapter adapter = D3d9CurrentAdapter();
	adapter.makeBackend = previousBackend;
	previousBackend = nullptr;
	D3d9UseAdapter(adapter);
	backendInstalled = false;
}
