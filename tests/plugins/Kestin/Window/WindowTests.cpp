// Kestin on the host's window, under the scripts' X display: the window's keys and pointer as devices, its focus,
// its destruction and its title. The input comes from XTest, as a user's would.

#include "KestinTestSupport.h"

#include "DeviceList.h"
#include "InputUpdate.h"
#include "KeyEvents.h"
#include "KeyQueue.h"
#include "Settings.h"
#include "SettingsFile.h"
#include "WindowDevices.h"
#include "WindowHooks.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace Kestin;
using KestinTest::FakeClock;
using Event = std::pair<uint32_t, uint32_t>;

// The window belongs to the test's own connection, and the plug-in gets nothing but its id, as it
// would from a host.
class KestinWindow : public testing::Test
{
protected:
	void SetUp() override
	{
		m_display = OpenTestDisplay();
		ASSERT_NE(m_display, nullptr) << "these tests need an X display";
		int event = 0, error = 0, major = 0, minor = 0;
		ASSERT_TRUE(XTestQueryExtension(m_display, &event, &error, &major, &minor));
		m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 10, 10, 200, 100, 0, 0, 0);
		XMapRaised(m_display, m_window);
		XSync(m_display, False);
		// XSetInputFocus raises BadMatch on a window that is not viewable, and mapping may take a
		// moment, so the map state is polled before a test sets the focus.
		WaitUntil([this] { return Viewable(); });
		g_clock = FakeClock::Read;
		// With this as the sole back-end, raw devices do not add to g_devices or to the key queue.
		g_backEnds = {EnumerateWindowDevices};
	}
	void TearDown() override
	{
		// Undoes however many opens the test made, and does so before the window is destroyed
		// below.
		while (g_openCount > 0)
			Close();
		if (m_display)
		{
			// A test that destroys the window itself sets m_window to 0. Destroying it twice would
			// raise BadWindow, which ends the process under Xlib's default handler.
			if (m_window)
				XDestroyWindow(m_display, m_window);
			XCloseDisplay(m_display);
		}
	}

	bool Viewable()
	{
		XWindowAttributes attributes;
		return XGetWindowAttributes(m_display, m_window, &attributes) && attributes.map_state == IsViewable;
	}
	// Opens the plug-in on the window with the settings file's content, focused.
	void OpenWith(const std::function<void()>& settings)
	{
		// The callback runs between loading and Init, so its values override the loaded ones and
		// are in place when the window is opened.
		LoadSettings(true, nullptr);
		settings();
		Init(3);
		XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
		XSync(m_display, False);
		uintptr_t handle = m_window;
		ASSERT_EQ(Open(&handle), 0);
		Update();
	}
	void Update()
	{
		FakeClock::Tick();
		UpdatePads(Update_Window, 0);
	}
	// Runs updates until the condition holds (the server takes a moment), at most `tries` x 10 ms (a bound for
	// failures).
	static bool WaitUntil(const std::function<bool()>& condition, int tries = 1000)
	{
		for (int i = 0; i < tries; ++i)
		{
			if (condition())
				return true;
			usleep(10000);
		}
		return false;
	}
	// An update comes before each check, so the condition sees newly read input. The default of
	// 200 tries sleeps for about 2 seconds in all before it gives up.
	bool UpdateUntil(const std::function<bool()>& condition, int tries = 200)
	{
		return WaitUntil(
			[&]
			{
				Update();
				return condition();
			},
			tries);
	}
	// Gives the window the input focus (other programs on the display may have taken it) and waits until the
	// plug-in has seen it.
	void Focus()
	{
		XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
		XSync(m_display, False);
		// Running out of the 50 tries is not reported here; callers notice through their own
		// checks.
		UpdateUntil([] { return g_windowActive != 0; }, 50);
	}
	// Sends the key until the keyboard has it, refocusing in between.
	bool PressUntilSeen(KeyCode key, bool down, Device* keyboard, uint32_t vk)
	{
		for (int attempt = 0; attempt < 5; ++attempt)
		{
			Focus();
			XTestFakeKeyEvent(m_display, key, down, CurrentTime);
			XSync(m_display, False);
			// One comparison serves both directions: with down true a non-zero value ends the
			// wait, with down false a zero does. The active check keeps the zero of a keyboard
			// that is not being read from passing for a release.
			if (UpdateUntil([&] { return keyboard->active && (keyboard->virtualValues[vk] != 0) == down; }, 40))
				return true;
		}
		return false;
	}
	// The device stays owned by g_devices, so the pointer is good only while the list keeps that
	// entry. An unknown name gives null.
	static Device* Find(const wchar_t* name)
	{
		for (auto& device : g_devices)
			if (device->displayName == name)
				return device.get();
		return nullptr;
	}
	// Pairs hold the key first and the kind of event second, 1 for a press and 2 for a release.
	// Reading empties the queue, so tests also call this to discard what came before.
	static std::vector<Event> Drain()
	{
		std::vector<Event> events;
		keyEvent event;
		while (DequeueKeyEvent(&event))
			events.push_back({event.key, event.event});
		return events;
	}

	Display* m_display = nullptr;
	Window m_window = 0;
};

TEST_F(KestinWindow, TheWindowsKeysReachTheWmKeyboardAsVirtualKeys)
{
	OpenWith([] {});
	Device* keyboard = Find(L"WM Keyboard");
	ASSERT_NE(keyboard, nullptr);
	Focus();
	ASSERT_TRUE(keyboard->active);
	Drain();
	const KeyCode a = XKeysymToKeycode(m_display, XK_a);
	ASSERT_TRUE(PressUntilSeen(a, true, keyboard, 0x41));
	EXPECT_EQ(keyboard->virtualValues[0x41], 0x10000);
	ASSERT_TRUE(PressUntilSeen(a, false, keyboard, 0x41));
	std::vector<Event> events;
	for (const Event& e : Drain())
		if (e.first == 0x41) // focus changes from other programs on the display may queue modifier releases
			events.push_back(e);
	EXPECT_EQ(events, (std::vector<Event>{{0x41, 1}, {0x41, 2}}));
}

TEST_F(KestinWindow, TheWmMouseCountsPixelsTimes8192)
{
	OpenWith(
		[]
		{
			g_settings.mouseMode = Api_WindowMessages;
			g_settings.mouseUnfocus = 0; // captured from the start
		});
	Device* mouse = Find(L"WM Mouse");
	ASSERT_NE(mouse, nullptr);
	Focus();
	ASSERT_TRUE(mouse->active);
	XTestFakeRelativeMotionEvent(m_display, 3, 0, CurrentTime);
	XSync(m_display, False);
	ASSERT_TRUE(UpdateUntil([&] { return mouse->physicalValues[5] != 0; }));
	// Values 5 and 6 are X and Y. Three pixels right make 3 x 8192 = 24576, and Y stays at 0.
	EXPECT_EQ(mouse->physicalValues[5], 24576u);
	EXPECT_EQ(mouse->physicalValues[6], 0u);
}

TEST_F(KestinWindow, LosingFocusReleasesTheModifiersAndDestructionIsAnEscape)
{
	OpenWith([] {});
	Focus();
	ASSERT_EQ(g_windowActive, 1);
	Drain();
	// PointerRoot takes the focus from the window without needing a second window to give it to.
	XSetInputFocus(m_display, PointerRoot, RevertToPointerRoot, CurrentTime);
	XSync(m_display, False);
	ASSERT_TRUE(UpdateUntil([] { return g_windowActive == 0; }));
	// The releases come for Shift (16), Alt (18) and Ctrl (17), in this order, although the test
	// pressed none of them.
	EXPECT_EQ(Drain(), (std::vector<Event>{{16, 2}, {18, 2}, {17, 2}}));
	EXPECT_FALSE(Find(L"WM Keyboard")->active) << "keyboards are read only while the window is active";

	XDestroyWindow(m_display, m_window);
	m_window = 0;
	XSync(m_display, False);
	std::vector<Event> events;
	ASSERT_TRUE(UpdateUntil(
		[&]
		{
			// Drain removes what it returns, so the events are kept in the outer vector for the
			// comparison after the wait. Key 27 is Escape, and a press alone is expected.
			events = Drain();
			return !events.empty();
		}));
	EXPECT_EQ(events, (std::vector<Event>{{27, 1}}));
}

TEST_F(KestinWindow, TheTitleShowsTheSaveSlot)
{
	OpenWith([] { g_settings.saveStateTitle = 1; });
	g_saveSlot = 4;
	// Reads the name back from the server, so it shows what the plug-in wrote through its own
	// connection. Xlib allocates the name, hence the XFree; a window without a name gives an empty
	// text.
	const auto title = [this]
	{
		char* name = nullptr;
		std::string text;
		if (XFetchName(m_display, m_window, &name) && name)
		{
			text = name;
			XFree(name);
		}
		return text;
	};
	XStoreName(m_display, m_window, "Tavri");
	XSync(m_display, False);
	ASSERT_TRUE(UpdateUntil([&] { return title() == "Tavri | State(Kestin) 4"; })) << title();
	const std::string long150(150, 'x');
	XStoreName(m_display, m_window, long150.c_str());
	XSync(m_display, False);
	// No change is expected, so there is no condition to wait for. A fixed run of updates gives
	// the plug-in its chances to touch the title.
	for (int i = 0; i < 20; ++i)
		Update();
	EXPECT_EQ(title(), long150) << "150 characters are left alone";
}

TEST(KestinTitle, TheMarkerGoesOnTextsOfOneTo149Characters)
{
	EXPECT_EQ(WindowHooks::TitledText("Tavri", 3), "Tavri | State(Kestin) 3");
	EXPECT_EQ(WindowHooks::TitledText(std::string(149, 'x'), 0), std::string(149, 'x') + " | State(Kestin) 0");
	// An empty result means that there is no new title to set.
	EXPECT_EQ(WindowHooks::TitledText(std::string(150, 'x'), 0), "");
	EXPECT_EQ(WindowHooks::TitledText("", 0), "");
	EXPECT_EQ(WindowHooks::TitledText("Tavri | State(Kestin) 3", 4), "") << "already marked";
	std::string accents;
	// The letter takes two bytes in UTF-8, so the text has 200 bytes but 100 characters and stays
	// under the limit of 149.
	for (int i = 0; i < 100; ++i)
		accents += "\xC3\xA9";
	EXPECT_EQ(WindowHooks::TitledText(accents, 1), accents + " | State(Kestin) 1") << "characters, not bytes";
}

// Keys below 8 are not keys; F4 does not go out while the keyboard holds Alt.
TEST(KestinKeyChange, RecordsRealKeysAndNoF4UnderAlt)
{
	Device keyboard(Api_WindowMessages, Device_Keyboard, L"WM Keyboard");
	AddKeys(keyboard);
	keyboard.AllocateValues();
	ClearKeyQueue();
	RecordKeyChange(keyboard, 5, true);
	RecordKeyChange(keyboard, 0x41, true);
	RecordKeyChange(keyboard, 0x41, true); // held: no change
	RecordKeyChange(keyboard, 0xA4, true);
	// With left Alt (0xA4) down, this F4 press is not queued. The key still counts as held, so its
	// release, which comes after Alt's, is a change and reaches the queue without a press before
	// it.
	RecordKeyChange(keyboard, 0x73, true);
	RecordKeyChange(keyboard, 0xA4, false);
	RecordKeyChange(keyboard, 0x73, false);
	keyEvent event;
	std::vector<Event> events;
	while (DequeueKeyEvent(&event))
		events.push_back({event.key, event.event});
	EXPECT_EQ(events, (std::vector<Event>{{0x41, 1}, {0xA4, 1}, {0xA4, 2}, {0x73, 2}}));
	EXPECT_EQ(keyboard.physicalValues[5], 0u);
	EXPECT_EQ(keyboard.physicalValues[0x73], 0u);
}
} // namespace
