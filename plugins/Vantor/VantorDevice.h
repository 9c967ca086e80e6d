#pragma once

// The output window and the drawing device behind GSopen and GSclose.
//
// The OpenGL device is not part of the plug-in yet. Until it is, a null device stands in: the output
// window is a real X11 window (left unmapped, since nothing is drawn into it), so that the host and its
// pad plug-in get a window id they can use, and the device itself draws nothing.

#include <cstdint>

#include "Utilities/Types.h"

// Creates the output window of the given size; false when it cannot be made (no X display).
bool CreateOutputWindow(s32 width, s32 height);
void DestroyOutputWindow();
// Ends the connection to the X server (GSshutdown).
void CloseDisplay();
// The window's X11 id, 0 when there is none.
uintptr_t OutputWindowHandle();

bool CreateDevice(s32 width, s32 height);
void DestroyDevice();

// Empties everything the device keeps about GS memory: render and depth targets, memory textures, and
// the ranges host-to-local transfers wrote since the last draw.
void ResetRenderCaches();

// Draws the context's gathered vertices and leaves its vertexCount 0 (the null device only counts them
// in drawStatistics and drops them).
void Flush(u32 index);
// Flush(0), then Flush(1).
inline void FlushBoth()
{
	Flush(0);
	Flush(1);
}

// Each flush adds 0x100000 plus the vertices it drew; the window-title update reads and clears it.
extern u32 drawStatistics;

// Anti-aliasing scales every target by 1 << shift; sprites move their second corner to match.
extern u32 AaShiftX, AaShiftY;

// Writes every render and depth target back into GS memory.
void ResolveAllTargets();
