// The output window's hot keys and its size and activation reports, driven without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "BriselDevice.h"
#include "BriselPlugin.h"
#include "BriselSettings.h"
#include "BriselWindow.h"
#include "D3d9Adapter.h"
#include "ScratchDir.h"
#include "Utilities/VirtualKeys.h"

namespace
{
// Calls the window's key, resize and activation handlers directly and checks what they leave in
// the plug-in's globals, the on-screen messages, the settings file and the device. The handlers
// share that global state, so the fixture resets it around every test and sends the settings file
// to a scratch directory. Key presses are checked row by row from a table of states before and
// after. Tests that need a device install a test adapter first, then create the device, and
// teardown releases its objects.
constexpr u32 F5 = VirtualKey::F1 + 4, F6 = VirtualKey::F1 + 5, F7 = VirtualKey::F1 + 6, F9 = VirtualKey::F1 + 8;

class BriselHotKeyTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// Must come before any key press: F5 and F6 write brisel.ini, which would otherwise land
		// in the directory the global named before.
		settingsDir = m_scratch.Root().string();
		settings = BriselSettings{};
		gameOptions = 0;
		showFps = false;
		psLevel = 3;
		ClearOnScreenMessages();
	}
	void TearDown() override
	{
		// Runs after tests that made no device as well.
		ReleaseDeviceObjects(1);
		settingsDir = "inis/";
		settings = BriselSettings{};
		gameOptions = 0;
		showFps = false;
		windowWidth = 640;
		windowHeight = 480;
		// -1 stands for no pending size; the resize test relies on it to tell whether OnSizingEnd
		// has run.
		pendingWindowWidth = pendingWindowHeight = -1;
		// Cleared here too, since a test that stops halfway through a device loss would pass the
		// flag on to the next one.
		deviceLost = 0;
		ClearOnScreenMessages();
	}
	// Gives an empty string when nothing is shown, which is what the table's row for an unused key
	// expects.
	std::string LastMessage() const
	{
		const auto messages = OnScreenMessages();
		return messages.empty() ? std::string() : messages.back().text;
	}
	bool SettingsFileWritten() const { return std::filesystem::exists(m_scratch.Path("brisel.ini")); }

	ScratchDir m_scratch{"brisel-hotkeys"};
};

TEST_F(BriselHotKeyTest, EachKeyChangesItsSettingShowsItsTextAndWritesTheFileOnlyForF5AndF6)
{
	// The first four values of a BriselSettings initialiser are interlace, antialiasing, bilinear
	// and options. The level goes into psLevel, which matters for Shift+F5: at 0 a forced filter
	// drops to 0 with a refusal text, while at 1 normal filtering moves on to forced.
	struct Case
	{
		const char* name;
		BriselSettings before;
		u32 gameBefore;
		s32 level;
		u32 key;
		bool shift;
		BriselSettings after;
		u32 gameAfter;
		const char* message;
		bool written;
	};
	// Interlace steps 0, 1, 2 (off) and back to 0, and an out-of-range 7 also lands on 0.
	// Antialiasing wraps within 0 to 4 in both directions. The option keys flip one bit and keep
	// the rest: F9 takes 0x400021 to 0x21, Shift+F9 takes 0x4 to 0x204.
	const Case cases[] = {
		{"F5 from off", {2, 0, 0, 0, 0}, 0, 3, F5, false, {0, 0, 0, 0, 0}, 0, "interlace on - mode 0", true},
		{"F5 from mode 0", {0, 0, 0, 0, 0}, 0, 3, F5, false, {1, 0, 0, 0, 0}, 0, "interlace on - mode 1", true},
		{"F5 from mode 1", {1, 0, 0, 0, 0}, 0, 3, F5, false, {2, 0, 0, 0, 0}, 0, "interlace off", true},
		{"F5 from a stored 7", {7, 0, 0, 0, 0}, 0, 3, F5, false, {0, 0, 0, 0, 0}, 0, "interlace on - mode 0", true},
		{"Shift+F5 at ps 2.0",
		 {0, 0, 2, 0, 0},
		 0,
		 0,
		 F5,
		 true,
		 {0, 0, 0, 0, 0},
		 0,
		 "ps 2.0 doesn't support bilinear filtering",
		 true},
		{"Shift+F5 from normal",
		 {0, 0, 1, 0, 0},
		 0,
		 1,
		 F5,
		 true,
		 {0, 0, 2, 0, 0},
		 0,
		 "bilinear filtering - forced",
		 true},
		{"Shift+F5 from forced", {0, 0, 2, 0, 0}, 0, 2, F5, true, {0, 0, 0, 0, 0}, 0, "bilinear filtering - off", true},
		{"F6 from 0", {0, 0, 0, 0, 0}, 0, 3, F6, false, {0, 1, 0, 0, 0}, 0, "anti-aliasing - AA 2x |", true},
		{"F6 from 4", {0, 4, 0, 0, 0}, 0, 3, F6, false, {0, 0, 0, 0, 0}, 0, "anti-aliasing - AA none |", true},
		{"Shift+F6 from 0", {0, 0, 0, 0, 0}, 0, 3, F6, true, {0, 4, 0, 0, 0}, 0, "anti-aliasing - AA 16x", true},
		{"Shift+F6 from 3", {0, 3, 0, 0, 0}, 0, 3, F6, true, {0, 2, 0, 0, 0}, 0, "anti-aliasing - AA 4x |", true},
		{"F7 on", {0, 0, 0, 0, 0}, 0, 3, F7, false, {0, 0, 0, 0x100, 0}, 0, "wireframe rendering - on", false},
		{"F7 off", {0, 0, 0, 0x100, 0}, 0, 3, F7, false, {0, 0, 0, 0, 0}, 0, "wireframe rendering - off", false},
		{"F9 on", {0, 0, 0, 0, 0}, 0, 3, F9, false, {0, 0, 0, 0, 0}, 0x400000, "path3 hack - on", false},
		{"F9 off", {0, 0, 0, 0, 0}, 0x400021, 3, F9, false, {0, 0, 0, 0, 0}, 0x21, "path3 hack - off", false},
		{"Shift+F9 on", {0, 0, 0, 0x4, 0}, 0, 3, F9, true, {0, 0, 0, 0x204, 0}, 0, "16:9 widescreen - on", false},
		{"Shift+F9 off", {0, 0, 0, 0x200, 0}, 0, 3, F9, true, {0, 0, 0, 0, 0}, 0, "16:9 widescreen - off", false},
		{"a key without a use", {1, 2, 1, 0x4, 0}, 0, 3, VirtualKey::F1, false, {1, 2, 1, 0x4, 0}, 0, "", false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// A file left by the previous row would make a key that writes nothing look as if it had
		// written.
		std::filesystem::remove(m_scratch.Path("brisel.ini"));
		ClearOnScreenMessages();
		settings = c.before;
		gameOptions = c.gameBefore;
		psLevel = c.level;
		// True even for a key without a use; only Esc in a window returns false in these tests.
		EXPECT_TRUE(HandleHotKey(c.key, c.shift));
		EXPECT_EQ(settings.interlace, c.after.interlace);
		EXPECT_EQ(settings.antialiasing, c.after.antialiasing);
		EXPECT_EQ(settings.bilinear, c.after.bilinear);
		EXPECT_EQ(settings.options, c.after.options);
		EXPECT_EQ(gameOptions, c.gameAfter);
		EXPECT_EQ(LastMessage(), c.message);
		EXPECT_EQ(SettingsFileWritten(), c.written);
		if (c.written)
		{
			// What the file holds is what the key set.
			const BriselSettings set = settings;
			// Back to defaults before reading, so that values still in memory cannot stand in for
			// those in the file.
			settings = BriselSettings{};
			ReadIniSettings();
			EXPECT_EQ(settings.interlace, set.interlace);
			EXPECT_EQ(settings.antialiasing, set.antialiasing);
			EXPECT_EQ(settings.bilinear, set.bilinear);
			settings = set;
		}
	}
}

TEST_F(BriselHotKeyTest, ShiftF7TogglesTheFrameRateWithoutText)
{
	EXPECT_TRUE(HandleHotKey(F7, true));
	EXPECT_TRUE(showFps);
	EXPECT_TRUE(HandleHotKey(F7, true));
	EXPECT_FALSE(showFps);
	EXPECT_TRUE(OnScreenMessages().empty());
	EXPECT_EQ(settings.options, 0u);
	EXPECT_FALSE(SettingsFileWritten());
}

TEST_F(BriselHotKeyTest, F7SetsTheDeviceFillMode)
{
	D3d9UseAdapter(D3d9MakeAdapter("full"));
	testing::internal::CaptureStdout();
	ASSERT_GE(CreateGsDevice(640, 480), 0);
	testing::internal::GetCapturedStdout();
	// Options start at 0 from SetUp, so the first press turns wireframe on and the second returns
	// to solid.
	HandleHotKey(F7, false);
	EXPECT_EQ(device->State().renderStates[D3DRS_FILLMODE], DWORD(D3DFILL_WIREFRAME));
	HandleHotKey(F7, false);
	EXPECT_EQ(device->State().renderStates[D3DRS_FILLMODE], DWORD(D3DFILL_SOLID));
}

TEST_F(BriselHotKeyTest, EscClosesOnlyWhileWindowedAndLeavesFullScreenAtTheWindowSize)
{
	D3d9UseAdapter(D3d9MakeAdapter("full"));
	testing::internal::CaptureStdout();
	ASSERT_GE(CreateGsDevice(1280, 960), 0);
	testing::internal::GetCapturedStdout();
	// Set apart from the 1280 x 960 device, so that the device size after Esc shows which of the
	// two was used.
	windowWidth = 800;
	windowHeight = 600;
	settings.options = Option_FullScreen;
	EXPECT_TRUE(HandleHotKey(VirtualKey::Escape, false));
	EXPECT_EQ(settings.options, 0u);
	EXPECT_EQ(deviceWidth, 800);
	EXPECT_EQ(deviceHeight, 600);
	// Windowed: the vsync outputs nothing, and nothing else changes.
	EXPECT_FALSE(HandleHotKey(VirtualKey::Escape, false));
	EXPECT_EQ(settings.options, 0u);
	EXPECT_EQ(deviceWidth, 800);
}

TEST_F(BriselHotKeyTest, ResizesSetTheDeviceSizeAndTheWindowSizeOnlyWhileWindowed)
{
	struct Case
	{
		u32 options;
		s32 width, height;
		s32 deviceW, deviceH, windowW, windowH;
	};
	// The device size is held to at least 16 each way while the window keeps the real size: 17 x 3
	// gives a 17 x 16 device and a 17 x 3 window. In full screen the window size stays at 640 x
	// 480.
	const Case cases[] = {
		{0, 800, 600, 800, 600, 800, 600},
		{0, 10, 16, 16, 16, 10, 16},
		{0, 17, 3, 17, 16, 17, 3},
		{Option_FullScreen, 1280, 960, 1280, 960, 640, 480},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " options " << c.options);
		settings.options = c.options;
		windowWidth = 640;
		windowHeight = 480;
		pendingWindowWidth = pendingWindowHeight = -1;
		OnClientResize(c.width, c.height);
		EXPECT_EQ(deviceWidth, c.deviceW);
		EXPECT_EQ(deviceHeight, c.deviceH);
		EXPECT_EQ(windowWidth, c.windowW);
		EXPECT_EQ(windowHeight, c.windowH);
		EXPECT_EQ(pendingWindowWidth, -1);
		// Only the end of sizing fills the pending size, and with the raw client size: 10 x 16
		// stays 10 x 16 although the device took 16 x 16.
		OnSizingEnd();
		EXPECT_EQ(pendingWindowWidth, c.width);
		EXPECT_EQ(pendingWindowHeight, c.height);
	}
}

TEST_F(BriselHotKeyTest, ActivationAfterALostDeviceMakesItAgain)
{
	D3d9UseAdapter(D3d9MakeAdapter("full"));
	testing::internal::CaptureStdout();
	// The device objects are made too, so the loss and the recovery run with live resources.
	const bool made = CreateGsDevice(640, 480) >= 0 && CreateDeviceObjects() >= 0;
	testing::internal::GetCapturedStdout();
	ASSERT_TRUE(made);
	OnWindowActivated(); // a working device is left alone
	EXPECT_EQ(deviceLost, 0);
	D3d9LoseDevice(device);
	// The loss is staged in steps: the test device is made to fail, the flag is raised, then
	// OnDeviceLost runs, and only after that does activation have something to restore.
	deviceLost = 1;
	OnDeviceLost();
	testing::internal::CaptureStdout();
	OnWindowActivated();
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(deviceLost, 0);
	// The cleared flag alone would not prove recovery; a successful Present shows that the device
	// works again.
	EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
}
} // namespace
