// Presenting on an X11 window through GLX (the test display the test scripts start).

#include "D3d9OpenGl.h"
#include "D3d9TestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <GL/gl.h>

TEST_F(D3d9Test, PresentShowsTheBackBufferRightWayUpOnAnX11Window)
{
	// The display stays open for the whole process: closing it unloads the GLX driver, whose allocations the leak
	// checker would then report without names to suppress them by.
	static Display* const dpy = XOpenDisplay(nullptr);
	if (!dpy)
		GTEST_SKIP() << "no X display";
	const unsigned long window =
		XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 64, 32, 0, 0, WhitePixel(dpy, DefaultScreen(dpy)));
	XMapWindow(dpy, window);
	XSync(dpy, False);
	{
		D3d9X11Gl gl(dpy, window);
		ASSERT_TRUE(gl.Ready()) << gl.Error();
		D3d9Adapter adapter = D3d9MakeAdapter("full");
		adapter.makeBackend = [&](IDirect3DDevice9&) { return D3d9MakeOpenGlBackend(&gl); };
		D3d9UseAdapter(adapter);
		MakeDevice(64, 32);
		// Red over the top half of the back buffer, blue under it.
		const D3DRECT top{0, 0, 64, 16}, bottom{0, 16, 64, 32};
		device->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0);
		device->Clear(1, &bottom, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0);
		ASSERT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
		glFinish();
		XSync(dpy, False);
		XImage* image = XGetImage(dpy, window, 0, 0, 64, 32, AllPlanes, ZPixmap);
		ASSERT_NE(image, nullptr);
		for (int y : {0, 15, 16, 31})
			EXPECT_EQ(XGetPixel(image, 10, y) & 0xFFFFFF, y < 16 ? 0xFF0000u : 0x0000FFu) << "row " << y;
		XDestroyImage(image);
		ReleaseDevice();
	}
	XDestroyWindow(dpy, window);
	XSync(dpy, False);
}
