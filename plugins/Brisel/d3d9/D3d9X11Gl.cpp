/*
 * Makes an OpenGL context for an existing X11 window and shows its back buffer. The constructor
 * does all the setup and stores the context only once it is current, so a set m_context marks
 * success for Ready and the destructor; each failure leaves a message in m_error instead. Swap
 * needs a successful setup. The display and the X11 window stay the caller's.
 */
#include "D3d9OpenGl.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

D3d9X11Gl::D3d9X11Gl(void* display, unsigned long window) : m_display(display), m_window(window)
{
	Display* dpy = static_cast<Display*>(display);
	XWindowAttributes attributes{};
	if (!dpy || !XGetWindowAttributes(dpy, window, &attributes))
	{
		m_error = "no X11 window";
		return;
	}
	const int wanted[] = {GLX_X_RENDERABLE,
						  True,
						  GLX_DRAWABLE_TYPE,
						  GLX_WINDOW_BIT,
						  GLX_RENDER_TYPE,
						  GLX_RGBA_BIT,
						  GLX_RED_SIZE,
						  8,
						  GLX_GREEN_SIZE,
						  8,
						  GLX_BLUE_SIZE,
						  8,
						  GLX_DOUBLEBUFFER,
						  True,
						  None};
	int count = 0;
	GLXFBConfig* configs = glXChooseFBConfig(dpy, XScreenNumberOfScreen(attributes.screen), wanted, &count);
	// The configuration must match the window's visual, or GLX cannot draw into it.
	GLXFBConfig config = nullptr;
	// Stops at the first match; each visual is a separate allocation and is freed whether it
	// matches or not.
	for (int i = 0; configs && i < count && !config; ++i)
	{
		XVisualInfo* visual = glXGetVisualFromFBConfig(dpy, configs[i]);
		if (visual && visual->visualid == XVisualIDFromVisual(attributes.visual))
			config = configs[i];
		if (visual)
			XFree(visual);
	}
	// Frees only the array; the chosen configuration handle stays usable.
	if (configs)
		XFree(configs);
	if (!config)
	{
		m_error = "no GLX configuration for the window's visual";
		return;
	}
	// A context made without attributes is the compatibility profile.
	GLXContext context = glXCreateNewContext(dpy, config, GLX_RGBA_TYPE, nullptr, True);
	if (!context)
	{
		m_error = "no GLX context";
		return;
	}
	m_glxWindow = glXCreateWindow(dpy, config, window, nullptr);
	if (!glXMakeContextCurrent(dpy, m_glxWindow, m_glxWindow, context))
	{
		m_error = "the GLX context cannot be made current";
		glXDestroyWindow(dpy, m_glxWindow);
		glXDestroyContext(dpy, context);
		m_glxWindow = 0;
		return;
	}
	m_context = context;
}

D3d9X11Gl::~D3d9X11Gl()
{
	if (!m_context)
		return;
	Display* dpy = static_cast<Display*>(m_display);
	// The context is released from the calling thread first, since GLX puts off destroying one
	// that is still current. Destruction therefore belongs on the thread that made it.
	glXMakeContextCurrent(dpy, None, None, nullptr);
	glXDestroyWindow(dpy, m_glxWindow);
	glXDestroyContext(dpy, static_cast<GLXContext>(m_context));
}

void D3d9X11Gl::Size(int& width, int& height)
{
	// Asked of the X server on each call, so a resized window reports its new size.
	XWindowAttributes attributes{};
	XGetWindowAttributes(static_cast<Display*>(m_display), m_window, &attributes);
	width = attributes.width;
	height = attributes.height;
}

void D3d9X11Gl::Swap()
{
	glXSwapBuffers(static_cast<Display*>(m_display), m_glxWindow);
}
