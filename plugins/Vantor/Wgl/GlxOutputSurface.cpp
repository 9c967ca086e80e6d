// The output window on an X display, with a GLX context.

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "GsOutputSurface.h"
#include "Utilities/VirtualKeys.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace
{
// The connection outlives the windows: a plug-in that is closed and opened again with every pause keeps one
// connection instead of making a new one each time. A busy X server can refuse a connection for a moment, so
// opening it is tried a few times.
Display* SharedDisplay = nullptr;

Display* OpenDisplay()
{
	for (int attempt = 0; attempt < 5 && std::getenv("DISPLAY") && !SharedDisplay; ++attempt)
	{
		if (attempt)
			usleep(20000 << attempt);
		SharedDisplay = XOpenDisplay(nullptr);
	}
	return SharedDisplay;
}

// X errors of the calls below (a focus request the server refuses) are expected and harmless.
int IgnoreXError(Display*, XErrorEvent*)
{
	return 0;
}

// The _MOTIF_WM_HINTS record: flags, functions, decorations, input mode, status.
struct MotifHints
{
	unsigned long flags, functions, decorations;
	long inputMode;
	unsigned long status;
};

class GlxOutputSurface final : public GsOutputSurface
{
public:
	~GlxOutputSurface() override
	{
		DestroyContext();
		DestroyWindow();
	}

	const char* Name() const override { return "GLX"; }

	bool CreateWindow(s32 width, s32 height, bool fullscreen) override
	{
		if (m_window)
			return true;
		m_display = OpenDisplay();
		if (!m_display)
			return false;
		m_screen = DefaultScreen(m_display);
		if (!ChooseConfig())
			return false;

		XVisualInfo* visual = glXGetVisualFromFBConfig(m_display, m_config);
		if (!visual)
			return false;
		const Window root = RootWindow(m_display, m_screen);
		m_colormap = XCreateColormap(m_display, root, visual->visual, AllocNone);
		XSetWindowAttributes attributes = {};
		attributes.colormap = m_colormap;
		attributes.background_pixel = BlackPixel(m_display, m_screen);
		attributes.border_pixel = 0;
		attributes.event_mask = KeyPressMask | StructureNotifyMask | FocusChangeMask;
		m_window = XCreateWindow(m_display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
								 visual->depth, InputOutput, visual->visual,
								 CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
		XFree(visual);
		if (!m_window)
			return false;

		m_clientWidth = width;
		m_clientHeight = height;
		m_deleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
		XSetWMProtocols(m_display, m_window, &m_deleteWindow, 1);
		XClassHint classHint = {const_cast<char*>("Vantor"), const_cast<char*>("KOVAMU_BRISEL")};
		XSetClassHint(m_display, m_window, &classHint);
		SetTitle("Vantor");
		HideCursor();
		PlaceWindow(fullscreen, width, height);

		XMapRaised(m_display, m_window);
		WaitForMap();
		XErrorHandler previous = XSetErrorHandler(&IgnoreXError);
		XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
		XSync(m_display, False);
		XSetErrorHandler(previous);
		return true;
	}

	void DestroyWindow() override
	{
		if (!m_display || !m_window)
			return;
		DestroyContext();
		XDestroyWindow(m_display, m_window);
		if (m_cursor)
			XFreeCursor(m_display, m_cursor);
		if (m_colormap)
			XFreeColormap(m_display, m_colormap);
		XSync(m_display, False);
		m_window = 0;
		m_cursor = 0;
		m_colormap = 0;
	}

	uintptr_t WindowHandle() const override { return m_window; }

	void CloseConnection() override
	{
		DestroyWindow();
		if (SharedDisplay)
			XCloseDisplay(SharedDisplay);
		SharedDisplay = nullptr;
		m_display = nullptr;
	}

	void ScreenSize(s32& width, s32& height) const override
	{
		Display* display = m_display ? m_display : OpenDisplay();
		width = display ? DisplayWidth(display, DefaultScreen(display)) : 0;
		height = display ? DisplayHeight(display, DefaultScreen(display)) : 0;
	}

	void PlaceWindow(bool fullscreen, s32 width, s32 height) override
	{
		if (!m_window)
			return;
		s32 screenWidth, screenHeight;
		ScreenSize(screenWidth, screenHeight);
		MotifHints hints = {2, 0, fullscreen ? 0ul : 1ul, 0, 0}; // flags: decorations given
		const Atom motif = XInternAtom(m_display, "_MOTIF_WM_HINTS", False);
		XChangeProperty(m_display, m_window, motif, motif, 32, PropModeReplace,
						reinterpret_cast<unsigned char*>(&hints), 5);
		SetFullscreenState(fullscreen);
		if (fullscreen)
		{
			width = screenWidth;
			height = screenHeight;
		}
		m_requestedWidth = width;
		m_requestedHeight = height;
		const int x = fullscreen ? 0 : (screenWidth - width) / 2;
		const int y = fullscreen ? 0 : (screenHeight - height) / 2;
		XMoveResizeWindow(m_display, m_window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
		if (fullscreen)
			XRaiseWindow(m_display, m_window);
		XSync(m_display, False);
	}

	ContextFailure CreateContext(s32, s32) override
	{
		DestroyContext();
		if (!m_window)
			return ContextFailure::DrawingSurface;
		m_glxWindow = glXCreateWindow(m_display, m_config, m_window, nullptr);
		if (!m_glxWindow)
			return ContextFailure::DrawingSurface;
		// A legacy context is the compatibility profile, which the fixed-function parts of the device need.
		m_context = glXCreateNewContext(m_display, m_config, GLX_RGBA_TYPE, nullptr, True);
		if (!m_context)
		{
			DestroyContext();
			return ContextFailure::CreateContext;
		}
		if (!glXMakeContextCurrent(m_display, m_glxWindow, m_glxWindow, m_context))
		{
			DestroyContext();
			return ContextFailure::MakeCurrent;
		}
		return ContextFailure::Ok;
	}

	bool DestroyContext() override
	{
		bool released = true;
		if (m_context)
		{
			if (glXGetCurrentContext() == m_context && !glXMakeContextCurrent(m_display, 0, 0, nullptr))
				released = false;
			glXDestroyContext(m_display, m_context);
			m_context = nullptr;
		}
		if (m_glxWindow)
		{
			glXDestroyWindow(m_display, m_glxWindow);
			m_glxWindow = 0;
		}
		if (m_display)
			XSync(m_display, False);
		return released;
	}

	bool HasContext() const override { return m_context != nullptr; }

	GlProcLookup ProcLookup() const override
	{
		return [](const char* name) -> void*
		{ return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name))); };
	}

	bool SetSwapInterval(int interval) override
	{
		if (!m_glxWindow)
			return false;
		const char* extensions = glXQueryExtensionsString(m_display, m_screen);
		if (HasWord(extensions, "GLX_EXT_swap_control"))
		{
			auto swapInterval = reinterpret_cast<void (*)(Display*, GLXDrawable, int)>(
				glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
			if (swapInterval)
			{
				swapInterval(m_display, m_glxWindow, interval);
				return true;
			}
		}
		if (HasWord(extensions, "GLX_MESA_swap_control"))
		{
			auto swapInterval = reinterpret_cast<int (*)(unsigned)>(
				glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
			if (swapInterval)
				return swapInterval(static_cast<unsigned>(interval)) == 0;
		}
		return false;
	}

	void SwapBuffers() override
	{
		if (!m_glxWindow)
			return;
		glXSwapBuffers(m_display, m_glxWindow);
		++m_presented;
	}

	u32 PresentedFrames() const override { return m_presented; }

	void SetTitle(const std::string& utf8) override
	{
		if (!m_window)
			return;
		XStoreName(m_display, m_window, utf8.c_str());
		const Atom name = XInternAtom(m_display, "_NET_WM_NAME", False);
		const Atom type = XInternAtom(m_display, "UTF8_STRING", False);
		XChangeProperty(m_display, m_window, name, type, 8, PropModeReplace,
						reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
		XFlush(m_display);
	}

	bool NextEvent(SurfaceEvent& event) override
	{
		while (m_window && XPending(m_display))
		{
			XEvent x;
			XNextEvent(m_display, &x);
			if (x.xany.window != m_window)
				continue;
			switch (x.type)
			{
				case KeyPress:
				{
					const KeySym keysym = XLookupKeysym(&x.xkey, 0);
					event = {};
					event.kind = SurfaceEvent::KeyDown;
					event.key = VirtualKeyFromKeysym(keysym);
					event.shift = (x.xkey.state & ShiftMask) != 0;
					if (event.key)
						return true;
					break;
				}
				case ConfigureNotify:
				{
					const s32 width = x.xconfigure.width, height = x.xconfigure.height;
					if (width == m_clientWidth && height == m_clientHeight)
						break;
					m_clientWidth = width;
					m_clientHeight = height;
					event = {};
					event.kind = SurfaceEvent::Resized;
					event.width = width;
					event.height = height;
					event.byUser = width != m_requestedWidth || height != m_requestedHeight;
					return true;
				}
				case ClientMessage:
					if (static_cast<Atom>(x.xclient.data.l[0]) == m_deleteWindow)
					{
						// The window manager's close: the window leaves the screen at once, as a closed window does;
						// the device keeps drawing into it until the plug-in is closed, which destroys it. The host
						// sees the window go and stops the machine.
						// A round trip, not a flush: the server has taken the window off the screen before the host
						// (another connection) is told, so whoever looks next sees it gone.
						XWithdrawWindow(m_display, m_window, m_screen);
						XSync(m_display, False);
						event = {};
						event.kind = SurfaceEvent::CloseRequest;
						return true;
					}
					break;
				default: break;
			}
		}
		return false;
	}

	bool PrimaryButtonHeld() override
	{
		if (!m_window)
			return false;
		Window root, child;
		int rootX, rootY, x, y;
		unsigned mask = 0;
		XQueryPointer(m_display, m_window, &root, &child, &rootX, &rootY, &x, &y, &mask);
		return (mask & Button1Mask) != 0;
	}

	bool AltEnterHeld() override
	{
		if (!m_display)
			return false;
		char keys[32];
		XQueryKeymap(m_display, keys);
		auto held = [&](KeySym keysym)
		{
			const KeyCode code = XKeysymToKeycode(m_display, keysym);
			return code != 0 && (keys[code >> 3] >> (code & 7)) & 1;
		};
		return (held(XK_Alt_L) || held(XK_Alt_R)) && (held(XK_Return) || held(XK_KP_Enter));
	}

private:
	static bool HasWord(const char* list, const char* word)
	{
		if (!list)
			return false;
		const size_t length = std::strlen(word);
		for (const char* p = list; (p = std::strstr(p, word)); p += length)
			if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
				return true;
		return false;
	}

	bool ChooseConfig()
	{
		const int attributes[] = {GLX_X_RENDERABLE,
								  True,
								  GLX_DRAWABLE_TYPE,
								  GLX_WINDOW_BIT,
								  GLX_RENDER_TYPE,
								  GLX_RGBA_BIT,
								  GLX_X_VISUAL_TYPE,
								  GLX_TRUE_COLOR,
								  GLX_RED_SIZE,
								  8,
								  GLX_GREEN_SIZE,
								  8,
								  GLX_BLUE_SIZE,
								  8,
								  GLX_DEPTH_SIZE,
								  24,
								  GLX_STENCIL_SIZE,
								  8,
								  GLX_DOUBLEBUFFER,
								  True,
								  0};
		int count = 0;
		GLXFBConfig* configs = glXChooseFBConfig(m_display, m_screen, attributes, &count);
		if (!configs || count == 0)
		{
			if (configs)
				XFree(configs);
			return false;
		}
		// The list is sorted best first; the first one without alpha bits is the format asked for.
		m_config = configs[0];
		for (int i = 0; i < count; ++i)
		{
			int alpha = 0;
			glXGetFBConfigAttrib(m_display, configs[i], GLX_ALPHA_SIZE, &alpha);
			if (alpha == 0)
			{
				m_config = configs[i];
				break;
			}
		}
		XFree(configs);
		return true;
	}

	void HideCursor()
	{
		static const char empty[1] = {0};
		const Pixmap pixmap = XCreateBitmapFromData(m_display, m_window, empty, 1, 1);
		XColor black = {};
		m_cursor = XCreatePixmapCursor(m_display, pixmap, pixmap, &black, &black, 0, 0);
		XDefineCursor(m_display, m_window, m_cursor);
		XFreePixmap(m_display, pixmap);
	}

	// A window manager puts a window in full-screen state on request; without one the placement alone does it.
	void SetFullscreenState(bool fullscreen)
	{
		const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", True);
		if (check == 0)
			return;
		Atom type;
		int format;
		unsigned long count, after;
		unsigned char* data = nullptr;
		const bool managed = XGetWindowProperty(m_display, RootWindow(m_display, m_screen), check, 0, 1, False,
												XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
							 count == 1;
		if (data)
			XFree(data);
		if (!managed)
			return;
		XEvent message = {};
		message.xclient.type = ClientMessage;
		message.xclient.window = m_window;
		message.xclient.message_type = XInternAtom(m_display, "_NET_WM_STATE", False);
		message.xclient.format = 32;
		message.xclient.data.l[0] = fullscreen ? 1 : 0; // add, remove
		message.xclient.data.l[1] = static_cast<long>(XInternAtom(m_display, "_NET_WM_STATE_FULLSCREEN", False));
		message.xclient.data.l[3] = 1;
		XSendEvent(m_display, RootWindow(m_display, m_screen), False, SubstructureNotifyMask | SubstructureRedirectMask,
				   &message);
	}

	// The window is drawn into and given the focus only once it is on the screen; a window manager may take a
	// moment to map it.
	void WaitForMap()
	{
		XEvent event;
		for (int attempt = 0; attempt < 100; ++attempt)
		{
			XSync(m_display, False);
			if (XCheckTypedWindowEvent(m_display, m_window, MapNotify, &event))
				return;
			usleep(10000);
		}
	}

	Display* m_display = nullptr;
	int m_screen = 0;
	GLXFBConfig m_config = nullptr;
	Colormap m_colormap = 0;
	Window m_window = 0;
	Cursor m_cursor = 0;
	Atom m_deleteWindow = 0;
	GLXWindow m_glxWindow = 0;
	GLXContext m_context = nullptr;
	s32 m_clientWidth = 0, m_clientHeight = 0;
	s32 m_requestedWidth = 0, m_requestedHeight = 0;
	u32 m_presented = 0;
};
} // namespace

std::unique_ptr<GsOutputSurface> MakeGlxOutputSurface()
{
	return std::make_unique<GlxOutputSurface>();
}
