#include "VantorDevice.h"

#include <X11/Xlib.h>

#include <vector>

#include "GsMemoryLayout.h"
#include "GsState.h"
#include "VantorLog.h"

namespace
{
Display* WindowDisplay = nullptr;
Window OutputWindow = 0;
bool DeviceCreated = false;
} // namespace

bool CreateOutputWindow(s32 width, s32 height)
{
	if (OutputWindow)
		return true;
	WindowDisplay = XOpenDisplay(nullptr);
	if (!WindowDisplay)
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
	if (!WindowDisplay)
		return;
	if (OutputWindow)
		XDestroyWindow(WindowDisplay, OutputWindow);
	XCloseDisplay(WindowDisplay);
	WindowDisplay = nullptr;
	OutputWindow = 0;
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
