// The headless output surface: an EGL context on Mesa's surfaceless platform, drawing into a pbuffer of the
// back buffer's size, which stands for the window. No window system is involved; events come only from
// PostHeadlessEvent.

#include <deque>

#include "GsOutputSurface.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace
{
// The display is initialised once for the process and never terminated: terminating it unloads the driver,
// and the next context would load it all again.
EGLDisplay HeadlessDisplay()
{
	// A function-local static runs this once, even with several threads calling. A failure is
	// remembered too: after EGL_NO_DISPLAY every later call returns the same, with no second try.
	static EGLDisplay display = []
	{
		// The platform entry point belongs to an EGL extension, so it is looked up at run time; a
		// null result counts as having no display.
		auto getPlatformDisplay =
			reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
		EGLDisplay d = getPlatformDisplay
						   ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
						   : EGL_NO_DISPLAY;
		EGLint major = 0, minor = 0;
		if (d != EGL_NO_DISPLAY && !eglInitialize(d, &major, &minor))
			d = EGL_NO_DISPLAY;
		return d;
	}();
	return display;
}

class EglOutputSurface final : public GsOutputSurface
{
public:
	// Frees this surface's context and pbuffer only; the display is shared by the whole process
	// and stays initialised.
	~EglOutputSurface() override { DestroyContext(); }

	const char* Name() const override { return "EGL"; }

	bool CreateWindow(s32 width, s32 height, bool fullscreen) override
	{
		if (HeadlessDisplay() == EGL_NO_DISPLAY)
			return false;
		m_windowExists = true;
		// On a new surface the client width is still 0, so this first placement records the size
		// without queuing a Resized event.
		PlaceWindow(fullscreen, width, height);
		return true;
	}

	void DestroyWindow() override
	{
		DestroyContext();
		m_windowExists = false;
		// Events still waiting are dropped, so a window created later does not receive them.
		m_events.clear();
	}

	// There is no window for the host to take.
	uintptr_t WindowHandle() const override { return 0; }

	void CloseConnection() override { DestroyWindow(); }

	void ScreenSize(s32& width, s32& height) const override
	{
		width = m_screenWidth;
		height = m_screenHeight;
	}

	void PlaceWindow(bool fullscreen, s32 width, s32 height) override
	{
		if (fullscreen)
		{
			width = m_screenWidth;
			height = m_screenHeight;
		}
		// A headless window takes any size at once, as if the user had sized it.
		if (m_windowExists && (width != m_clientWidth || height != m_clientHeight) && m_clientWidth != 0)
		{
			// Going from 640 x 480 to 800 x 600 queues one Resized event and stores 800 x 600
			// below at once. If nothing else changes the size before NextEvent takes it, the sizes
			// match and byUser comes out false.
			SurfaceEvent event;
			event.kind = SurfaceEvent::Resized;
			event.width = width;
			event.height = height;
			m_events.push_back(event);
		}
		m_clientWidth = width;
		m_clientHeight = height;
	}

	ContextFailure CreateContext(s32 width, s32 height) override
	{
		DestroyContext();
		const EGLDisplay display = HeadlessDisplay();
		if (display == EGL_NO_DISPLAY || !m_windowExists)
			return ContextFailure::DrawingSurface;
		// The sizes are minimums, and alpha is not constrained, so configurations with alpha bits
		// can be returned as well; the loop below sorts them out.
		const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
										   EGL_PBUFFER_BIT,
										   EGL_RENDERABLE_TYPE,
										   EGL_OPENGL_BIT,
										   EGL_RED_SIZE,
										   8,
										   EGL_GREEN_SIZE,
										   8,
										   EGL_BLUE_SIZE,
										   8,
										   EGL_DEPTH_SIZE,
										   24,
										   EGL_STENCIL_SIZE,
										   8,
										   EGL_NONE};
		EGLConfig configs[32];
		EGLint count = 0;
		if (!eglChooseConfig(display, configAttributes, configs, 32, &count) || count == 0)
			return ContextFailure::PixelFormat;
		// Best first; the first one without alpha bits is the format asked for.
		EGLConfig config = configs[0];
		for (EGLint i = 0; i < count; ++i)
		{
			EGLint alpha = 0;
			eglGetConfigAttrib(display, configs[i], EGL_ALPHA_SIZE, &alpha);
			if (alpha == 0)
			{
				config = configs[i];
				break;
			}
		}
		// A pbuffer keeps the size it was created with, so another back buffer size takes another
		// CreateContext call.
		const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
		m_surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
		if (m_surface == EGL_NO_SURFACE)
			return ContextFailure::SetPixelFormat;
		// The bound API is per-thread state that starts as OpenGL ES. It must be set before
		// eglCreateContext, which makes a context for whichever API is bound.
		if (!eglBindAPI(EGL_OPENGL_API))
		{
			DestroyContext();
			return ContextFailure::CreateContext;
		}
		const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
											EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
		m_context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
		if (m_context == EGL_NO_CONTEXT)
		{
			DestroyContext();
			return ContextFailure::CreateContext;
		}
		if (!eglMakeCurrent(display, m_surface, m_surface, m_context))
		{
			DestroyContext();
			return ContextFailure::MakeCurrent;
		}
		return ContextFailure::Ok;
	}

	bool DestroyContext() override
	{
		const EGLDisplay display = HeadlessDisplay();
		bool released = true;
		if (m_context != EGL_NO_CONTEXT)
		{
			// Only a context current on this thread needs releasing first; EGL would otherwise put
			// off its deletion until it is no longer current. The result reports this step alone.
			if (eglGetCurrentContext() == m_context &&
				!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT))
				released = false;
			eglDestroyContext(display, m_context);
			m_context = EGL_NO_CONTEXT;
		}
		// Checked apart from the context, because CreateContext also comes here when it has a
		// pbuffer but no context yet.
		if (m_surface != EGL_NO_SURFACE)
		{
			eglDestroySurface(display, m_surface);
			m_surface = EGL_NO_SURFACE;
		}
		return released;
	}

	bool HasContext() const override { return m_context != EGL_NO_CONTEXT; }

	GlProcLookup ProcLookup() const override
	{
		return [](const char* name) -> void* { return reinterpret_cast<void*>(eglGetProcAddress(name)); };
	}

	bool SetSwapInterval(int interval) override
	{
		return m_context != EGL_NO_CONTEXT && eglSwapInterval(HeadlessDisplay(), interval);
	}

	void SwapBuffers() override
	{
		// Without a surface nothing is swapped or counted. The count carries on when the context
		// is recreated.
		if (m_surface == EGL_NO_SURFACE)
			return;
		eglSwapBuffers(HeadlessDisplay(), m_surface);
		++m_presented;
	}

	u32 PresentedFrames() const override { return m_presented; }

	void SetTitle(const std::string&) override {}

	bool NextEvent(SurfaceEvent& event) override
	{
		if (m_events.empty())
			return false;
		event = m_events.front();
		m_events.pop_front();
		if (event.kind == SurfaceEvent::Resized)
		{
			// Overwrites whatever byUser the event carried: a posted 800 x 600 against a client
			// size of 640 x 480 counts as the user's, and the client size then follows it.
			event.byUser = event.width != m_clientWidth || event.height != m_clientHeight;
			m_clientWidth = event.width;
			m_clientHeight = event.height;
		}
		return true;
	}

	bool PrimaryButtonHeld() override { return false; }
	bool AltEnterHeld() override { return false; }

	void Post(const SurfaceEvent& event) { m_events.push_back(event); }

	// Queues no event and leaves the client size alone; the next full-screen placement picks up
	// the new values.
	void SetScreenSize(s32 width, s32 height)
	{
		m_screenWidth = width;
		m_screenHeight = height;
	}

private:
	bool m_windowExists = false;
	EGLSurface m_surface = EGL_NO_SURFACE;
	EGLContext m_context = EGL_NO_CONTEXT;
	std::deque<SurfaceEvent> m_events;
	s32 m_clientWidth = 0, m_clientHeight = 0;
	s32 m_screenWidth = 1024, m_screenHeight = 768;
	u32 m_presented = 0;
};
} // namespace

std::unique_ptr<GsOutputSurface> MakeEglOutputSurface()
{
	return std::make_unique<EglOutputSurface>();
}

void PostHeadlessEvent(GsOutputSurface& surface, const SurfaceEvent& event)
{
	// Any other kind of surface fails the cast, and the event is ignored.
	if (auto* headless = dynamic_cast<EglOutputSurface*>(&surface))
		headless->Post(event);
}

void SetHeadlessScreenSize(GsOutputSurface& surface, s32 width, s32 height)
{
	if (auto* headless = dynamic_cast<EglOutputSurface*>(&surface))
		headless->SetScreenSize(width, height);
}
