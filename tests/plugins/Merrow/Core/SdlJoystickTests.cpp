// The system's controllers through SDL's virtual joysticks: axes, hats and buttons as the plug-in reads them,
// and the motors' forces arriving at the joystick's rumble.

#include "MerrowTestSupport.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using namespace Merrow;
using namespace MerrowTest;

// Runs the plug-in's real controller input against virtual joysticks that the tests attach through
// SDL. Axis, hat and button values set on a virtual joystick are read back through the plug-in,
// while forces go the other way: a poll carries motor values, the plug-in passes them on, and the
// joystick's callback appends them to this shared list. The list outlives a test, so the fixture
// empties it at set-up. The fixture also holds the joystick handles and closes them at the end.
std::vector<std::pair<uint16_t, uint16_t>>& Rumbles()
{
	static std::vector<std::pair<uint16_t, uint16_t>> rumbles;
	return rumbles;
}

class MerrowSdl : public MerrowFixture
{
protected:
	void SetUp() override
	{
		MerrowFixture::SetUp();
		SetInputBackend(MakeSystemInput());
		// SDL counts the uses of a subsystem. The test's own use keeps the virtual joysticks
		// attached while the plug-in releases and remakes its input.
		ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
		Rumbles().clear();
	}
	void TearDown() override
	{
		// The base closes the plug-in and replaces its input first, before the joysticks it may
		// have open are detached.
		MerrowFixture::TearDown();
		// Device indices move down when one before them goes: the last first.
		for (auto it = m_plugged.rbegin(); it != m_plugged.rend(); ++it)
		{
			SDL_JoystickClose(it->second);
			SDL_JoystickDetachVirtual(it->first);
		}
		SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
	}

	SDL_Joystick* Plug(bool rumble)
	{
		SDL_VirtualJoystickDesc desc;
		SDL_zero(desc);
		desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
		desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
		desc.naxes = 6;
		desc.nbuttons = 12;
		desc.nhats = 1;
		desc.name = "Virtual Pad";
		// The callback is set on request, since a virtual joystick without one refuses rumble.
		if (rumble)
			desc.Rumble = [](void*, Uint16 low, Uint16 high)
			{
				Rumbles().emplace_back(low, high);
				return 0;
			};
		const int index = SDL_JoystickAttachVirtualEx(&desc);
		EXPECT_GE(index, 0) << SDL_GetError();
		SDL_Joystick* joystick = SDL_JoystickOpen(index);
		EXPECT_NE(joystick, nullptr) << SDL_GetError();
		m_plugged.emplace_back(index, joystick);
		return joystick;
	}

	std::vector<std::pair<int, SDL_Joystick*>> m_plugged;
};

TEST_F(MerrowSdl, AxesHatsAndButtonsAreReadInThePluginsScales)
{
	SDL_Joystick* joystick = Plug(false);
	ASSERT_TRUE(ReadJoystick(0));
	EXPECT_EQ(JoystickCount(), 1);
	struct AxisCase
	{
		Sint16 sdl;
		int32_t read;
	};
	// The values fit a division by 256 that rounds towards zero: -255 reads as 0, where an
	// arithmetic shift would give -1, and 32767 reads as 127.
	for (const AxisCase axis : {AxisCase{-32768, -128}, AxisCase{-256, -1}, AxisCase{-255, 0}, AxisCase{0, 0},
								AxisCase{16384, 64}, AxisCase{32767, 127}})
	{
		ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, 4, axis.sdl), 0);
		ASSERT_TRUE(ReadJoystick(0));
		EXPECT_EQ(g_joysticks[0].axes[4], axis.read) << axis.sdl;
		EXPECT_EQ(g_joysticks[0].axes[6], 0) << "past the joystick's axes";
	}
	struct HatCase
	{
		Uint8 sdl;
		uint32_t read;
	};
	// Hat angles are hundredths of a degree clockwise from up, so each step of 45 degrees adds
	// 4500.
	for (const HatCase hat :
		 {HatCase{SDL_HAT_UP, 0}, HatCase{SDL_HAT_RIGHTUP, 4500}, HatCase{SDL_HAT_RIGHT, 9000},
		  HatCase{SDL_HAT_RIGHTDOWN, 13500}, HatCase{SDL_HAT_DOWN, 18000}, HatCase{SDL_HAT_LEFTDOWN, 22500},
		  HatCase{SDL_HAT_LEFT, 27000}, HatCase{SDL_HAT_LEFTUP, 31500}, HatCase{SDL_HAT_CENTERED, HatCentred}})
	{
		ASSERT_EQ(SDL_JoystickSetVirtualHat(joystick, 0, hat.sdl), 0);
		ASSERT_TRUE(ReadJoystick(0));
		EXPECT_EQ(g_joysticks[0].hats[0], hat.read) << int(hat.sdl);
		EXPECT_EQ(g_joysticks[0].hats[1], HatCentred);
	}
	ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, 11, 1), 0);
	ASSERT_TRUE(ReadJoystick(0));
	EXPECT_EQ(g_joysticks[0].buttons[11], 0x80);
	EXPECT_EQ(g_joysticks[0].buttons[10], 0);
	EXPECT_FALSE(ReadJoystick(1)) << "absent";
}

TEST_F(MerrowSdl, MotorsArriveAtTheLowestIndexedControllersJoystick)
{
	Plug(false);
	SDL_Joystick* second = Plug(true);
	// Cross (index 14) names the first joystick, L2 (index 8) the second: the second vibrates.
	OpenWith({{Cross, ButtonCode(0, 0)}, {L2, ButtonCode(1, 2)}});
	ASSERT_EQ(g_ports[0].rumbleDevice, 1);
	SDL_JoystickSetVirtualButton(second, 2, 1);
	Transfer(1, {0x4D, 0xFF, 0xFF, 0x00, 0x01, 0xFF, 0xFF, 0xFF});
	// L2 is bit 8 of the buttons, so pressing it clears the lowest bit of the second button byte:
	// 0xFF becomes 0xFE.
	EXPECT_EQ(Poll42(1, 4)[4], 0xFE) << "L2 is read from the second joystick";
	struct Step
	{
		uint8_t small, large;
		std::vector<std::pair<uint16_t, uint16_t>> rumbles; // low frequency (large), high frequency (small)
	};
	// Each motor that changes gives a call of its own, the small one first, and every call carries
	// both current forces. The small motor's 2000, a fifth of full force, arrives as 13107, a
	// fifth of 65535. Unchanged values give no call.
	const Step steps[] = {
		{1, 255, {{0, 13107}, {65109, 13107}}},
		{1, 255, {}},
		{1, 1, {{3519, 13107}}},
		{0, 0, {{3519, 0}, {0, 0}}},
	};
	for (const Step& step : steps)
	{
		Poll42(1, 4, {0, 0, step.small, step.large});
		// Drops the calls recorded by the previous step, so that the comparison sees this step's
		// alone.
		Rumbles().clear();
		Poll42(1, 4, {0, 0, step.small, step.large}); // the values act at the next poll
		EXPECT_EQ(Rumbles(), step.rumbles) << int(step.small) << " " << int(step.large);
	}
}

TEST_F(MerrowSdl, AJoystickWithoutRumbleDropsTheMotors)
{
	Plug(false);
	OpenWith({{Cross, ButtonCode(0, 0)}});
	Transfer(1, {0x4D, 0xFF, 0xFF, 0x00, 0x01, 0xFF, 0xFF, 0xFF});
	Poll42(1, 4, {0, 0, 1, 255});
	Poll42(1, 4, {0, 0, 1, 255});
	EXPECT_EQ(g_ports[0].smallSent, 2000) << "sent, and dropped by the joystick";
	EXPECT_TRUE(Rumbles().empty());
}

TEST_F(MerrowSdl, AnUnpluggedJoystickFailsItsReadAndIsFoundAgain)
{
	Plug(false);
	ASSERT_TRUE(ReadJoystick(0));
	auto [index, joystick] = m_plugged.back();
	// Taken off the list because it is closed and detached here; the tear-down would otherwise do
	// both a second time.
	m_plugged.pop_back();
	SDL_JoystickClose(joystick);
	SDL_JoystickDetachVirtual(index);
	EXPECT_FALSE(ReadJoystick(0));
	EXPECT_EQ(JoystickCount(), 0) << "everything is released";
	EXPECT_FALSE(ReadJoystick(0)) << "made again, with no joystick";
	SDL_Joystick* again = Plug(false);
	SDL_JoystickSetVirtualButton(again, 0, 1);
	// The input made by the failed read above found no joystick. Releasing it makes the next read
	// look for joysticks afresh.
	ReleaseInput(); // as after the next failure or close
	ASSERT_TRUE(ReadJoystick(0));
	EXPECT_EQ(g_joysticks[0].buttons[0], 0x80);
}
} // namespace
