// The output window's messages, taken once a frame on the GS worker thread: what the GUI thread asked for, the
// keys (Esc leaves full screen or asks to quit, F5 to F9 are the hot keys), the sizes the user gives the window,
// and Alt+Enter.

#include <algorithm>

#include "PluginConfig.h"
#include "Utilities/VirtualKeys.h"
#include "VantorDevice.h"
#include "VantorPlugin.h"
#include "Wgl/GsOutputSurface.h"

bool QuitRequested = false;
bool (*AltEnterHeldOverride)() = nullptr;

namespace
{
// The user is sizing the window: the device follows once the mouse button is let go.
bool SizingPending = false;
// Alt+Enter toggles once per press, not in every frame it is held.
bool AltEnterWasHeld = false;

bool Fullscreen()
{
	return (config.VTOptions & VTOption_Fullscreen) != 0;
}

void OnResized(const SurfaceEvent& event)
{
	OutputWindow.clientWidth = event.width;
	OutputWindow.clientHeight = event.height;
	OutputWindow.backBufferWidth = std::max(event.width, 16);
	OutputWindow.backBufferHeight = std::max(event.height, 16);
	if (!Fullscreen())
	{
		config.width = event.width;
		config.height = event.height;
	}
	if (event.byUser)
		SizingPending = true;
}

void OnSizingEnded()
{
	PendingDeviceWidth = OutputWindow.clientWidth;
	PendingDeviceHeight = OutputWindow.clientHeight;
	if (!Fullscreen())
	{
		config.width = OutputWindow.clientWidth;
		config.height = OutputWindow.clientHeight;
	}
}
} // namespace

void PumpWindowMessages()
{
	RunGuiRequests();
	GsOutputSurface* surface = OutputSurface();
	if (!surface)
		return;
	SurfaceEvent event;
	while (surface->NextEvent(event))
	{
		switch (event.kind)
		{
			case SurfaceEvent::KeyDown:
				if (event.key == VirtualKey::Escape)
				{
					if (Fullscreen())
					{
						config.VTOptions &= ~VTOption_Fullscreen;
						RecreateDevice(config.width, config.height);
						break;
					}
					QuitRequested = true;
					return;
				}
				if (event.key == VirtualKey::F1 + 4 || event.key == VirtualKey::F1 + 5 ||
					event.key == VirtualKey::F1 + 6 || event.key == VirtualKey::F1 + 8)
					HandleHotKey(event.key - VirtualKey::F1 + 1, event.shift);
				break;
			case SurfaceEvent::Resized: OnResized(event); break;
			case SurfaceEvent::CloseRequest: QuitRequested = true; break;
		}
	}
	if (SizingPending && !surface->PrimaryButtonHeld())
	{
		SizingPending = false;
		OnSizingEnded();
	}

	const bool altEnter = AltEnterHeldOverride ? AltEnterHeldOverride() : surface->AltEnterHeld();
	if (altEnter && !AltEnterWasHeld)
	{
		config.VTOptions ^= VTOption_Fullscreen;
		if (Fullscreen())
		{
			// The full-screen device takes the screen's size whatever is asked.
			PendingDeviceWidth = 1280;
			PendingDeviceHeight = 960;
		}
		else
		{
			PendingDeviceWidth = config.width;
			PendingDeviceHeight = config.height;
		}
	}
	AltEnterWasHeld = altEnter;
}
