// The raw-input back-end under the scripts' X server: XInput2's slave devices become raw keyboards and mice, and
// what XTest types and moves arrives on "Simulated Keyboard" and "Simulated Mouse". XTest drives the display's
// own keyboard and pointer, so these tests run with no other test beside them; each wait polls until the event
// has come (or a long limit passes), so a loaded machine makes them slower, not wrong.

#include "KestinTestSupport.h"

#include "KeyQueue.h"
#include "RawInputDevices.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace Kestin;

class KestinRawInput : public testing::Test
{
protected:
	void SetUp() override
	{
		m_display = OpenTestDisplay();
		ASSERT_NE(m_display, nullptr) << "these tests need an X display";
		int event = 0, error = 0, major = 0, minor = 0;
		ASSERT_TRUE(XTestQueryExtension(m_display, &event, &error, &major, &minor));
		ASSERT_TRUE(RawInputAvailable());
		EnumerateRawDevices(m_devices);
		ClearKeyQueue();
	}
	void TearDown() override
	{
		m_devices.clear();
		CloseRawInput();
		if (m_display)
			XCloseDisplay(m_display);
	}

	Device* Named(const std::wstring& name)
	{
		for (auto& device : m_devices)
			if (device->displayName == name)
				return device.get();
		return nullptr;
	}
	// Reads the device until the condition holds, waiting for the back-end's connection to bring more between the
	// reads; false after ten seconds without it.
	static bool ReadUntil(Device& device, const std::function<bool()>& condition)
	{
		const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		for (;;)
		{
			if (!device.Update())
				return false;
			if (condition())
				return true;
			const auto left =
				std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
			if (left.count() <= 0)
				return false;
			pollfd connection = {RawInputConnectionFd(), POLLIN, 0};
			poll(&connection, 1, static_cast<int>(left.count()));
		}
	}
	// Reads until everything sent before now has come: events arrive in order, so once a press and a release of
	// X button 8 (the mouse's fourth button) sent after it have been read, so has everything before them.
	void ReadUntilDrained(Device& mouse)
	{
		XTestFakeButtonEvent(m_display, 8, True, 0);
		XSync(m_display, False);
		EXPECT_TRUE(ReadUntil(mouse, [&] { return mouse.physicalValues[3] == 0x10000; }));
		XTestFakeButtonEvent(m_display, 8, False, 0);
		XSync(m_display, False);
		EXPECT_TRUE(ReadUntil(mouse, [&] { return mouse.physicalValues[3] == 0; }));
	}

	Display* m_display = nullptr;
	DeviceVector m_devices;
};

TEST_F(KestinRawInput, EverySlaveDeviceIsListedAndTheXTestOnesAreTheSimulatedOnes)
{
	int count = 0;
	XIDeviceInfo* info = XIQueryDevice(m_display, XIAllDevices, &count);
	std::vector<std::wstring> expected;
	for (int use : {XISlaveKeyboard, XISlavePointer})
		for (int i = 0; i < count; ++i)
			if (info[i].use == use && !std::string(info[i].name).empty() &&
				std::string(info[i].name).find("XTEST") == std::string::npos)
				expected.push_back((use == XISlaveKeyboard ? L"Raw KB: " : L"Raw MS: ") +
								   wxString::FromUTF8(info[i].name).ToStdWstring());
	XIFreeDeviceInfo(info);
	expected.push_back(L"Simulated Keyboard");
	expected.push_back(L"Simulated Mouse");
	std::vector<std::wstring> names;
	for (auto& device : m_devices)
	{
		names.push_back(device->displayName);
		EXPECT_EQ(device->api, Api_RawInput);
	}
	EXPECT_EQ(names, expected);
	EXPECT_EQ(Named(L"Simulated Keyboard")->type, Device_Keyboard);
	EXPECT_EQ(Named(L"Simulated Mouse")->type, Device_Mouse);
	EXPECT_EQ(Named(L"Simulated Mouse")->physicalControls.size(), 8u) << "five buttons, X, Y and the wheel";
}

TEST_F(KestinRawInput, XTestKeysReachTheSimulatedKeyboardAsVirtualKeys)
{
	Device* keyboard = Named(L"Simulated Keyboard");
	ASSERT_NE(keyboard, nullptr);
	ASSERT_TRUE(keyboard->Activate({}));
	// The server's own keyboards are read too, and must not see what came through XTest.
	std::vector<Device*> others;
	for (auto& device : m_devices)
		if (device->type == Device_Keyboard && device.get() != keyboard && device->Activate({}))
			others.push_back(device.get());

	const KeyCode a = XKeysymToKeycode(m_display, XK_a);
	XTestFakeKeyEvent(m_display, a, True, 0);
	XSync(m_display, False);
	EXPECT_TRUE(ReadUntil(*keyboard, [&] { return keyboard->physicalValues[0x41] == 0x10000; }));
	XTestFakeKeyEvent(m_display, a, False, 0);
	XSync(m_display, False);
	EXPECT_TRUE(ReadUntil(*keyboard, [&] { return keyboard->physicalValues[0x41] == 0; }));
	for (Device* other : others)
	{
		other->Update();
		EXPECT_EQ(other->physicalValues[0x41], 0u) << wxString(other->displayName);
	}
	std::vector<std::pair<uint32_t, uint32_t>> events;
	for (keyEvent event; DequeueKeyEvent(&event);)
		events.emplace_back(event.event, event.key);
	EXPECT_EQ(events,
			  (std::vector<std::pair<uint32_t, uint32_t>>{{KeyEvent_Pressed, 0x41}, {KeyEvent_Released, 0x41}}));
}

TEST_F(KestinRawInput, XTestPointerMovesButtonsAndWheelReachTheSimulatedMouse)
{
	Device* mouse = Named(L"Simulated Mouse");
	ASSERT_NE(mouse, nullptr);
	ASSERT_TRUE(mouse->Activate({}));
	// Somewhere in the middle of the screen, so that the move below is not cut at an edge.
	XTestFakeMotionEvent(m_display, -1, 200, 200, 0);
	XSync(m_display, False);
	ReadUntilDrained(*mouse);
	const uint32_t x = mouse->physicalValues[5], y = mouse->physicalValues[6];

	XTestFakeRelativeMotionEvent(m_display, 3, -2, 0);
	XSync(m_display, False);
	EXPECT_TRUE(ReadUntil(*mouse, [&] { return mouse->physicalValues[5] != x; }));
	ReadUntilDrained(*mouse);
	EXPECT_EQ(mouse->physicalValues[5] - x, 3u * 8192) << "3 pixels right";
	EXPECT_EQ(mouse->physicalValues[6] - y, static_cast<uint32_t>(-2 * 8192)) << "2 pixels up";

	XTestFakeButtonEvent(m_display, 3, True, 0);
	XSync(m_display, False);
	EXPECT_TRUE(ReadUntil(*mouse, [&] { return mouse->physicalValues[1] == 0x10000; })) << "R Button";
	XTestFakeButtonEvent(m_display, 3, False, 0);
	XTestFakeButtonEvent(m_display, 4, True, 0);
	XTestFakeButtonEvent(m_display, 4, False, 0);
	XSync(m_display, False);
	EXPECT_TRUE(ReadUntil(*mouse, [&] { return mouse->physicalValues[7] == 0x10000; })) << "one notch of the wheel";
	EXPECT_EQ(mouse->physicalValues[1], 0u);
}
} // namespace
