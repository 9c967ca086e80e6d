// The output window GSopen makes on the X display, its hot keys sent through XTest and the Alt+Enter test.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include <poll.h>

#define TAVRI_PLUGIN_EXPORTS
#include "BriselDevice.h"
#include "BriselPlugin.h"
#include "BriselSeams.h"
#include "BriselSettings.h"
#include "BriselWindow.h"
#include "D3d9Adapter.h"
#include "D3d9Backend.h"
#include "PluginInterface.h"
#include "PrivateXServer.h"
#include "ScratchDir.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace
{
int lastXError = 0;
int RecordXError(Display*, XErrorEvent* error)
{
	lastXError = error->error_code;
	return 0;
}

class BriselWindow : public testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		// One connection for the whole run: closing it would unload the GLX driver with its allocations. The
		// plug-in's window closes its own connection at every GSclose, so the driver is held loaded as well.
		HoldGlDriversOpen();
		if (!display)
			display = XOpenDisplay(nullptr);
	}
	void SetUp() override
	{
		if (!display)
			GTEST_SKIP() << "no X display";
		D3d9UseAdapter(D3d9MakeAdapter("full"));
		settingsDir = m_scratch.Root().string();
		std::ofstream(m_scratch.Path("brisel.ini")) << "[Settings]\nInterlace=2\nAntialiasing=0\nBilinear=1\n";
		GSinit();
		testing::internal::CaptureStdout();
		ASSERT_EQ(GSopen(&handle, "Tavri", 1), 0);
		testing::internal::GetCapturedStdout();
		ASSERT_NE(handle, 0u);
		ClearOnScreenMessages();
	}
	void TearDown() override
	{
		if (!display)
			return;
		GSclose();
		settingsDir = "inis/";
		settings = BriselSettings{};
		pendingWindowWidth = pendingWindowHeight = -1;
		ClearOnScreenMessages();
	}

	void Press(KeySym symbol, bool down)
	{
		XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down, CurrentTime);
		XSync(display, False);
	}
	void Tap(KeySym symbol, KeySym modifier = 0)
	{
		if (modifier)
			Press(modifier, true);
		Press(symbol, true);
		Press(symbol, false);
		if (modifier)
			Press(modifier, false);
	}
	// Waits until the connection has an event to read (one already queued counts), for at most what is left
	// until `end`; false when the time ran out.
	static bool WaitForEvent(Display* connection, std::chrono::steady_clock::time_point end)
	{
		if (XQLength(connection) > 0)
			return true;
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
		if (left.count() <= 0)
			return false;
		pollfd socket = {ConnectionNumber(connection), POLLIN, 0};
		return poll(&socket, 1, static_cast<int>(left.count())) > 0;
	}
	// Vsyncs until the condition holds, each after the window's connection has brought more: an event sent by
	// another connection reaches it at the server's pace, which a loaded machine can slow down, but never lose.
	static bool VsyncUntil(const std::function<bool()>& done)
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		auto* window = static_cast<Display*>(OutputWindowDisplay());
		while (!done())
		{
			if (std::chrono::steady_clock::now() > end)
				return false;
			GSvsync(0);
			if (!done() && window)
				WaitForEvent(window, end);
		}
		return true;
	}
	std::string Settings() const
	{
		std::ifstream file(m_scratch.Path("brisel.ini"), std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(file), {});
	}

	static inline Display* display = nullptr;
	uintptr_t handle = 0;
	ScratchDir m_scratch{"brisel-window"};
};

TEST_F(BriselWindow, IsNamedCentredSizedFromTheSettingsWithABlankCursor)
{
	const Window window = handle;
	XClassHint hint{};
	ASSERT_TRUE(XGetClassHint(display, window, &hint));
	EXPECT_STREQ(hint.res_name, "Brisel");
	EXPECT_STREQ(hint.res_class, "KOVAMU_BRISEL");
	XFree(hint.res_name);
	XFree(hint.res_class);
	char* title = nullptr;
	ASSERT_TRUE(XFetchName(display, window, &title));
	EXPECT_STREQ(title, "Brisel");
	XFree(title);

	XWindowAttributes attributes{};
	ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
	EXPECT_EQ(attributes.width, 640);
	EXPECT_EQ(attributes.height, 480);
	EXPECT_EQ(attributes.map_state, IsViewable);
	int x = 0, y = 0;
	Window child;
	XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
	const int screen = DefaultScreen(display);
	EXPECT_EQ(x, (DisplayWidth(display, screen) - 640) / 2);
	EXPECT_EQ(y, (DisplayHeight(display, screen) - 480) / 2);

	// The pointer over the window shows nothing.
	XWarpPointer(display, 0, window, 0, 0, 0, 0, 320, 240);
	XSync(display, False);
	XFixesCursorImage* cursor = XFixesGetCursorImage(display);
	ASSERT_NE(cursor, nullptr);
	unsigned long visible = 0;
	for (int i = 0; i < cursor->width * cursor->height; ++i)
		visible |= cursor->pixels[i] & 0xff000000ul;
	EXPECT_EQ(visible, 0u) << cursor->width << " x " << cursor->height;
	XFree(cursor);
}

TEST_F(BriselWindow, CloseDestroysTheWindowAndTheNextOpenMakesANewOne)
{
	const Window first = handle;
	GSclose();
	XWindowAttributes attributes{};
	lastXError = 0;
	XErrorHandler previous = XSetErrorHandler(&RecordXError);
	XGetWindowAttributes(display, first, &attributes);
	XSync(display, False);
	XSetErrorHandler(previous);
	EXPECT_EQ(lastXError, BadWindow);

	testing::internal::CaptureStdout();
	ASSERT_EQ(GSopen(&handle, "Tavri", 1), 0);
	testing::internal::GetCapturedStdout();
	// The plug-in connects again for the new window, and X may hand the new connection the ids the closed one
	// had: the new window can have the old one's number, but it is a window again, and shown.
	EXPECT_NE(handle, 0u);
	ASSERT_TRUE(XGetWindowAttributes(display, handle, &attributes));
	EXPECT_EQ(attributes.map_state, IsViewable);
}

TEST_F(BriselWindow, HotKeysReachThePluginAndAPadReaderOnTheSameWindow)
{
	// A second client reading the window's keys, as the pad plug-in does.
	Display* pad = XOpenDisplay(nullptr);
	ASSERT_NE(pad, nullptr);
	XSelectInput(pad, handle, KeyPressMask);
	XSync(pad, False);

	Tap(XK_F5);
	ASSERT_TRUE(VsyncUntil([] { return settings.interlace != 2; }));
	EXPECT_EQ(settings.interlace, 0);
	EXPECT_NE(Settings().find("Interlace=0"), std::string::npos) << Settings();
	EXPECT_EQ(OnScreenMessages().back().text, "interlace on - mode 0");

	Tap(XK_F6, XK_Shift_L);
	ASSERT_TRUE(VsyncUntil([] { return settings.antialiasing != 0; }));
	EXPECT_EQ(settings.antialiasing, 4);
	EXPECT_EQ(OnScreenMessages().back().text, "anti-aliasing - AA 16x");

	// The pad's connection saw both presses.
	int f5 = 0, f6 = 0;
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while ((!f5 || !f6) && std::chrono::steady_clock::now() < end)
	{
		if (!XPending(pad))
		{
			WaitForEvent(pad, end);
			continue;
		}
		XEvent event;
		XNextEvent(pad, &event);
		if (event.type != KeyPress)
			continue;
		const KeySym symbol = XLookupKeysym(&event.xkey, 0);
		f5 += symbol == XK_F5;
		f6 += symbol == XK_F6;
	}
	EXPECT_EQ(f5, 1);
	EXPECT_EQ(f6, 1);
	XCloseDisplay(pad);
}

TEST_F(BriselWindow, EscWhileWindowedStopsThatVsyncsPumpAndKeepsTheWindow)
{
	const u32 before = gameOptions;
	Tap(XK_Escape);
	Tap(XK_F9);
	// The pump stops at Esc: F9, sent after it, waits for the next vsync.
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	bool closed = false;
	auto* window = static_cast<Display*>(OutputWindowDisplay());
	while (!closed && std::chrono::steady_clock::now() < end)
	{
		closed = !PumpWindowMessages();
		if (!closed)
			WaitForEvent(window, end);
	}
	ASSERT_TRUE(closed);
	EXPECT_EQ(gameOptions, before);
	ASSERT_TRUE(VsyncUntil([&] { return gameOptions != before; }));
	EXPECT_EQ(gameOptions, before ^ GameOption_Path3Hack);
	XWindowAttributes attributes{};
	ASSERT_TRUE(XGetWindowAttributes(display, handle, &attributes));
	EXPECT_EQ(attributes.map_state, IsViewable);
}

// The window manager's close reaches the plug-in as a request (without the protocol the manager would cut the
// plug-in's connection): the window leaves the screen, the device stays until the plug-in is closed, and the host
// sees the window go.
TEST_F(BriselWindow, TheWindowManagersCloseTakesTheWindowFromTheScreenAndKeepsTheDevice)
{
	Atom* protocols = nullptr;
	int count = 0;
	ASSERT_TRUE(XGetWMProtocols(display, handle, &protocols, &count));
	const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
	EXPECT_EQ(count, 1);
	EXPECT_EQ(count > 0 ? protocols[0] : 0, deleteWindow);
	if (protocols)
		XFree(protocols);

	XEvent close{};
	close.xclient.type = ClientMessage;
	close.xclient.window = handle;
	close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
	close.xclient.format = 32;
	close.xclient.data.l[0] = static_cast<long>(deleteWindow);
	close.xclient.data.l[1] = CurrentTime;
	XSendEvent(display, handle, False, NoEventMask, &close);
	XSync(display, False);
	XWindowAttributes attributes{};
	ASSERT_TRUE(VsyncUntil(
		[&]
		{
			XGetWindowAttributes(display, handle, &attributes);
			return attributes.map_state == IsUnmapped;
		}));
	EXPECT_NE(OutputWindowDisplay(), nullptr) << "the window and its connection stay until the close";
}

TEST_F(BriselWindow, AltEnterHeldTogglesFullScreenAtEveryVsync)
{
	Press(XK_Alt_L, true);
	Press(XK_Return, true);
	// The key state is the server's: once the presses are synced, every vsync sees both keys down.
	const struct
	{
		bool full;
		s32 width, height;
	} expected[] = {{true, 1280, 960}, {false, 640, 480}, {true, 1280, 960}};
	for (const auto& e : expected)
	{
		GSvsync(0);
		EXPECT_EQ((settings.options & Option_FullScreen) != 0, e.full);
		EXPECT_EQ(pendingWindowWidth, e.width);
		EXPECT_EQ(pendingWindowHeight, e.height);
	}
	Press(XK_Return, false);
	Press(XK_Alt_L, false);
	GSvsync(0);
	EXPECT_NE(settings.options & Option_FullScreen, 0u) << "released keys toggle nothing";
	// The full-screen window is borderless and of the full-screen size once the server has placed it.
	XSync(display, False);
	XWindowAttributes attributes{};
	ASSERT_TRUE(VsyncUntil(
		[&]
		{
			XGetWindowAttributes(display, handle, &attributes);
			return attributes.width == 1280;
		}));
	EXPECT_EQ(attributes.height, 960);
	// Esc in full screen goes back to the window's size.
	Tap(XK_Escape);
	ASSERT_TRUE(VsyncUntil([] { return (settings.options & Option_FullScreen) == 0; }));
	EXPECT_EQ(deviceWidth, 640);
	EXPECT_EQ(deviceHeight, 480);
}
} // namespace

namespace
{
// The colour the server holds at a point of the window, as 0xRRGGBB.
u32 WindowPixel(Display* connection, Window window, int x, int y)
{
	XImage* image = XGetImage(connection, window, x, y, 1, 1, AllPlanes, ZPixmap);
	if (!image)
		return 0xFFFFFFFFu;
	const u32 pixel = static_cast<u32>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
	XDestroyImage(image);
	return pixel;
}

// What the plug-in's connection has sent (its GLX swap among it) is done at the server before we read.
void SyncPluginConnection()
{
	if (auto* plugin = static_cast<Display*>(OutputWindowDisplay()))
		XSync(plugin, False);
}
} // namespace

TEST_F(BriselWindow, TheRunningPlugInDrawsIntoItsWindowAndAgainAfterTheDeviceIsMadeAgain)
{
	// As the plug-in library does: devices of this open draw on a GLX context bound to the window.
	GSclose();
	drawIntoWindow = true;
	testing::internal::CaptureStdout();
	const int32_t opened = GSopen(&handle, "Tavri", 1);
	const std::string out = testing::internal::GetCapturedStdout();
	drawIntoWindow = false;
	ASSERT_EQ(opened, 0) << out;
	ASSERT_NE(device, nullptr);
	EXPECT_EQ(D3d9RecordedDraws(device), nullptr) << "the OpenGL backend, not the recording one";
	EXPECT_EQ(out.find("No OpenGL"), std::string::npos) << out;

	const auto show = [&](D3DCOLOR colour)
	{
		device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
		device->Present(nullptr, nullptr, 0, nullptr);
		SyncPluginConnection();
	};
	show(0xff20c040);
	EXPECT_EQ(WindowPixel(display, handle, 5, 5), 0x20c040u);
	EXPECT_EQ(WindowPixel(display, handle, 634, 474), 0x20c040u);

	// A new size makes a new device, on the same context.
	testing::internal::CaptureStdout();
	RecreateGsDevice(640, 480);
	testing::internal::GetCapturedStdout();
	ASSERT_NE(device, nullptr);
	EXPECT_EQ(D3d9RecordedDraws(device), nullptr);
	show(0xff8010f0);
	EXPECT_EQ(WindowPixel(display, handle, 320, 240), 0x8010f0u);

	// After the close, new devices take the test's backend again.
	GSclose();
	testing::internal::CaptureStdout();
	ASSERT_EQ(GSopen(&handle, "Tavri", 1), 0);
	testing::internal::GetCapturedStdout();
	EXPECT_NE(D3d9RecordedDraws(device), nullptr);
}
