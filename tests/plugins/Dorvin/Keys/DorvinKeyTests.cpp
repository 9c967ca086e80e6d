// Dorvin hooked on the window Halvek hands to the host, as in a host run with both minimal plug-ins: keys
// sent to that window through the X server reach the host as Windows virtual-key events.

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "TestDisplay.h"
#include "PluginInterface.h"
#include "ScratchDir.h"

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace
{
template <class Fn>
Fn Export(void* library, const char* name)
{
	void* symbol = dlsym(library, name);
	EXPECT_NE(symbol, nullptr) << name;
	return reinterpret_cast<Fn>(symbol);
}

class DorvinKeyTest : public testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (the test scripts start Xvfb)";
		XInitThreads();
		halvek = dlopen(TAVRI_PLUGIN_DIR "/Halvek.so", RTLD_NOW | RTLD_LOCAL);
		dorvin = dlopen(TAVRI_PLUGIN_DIR "/Dorvin.so", RTLD_NOW | RTLD_LOCAL);
		ASSERT_NE(halvek, nullptr) << dlerror();
		ASSERT_NE(dorvin, nullptr) << dlerror();
		gsInit = Export<PluginInitFn>(halvek, "GSinit");
		gsOpen = Export<GSopenFn>(halvek, "GSopen");
		gsShutdown = Export<PluginShutdownFn>(halvek, "GSshutdown");
		padInit = Export<PADinitFn>(dorvin, "PADinit");
		padOpen = Export<PADopenFn>(dorvin, "PADopen");
		padClose = Export<PluginCloseFn>(dorvin, "PADclose");
		padShutdown = Export<PluginShutdownFn>(dorvin, "PADshutdown");
		padKeyEvent = Export<PADkeyEventFn>(dorvin, "PADkeyEvent");

		testing::internal::CaptureStdout();
		ASSERT_EQ(gsInit(), 0);
		ASSERT_EQ(gsOpen(&window, "Tavri", 1), 0);
		ASSERT_EQ(padInit(3), 0);
		ASSERT_EQ(padOpen(&window), 0);
		display = OpenTestDisplay();
		ASSERT_NE(display, nullptr);
	}
	void TearDown() override
	{
		if (display)
			XCloseDisplay(display);
		if (padClose)
			padClose();
		if (padShutdown)
			padShutdown();
		if (gsShutdown)
			gsShutdown();
		testing::internal::GetCapturedStdout();
		if (dorvin)
			dlclose(dorvin);
		if (halvek)
			dlclose(halvek);
	}

	// A key event of the window, as the X server would deliver it, sent from this test's own connection.
	void Send(int type, KeySym keysym)
	{
		XEvent event = {};
		event.xkey.type = type;
		event.xkey.display = display;
		event.xkey.window = static_cast<Window>(window);
		event.xkey.root = DefaultRootWindow(display);
		event.xkey.keycode = XKeysymToKeycode(display, keysym);
		event.xkey.same_screen = True;
		ASSERT_NE(XSendEvent(display, static_cast<Window>(window), False,
							 type == KeyPress ? KeyPressMask : KeyReleaseMask, &event),
				  0);
		XSync(display, False);
	}

	// The next event PADkeyEvent reports, after the server has delivered what was sent.
	keyEvent Next()
	{
		keyEvent got = {0, 0};
		for (int attempt = 0; attempt < 50; ++attempt)
		{
			got = *padKeyEvent();
			if (got.event != 0)
				break;
			usleep(2000);
		}
		return got;
	}

	PluginWorkingFolder folder{"dorvin-keys"};
	const ScratchDir& dir = folder.Dir();
	void* halvek = nullptr;
	void* dorvin = nullptr;
	uintptr_t window = 0;
	Display* display = nullptr;
	PluginInitFn gsInit = nullptr;
	GSopenFn gsOpen = nullptr;
	PluginShutdownFn gsShutdown = nullptr;
	PADinitFn padInit = nullptr;
	PADopenFn padOpen = nullptr;
	PluginCloseFn padClose = nullptr;
	PluginShutdownFn padShutdown = nullptr;
	PADkeyEventFn padKeyEvent = nullptr;
};

TEST_F(DorvinKeyTest, KeyPressAndReleaseBecomeVirtualKeyEvents)
{
	ASSERT_NE(window, 0u);
	Send(KeyPress, XK_F5);
	keyEvent e = Next();
	EXPECT_EQ(e.key, 0x74u);
	EXPECT_EQ(e.event, 1u);
	Send(KeyRelease, XK_F5);
	e = Next();
	EXPECT_EQ(e.key, 0x74u);
	EXPECT_EQ(e.event, 2u);
	// Nothing pending: event 0, the last key kept.
	e = *padKeyEvent();
	EXPECT_EQ(e.event, 0u);
	EXPECT_EQ(e.key, 0x74u);
}

TEST_F(DorvinKeyTest, AHeldKeyPressesOnce)
{
	Send(KeyPress, XK_a);
	EXPECT_EQ(Next().event, 1u);
	// Auto-repeat: more presses without a release in between.
	Send(KeyPress, XK_a);
	Send(KeyPress, XK_a);
	usleep(20000);
	EXPECT_EQ(padKeyEvent()->event, 0u);
	Send(KeyRelease, XK_a);
	const keyEvent e = Next();
	EXPECT_EQ(e.key, 0x41u);
	EXPECT_EQ(e.event, 2u);
}

TEST_F(DorvinKeyTest, OpeningTwiceKeepsOneHook)
{
	ASSERT_EQ(padOpen(&window), 0);
	Send(KeyPress, XK_Escape);
	const keyEvent e = Next();
	EXPECT_EQ(e.key, 27u);
	EXPECT_EQ(e.event, 1u);
	usleep(20000);
	EXPECT_EQ(padKeyEvent()->event, 0u) << "one hook, one event";
}

TEST_F(DorvinKeyTest, DestroyingTheWindowPressesEscape)
{
	gsShutdown();
	gsShutdown = nullptr;
	const keyEvent e = Next();
	EXPECT_EQ(e.key, 27u);
	EXPECT_EQ(e.event, 1u);
}
} // namespace
