/*
 * Creates an OpenGL 3.3 compatibility context through EGL with no window or surface and makes it
 * current on the constructing thread; a step that fails leaves its reason in m_error, and the
 * destructor releases the context.
 */
#include "D3d9OpenGl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

D3d9HeadlessGl::D3d9HeadlessGl()
{
	const auto getDisplay =
		reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
	if (!getDisplay)
	{
		m_error = "EGL has no platform displays";
		return;
	}
	EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
	EGLint major = 0, minor = 0;
	if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API))
	{
		m_error = "no surfaceless EGL display";
		return;
	}
	const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
								 3,
								 EGL_CONTEXT_MINOR_VERSION,
								 3,
								 EGL_CONTEXT_OPENGL_PROFILE_MASK,
								 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
								 EGL_NONE};
	// No config is chosen, since no surface will ever have to match one; the context is made
	// current without any.
	EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
	if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
	{
		m_error = "no OpenGL 3.3 compatibility context";
		if (context != EGL_NO_CONTEXT)
			eglDestroyContext(display, context);
		return;
	}
	m_display = display;
	m_context = context;
}

D3d9HeadlessGl::~D3d9HeadlessGl()
{
	// The display stays initialised: terminating it unloads the driver, whose allocations the leak checker would
	// then report without names to suppress them by.
	if (m_context)
	{
		// EGL defers destroying a context that is still current, so it is released from this
		// thread first.
		eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
		eglDestroyContext(m_display, m_context);
	}
}
