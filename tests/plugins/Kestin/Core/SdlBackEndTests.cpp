// The game-controller back-end on SDL's virtual joysticks: a pad of game-controller type whose axes and buttons
// the test sets and whose rumble callback records what the back-end sends.

#include "BackEndFakes.h"
#include "SdlDevices.h"
#include "SettingsFile.h"
#include "WindowDevices.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using namespace Kestin;

// A function-local static, because SDL takes the rumble callback as a plain function pointer, and
// the lambda given to it can't capture the fixture. The list outlives a test, so SetUp clears it.
std::vector<std::pair<uint16_t, uint16_t>>& Rumbles()
{
	static std::vector<std::pair<uint16_t, uint16_t>> rumbles;
	return rumbles;
}

class KestinSdl : public testing::Test
{
protected:
	void SetUp() override
	{
		g_clock = KestinTest::FakeClock::Read;
		g_settings.SetDefaults();
		ASSERT_TRUE(SdlAvailable()) << "SDL 2 is installed by the setup script";
		// SDL counts the users of a subsystem, so this start is the test's own and is matched by
		// SDL_QuitSubSystem in TearDown.
		ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
		Rumbles().clear();
	}
	void TearDown() override
	{
		// The order matters: devices go while the joystick and SDL still exist, the virtual
		// joystick is detached while the subsystem runs, and the library is unloaded last.
		g_devices.clear();
		// The tests run without back-ends unless they install their own.
		g_backEnds.clear();
		Unplug();
		SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
		UnloadSdl();
	}

	void Plug()
	{
		SDL_VirtualJoystickDesc desc;
		// Clears the callbacks that are not set below, which SDL would otherwise take for function
		// pointers.
		SDL_zero(desc);
		desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
		desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
		desc.naxes = SDL_CONTROLLER_AXIS_MAX;
		desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
		desc.name = "Virtual Pad";
		desc.Rumble = [](void*, Uint16 low, Uint16 high)
		{
			Rumbles().emplace_back(low, high);
			return 0;
		};
		m_index = SDL_JoystickAttachVirtualEx(&desc);
		ASSERT_GE(m_index, 0) << SDL_GetError();
		// The test's own handle: the calls that set virtual axes and buttons take an open
		// joystick, not an index.
		m_joystick = SDL_JoystickOpen(m_index);
		ASSERT_NE(m_joystick, nullptr) << SDL_GetError();
	}
	void Unplug()
	{
		// Lets TearDown call this after a test that has already unplugged the pad or never plugged
		// it in.
		if (m_joystick)
		{
			SDL_JoystickClose(m_joystick);
			SDL_JoystickDetachVirtual(m_index);
		}
		m_joystick = nullptr;
	}

	// The pointer belongs to g_devices and is good until the list is cleared, which the next call
	// does first.
	Device* Pad()
	{
		g_devices.clear();
		EnumerateSdlDevices(g_devices);
		EXPECT_EQ(g_devices.size(), 1u);
		return g_devices.empty() ? nullptr : g_devices[0].get();
	}
	static uint32_t Value(Device& pad, uint16_t id)
	{
		// Ids and positions differ, since the pad has no ids 10 and 11: id 12 (A) is at position
		// 10.
		for (size_t i = 0; i < pad.physicalControls.size(); ++i)
			if (pad.physicalControls[i].id == id)
				return pad.physicalValues[i];
		ADD_FAILURE() << "no control " << id;
		return 0;
	}

	int m_index = -1;
	SDL_Joystick* m_joystick = nullptr;
};

TEST_F(KestinSdl, APadHasTheXInputControls)
{
	Plug();
	Device* pad = Pad();
	ASSERT_NE(pad, nullptr);
	EXPECT_EQ(pad->displayName, L"XInput Pad 0");
	EXPECT_EQ(pad->api, Api_XInput);
	std::vector<std::pair<uint16_t, std::wstring>> controls;
	for (size_t i = 0; i < pad->physicalControls.size(); ++i)
		controls.emplace_back(pad->physicalControls[i].id, pad->GetPhysicalControlName(static_cast<int32_t>(i)));
	EXPECT_EQ(controls, (std::vector<std::pair<uint16_t, std::wstring>>{
							{0, L"D-pad Up"},
							{1, L"D-pad Down"},
							{2, L"D-pad Left"},
							{3, L"D-pad Right"},
							{4, L"Start"},
							{5, L"Back"},
							{6, L"Left Thumb"},
							{7, L"Right Thumb"},
							{8, L"Left Shoulder"},
							{9, L"Right Shoulder"},
							{12, L"A"},
							{13, L"B"},
							{14, L"X"},
							{15, L"Y"},
							{16, L"Left Trigger"},
							{17, L"Right Trigger"},
							{18, L"Left Thumb X"},
							{19, L"Left Thumb Y"},
							{20, L"Right Thumb X"},
							{21, L"Right Thumb Y"},
						}));
	EXPECT_EQ(pad->physicalControls[14].type, uint32_t{Control_PressureButton});
	ASSERT_EQ(pad->ffAxes.size(), 2u);
	EXPECT_EQ(pad->ffAxes[0].name, L"Slow Motor");
	EXPECT_EQ(pad->ffAxes[1].name, L"Fast Motor");
	ASSERT_EQ(pad->effectTypes.size(), 1u);
	EXPECT_EQ(pad->effectTypes[0].settingsName, L"Constant");

	g_settings.xInput = 0;
	DeviceVector none;
	EnumerateSdlDevices(none);
	EXPECT_TRUE(none.empty()) << "with XInput off the back-end lists nothing";
}

TEST_F(KestinSdl, AxesAndButtonsGiveTheXInputScales)
{
	Plug();
	Device* pad = Pad();
	ASSERT_TRUE(pad->Activate({}));
	// Triggers: XInput's t of 0 to 255 as SDL's XInput driver gives it to the joystick (t × 257 - 32768, which
	// the game controller halves into 0 to 32767), read back as (t + t / 128) × 256.
	for (int32_t t : {0, 1, 127, 128, 200, 255})
	{
		// For t = 127 the expected value is 127 × 256 = 32512, for 128 it is 129 × 256 = 33024,
		// and 255 reaches the full 65536.
		SDL_JoystickSetVirtualAxis(m_joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, static_cast<Sint16>(t * 257 - 32768));
		ASSERT_TRUE(pad->Update());
		EXPECT_EQ(Value(*pad, 16), static_cast<uint32_t>((t + t / 128) * 256)) << "trigger " << t;
	}
	// Thumbs: 2v, plus 2 from 16384 up; SDL's Y grows downwards.
	struct Thumb
	{
		int16_t v;
		int32_t expected;
	};
	// The extra 2 lets 32767 reach 65536 (65534 + 2), the same size as the other end, where
	// doubling -32768 is enough.
	for (const Thumb thumb : {Thumb{-32768, -65536}, Thumb{-1, -2}, Thumb{0, 0}, Thumb{16383, 32766},
							  Thumb{16384, 32770}, Thumb{32767, 65536}})
	{
		SDL_JoystickSetVirtualAxis(m_joystick, SDL_CONTROLLER_AXIS_LEFTX, thumb.v);
		SDL_JoystickSetVirtualAxis(m_joystick, SDL_CONTROLLER_AXIS_RIGHTY, static_cast<Sint16>(-thumb.v));
		ASSERT_TRUE(pad->Update());
		// Values are stored unsigned; the cast brings negative positions back, such as -65536.
		EXPECT_EQ(static_cast<int32_t>(Value(*pad, 18)), thumb.expected) << "thumb " << thumb.v;
		if (thumb.v != -32768) // -(-32768) does not fit
		{
			EXPECT_EQ(static_cast<int32_t>(Value(*pad, 21)), thumb.expected) << "thumb " << thumb.v;
		}
	}
	SDL_JoystickSetVirtualButton(m_joystick, SDL_CONTROLLER_BUTTON_A, 1);
	SDL_JoystickSetVirtualButton(m_joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
	ASSERT_TRUE(pad->Update());
	EXPECT_EQ(Value(*pad, 12), 0x10000u);
	EXPECT_EQ(Value(*pad, 2), 0x10000u);
	EXPECT_EQ(Value(*pad, 13), 0u);
}

TEST_F(KestinSdl, TheMotorsGetTheForcesOfEveryPadsBindings)
{
	Plug();
	Device* pad = Pad();
	// Port 0 drives the slow motor and port 1 the fast one, so the pair sent to SDL has to combine
	// the bindings of two pads.
	ForceFeedbackBinding* big = BindForceFeedback(pad, L"Constant", 0, 0, 0);
	big->axisForces = {0x10000, 0}; // the slow motor
	ForceFeedbackBinding* small = BindForceFeedback(pad, L"Constant", 1, 0, 1);
	small->axisForces = {0, 0x8000}; // the fast motor at half
	ASSERT_TRUE(pad->Activate({}));

	const uint32_t before = SdlRumbleRequests();
	pad->SetEffect(0, 0, 0, 255);
	pad->SetEffect(1, 0, 1, 128);
	pad->SetEffect(0, 0, 0, 255); // the same pair again is sent again (SDL keeps it running)
	pad->SetEffect(0, 0, 0, 0);
	pad->SetEffect(1, 0, 1, 0);
	pad->SetEffect(1, 0, 1, 0); // 0/0 after 0/0: nothing
	// Five requests but four recorded pairs: the repeated 65535/16448 is counted as a request, yet
	// SDL does not pass an unchanged pair on to the callback.
	EXPECT_EQ(SdlRumbleRequests() - before, 5u);
	EXPECT_EQ(Rumbles(), (std::vector<std::pair<uint16_t, uint16_t>>{{65535, 0}, {65535, 16448}, {0, 16448}, {0, 0}}))
		<< "65536 capped at 65535; 0x8000 × 128 / 255 = 16448";

	Rumbles().clear();
	// The binding's 0x8000 is sent unscaled as 32768, and the slow motor gets 0 although port 0
	// has a binding for it.
	pad->TestEffect(pad->ffBindings[1][0][0], 10);
	EXPECT_EQ(Rumbles(), (std::vector<std::pair<uint16_t, uint16_t>>{{0, 32768}})) << "at full force, alone";
	pad->Deactivate();
	EXPECT_EQ(Rumbles().back(), (std::pair<uint16_t, uint16_t>{0, 0})) << "deactivation stops the motors";
}

TEST_F(KestinSdl, AnUnpluggedPadIsDeactivatedAndComesBackWhenPluggedIn)
{
	Plug();
	Device* pad = Pad();
	pad->enabled = true;
	ReadAllDevices({});
	ASSERT_TRUE(pad->active);
	// The same Device pointer is used to the end: unplugging makes the device inactive but keeps
	// it in the list, and ReadAllDevices activates it again once a joystick is back.
	Unplug();
	ReadAllDevices({});
	EXPECT_FALSE(pad->active);
	ReadAllDevices({});
	EXPECT_FALSE(pad->active) << "nothing to activate while it is away";
	Plug();
	ReadAllDevices({});
	EXPECT_TRUE(pad->active);
	// m_joystick is now the newly attached joystick, so a value read here proves that the device
	// opened the new one.
	SDL_JoystickSetVirtualButton(m_joystick, SDL_CONTROLLER_BUTTON_B, 1);
	ASSERT_TRUE(pad->Update());
	EXPECT_EQ(Value(*pad, 13), 0x10000u);
}

// Every back-end at once, with fakes where the machine has nothing: the list keeps the back-ends' order.
TEST_F(KestinSdl, TheDeviceListKeepsTheBackEndsOrder)
{
	std::map<std::string, KestinTest::FakeNode> nodes;
	KestinTest::MakePad(nodes["/dev/input/event0"]);
	const KestinTest::InstalledEvdevNodes installed(nodes);
	auto hid = std::make_unique<KestinTest::FakeHidraw>();
	hid->nodes["/dev/hidraw0"] = {0x054C, 0x0268};
	// The fake's nodes are filled in first, as hid is empty after the move.
	g_hidraw = std::move(hid);
	Plug();

	g_backEnds = DefaultBackEnds();
	LoadSettings(true, nullptr);
	RebuildDeviceList();
	std::vector<std::wstring> names;
	// Searching backwards from position 0 can match just at the start, so this tests for the
	// prefix.
	for (auto& device : g_devices)
		if (device->displayName.rfind(L"Raw ", 0) != 0) // the X server's own keyboards and mice vary
			names.push_back(device->displayName);
	EXPECT_EQ(names,
			  (std::vector<std::wstring>{L"Ignore Keyboard", L"WM Keyboard", L"WM Mouse", L"Simulated Keyboard",
										 L"Simulated Mouse", L"DualShock 3 #1", L"XInput Pad 0", L"DX Fake Pad"}));
	size_t firstRaw = 0;
	while (firstRaw < g_devices.size() && g_devices[firstRaw]->api != Api_RawInput)
		++firstRaw;
	EXPECT_EQ(firstRaw, 3u) << "raw devices follow the window's";
	// The devices go before the access object that was in place when they were listed is replaced.
	g_devices.clear();
	g_hidraw = std::make_unique<HidrawAccess>();
}

TEST(KestinSdlMissing, WithoutTheLibraryTheBackEndIsMarkedFailed)
{
	// Drops a library loaded earlier, so that the changed name below is really tried.
	UnloadSdl();
	const char* real = g_sdlLibrary;
	g_sdlLibrary = "libSDL2-not-here.so.0";
	EXPECT_FALSE(SdlAvailable());
	g_sdlLibrary = real;
	// The right name is back, yet the earlier failure is remembered until UnloadSdl.
	EXPECT_FALSE(SdlAvailable()) << "it is not tried again";
	g_settings.SetDefaults();
	DeviceVector devices;
	EnumerateSdlDevices(devices);
	EXPECT_TRUE(devices.empty());
	UnloadSdl();
	EXPECT_TRUE(SdlAvailable()) << "a new life of the library tries again";
	UnloadSdl();
}
} // namespace
