#include "VantorDevice.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>

#include <vector>

#include "GsMemoryLayout.h"
#include "GsState.h"
#include "VantorLog.h"

namespace
{
Display* WindowDisplay = nullptr;
Window OutputWindow = 0;
bool DeviceCreated = false;

// The display connection outlives the windows: a plug-in that is closed and opened again with every pause
// keeps one connection instead of making a new one each time. A busy X server can refuse a connection for a
// moment, so opening it is tried a few times.
Display* OpenDisplay()
{
	if (WindowDisplay)
		return WindowDisplay;
	for (int attempt = 0; attempt < 5 && std::getenv("DISPLAY") && !WindowDisplay; ++attempt)
	{
		if (attempt)
			usleep(20000 << attempt);
		WindowDisplay = XOpenDisplay(nullptr);
	}
	return WindowDisplay;
}
} // namespace

bool CreateOutputWindow(s32 width, s32 height)
{
	if (OutputWindow)
		return true;
	if (!OpenDisplay())
	{
		LogError("Cannot open the X display.");
		return false;
	}
	const int screen = DefaultScreen(WindowDisplay);
	OutputWindow = XCreateSimpleWindow(WindowDisplay, RootWindow(WindowDisplay, screen), 0, 0,
									   static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
									   BlackPixel(WindowDisplay, screen), BlackPixel(WindowDisplay, screen));
	XStoreName(WindowDisplay, OutputWindow, "Vantor");
	XSync(WindowDisplay, False);
	return OutputWindow != 0;
}

void DestroyOutputWindow()
{
	if (!WindowDisplay || !OutputWindow)
		return;
	XDestroyWindow(WindowDisplay, OutputWindow);
	XSync(WindowDisplay, False);
	OutputWindow = 0;
}

void CloseDisplay()
{
	DestroyOutputWindow();
	if (WindowDisplay)
		XCloseDisplay(WindowDisplay);
	WindowDisplay = nullptr;
}

uintptr_t OutputWindowHandle()
{
	return OutputWindow;
}

// The device's copies of the layout tables for the shaders.
std::vector<u8> BlockTexture, BilinearBlockTexture;

bool CreateDevice(s32, s32)
{
	InitBlockTables(BlockTexture, BilinearBlockTexture, true);
	DeviceCreated = true;
	return true;
}

void DestroyDevice()
{
	DeviceCreated = false;
}

void ResetRenderCaches() {}

u32 drawStatistics = 0;
u32 AaShiftX = 0, AaShiftY = 0;

void Flush(u32 index)
{
	DrawContext& ctx = contexts[index & 1];
	if (ctx.vertexCount == 0)
		return;
	drawStatistics += static_cast<u32>(ctx.vertexCount) + 0x100000;
	ctx.vertexCount = 0;
}

void ResolveAllTargets() {}
