/*
 * Runs one input update at a time and checks what bound controls do to the pad in port 1, slot 0.
 * A test installs a fake game device, binds its controls to commands, sets raw values and calls
 * FullUpdate, which moves the fake clock past the throttle before UpdatePads reads the device.
 * Results are read from the pad's button sums, its mode and lock state, or the effects the device
 * was sent. Pads, devices and the update counter are globals, and installing the device runs Init,
 * so a test changes pad state only after Pad() has returned.
 */
#include "KestinTestSupport.h"

#include "Device.h"
#include "DeviceList.h"
#include "InputUpdate.h"
#include "PadState.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
using namespace Kestin;
using KestinTest::FakeClock;
using KestinTest::FakeDevice;
using KestinTest::FullUpdate;
using KestinTest::InstallDevice;

constexpr uint32_t Key(uint16_t id)
{
	return Uid::Make(Control_PushButton, id);
}
constexpr uint32_t AxisHalf(uint32_t type, uint16_t id, uint32_t part)
{
	return Uid::Make(type, id, part);
}

// A game device with four buttons (0-3), two absolute axes (0, 1) and one relative axis (2).
FakeDevice* Pad()
{
	auto device = std::make_unique<FakeDevice>(Api_DirectInput, Device_Other, L"Fake Pad");
	for (uint16_t id = 0; id < 4; ++id)
		device->AddPhysicalControl(Control_PushButton, id, 0);
	// Ids repeat across types: button 0 and axis 0 both exist, so FakeDevice::Set compares the
	// type as well as the id.
	device->AddPhysicalControl(Control_AbsoluteAxis, 0, 0);
	device->AddPhysicalControl(Control_AbsoluteAxis, 1, 0);
	device->AddPhysicalControl(Control_RelativeAxis, 2, 0);
	// The list owns the device from here on; the returned pointer is good only while the device
	// stays in g_devices.
	return InstallDevice(std::move(device));
}

int32_t Sum(ButtonSum::Index index)
{
	return g_pads[0][0].sum.value[index];
}

TEST(KestinInputUpdate, AHeldTurboBindingAlternatesOnConsecutiveUpdates)
{
	FakeDevice* device = Pad();
	// The last argument makes this a turbo binding; the one before it is the dead zone, which the
	// amount cases set to 1.
	ASSERT_GE(BindCommand(device, Key(0), 0, 0, Cmd_Cross, 0x10000, 0, 1), 0);
	device->Set(Control_PushButton, 0, 0x10000);
	std::vector<int32_t> seen;
	for (int i = 0; i < 4; ++i)
	{
		FullUpdate();
		seen.push_back(Sum(ButtonSum::Cross));
	}
	// One update of each pair gives 255 and the other 0; which of them comes first is left open.
	EXPECT_EQ(seen[0] + seen[1], 255);
	EXPECT_EQ(seen[0], seen[2]);
	EXPECT_EQ(seen[1], seen[3]);
}

struct AmountCase
{
	const char* name;
	// Fixed point with 0x10000 as 1.0; a negative value flips the control, and its size still
	// scales the result.
	int32_t sensitivity;
	int32_t value; // of the positive half of axis 0
	int32_t cross; // what it adds to Cross
};

void PrintTo(const AmountCase& c, std::ostream* out)
{
	*out << c.name;
}

class KestinAmount : public testing::TestWithParam<AmountCase>
{
};

// amount = ((s * v * 255 + 0x8000) / 65536 + 0x8000) / 65536; a flipped control reads 65536 - v, but only a value
// that passed the dead-zone test and is not 0 counts.
TEST_P(KestinAmount, FollowsTheSensitivityAndTheFlip)
{
	const AmountCase& c = GetParam();
	FakeDevice* device = Pad();
	ASSERT_GE(
		BindCommand(device, AxisHalf(Control_AbsoluteAxis, 0, Uid::Positive), 0, 0, Cmd_Cross, c.sensitivity, 1, 0), 0);
	device->Set(Control_AbsoluteAxis, 0, c.value);
	FullUpdate();
	EXPECT_EQ(Sum(ButtonSum::Cross), c.cross);
}

// HalfAtOne: the first division leaves 0x8000 * 255 = 8355840, and adding 0x8000 gives 8388608,
// exactly 128 * 65536. FlippedQuarter: 65536 - 16384 = 49152, times 255 plus 0x8000 is 12566528,
// which is 191.75 * 65536 and is cut to 191. A sensitivity of 0x20000 on a full value comes to 510
// and is capped at 255.
INSTANTIATE_TEST_SUITE_P(Kestin, KestinAmount,
						 testing::Values(AmountCase{"FullAtOne", 0x10000, 0x10000, 255},
										 AmountCase{"HalfAtOne", 0x10000, 0x8000, 128},
										 AmountCase{"HalfAtTwoClamps", 0x20000, 0x10000, 255},
										 AmountCase{"FlippedQuarter", -0x10000, 16384, 191},
										 AmountCase{"FlippedZeroGivesNothing", -0x10000, 0, 0},
										 AmountCase{"BelowTheDeadZone", 0x10000, 0, 0}));

TEST(KestinInputUpdate, SticksAreScaledAsPairs)
{
	FakeDevice* device = Pad();
	g_pads[0][0].mode = PadMode_Analog;
	BindCommand(device, Key(0), 0, 0, Cmd_LStickUp + 1, 0, 0, 0); // right
	BindCommand(device, Key(1), 0, 0, Cmd_LStickUp + 1, 0, 0, 0); // right, again
	BindCommand(device, Key(2), 0, 0, Cmd_LStickUp + 2, 0, 0, 0); // down
	device->Set(Control_PushButton, 0, 0x10000);
	device->Set(Control_PushButton, 2, 0x10000);
	FullUpdate();
	EXPECT_EQ(Sum(ButtonSum::LeftX), 255);
	EXPECT_EQ(Sum(ButtonSum::LeftY), 255);
	// Two bindings on one direction add up to 510. Both axes are scaled by the same factor so that
	// the direction is kept: down becomes 255 * 255 / 510 = 127.5, cut to 127.
	device->Set(Control_PushButton, 1, 0x10000);
	FullUpdate();
	EXPECT_EQ(Sum(ButtonSum::LeftX), 255) << "510 scaled by 255 / 510";
	EXPECT_EQ(Sum(ButtonSum::LeftY), 127);
}

TEST(KestinInputUpdate, LockButtonsHoldsTheButtonsUntilItIsPressedAgain)
{
	FakeDevice* device = Pad();
	BindCommand(device, Key(0), 0, 0, Cmd_Cross, 0, 0, 0);
	BindCommand(device, Key(1), 0, 0, Cmd_LockButtons, 0, 0, 0);
	device->Set(Control_PushButton, 0, 0x10000);
	// Reads the lock key as up, so that the next update sees it go down as a press.
	FullUpdate();
	device->Set(Control_PushButton, 1, 0x10000);
	FullUpdate();
	EXPECT_EQ(g_pads[0][0].lockState, Lock_Buttons);
	// With both keys up, a 255 can come only from the lock.
	device->Set(Control_PushButton, 0, 0);
	device->Set(Control_PushButton, 1, 0);
	FullUpdate();
	FullUpdate();
	EXPECT_EQ(Sum(ButtonSum::Cross), 255) << "held by the lock";
	device->Set(Control_PushButton, 1, 0x10000);
	FullUpdate();
	device->Set(Control_PushButton, 1, 0);
	FullUpdate();
	EXPECT_EQ(Sum(ButtonSum::Cross), 0);
	EXPECT_EQ(g_pads[0][0].lockState, 0);
}

TEST(KestinInputUpdate, AnalogTogglesTheModeOnAPressUnlessTheModeIsLocked)
{
	FakeDevice* device = Pad();
	BindCommand(device, Key(0), 0, 0, Cmd_Analog, 0, 0, 0);
	FullUpdate(); // the first read is the baseline: a key held then is no press
	device->Set(Control_PushButton, 0, 0x10000);
	FullUpdate();
	EXPECT_EQ(g_pads[0][0].mode, PadMode_Analog);
	FullUpdate();
	EXPECT_EQ(g_pads[0][0].mode, PadMode_Analog) << "held: no second edge";
	// The key must be seen up before it can give another press. Without the mode lock that press
	// would switch the pad back to digital, so the last check does depend on modeLock.
	device->Set(Control_PushButton, 0, 0);
	FullUpdate();
	g_pads[0][0].modeLock = 3;
	device->Set(Control_PushButton, 0, 0x10000);
	FullUpdate();
	EXPECT_EQ(g_pads[0][0].mode, PadMode_Analog) << "the mode lock keeps it";
}

TEST(KestinInputUpdate, AStickInDigitalModePressesTheDpad)
{
	FakeDevice* device = Pad();
	BindCommand(device, AxisHalf(Control_AbsoluteAxis, 0, Uid::Negative), 0, 0, Cmd_LStickUp + 3, 0, 0, 0);
	device->Set(Control_AbsoluteAxis, 0, -65536);
	FullUpdate();
	EXPECT_EQ(Sum(ButtonSum::LeftX), -255);
	EXPECT_EQ(Sum(ButtonSum::PadX), -255) << "Left";
	g_pads[0][0].mode = PadMode_Analog;
	FullUpdate();
	EXPECT_EQ(Sum(ButtonSum::PadX), 0);
}

// A relative axis counts a move in the update that sees it only; its position may wrap past 2^32 (a mouse pushed
// one way for long), which changes nothing.
TEST(KestinInputUpdate, ARelativeMoveCountsInItsOwnUpdateAcrossTheWrap)
{
	// Going up, the second start crosses the sign bit (0x7FFFF000 + 0x10000 = 0x8000F000) and the
	// third wraps to 0x0000F000; the first wraps when it is moved back below 0.
	for (uint32_t start : {0u, 0x7FFFF000u, 0xFFFFF000u})
	{
		SCOPED_TRACE(start);
		g_devices.clear();
		FakeDevice* device = Pad();
		BindCommand(device, AxisHalf(Control_RelativeAxis, 2, Uid::Positive), 0, 0, Cmd_Cross, 0, 1, 0);
		BindCommand(device, AxisHalf(Control_RelativeAxis, 2, Uid::Negative), 0, 0, Cmd_Circle, 0, 1, 0);
		device->Set(Control_RelativeAxis, 2, start);
		FullUpdate();
		FullUpdate();
		device->Set(Control_RelativeAxis, 2, static_cast<uint32_t>(start + 0x10000));
		FullUpdate();
		EXPECT_EQ(Sum(ButtonSum::Cross), 255);
		EXPECT_EQ(Sum(ButtonSum::Circle), 0);
		FullUpdate();
		EXPECT_EQ(Sum(ButtonSum::Cross), 0) << "no move in this update";
		// From start + 0x10000 down to start - 0x10000 is a move of -0x20000, twice a full one, so
		// the result is capped at 255.
		device->Set(Control_RelativeAxis, 2, static_cast<uint32_t>(start - 0x10000));
		FullUpdate();
		EXPECT_EQ(Sum(ButtonSum::Circle), 255);
	}
}

TEST(KestinInputUpdate, MotorValuesAreSentWhileSetAndOnceAsZero)
{
	FakeDevice* device = Pad();
	device->AddEffectType(L"Constant", L"13541C20-8E33-11D0-9AD0-00A0C9A06E35", Effect_Constant);
	g_pads[0][0].largeMotor = 200;
	FullUpdate();
	g_pads[0][0].largeMotor = 0;
	// This update sends the 0 that stops the motor; the next finds it still at 0 and sends
	// nothing, which leaves two effects.
	FullUpdate();
	FullUpdate();
	ASSERT_EQ(device->effects.size(), 2u);
	EXPECT_EQ(device->effects[0].force, 200);
	EXPECT_EQ(device->effects[0].motor, 0);
	EXPECT_EQ(device->effects[1].force, 0);
}

TEST(KestinInputUpdate, UpdatesAreThrottledAndCallersReuseTheLastOne)
{
	FakeDevice* device = Pad();
	BindCommand(device, Key(0), 0, 0, Cmd_Cross, 0, 0, 0);
	FullUpdate();
	const int32_t counter = g_updateCounter;
	device->Set(Control_PushButton, 0, 0x10000);
	UpdatePads(Update_Pad0, 0);
	EXPECT_EQ(g_updateCounter, counter) << "PADupdate right after a full update reuses it";
	FakeClock::Tick(5);
	// With the countdown at 0, the clock alone can hold this update back.
	g_pads[0][0].countdown = 0;
	UpdatePads(Update_Port0, 0);
	EXPECT_EQ(g_updateCounter, counter) << "within 15 ms";
	// 5 + 10 = 15 ms since the last read: reaching the limit is already enough.
	FakeClock::Tick(10);
	UpdatePads(Update_Port0, 0);
	EXPECT_EQ(g_updateCounter, counter + 1);
	EXPECT_EQ(Sum(ButtonSum::Cross), 255);
	g_openCount = 0;
	FakeClock::Tick();
	g_pads[0][0].countdown = 0;
	UpdatePads(Update_Port0, 0);
	EXPECT_EQ(g_updateCounter, counter + 1) << "nothing is read while the plug-in is closed";
}

TEST(KestinInputUpdate, AFailedReadDeactivatesTheDeviceAndItsBindingsGiveNothing)
{
	FakeDevice* device = Pad();
	BindCommand(device, Key(0), 0, 0, Cmd_Cross, 0, 0, 0);
	device->Set(Control_PushButton, 0, 0x10000);
	FullUpdate();
	EXPECT_EQ(Sum(ButtonSum::Cross), 255);
	// The button stays down in the fake's values, so a sum of 0 shows that a device which failed
	// to read no longer counts.
	device->failUpdate = true;
	FullUpdate();
	EXPECT_FALSE(device->active);
	EXPECT_EQ(Sum(ButtonSum::Cross), 0);
	device->failUpdate = false;
	FullUpdate();
	EXPECT_TRUE(device->active) << "activated again at the next read";
	EXPECT_EQ(device->activations, 2);
}
} // namespace

namespace
{
// A hand-edited file may hold any command: those the pad does not know change nothing.
TEST(KestinInputUpdate, CommandsOutsideTheKnownOnesDoNothing)
{
	FakeDevice* device = Pad();
	for (uint16_t id = 0; id < 4; ++id)
		BindCommand(device, Key(id), 0, 0, std::array<int32_t, 4>{-3, 41, 126, 100000}[id], 0, 0, 0);
	// A baseline with the buttons up, so that the next update sees four real presses.
	FullUpdate();
	for (uint16_t id = 0; id < 4; ++id)
		device->Set(Control_PushButton, id, 0x10000);
	FullUpdate();
	for (int32_t value : g_pads[0][0].sum.value)
		EXPECT_EQ(value, 0);
	EXPECT_EQ(g_pads[0][0].mode, PadMode_Digital);
}
} // namespace
