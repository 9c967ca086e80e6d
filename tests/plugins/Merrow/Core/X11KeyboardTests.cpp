// The system keyboard through the X server's key map: keys pressed with XTest on the scripts' display read as
// their scan codes, and their names come from the server's keyboard layout.

#include "TestDisplay.h"
#include "MerrowTestSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <gtest/gtest.h>

namespace
{
using namespace Merrow;
using namespace MerrowTest;

class MerrowX11Keyboard : public MerrowFixture
{
protected:
	void SetUp() override
	{
		MerrowFixture::SetUp();
		SetInputBackend(MakeSystemInput());
		m_display = OpenTestDisplay();
		ASSERT_NE(m_display, nullptr) << "the test scripts give the tests an X display";
	}
	void TearDown() override
	{
		if (m_display)
		{
			for (unsigned keycode : m_pressed)
				XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
			XSync(m_display, False);
			XCloseDisplay(m_display);
		}
		MerrowFixture::TearDown();
	}

	// The key of that evdev code, down or up; the server has handled it when this returns, so a key map asked
	// for afterwards on any connection shows it.
	void Key(unsigned evdev, bool down)
	{
		XTestFakeKeyEvent(m_display, evdev + 8, down, CurrentTime);
		XSync(m_display, False);
		if (down)
			m_pressed.push_back(evdev + 8);
	}

	Display* m_display = nullptr;
	std::vector<unsigned> m_pressed;
};

TEST_F(MerrowX11Keyboard, KeysReadAsTheirScanCodes)
{
	uint8_t state[256];
	ASSERT_TRUE(ReadKeyboard(state));
	EXPECT_EQ(state[0x1E], 0);
	EXPECT_EQ(state[0xC8], 0);
	Key(30, true);  // KEY_A
	Key(103, true); // KEY_UP, an extended key
	ASSERT_TRUE(ReadKeyboard(state));
	EXPECT_EQ(state[0x1E], 0x80);
	EXPECT_EQ(state[0xC8], 0x80);
	EXPECT_EQ(state[0], 0) << "no key reads as scan code 0";
	Key(30, false);
	ASSERT_TRUE(ReadKeyboard(state));
	EXPECT_EQ(state[0x1E], 0);
	EXPECT_EQ(state[0xC8], 0x80);
	Key(103, false);

	// Through the plug-in: Cross on A, and a key event for the host.
	OpenWith({{Cross, 0x1E}});
	EXPECT_EQ(NextKeyEvent(), nullptr);
	Key(30, true);
	EXPECT_EQ(Poll42(1, 3), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xBF}));
	keyEvent* event = NextKeyEvent();
	ASSERT_NE(event, nullptr);
	EXPECT_EQ(event->key, 0x41u);
	EXPECT_EQ(event->event, 1u);
	Key(30, false);
	EXPECT_EQ(Poll42(1, 3), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
}

TEST_F(MerrowX11Keyboard, KeyNamesComeFromTheLayout)
{
	EXPECT_EQ(KeyName(0x1E), "A");
	EXPECT_EQ(KeyName(0x39), "space");
	EXPECT_EQ(KeyName(0x01), "Escape");
	EXPECT_EQ(KeyName(0xCB), "Left");
	EXPECT_EQ(KeyName(0x59), "") << "no key gives this code";
	EXPECT_EQ(KeyName(0), "");
	EXPECT_EQ(KeyName(256), "");
}
} // namespace
