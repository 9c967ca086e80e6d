#pragma once

// The output window and its OpenGL context, as the device sees them.
//
// The device needs little of the window system: a top-level window "Vantor" whose id crosses the plug-in
// interface, placed windowed (centred, at a client size) or full screen (a borderless window of the screen's
// size; the display mode is never switched); a double-buffered context with 8-bit RGB, no alpha, 24 bits of
// depth and 8 of stencil, made current on the calling thread; the entry points of that context by name; the
// swap, the title, and the window's events (keys, size changes, a close request) with the state of the mouse
// button and of Alt+Enter.
//
// Two surfaces exist: GLX on an X display (the window the user sees) and EGL without any display (the same
// device rendering into an off-screen pbuffer), on which the tests and benchmarks run headless.

#include <cstdint>
#include <memory>
#include <string>

#include "GlFunctions.h"
#include "Utilities/Types.h"

struct SurfaceEvent
{
	enum Kind
	{
		KeyDown, // key: a virtual-key number; shift: Shift held
		Resized, // width, height: the new client size; byUser: not the size the plug-in last asked for
		CloseRequest,
	};
	Kind kind = KeyDown;
	u32 key = 0;
	bool shift = false;
	s32 width = 0, height = 0;
	bool byUser = false;
};

// Why a context could not be made, numbered as the device's messages number them.
enum class ContextFailure
{
	Ok = 0,
	DrawingSurface = 1, // "(1) Can't Create A GL Device Context."
	PixelFormat = 2,    // "(2) Can't Find A Suitable PixelFormat."
	SetPixelFormat = 3, // "(3) Can't Set The PixelFormat."
	CreateContext = 4,  // "(4) Can't Create A GL Rendering Context."
	MakeCurrent = 5,    // "(5) Can't Activate The GL Rendering Context."
};

class GsOutputSurface
{
public:
	virtual ~GsOutputSurface() = default;

	// "GLX" or "EGL".
	virtual const char* Name() const = 0;

	// Creates and shows the window (with an empty cursor) at the client size, windowed or full screen; false
	// when the window system refuses.
	virtual bool CreateWindow(s32 width, s32 height, bool fullscreen) = 0;
	virtual void DestroyWindow() = 0;
	// The id that crosses the plug-in interface; 0 when there is no window.
	virtual uintptr_t WindowHandle() const = 0;
	// Ends the connection to the window system (the plug-in's shutdown).
	virtual void CloseConnection() = 0;

	// The size of the screen the window lies on.
	virtual void ScreenSize(s32& width, s32& height) const = 0;
	// Windowed: the client size given, centred on the screen, decorated. Full screen: the screen's size at its
	// corner, borderless, above everything.
	virtual void PlaceWindow(bool fullscreen, s32 width, s32 height) = 0;

	// Creates the context for a back buffer of the given size and makes it current on the calling thread.
	virtual ContextFailure CreateContext(s32 width, s32 height) = 0;
	// Makes no context current and deletes it; false when the window system refused either step. Safe without
	// a context.
	virtual bool DestroyContext() = 0;
	virtual bool HasContext() const = 0;
	virtual GlProcLookup ProcLookup() const = 0;
	// Through the swap-control extension of the window system; false when it has none.
	virtual bool SetSwapInterval(int interval) = 0;
	virtual void SwapBuffers() = 0;
	// Swaps since the surface was made.
	virtual u32 PresentedFrames() const = 0;

	virtual void SetTitle(const std::string& utf8) = 0;

	// The next waiting event, removed from the queue; false when none waits.
	virtual bool NextEvent(SurfaceEvent& event) = 0;
	// Whether the primary mouse button is held now (a window being sized by the user).
	virtual bool PrimaryButtonHeld() = 0;
	// Whether Alt and Enter are both held now.
	virtual bool AltEnterHeld() = 0;
};

std::unique_ptr<GsOutputSurface> MakeGlxOutputSurface();
std::unique_ptr<GsOutputSurface> MakeEglOutputSurface();

// What headless callers give the EGL surface instead of a window system: events for the device to see, and the
// size its screen reports (1024 x 768 unless set).
void PostHeadlessEvent(GsOutputSurface& surface, const SurfaceEvent& event);
void SetHeadlessScreenSize(GsOutputSurface& surface, s32 width, s32 height);
