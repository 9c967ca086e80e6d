/*
 * Covers the plug-in's life as the host sees it: identification, Init and Shutdown, the settings
 * folder, the transfer log, and Open and Close on a real X display. Init prepares ports and queues
 * modifier releases, but pads answer only once they are enabled, which the first Open does; tests
 * without a window call UpdatePadEnabledFlags instead. The state under test is global and outlives
 * a single call, so several checks depend on what ran before them in the same process.
 */
#include "KestinTestSupport.h"

#include "DeviceList.h"
#include "Kestin.h"
#include "KeyEvents.h"
#include "PadLog.h"
#include "PadState.h"
#include "Settings.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace Kestin;
using KestinTest::Bytes;
using KestinTest::RecordedBoxes;
using KestinTest::Transfer;

TEST(KestinIdentity, AnswersAsAPadPluginAndMarksTheHost)
{
	// Expects that nothing earlier in the process has identified the host.
	EXPECT_EQ(g_hostIdentified, 0);
	EXPECT_EQ(PSEgetLibType(), 8u);
	EXPECT_STREQ(PSEgetLibName(), "Kestin svn (r4797)");
	EXPECT_EQ(PSEgetLibVersion(), 10u);
	EXPECT_EQ(g_hostIdentified, 0) << "the older interface does not identify the host";
	EXPECT_EQ(KOVAgetLibVersion2(PluginType_GS), 0u);
	EXPECT_EQ(KOVAgetLibVersion2(PluginType_PAD), 0x2000Au);
	EXPECT_EQ(PADquery(), 3u);
	EXPECT_EQ(PADtest(), 0);
	EXPECT_STREQ(VersionText(), "Kestin svn 0.10.0 (r4797)");
}

// Each of the three identification exports marks the host as one that knows the pad's modes: Auto Analog then no
// longer starts a pad in analog mode.
class KestinIdentifiedBy : public testing::TestWithParam<int>
{
};

TEST_P(KestinIdentifiedBy, AutoAnalogStopsForcingAnalog)
{
	LoadSettingsOnce();
	g_settings.autoAnalog[0][0] = 1;
	Init(1);
	UpdatePadEnabledFlags();
	// Index 0 holds PadStartPoll's answer, so index 1 is the reply to 0x42: the pad's mode, 0x73
	// for analog and 0x41 for digital.
	EXPECT_EQ(Transfer(1, {0x42})[1], 0x73);
	switch (GetParam())
	{
		case 0: EXPECT_EQ(KOVAgetLibType(), static_cast<uint32_t>(PluginType_PAD)); break;
		case 1: EXPECT_STREQ(KOVAgetLibName(), "Kestin svn (r4797)"); break;
		case 2: KOVAgetLibVersion2(1); break;
	}
	EXPECT_EQ(g_hostIdentified, 1);
	// The starting mode is chosen in Init, so identifying the host shows its effect only after the
	// port is initialized again.
	Init(1);
	EXPECT_EQ(Transfer(1, {0x42})[1], 0x41);
}

INSTANTIATE_TEST_SUITE_P(Kestin, KestinIdentifiedBy, testing::Values(0, 1, 2));

TEST(KestinLifecycle, InitQueuesModifierReleasesAndResetsThePorts)
{
	LoadSettingsOnce();
	// The argument is a bit mask of ports: 1 is port 1, 2 is port 2 and 3 is both. The arrays
	// count from 0, so port 2 is index 1.
	ASSERT_EQ(Init(2), 0);
	EXPECT_EQ(g_portInitialized[0], 0);
	EXPECT_EQ(g_portInitialized[1], 1);
	EXPECT_EQ(g_pads[0][0].initialized, 0);
	EXPECT_EQ(g_pads[1][3].initialized, 1);
	EXPECT_EQ(g_pads[1][3].mode, PadMode_Digital);
	for (uint32_t key : {16u, 18u, 17u})
	{
		keyEvent* event = NextKeyEvent();
		ASSERT_NE(event, nullptr);
		EXPECT_EQ(event->key, key);
		EXPECT_EQ(event->event, static_cast<uint32_t>(KeyEvent_Released));
	}
	EXPECT_EQ(NextKeyEvent(), nullptr);
	EXPECT_EQ(Init(0), 0) << "no port: only the settings";
	EXPECT_EQ(g_portInitialized[0], 0);
	Shutdown();
	EXPECT_EQ(g_portInitialized[1], 0);
	EXPECT_EQ(g_pads[1][3].initialized, 0);
}

TEST(KestinLifecycle, SettingsFolderNamesTheIniFile)
{
	EXPECT_EQ(g_iniFile, "inis/Kestin.ini");
	EXPECT_TRUE(g_createInisFolder);
	PADsetSettingsDir("/home/user/.config/tavri/inis");
	EXPECT_EQ(g_iniFile, "/home/user/.config/tavri/inis/Kestin.ini");
	EXPECT_FALSE(g_createInisFolder);
	PADsetSettingsDir(nullptr);
	EXPECT_EQ(g_iniFile, "/home/user/.config/tavri/inis/Kestin.ini");
	// 520 characters at most, counted as characters: 509 two-byte characters and "/Kestin.ini" fit, 510 do not.
	std::string folder;
	// 509 characters plus the 11 of "/Kestin.ini" make exactly 520, though they take 1029 bytes.
	// One more character makes 521, and the call then leaves the earlier path in place.
	for (int i = 0; i < 509; ++i)
		folder += "\xC3\xA9";
	PADsetSettingsDir(folder.c_str());
	EXPECT_EQ(g_iniFile, folder + "/Kestin.ini");
	PADsetSettingsDir((folder + "\xC3\xA9").c_str());
	EXPECT_EQ(g_iniFile, folder + "/Kestin.ini");
}

// The log holds each transfer's bytes, written when the next transfer opens: received, then sent.
TEST(KestinLifecycle, TransferLogLines)
{
	// Comes first because "logs" is created, and the log written, relative to the current folder.
	ScratchWorkingFolder folder;
	std::filesystem::create_directory("logs");
	LoadSettingsOnce();
	g_settings.logging = 1;
	g_settings.padType[1][0] = PadType_Unplugged;
	Init(1);
	UpdatePadEnabledFlags();
	Transfer(1, {0x42, 0x00, 0x00, 0x00});
	Transfer(2, {0x42});
	Bytes long_(60, 0);
	long_[0] = 0x42;
	Transfer(1, long_);
	// An empty transfer, made only so that the long one before it is written to the log.
	Transfer(1, {});
	std::string expected = "Kestin initialized\n\n"
						   "00 (00) 42 00 00 00\n"
						   "FF (01) 41 5A FF FF\n\n"
						   "00 (01) 42\n"
						   "00 (00) 00\n\n";
	std::string received = "00 (00) 42", sent = "FF (01) 41 5A FF FF";
	// Each line stops after 47 of the 60 bytes. Counting the two leading fields that makes 49
	// entries, and 0x42 is already the third, so the zeros start at 3. The reply line has six
	// entries before its zeros.
	for (int i = 3; i < 49; ++i)
		received += " 00";
	for (int i = 6; i < 49; ++i)
		sent += " 00";
	expected += received + "\n" + sent + "\n\n";
	EXPECT_EQ(folder.Read("logs/padLog.txt"), expected);
}

TEST(KestinLifecycle, LifecycleLinesAreLoggedOnlyWithLogging)
{
	ScratchWorkingFolder folder;
	std::filesystem::create_directory("logs");
	LoadSettingsOnce();
	Init(3);
	Shutdown();
	EXPECT_FALSE(std::filesystem::exists("logs/padLog.txt"));
	LoadSettingsOnce();
	g_settings.logging = 1;
	Init(3);
	Shutdown();
	// Init writes one line for each port it prepares, two here for a mask of 3, while Shutdown
	// writes a single one.
	EXPECT_EQ(folder.Read("logs/padLog.txt"), "Kestin initialized\n\nKestin initialized\n\nKestin shutdown.\n\n");
}

// PADopen on the scripts' X display.
class KestinOpen : public testing::Test
{
protected:
	void SetUp() override
	{
		m_display = OpenTestDisplay();
		ASSERT_NE(m_display, nullptr) << "these tests need an X display";
		m_top = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 64, 64, 0, 0, 0);
		m_child = XCreateSimpleWindow(m_display, m_top, 0, 0, 32, 32, 0, 0, 0);
		m_grandChild = XCreateSimpleWindow(m_display, m_child, 0, 0, 16, 16, 0, 0, 0);
		// Creating a window only queues a request; XSync waits until the server has handled it, so
		// that Open can find the windows.
		XSync(m_display, False);
		RecordedBoxes().clear();
		g_messageBox = KestinTest::RecordBox;
		LoadSettingsOnce();
		Init(3);
	}
	void TearDown() override
	{
		while (g_openCount > 0)
			Close();
		// TearDown also runs when the assertion in SetUp fails, and the display is then null.
		if (m_display)
		{
			// Destroying the top window destroys the two windows inside it as well.
			XDestroyWindow(m_display, m_top);
			XCloseDisplay(m_display);
		}
	}

	Display* m_display = nullptr;
	Window m_top = 0, m_child = 0, m_grandChild = 0;
};

TEST_F(KestinOpen, TakesTheWindowIdItself)
{
	// The argument is the window id itself cast to a pointer, which must not be read as an
	// address; the next test passes the address of an id instead.
	ASSERT_EQ(Open(reinterpret_cast<uintptr_t*>(m_child)), 0);
	EXPECT_EQ(g_window, m_child);
	EXPECT_EQ(g_topWindow, m_top) << "without a window manager the top level is the root's child";
	EXPECT_EQ(g_windowActive, 1);
	EXPECT_TRUE(RecordedBoxes().empty());
}

TEST_F(KestinOpen, TakesAPointerToTheWindowId)
{
	uintptr_t handle = m_grandChild;
	ASSERT_EQ(Open(&handle), 0);
	EXPECT_EQ(g_window, m_grandChild);
	EXPECT_EQ(g_topWindow, m_top);
}

TEST_F(KestinOpen, StopsClimbingAtTheWindowTheWindowManagerManages)
{
	const Atom wmState = XInternAtom(m_display, "WM_STATE", False);
	// Xlib takes format 32 data as an array of long, even where long has 64 bits.
	const long state[2] = {1, 0};
	XChangeProperty(m_display, m_child, wmState, wmState, 32, PropModeReplace,
					reinterpret_cast<const unsigned char*>(state), 2);
	XSync(m_display, False);
	uintptr_t handle = m_grandChild;
	ASSERT_EQ(Open(&handle), 0);
	EXPECT_EQ(g_topWindow, m_child);
}

TEST_F(KestinOpen, AnInvalidWindowShowsTheBoxAndTheNextOpenTriesAgain)
{
	uintptr_t gone = 0x1FFFFFF0; // no such window
	// Both ways to fail: no handle at all, and a readable pointer to an id that names no window.
	// The open count stays 0, so a later Open does the full work.
	for (uintptr_t* argument : {static_cast<uintptr_t*>(nullptr), &gone})
	{
		RecordedBoxes().clear();
		EXPECT_EQ(Open(argument), -1);
		EXPECT_EQ(g_openCount, 0);
		ASSERT_EQ(RecordedBoxes().size(), 1u);
		EXPECT_EQ(RecordedBoxes()[0].text,
				  "Invalid Window handle passed to Kestin.\n\nEither your emulator or gs plugin is "
				  "buggy,\nDespite the fact the emulator is about to\nblame Kestin for failing "
				  "to initialize.");
		EXPECT_EQ(RecordedBoxes()[0].caption, "Non-Kestin Error");
	}
	uintptr_t handle = m_top;
	EXPECT_EQ(Open(&handle), 0);
	EXPECT_EQ(g_window, m_top);
}

TEST_F(KestinOpen, ASecondOpenOnlyCounts)
{
	uintptr_t handle = m_child;
	ASSERT_EQ(Open(&handle), 0);
	g_pads[0][0].sum.value[ButtonSum::Cross] = 255;
	uintptr_t other = m_top;
	EXPECT_EQ(Open(&other), 0);
	EXPECT_EQ(g_openCount, 2);
	EXPECT_EQ(g_window, m_child);
	EXPECT_EQ(g_pads[0][0].sum.value[ButtonSum::Cross], 255) << "the second open clears no input";
	Close();
	EXPECT_EQ(g_openCount, 1);
	EXPECT_EQ(g_window, m_child) << "the matching close only counts";
	Close();
	EXPECT_EQ(g_window, 0u);
	// One Close too many: the count stays at 0 and does not go negative.
	Close();
	EXPECT_EQ(g_openCount, 0);
}

TEST_F(KestinOpen, OpenClearsTheInputAndEnablesThePads)
{
	// Stale input and a lock are set after Init, so it must be Open that clears them.
	g_pads[1][0].sum.value[ButtonSum::Cross] = 255;
	g_pads[1][0].lockedSum.value[ButtonSum::Cross] = 255;
	g_pads[1][0].lockState = Lock_Buttons;
	EXPECT_EQ(PadStartPoll(2), 0x00) << "nothing answers before the first open";
	uintptr_t handle = m_child;
	ASSERT_EQ(Open(&handle), 0);
	EXPECT_EQ(g_pads[1][0].sum.value[ButtonSum::Cross], 0);
	EXPECT_EQ(g_pads[1][0].lockedSum.value[ButtonSum::Cross], 0);
	EXPECT_EQ(g_pads[1][0].lockState, 0);
	EXPECT_EQ(PadStartPoll(2), 0xFF);
}
} // namespace
