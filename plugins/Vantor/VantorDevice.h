#pragma once

// The output window and the OpenGL device behind GSopen and GSclose.
//
// The window is made once per GSopen and lives until GSclose; the device (the GL context and every GL
// object the drawing code shares) is made for the window at a back-buffer size, and made again for a new
// size or for full screen. Everything here runs on the thread that opened the plug-in (the host's GS worker),
// which owns the context.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "GlFunctions.h"
#include "Utilities/Types.h"

class GsOutputSurface;

// ---------------------------------------------------------------------------------------------------------
// Window

// Creates the output window of the given client size (full screen when the settings say so); false when the
// window system refuses.
bool CreateOutputWindow(s32 width, s32 height);
void DestroyOutputWindow();
// Ends the connection to the window system (GSshutdown).
void CloseDisplay();
// The window's X11 id, 0 when there is none (or when the output is headless).
uintptr_t OutputWindowHandle();
// The surface of the window, null without one.
GsOutputSurface* OutputSurface();

// Which surface the next window uses: GLX on the X display, EGL headless. The default takes the environment's
// VANTOR_OUTPUT ("glx" or "egl"), else GLX when DISPLAY is set and EGL when it is not.
using OutputSurfaceFactory = std::unique_ptr<GsOutputSurface> (*)();
extern OutputSurfaceFactory MakeOutputSurface;
std::unique_ptr<GsOutputSurface> DefaultOutputSurface();

// The window record: the back buffer (the viewport; at least 16 x 16) and the last client size reported.
struct OutputWindowRecord
{
	s32 backBufferWidth, backBufferHeight;
	s32 clientWidth, clientHeight;
};
extern OutputWindowRecord OutputWindow;

// A device size change waiting for the end of the frame; both -1 when none is pending.
extern s32 PendingDeviceWidth, PendingDeviceHeight;

// ---------------------------------------------------------------------------------------------------------
// Device

bool CreateDevice(s32 width, s32 height);
void DestroyDevice();
// A new device at the size (its low 3 bits cleared); the old size when that fails, and the end of the
// program (exit code 1) when that fails too. Both contexts look their targets up again.
void RecreateDevice(s32 width, s32 height);
// The frame end's part of a pending size change: targets written back, the device made again at the pending
// size, nothing pending afterwards.
void ApplyPendingDeviceSize();
bool DeviceExists();

// The extension names of the current context.
extern std::set<std::string> GlExtensions;
bool HasGlExtension(const char* name);

// Logs what is wrong with the bound framebuffer, nothing when it is complete.
void CheckFramebufferStatus();

// What the device made, for the drawing code.
constexpr u32 StreamVertexBufferCount = 512;
constexpr u32 StreamVertexBufferBytes = 7168; // 256 vertices of 28 bytes

struct DeviceObjects
{
	GLuint renderFramebuffer;
	GLuint streamVertexBuffers[StreamVertexBufferCount];
	u32 nextStreamVertexBuffer;
	GLuint quadVertexBuffer; // the full-screen quad, four GpuVertex records
	GLuint blockTexture;
	GLuint bilinearBlockTexture; // 0 with the 16-bit block data
	GLuint conv16to32Texture;    // 256 x 256
	GLuint conv32to16Texture;    // 32 x 32 x 32
	GLuint interlaceTexture;
	int* fontHandle; // the font's display-list base; null without a device
};
extern DeviceObjects Device;

// The device's numbers for the texture code. maxTextureSize comes from the driver unless a test sets
// DeviceNumbersOverride before the device is made.
struct DeviceNumbers
{
	s32 maxTextureSize;      // M
	s32 maxTextureSizeQuart; // M / 4
	s32 memoryTextureWidth;  // W = min(M / 8, 1024)
	float invMemoryTextureWidth;
	float blockDataScale;           // 1, or 65535 / W with the 16-bit block data
	GLint blockInternalFormat;      // the format the block data went up in
	GLint bilinearInternalFormat;   // the bilinear block data's, 0 without it
	GLint bilinearInternalFormat16; // its 16-bit partner
};
extern DeviceNumbers DeviceLimits;
extern s32 DeviceNumbersOverride; // a maximum texture size to use instead of the driver's; 0 for none

// The draw-buffers entry point the driver has (null with neither), and the blend entries with their
// fallbacks when the separate forms are missing.
extern void (*DrawBuffersFn)(GLsizei n, const GLenum* bufs);
void BlendEquationSeparate(GLenum colour, GLenum alpha);
void BlendFuncSeparate(GLenum srcColour, GLenum dstColour, GLenum srcAlpha, GLenum dstAlpha);

// ---------------------------------------------------------------------------------------------------------
// Window messages

// Once a frame: the GUI-thread requests first, then every waiting window event (Esc, the hot keys, sizes),
// then Alt+Enter.
void PumpWindowMessages();
// Set when Esc in a window (or the window system's close request) has asked the plug-in to quit.
extern bool QuitRequested;
// Stands for the keyboard state Alt+Enter is read from; null reads the surface.
extern bool (*AltEnterHeldOverride)();
// The hot keys F5, F6, F7, F9 with the Shift state.
void HandleHotKey(u32 fkey, bool shift);

// ---------------------------------------------------------------------------------------------------------
// Drawing

// Empties everything the device keeps about GS memory: render and depth targets, memory textures, and
// the ranges host-to-local transfers wrote since the last draw.
void ResetRenderCaches();

// Draws the context's gathered vertices and leaves its vertexCount 0.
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
