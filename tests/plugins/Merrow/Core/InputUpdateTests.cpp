// Reading the bound inputs at each 0x42 poll: once per cycle of both ports, stopped by a failed read, axes and
// hats as presses, the analog toggle, pressure over time and the motors.

#include "MerrowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
using namespace Merrow;
using namespace MerrowTest;

class MerrowUpdate : public MerrowFixture
{
protected:
	// Bytes 3 and 4 of the reply are the button word, low byte first, and a clear bit is a pressed
	// button. Cross is bit 14, so Cross alone gives 0xFFFF - 0x4000 = 0xBFFF.
	static uint16_t Buttons(const Bytes& poll) { return static_cast<uint16_t>(poll[3] | poll[4] << 8); }
};

TEST_F(MerrowUpdate, DevicesAreReadOncePerCycleStartingWithPortOne)
{
	m_input->joysticks = 1;
	OpenWith({{Cross, 0x2D}, {Circle, ButtonCode(0, 3)}}, {{Cross, 0x2D}});
	m_input->Press(0x2D);
	EXPECT_EQ(Buttons(Poll42(1, 3)), 0xBFFF);
	EXPECT_EQ(m_input->keyboardReads, 1);
	EXPECT_EQ(m_input->joystickReads[0], 1);
	// The key is up from here on, yet port 2 goes on reporting it until port 1's next poll reads
	// the devices again.
	m_input->Press(0x2D, false);
	EXPECT_EQ(Buttons(Poll42(2, 3)), 0xBFFF) << "port 2 reuses the states read for port 1";
	EXPECT_EQ(Buttons(Poll42(2, 3)), 0xBFFF) << "and again, without a poll of port 1 between";
	EXPECT_EQ(m_input->keyboardReads, 1);
	EXPECT_EQ(Buttons(Poll42(1, 3)), 0xFFFF);
	EXPECT_EQ(Buttons(Poll42(2, 3)), 0xFFFF);
	EXPECT_EQ(m_input->keyboardReads, 2);
	EXPECT_EQ(m_input->joystickReads[0], 2);
}

TEST_F(MerrowUpdate, AFailedReadStopsTheUpdateAndKeepsTheRest)
{
	// Bindings are read from index 16 down: Square and Cross before the failing controller's Circle, Triangle and
	// the motors after it.
	m_input->joysticks = 2;
	OpenWith({{Square, 0x2D}, {Cross, 0x2C}, {Circle, ButtonCode(1, 0)}, {Triangle, 0x2E}});
	m_input->Press(0x2D);
	m_input->Press(0x2E);
	EXPECT_EQ(Buttons(Poll42(1, 3)), 0xFFFF & ~(1u << Square) & ~(1u << Triangle));
	// Command 0x4D maps the motors to places in the poll: 0x00 in the fourth byte puts the small
	// motor at position 3, and with 0xFF in the fifth the large one has no place.
	Transfer(1, {0x4D, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
	Poll42(1, 3, {0, 0, 0xFF}); // the small motor's value, at position 3
	// The value sent with a poll acts at the next one, so nothing has gone out yet.
	ASSERT_TRUE(m_input->motors.empty());

	m_input->failJoystick[1] = true;
	m_input->Press(0x2C);
	m_input->Press(0x2D, false);
	m_input->Press(0x2E, false);
	// Triangle's key is already up, but its bit stays clear because the update broke off before
	// reaching it.
	EXPECT_EQ(Buttons(Poll42(1, 3, {0, 0, 0xFF})), 0xFFFF & ~(1u << Cross) & ~(1u << Triangle))
		<< "Square and Cross are read before the failure, Triangle is kept";
	EXPECT_TRUE(m_input->motors.empty()) << "the motors wait for an update that ends";
	m_input->failJoystick[1] = false;
	Poll42(1, 3, {0, 0, 0xFF});
	// Joystick 1 gets the call because Circle's binding is the one that names a controller. The
	// value held back by the failure goes out once an update runs to its end.
	EXPECT_EQ(m_input->motors, (std::vector<MotorCall>{{1, Motor::Small, 2000}}));
	m_input->motors.clear();

	// The toggle is read first: with its controller failing nothing changes at all.
	g_bindings.code[0][AnalogToggle] = ButtonCode(1, 1);
	// The button stays down through the failed poll, so the first good read sees it as a new press
	// and flips the mode from 0x41 (digital) to 0x73 (analog).
	m_input->states[1].buttons[1] = 0x80;
	m_input->failJoystick[1] = true;
	m_input->Press(0x2C, false);
	const Bytes failed = Poll42(1, 3, {0, 0, 0xFF});
	EXPECT_EQ(failed[1], 0x41) << "the toggle waits";
	EXPECT_EQ(Buttons(failed), 0xFFFF & ~(1u << Cross)) << "Cross is kept";

	m_input->failJoystick[1] = false;
	const Bytes read = Poll42(1, 3);
	EXPECT_EQ(read[1], 0x73);
	EXPECT_EQ(Buttons(read), 0xFFFF);
	// The large motor was never started, so it gets no stop call.
	EXPECT_EQ(m_input->motors, (std::vector<MotorCall>{{1, Motor::Small, 0}})) << "the toggle stops the vibration";
}

TEST_F(MerrowUpdate, AFailedKeyboardReadEndsTheUpdate)
{
	OpenWith({{Cross, 0x2D}, {Up, 0x2C}});
	m_input->Press(0x2D);
	EXPECT_EQ(Buttons(Poll42(1, 3)), 0xBFFF);
	m_input->failKeyboard = true;
	// The release goes unseen: the failed read leaves Cross as the last good one found it. That
	// attempt still counts, which makes two reads for the two polls with a keyboard present.
	m_input->Press(0x2D, false);
	EXPECT_EQ(Buttons(Poll42(1, 3)), 0xBFFF);
	m_input->keyboard = false;
	EXPECT_EQ(Buttons(Poll42(1, 3)), 0xBFFF) << "no keyboard at all";
	EXPECT_EQ(m_input->keyboardReads, 2) << "an absent keyboard is not read";
}

TEST_F(MerrowUpdate, AxesAndHatsPressTheirDirections)
{
	m_input->joysticks = 1;
	OpenWith({{Up, HatCode(0, 2, 0)},
			  {Right, HatCode(0, 2, 1)},
			  {Down, HatCode(0, 2, 2)},
			  {Left, HatCode(0, 2, 3)},
			  {L1, AxisCode(0, 6, 0)},
			  {R1, AxisCode(0, 6, 1)}});
	struct HatCase
	{
		uint32_t value;
		const char* pressed; // of forward, right, back, left
	};
	// Hat values are hundredths of a degree, clockwise from forward. A direction reaches 4500 to
	// either side of its centre with both ends included, so 4500 presses forward and right, while
	// 4501 presses right alone. Forward wraps round, from 31500 up to 36000 and from 0 to 4500;
	// 36001 is past the circle and presses nothing.
	const HatCase hats[] = {
		{0, "F"},     {4500, "FR"},  {4501, "R"},  {9000, "R"},  {13500, "RB"}, {18000, "B"},     {22500, "BL"},
		{27000, "L"}, {31500, "LF"}, {35999, "F"}, {36000, "F"}, {36001, ""},   {HatCentred, ""},
	};
	for (const HatCase& hat : hats)
	{
		m_input->states[0].hats[2] = hat.value;
		const uint16_t buttons = Buttons(Poll42(1, 3));
		std::string pressed;
		for (auto [bit, letter] : {std::pair{Up, 'F'}, {Right, 'R'}, {Down, 'B'}, {Left, 'L'}})
			if (!(buttons & (1u << bit)))
				pressed += letter;
		std::string expected = hat.pressed;
		// The table names the directions in another order than the loop collects them ("LF"
		// against "FL"), so both are sorted before the comparison.
		std::sort(expected.begin(), expected.end());
		std::sort(pressed.begin(), pressed.end());
		EXPECT_EQ(pressed, expected) << "hat at " << hat.value;
	}
	struct AxisCase
	{
		int32_t value;
		bool minimum, maximum;
	};
	// The thresholds are not symmetric: the minimum side needs -65 or less, while the maximum side
	// is pressed from 64 on.
	for (const AxisCase axis : {AxisCase{-128, true, false}, AxisCase{-65, true, false}, AxisCase{-64, false, false},
								AxisCase{63, false, false}, AxisCase{64, false, true}, AxisCase{127, false, true}})
	{
		m_input->states[0].axes[6] = axis.value;
		const uint16_t buttons = Buttons(Poll42(1, 3));
		EXPECT_EQ(!(buttons & (1u << L1)), axis.minimum) << axis.value;
		EXPECT_EQ(!(buttons & (1u << R1)), axis.maximum) << axis.value;
	}
}

TEST_F(MerrowUpdate, TheAnalogToggleFlipsOncePerPressUntilLocked)
{
	m_input->joysticks = 1;
	// Cross is never pressed here. Its binding gives port 1 a controller, without which the motors
	// would have nowhere to go.
	OpenWith({{AnalogToggle, 0x1E}, {Cross, ButtonCode(0, 1)}});
	// In command 0x44 the third byte picks the mode, 0 for digital and 1 for analog. In the
	// fourth, 3 locks the toggle and 2 unlocks it, as the later transfers do.
	Transfer(1, {0x44, 0x00, 0x00, 0x00, 0, 0, 0, 0});
	Transfer(1, {0x4D, 0xFF, 0xFF, 0x00, 0x01, 0xFF, 0xFF, 0xFF});
	Poll42(1, 4, {0, 0, 1, 100});
	Poll42(1, 3);
	ASSERT_EQ(m_input->motors.size(), 2u) << "both motors run";
	m_input->motors.clear();

	struct Step
	{
		bool held;
		uint8_t mode;
	};
	// The mode changes when the key goes down, not while it is held: down gives 0x73, a second
	// poll with it held keeps that, and after a release the next press gives 0x41.
	for (const Step step : {Step{true, 0x73}, Step{true, 0x73}, Step{false, 0x73}, Step{true, 0x41}, Step{false, 0x41}})
	{
		m_input->Press(0x1E, step.held);
		EXPECT_EQ(Poll42(1, 3)[1], step.mode) << "held " << step.held;
	}
	EXPECT_EQ(g_ports[0].smallMotorPos + g_ports[0].largeMotorPos, 0) << "the motor mapping is gone";
	// Five polls and two flips bring one stop for each motor; the second flip finds them at rest
	// and sends nothing.
	EXPECT_EQ(m_input->motors, (std::vector<MotorCall>{{0, Motor::Small, 0}, {0, Motor::Large, 0}}))
		<< "vibration stops at the update after the first press";

	Transfer(1, {0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});
	for (bool held : {true, false, true})
	{
		m_input->Press(0x1E, held);
		EXPECT_EQ(Poll42(1, 7)[1], 0x73) << "locked";
	}
	Transfer(1, {0x44, 0x00, 0x01, 0x02, 0, 0, 0, 0});
	// The key was left held by the loop above. It has to be seen up once before another hold
	// counts as a new press.
	m_input->Press(0x1E, false);
	Poll42(1, 7);
	m_input->Press(0x1E);
	EXPECT_EQ(Poll42(1, 3)[1], 0x41) << "unlocked again";
}

TEST_F(MerrowUpdate, PressureRampsWithTheTimeHeld)
{
	// Reply bytes 8-19: Right, Left, Up, Down, Triangle, Circle, Cross, Square, L1, R1, L2, R2.
	const int order[12] = {Right, Left, Up, Down, Triangle, Circle, Cross, Square, L1, R1, L2, R2};
	std::vector<std::pair<int, int32_t>> bindings;
	// Control i gets scan code 0x10 + i, so the key for a control can be worked out from its
	// number below.
	for (int i = 0; i <= AnalogToggle; ++i)
		bindings.push_back({i, 0x10 + i});
	OpenWith(bindings);
	Transfer(1, {0x4F, 0, 0, 0, 0, 0, 0, 0});
	for (int byte = 0; byte < 12; ++byte)
	{
		const int key = 0x10 + order[byte];
		m_input->Press(key);
		struct Step
		{
			uint32_t after;
			uint8_t pressure;
		};
		const uint32_t start = FakeClock::now;
		// Pressure is the time held divided by 10 ms, rounded down and capped at 255: 9 ms gives
		// 0, 2549 ms gives 254, and 2550 ms or more gives 255. The step at 0 ms is the poll that
		// first sees the key down, from which the time counts.
		for (const Step step :
			 {Step{0, 0}, Step{9, 0}, Step{10, 1}, Step{1000, 100}, Step{2549, 254}, Step{2550, 255}, Step{10000, 255}})
		{
			FakeClock::now = start + step.after;
			const Bytes poll = Poll42(1, 19);
			for (int other = 0; other < 12; ++other)
				EXPECT_EQ(poll[9 + other], other == byte ? step.pressure : 0)
					<< "control " << order[byte] << " after " << step.after << " ms, byte " << 8 + other;
		}
		m_input->Press(key, false);
		EXPECT_EQ(Poll42(1, 19)[9 + byte], 0) << "released at once";
		// If a released control went on ramping, this gap would make it show up in the checks of
		// the other bytes in the next round.
		FakeClock::now += 5000;
	}
	// The rest have no pressure byte.
	for (int control : {Select, L3, R3, Start, AnalogToggle})
	{
		m_input->Press(0x10 + control);
		Poll42(1, 19);
		// 3000 ms is past the 2550 at which a control with a pressure byte reaches 255, so a stray
		// pressure would be plain to see.
		FakeClock::now += 3000;
		const Bytes poll = Poll42(1, 19);
		EXPECT_EQ(Bytes(poll.begin() + 9, poll.end()), Bytes(12, 0)) << "control " << control;
		m_input->Press(0x10 + control, false);
		Poll42(1, 19);
	}
}

TEST_F(MerrowUpdate, MotorsGoToTheLowestIndexedControllersJoystickOnChange)
{
	m_input->joysticks = 4;
	// Index 8 (L2) names controller 2, index 13 (Circle) controller 3, index 17 (the left stick) controller 1.
	OpenWith({{L2, ButtonCode(2, 0)}, {Circle, HatCode(3, 0, 0)}, {LeftX, AxisCode(1, 0, 0)}, {Cross, 0x2D}});
	EXPECT_EQ(g_ports[0].rumbleDevice, 2);
	// Port 2 has no bindings, and -1 stands for no controller.
	EXPECT_EQ(g_ports[1].rumbleDevice, -1);
	Transfer(1, {0x4D, 0xFF, 0xFF, 0x00, 0x01, 0xFF, 0xFF, 0xFF});
	struct Step
	{
		uint8_t small, large;
		std::vector<MotorCall> sent;
	};
	// The small motor is on or off: 1 and 200 both mean 2000, so going from one to the other sends
	// nothing. The large one gets value x 37 + 500, which makes 537 for 1 and 9935 for 255, but a
	// plain 0 for 0. Repeated values send no call.
	const Step steps[] = {
		{1, 0, {{2, Motor::Small, 2000}}},
		{1, 0, {}},
		{200, 1, {{2, Motor::Large, 537}}},
		{0, 255, {{2, Motor::Small, 0}, {2, Motor::Large, 255 * 37 + 500}}},
		{0, 255, {}},
		{0, 0, {{2, Motor::Large, 0}}},
	};
	for (const Step& step : steps)
	{
		// This poll delivers the step's values and still runs on those of the step before, so its
		// calls are dropped and the second poll's are compared.
		Poll42(1, 4, {0, 0, step.small, step.large});
		m_input->motors.clear();
		Poll42(1, 4, {0, 0, step.small, step.large}); // the values act at the next poll
		EXPECT_EQ(m_input->motors, step.sent) << int(step.small) << " " << int(step.large);
	}
	m_input->motors.clear();
	Poll42(2, 4, {0, 0, 1, 1});
	Poll42(2, 3);
	EXPECT_TRUE(m_input->motors.empty()) << "port 2 has no motor mapping and no controller";
}

TEST_F(MerrowUpdate, KeyEventsReportTheLowestChangedScanCode)
{
	EXPECT_EQ(NextKeyEvent(), nullptr) << "closed";
	ASSERT_EQ(Open(nullptr), 0);
	EXPECT_EQ(NextKeyEvent(), nullptr);
	m_input->Press(0x1E); // A
	m_input->Press(0xC8); // the up arrow
	keyEvent* event = NextKeyEvent();
	ASSERT_NE(event, nullptr);
	EXPECT_EQ(event->key, 0x41u);
	EXPECT_EQ(event->event, 1u);
	// The whole keyboard state was stored by the call that reported A (0x1E), the lower scan code,
	// so the press of 0xC8 no longer counts as a change.
	EXPECT_EQ(NextKeyEvent(), nullptr) << "the other change of that call is not reported later";
	m_input->Press(0xC8, false);
	m_input->Press(0x2A); // left Shift
	event = NextKeyEvent();
	ASSERT_NE(event, nullptr);
	// Again two keys changed. 0x2A is lower than 0xC8, so Shift is reported, as the general key
	// code 0x10 with no left or right.
	EXPECT_EQ(event->key, 0x10u);
	EXPECT_EQ(event->event, 1u);
	m_input->failKeyboard = true;
	m_input->Press(0x2A, false);
	EXPECT_EQ(NextKeyEvent(), nullptr) << "a failed read changes nothing";
	m_input->failKeyboard = false;
	// The failed read left the stored state alone, so Shift still counts as down there and its
	// release is found now.
	event = NextKeyEvent();
	ASSERT_NE(event, nullptr);
	EXPECT_EQ(event->key, 0x10u);
	EXPECT_EQ(event->event, 2u);
}
} // namespace
