// The output window on the X display (GLX under the test scripts' Xvfb), seen as another X client sees it: its
// title, size and place, what the keys and sizes the user gives it do to the device, and a picture of it.

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"
#include "TestDisplay.h"

#include "GlRecorder.h"
#include "GlTestSupport.h"
#include "OnScreenFont.h"
#include "PluginConfig.h"
#include "ScratchDir.h"
#include "VantorDevice.h"
#include "VantorLog.h"
#include "VantorPlugin.h"
#include "VantorShaders.h"
#include "Wgl/GsOutputSurface.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace
{
bool AltEnterHeld = false;

class VantorWindowTest : public testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (the test scripts start Xvfb)";
		ShowMessageBoxText = [](const std::string&, const std::string&) {};
		MakeOutputSurface = &MakeGlxOutputSurface;
		config.SetDefaults();
		recorder = std::make_unique<GlRecorder>();
		testing::internal::CaptureStdout();
		GSinit();
		GSsetSettingsDir(dir.Root().c_str());
		opened = GSopen(&window, "Tavri", 1);
		log = testing::internal::GetCapturedStdout();
		ASSERT_EQ(opened, 0) << log;
		ASSERT_NE(window, 0u);
		display = OpenTestDisplay();
		ASSERT_NE(display, nullptr);
		AltEnterHeldOverride = [] { return AltEnterHeld; };
		AltEnterHeld = false;
		QuitRequested = false;
	}

	void TearDown() override
	{
		if (display)
			XCloseDisplay(display);
		testing::internal::CaptureStdout();
		GSclose();
		GSshutdown();
		testing::internal::GetCapturedStdout();
		recorder.reset();
		AltEnterHeldOverride = nullptr;
		MakeOutputSurface = &DefaultOutputSurface;
		ShowMessageBoxText = &DefaultMessageBoxText;
		config.SetDefaults();
	}

	// Pumps the window's messages until the condition holds (true) or ten seconds pass (false): the bound only ends a
	// failure.
	bool PumpUntil(const std::function<bool()>& condition)
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (std::chrono::steady_clock::now() < end)
		{
			PumpWindowMessages();
			if (condition())
				return true;
			usleep(5000);
		}
		return false;
	}

	void SendKey(KeySym keysym)
	{
		XEvent event = {};
		event.xkey.type = KeyPress;
		event.xkey.display = display;
		event.xkey.window = static_cast<Window>(window);
		event.xkey.root = DefaultRootWindow(display);
		event.xkey.time = CurrentTime;
		event.xkey.same_screen = True;
		event.xkey.keycode = XKeysymToKeycode(display, keysym);
		XSendEvent(display, static_cast<Window>(window), True, KeyPressMask, &event);
		XSync(display, False);
	}

	// Size and place of the window on the screen.
	XWindowAttributes Attributes()
	{
		XSync(display, False);
		XWindowAttributes attributes = {};
		XGetWindowAttributes(display, static_cast<Window>(window), &attributes);
		Window child;
		XTranslateCoordinates(display, static_cast<Window>(window), DefaultRootWindow(display), 0, 0, &attributes.x,
							  &attributes.y, &child);
		return attributes;
	}

	PluginWorkingFolder folder{"vantor-window"};
	const ScratchDir& dir = folder.Dir();
	std::unique_ptr<GlRecorder> recorder;
	uintptr_t window = 0;
	int opened = -1;
	std::string log;
	Display* display = nullptr;
};

TEST_F(VantorWindowTest, OpenMakesAWindowCalledVantorWithItsDevice)
{
	char* name = nullptr;
	ASSERT_TRUE(XFetchName(display, static_cast<Window>(window), &name));
	EXPECT_STREQ(name, "Vantor");
	XFree(name);
	XClassHint hint = {};
	ASSERT_TRUE(XGetClassHint(display, static_cast<Window>(window), &hint));
	EXPECT_STREQ(hint.res_class, "KOVAMU_BRISEL");
	XFree(hint.res_name);
	XFree(hint.res_class);
	const XWindowAttributes attributes = Attributes();
	EXPECT_EQ(attributes.width, 640);
	EXPECT_EQ(attributes.height, 480);
	EXPECT_EQ(attributes.map_state, IsViewable);
	// Centred on the 1024 x 768 screen.
	EXPECT_EQ(attributes.x, (1024 - 640) / 2);
	EXPECT_EQ(attributes.y, (768 - 480) / 2);
	EXPECT_TRUE(DeviceExists());
	EXPECT_EQ(OutputWindowHandle(), window);
	EXPECT_NE(log.find("Vantor-RX: Initialization successful.\n"), std::string::npos) << log;
}

TEST_F(VantorWindowTest, SizingTheWindowChangesTheViewportAndTheIniSize)
{
	XResizeWindow(display, static_cast<Window>(window), 10, 10);
	XSync(display, False);
	ASSERT_TRUE(PumpUntil([] { return OutputWindow.clientWidth == 10; }));
	EXPECT_EQ(OutputWindow.backBufferWidth, 16);
	EXPECT_EQ(OutputWindow.backBufferHeight, 16);
	EXPECT_EQ(config.width, 10);
	EXPECT_EQ(config.height, 10);
	EXPECT_EQ(PendingDeviceWidth, 10);
	EXPECT_EQ(PendingDeviceHeight, 10);

	// The frame's end makes the device again: 10 with its low bits cleared is 8, raised to 16.
	recorder->Clear();
	ApplyPendingDeviceSize();
	EXPECT_EQ(PendingDeviceWidth, -1);
	EXPECT_TRUE(DeviceExists());
	ASSERT_FALSE(recorder->CallsOf("glViewport").empty());
	EXPECT_EQ(recorder->CallsOf("glViewport")[0].Text(), "glViewport(0, 0, 16, 16)");
}

TEST_F(VantorWindowTest, AltEnterSwitchesToAFullScreenDeviceAndBack)
{
	AltEnterHeld = true;
	PumpWindowMessages();
	EXPECT_TRUE(config.VTOptions & VTOption_Fullscreen);
	EXPECT_EQ(PendingDeviceWidth, 1280);
	EXPECT_EQ(PendingDeviceHeight, 960);
	// Held over several frames, it counts once.
	PumpWindowMessages();
	EXPECT_TRUE(config.VTOptions & VTOption_Fullscreen);

	ApplyPendingDeviceSize();
	XWindowAttributes attributes = Attributes();
	EXPECT_EQ(attributes.x, 0);
	EXPECT_EQ(attributes.y, 0);
	EXPECT_EQ(attributes.width, 1024);
	EXPECT_EQ(attributes.height, 768);
	EXPECT_EQ(OutputWindow.backBufferWidth, 1024);
	EXPECT_EQ(OutputWindow.backBufferHeight, 768);

	AltEnterHeld = false;
	PumpWindowMessages();
	AltEnterHeld = true;
	PumpWindowMessages();
	EXPECT_FALSE(config.VTOptions & VTOption_Fullscreen);
	EXPECT_EQ(PendingDeviceWidth, 640);
	EXPECT_EQ(PendingDeviceHeight, 480);
	ApplyPendingDeviceSize();
	attributes = Attributes();
	EXPECT_EQ(attributes.width, 640);
	EXPECT_EQ(attributes.height, 480);
	EXPECT_EQ(OutputWindow.backBufferWidth, 640);
}

TEST_F(VantorWindowTest, EscapeInFullScreenReturnsToTheWindow)
{
	config.VTOptions |= VTOption_Fullscreen;
	RecreateDevice(640, 480);
	ASSERT_EQ(Attributes().width, 1024);
	SendKey(XK_Escape);
	ASSERT_TRUE(PumpUntil([] { return !(config.VTOptions & VTOption_Fullscreen); }));
	EXPECT_FALSE(QuitRequested);
	EXPECT_TRUE(DeviceExists());
	EXPECT_EQ(OutputWindow.backBufferWidth, 640);
	EXPECT_EQ(OutputWindow.backBufferHeight, 480);
	const XWindowAttributes attributes = Attributes();
	EXPECT_EQ(attributes.map_state, IsViewable);
	EXPECT_EQ(attributes.width, 640);
	EXPECT_EQ(attributes.height, 480);
}

TEST_F(VantorWindowTest, EscapeInAWindowEndsThePumpAtOnce)
{
	SendKey(XK_Escape);
	XResizeWindow(display, static_cast<Window>(window), 320, 240);
	XSync(display, False);
	ASSERT_TRUE(PumpUntil([] { return QuitRequested; }));
	// The size change behind the key waits for the next frame.
	EXPECT_EQ(OutputWindow.clientWidth, 640);
	EXPECT_TRUE(PumpUntil([] { return OutputWindow.clientWidth == 320; }));
	EXPECT_EQ(Attributes().map_state, IsViewable);
	EXPECT_TRUE(DeviceExists());
}

// The window manager's close (its protocol message to the window's owner): the window leaves the screen at once,
// as a closed window does, and the host sees it go; the device keeps drawing into it until the plug-in is closed.
TEST_F(VantorWindowTest, TheWindowManagersCloseTakesTheWindowFromTheScreenAndKeepsTheDevice)
{
	XEvent close = {};
	close.xclient.type = ClientMessage;
	close.xclient.window = static_cast<Window>(window);
	close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
	close.xclient.format = 32;
	close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
	close.xclient.data.l[1] = CurrentTime;
	XSendEvent(display, static_cast<Window>(window), False, NoEventMask, &close);
	XSync(display, False);
	ASSERT_TRUE(PumpUntil([] { return QuitRequested; }));
	EXPECT_EQ(Attributes().map_state, IsUnmapped);
	EXPECT_TRUE(DeviceExists());
	EXPECT_EQ(OutputWindowHandle(), window);
}

TEST_F(VantorWindowTest, CloseDeletesEveryObjectTheDeviceMade)
{
	ASSERT_GT(recorder->LiveObjects(), 600u);
	GSclose();
	EXPECT_EQ(recorder->LiveObjects(), 0u);
	EXPECT_FALSE(DeviceExists());
	EXPECT_EQ(OutputWindowHandle(), 0u);
	XSync(display, False);
	XWindowAttributes attributes;
	auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
	EXPECT_FALSE(XGetWindowAttributes(display, static_cast<Window>(window), &attributes));
	XSetErrorHandler(previous);
}

// A line of on-screen text in the window: the window's back buffer just before the swap puts it on the screen.
// (What the screen itself shows is not looked at: other tests' windows may lie over this one.)
TEST_F(VantorWindowTest, PictureOfTextInTheWindow)
{
	gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
	gl.Disable(GL_SCISSOR_TEST);
	gl.ClearColor(0.1f, 0.15f, 0.3f, 1.0f);
	gl.Clear(GL_COLOR_BUFFER_BIT);
	const char* text = "Vantor on GLX: the quick brown fox 0123456789 Ag";
	const double w = OutputWindow.backBufferWidth, h = OutputWindow.backBufferHeight;
	DisableProfiles();
	gl.Color4ub(0, 0, 0, 255);
	DrawString(text, 2.0 * 26 / w - 1.0, 1.0 - 2.0 * 16 / h, 0.0);
	gl.Color4ub(255, 255, 48, 255);
	DrawString(text, 2.0 * 25 / w - 1.0, 1.0 - 2.0 * 15 / h, 0.0);
	gl.Finish();
	gl.ReadBuffer(GL_BACK);
	const std::vector<u8> rgba = ReadRgba(0, 0, 640, 480);
	OutputSurface()->SwapBuffers();
	SaveScreenshot("vantor-window-text.png", 640, 480, rgba);
	int yellow = 0;
	for (int y = 460; y < 480; ++y)
		for (int x = 0; x < 640; ++x)
		{
			const u8* p = &rgba[(static_cast<size_t>(y) * 640 + x) * 4];
			if (p[0] == 255 && p[1] == 255 && p[2] == 48)
				++yellow;
		}
	EXPECT_GT(yellow, 200);
	// The background below the line.
	EXPECT_EQ(rgba[(280 * 640 + 320) * 4 + 2], 77);
}
} // namespace
