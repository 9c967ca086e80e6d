/*
 * Checks how a device turns physical controls into virtual ones, how commands and force-feedback
 * effects are bound to it, and how keyboard input becomes key events. The tests fill a FakeDevice
 * by hand: adding a physical control also creates its virtual controls, then a value is set,
 * Update takes it in and CalcVirtualState derives the virtual values. The binding tests need no
 * activation, as they look only at the lists BindCommand and BindForceFeedback keep in the device.
 * Settings and the key queue are shared between tests, so several tests prepare them first.
 */
#include "KestinTestSupport.h"

#include "Device.h"
#include "KeyQueue.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Kestin;
using KestinTest::FakeDevice;

// The uids hold the index in the low 16 bits, the type above it and the part in the top byte:
// 0x00040005 is push button 5, 0x80020001 the whole of axis 1, 0x01020001 and 0x02020001 its
// halves. A hat yields its whole and then four directions, numbered 3 to 6.
TEST(KestinDevice, ControlsAddTheirVirtualControlsInOrder)
{
	FakeDevice device(Api_DirectInput, Device_Other, L"Pad");
	device.AddPhysicalControl(Control_PushButton, 5, 0);
	device.AddPhysicalControl(Control_AbsoluteAxis, 1, 0);
	device.AddPhysicalControl(Control_Pov, 0, 0, L"Hat");
	std::vector<uint32_t> uids;
	for (const VirtualControl& control : device.virtualControls)
		uids.push_back(control.uid);
	EXPECT_EQ(uids, (std::vector<uint32_t>{0x00040005, 0x80020001, 0x01020001, 0x02020001, 0x40100000, 0x03100000,
										   0x04100000, 0x05100000, 0x06100000}));
	const std::vector<std::wstring> names = {L"Button 5", L"Axis 1", L"Axis 1 +", L"Axis 1 -", L"Hat",
											 L"Hat N",    L"Hat E",  L"Hat S",    L"Hat W"};
	for (size_t i = 0; i < names.size(); ++i)
		EXPECT_EQ(device.GetVirtualControlName(static_cast<int32_t>(i)), names[i]) << i;
	// No physical control backs this one, so its name has to come from the uid alone.
	const int32_t loaded = device.AddVirtualControl(Uid::Make(Control_RelativeAxis, 7, Uid::Negative));
	EXPECT_STREQ(device.GetVirtualControlName(loaded), L"Axis 7 -") << "a control known only from the settings";
}

// The virtual values are listed in creation order and their number counts too: one for a button,
// three for an axis, five for a hat. The physical value has 64 bits, so a centred hat can be given
// as 0xFFFFFFFF; its whole control then reads -1.
struct ConversionCase
{
	const char* name;
	uint32_t type;
	int64_t physical;
	std::vector<int32_t> virtuals;
};

// GoogleTest finds this overload through the argument's namespace, so it must stay beside the
// struct; without it a failure shows the row as raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* out)
{
	*out << c.name;
}

class KestinConversion : public testing::TestWithParam<ConversionCase>
{
};

// Whole, + and - of an axis; whole, N, E, S and W of a hat (hundredths of a degree, above 37000 centred).
TEST_P(KestinConversion, PhysicalToVirtual)
{
	const ConversionCase& c = GetParam();
	FakeDevice device(Api_DirectInput, Device_Other, L"Pad");
	device.AddPhysicalControl(c.type, 0, 0);
	ASSERT_TRUE(device.Activate({}));
	device.Set(c.type, 0, c.physical);
	ASSERT_TRUE(device.Update());
	device.CalcVirtualState();
	EXPECT_EQ(device.virtualValues, c.virtuals);
}

// A whole axis maps -65536..65536 onto 0..65536, so -32768 gives (-32768 + 65536) / 2 = 16384,
// while a half carries only its own side. On a hat the stronger direction is full and the weaker
// is scaled to it: at 1000, ten degrees, north is 65536 and east 65536 × tan 10° = 11556.
INSTANTIATE_TEST_SUITE_P(
	Kestin, KestinConversion,
	testing::Values(ConversionCase{"AxisCentre", Control_AbsoluteAxis, 0, {32768, 0, 0}},
					ConversionCase{"AxisFullRight", Control_AbsoluteAxis, 65536, {65536, 65536, 0}},
					ConversionCase{"AxisHalfLeft", Control_AbsoluteAxis, -32768, {16384, 0, 32768}},
					ConversionCase{"Button", Control_PushButton, 0x10000, {0x10000}},
					ConversionCase{"PovNorth", Control_Pov, 0, {0, 65536, 0, 0, 0}},
					ConversionCase{"PovNorthEastIsFullOnBoth", Control_Pov, 4500, {4500, 65536, 65536, 0, 0}},
					ConversionCase{"PovEast", Control_Pov, 9000, {9000, 0, 65536, 0, 0}},
					ConversionCase{"PovSouthWest", Control_Pov, 22500, {22500, 0, 0, 65536, 65536}},
					ConversionCase{"PovNearlyNorth", Control_Pov, 1000, {1000, 65536, 11556, 0, 0}},
					ConversionCase{"PovCentred", Control_Pov, 0xFFFFFFFF, {-1, 0, 0, 0, 0}},
					ConversionCase{"PovJustPastTheRange", Control_Pov, 37001, {37001, 0, 0, 0, 0}}));

TEST(KestinBindCommand, WithoutMultipleBindingsAControlDrivesOneCommand)
{
	LoadSettingsOnce();
	FakeDevice device(Api_WindowMessages, Device_Keyboard, L"WM Keyboard");
	device.AddPhysicalControl(Control_PushButton, 65, 65);
	const uint32_t key = Uid::Make(Control_PushButton, 65);
	EXPECT_EQ(BindCommand(&device, key, 0, 0, Cmd_Cross, 0, 0, 0), 0);
	BindCommand(&device, key, 1, 2, Cmd_Square, 0, 0, 0);
	// Circle pushes out both earlier bindings of this key, Cross from the same list and Square
	// from list [1][2]. The result is the position in the list, so 0 means that nothing stands
	// before it.
	EXPECT_EQ(BindCommand(&device, key, 0, 0, Cmd_Circle, 0, 0, 0), 0);
	ASSERT_EQ(device.bindings[0][0].size(), 1u);
	EXPECT_EQ(device.bindings[0][0][0].command, Cmd_Circle);
	EXPECT_TRUE(device.bindings[1][2].empty()) << "nor on another pad";

	g_settings.multipleBinding = 1;
	BindCommand(&device, key, 0, 0, Cmd_Cross, 0, 0, 0);
	// Replaces the first Cross instead of adding a third entry. Cross is expected ahead of Circle
	// although it was bound later, so positions do not follow the order of binding.
	BindCommand(&device, key, 0, 0, Cmd_Cross, 0x8000, 0, 0);
	ASSERT_EQ(device.bindings[0][0].size(), 2u) << "with it, only the same command on the same control goes";
	EXPECT_EQ(device.bindings[0][0][0].command, Cmd_Cross);
	EXPECT_EQ(device.bindings[0][0][0].sensitivity, 0x8000);
	EXPECT_EQ(device.bindings[0][0][1].command, Cmd_Circle);
}

TEST(KestinBindCommand, AWholeAxisConflictsWithItsHalves)
{
	LoadSettingsOnce();
	FakeDevice device(Api_DirectInput, Device_Other, L"Pad");
	device.AddPhysicalControl(Control_AbsoluteAxis, 0, 0);
	device.AddPhysicalControl(Control_AbsoluteAxis, 1, 0);
	BindCommand(&device, Uid::Make(Control_AbsoluteAxis, 0, Uid::Positive), 0, 0, Cmd_Right, 0, 0, 0);
	BindCommand(&device, Uid::Make(Control_AbsoluteAxis, 0, Uid::Negative), 0, 0, Cmd_Left, 0, 0, 0);
	BindCommand(&device, Uid::Make(Control_AbsoluteAxis, 1, Uid::Positive), 0, 0, Cmd_Down, 0, 0, 0);
	ASSERT_EQ(device.bindings[0][0].size(), 3u) << "the two halves of one axis do not conflict";
	// Removes both halves of axis 0 but leaves Down, which sits on axis 1: three bindings less
	// two, plus the new one, makes two.
	BindCommand(&device, Uid::Make(Control_AbsoluteAxis, 0) | Uid::WholeAxis, 0, 0, Cmd_L2, 0, 0, 0);
	ASSERT_EQ(device.bindings[0][0].size(), 2u);
	EXPECT_EQ(device.bindings[0][0][0].command, Cmd_L2);
	EXPECT_EQ(device.bindings[0][0][1].command, Cmd_Down);
}

struct BindDefaultsCase
{
	const char* name;
	uint32_t uid;
	int32_t sensitivity, deadZone;
	int32_t storedSensitivity, storedDeadZone;
};

void PrintTo(const BindDefaultsCase& c, std::ostream* out)
{
	*out << c.name;
}

class KestinBindDefaults : public testing::TestWithParam<BindDefaultsCase>
{
};

TEST_P(KestinBindDefaults, SensitivityAndDeadZone)
{
	const BindDefaultsCase& c = GetParam();
	LoadSettingsOnce();
	FakeDevice device(Api_DirectInput, Device_Other, L"Pad");
	// The virtual control alone is enough for BindCommand to accept the uid.
	device.AddVirtualControl(c.uid);
	ASSERT_EQ(BindCommand(&device, c.uid, 0, 0, Cmd_Cross, c.sensitivity, c.deadZone, 0), 0);
	EXPECT_EQ(device.bindings[0][0][0].sensitivity, c.storedSensitivity);
	EXPECT_EQ(device.bindings[0][0][0].deadZone, c.storedDeadZone);
}

// A sensitivity of 0 becomes 0x10000. A dead zone of 0 becomes 1 on a pressure button and 13172,
// about a fifth of 65536, on an axis half, while a push button's 500 is dropped to 0. The relative
// axis loses the minus sign but keeps its dead zone.
INSTANTIATE_TEST_SUITE_P(
	Kestin, KestinBindDefaults,
	testing::Values(BindDefaultsCase{"ButtonHasNoDeadZone", Uid::Make(Control_PushButton, 1), 0, 500, 0x10000, 0},
					BindDefaultsCase{"PressureButton", Uid::Make(Control_PressureButton, 1), 0x8000, 0, 0x8000, 1},
					BindDefaultsCase{"AxisHalf", Uid::Make(Control_AbsoluteAxis, 1, Uid::Positive), -0x10000, 0,
									 -0x10000, 13172},
					BindDefaultsCase{"RelativeAxisIsNeverFlipped", Uid::Make(Control_RelativeAxis, 1, Uid::Positive),
									 -0x10000, 100, 0x10000, 100}));

// One thing is wrong in each call: a button that was not added, then a fourth argument of 4, then
// a third argument of 2.
TEST(KestinBindCommand, ControlsTheDeviceLacksAndSlotsPastThreeAreRefused)
{
	FakeDevice device(Api_DirectInput, Device_Other, L"Pad");
	device.AddPhysicalControl(Control_PushButton, 1, 0);
	EXPECT_EQ(BindCommand(&device, Uid::Make(Control_PushButton, 2), 0, 0, Cmd_Cross, 0, 0, 0), -1);
	EXPECT_EQ(BindCommand(&device, Uid::Make(Control_PushButton, 1), 0, 4, Cmd_Cross, 0, 0, 0), -1);
	EXPECT_EQ(BindCommand(&device, Uid::Make(Control_PushButton, 1), 2, 0, Cmd_Cross, 0, 0, 0), -1);
}

TEST(KestinBindForceFeedback, SortedByMotorWithAForcePerAxis)
{
	FakeDevice device(Api_DirectInput, Device_Other, L"Pad");
	EXPECT_EQ(BindForceFeedback(&device, L"x", 0, 0, 0), nullptr) << "no effect types";
	device.AddEffectType(L"Constant", L"13541C20-8E33-11D0-9AD0-00A0C9A06E35", Effect_Constant);
	device.AddEffectType(L"Square", L"13541C22-8E33-11D0-9AD0-00A0C9A06E35", Effect_Periodic);
	device.AddFFAxis(L"Y", 4);
	ASSERT_NE(BindForceFeedback(&device, L"13541c22-8e33-11d0-9ad0-00a0c9a06e35", 0, 1, 1), nullptr);
	// Starts at -1, so the 0 checked below must have been written by the call. Motor 0 goes in
	// ahead of the motor 1 binding made before it.
	int row = -1;
	ASSERT_NE(BindForceFeedback(&device, L"unknown", 0, 1, 0, &row), nullptr);
	EXPECT_EQ(row, 0);
	const auto& list = device.ffBindings[0][1];
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0].effectIndex, 0) << "an unknown name takes the first type";
	EXPECT_EQ(list[1].effectIndex, 1) << "names match without regard to case";
	device.AddFFAxis(L"X", 0);
	EXPECT_EQ(list[1].axisForces, (std::vector<int32_t>{0, 0})) << "a new axis adds a force to every binding";
	EXPECT_EQ(device.ffAxes[0].id, 0) << "kept sorted by id";
	// Effect types exist by now, so these null results come from motor 2 and slot 4 being out of
	// range.
	EXPECT_EQ(BindForceFeedback(&device, L"x", 0, 0, 2), nullptr);
	EXPECT_EQ(BindForceFeedback(&device, L"x", 0, 4, 0), nullptr);
}

// A keyboard read through evdev reports its keys as key events; F4 not while Alt is held.
TEST(KestinDevice, EvdevKeyboardKeysBecomeKeyEventsButNotF4WithAlt)
{
	LoadSettingsOnce();
	// Events left by an earlier test would otherwise come out first in the loop below.
	ClearKeyQueue();
	FakeDevice device(Api_DirectInput, Device_Keyboard, L"DX Keyboard");
	device.AddPhysicalControl(Control_PushButton, 62, 0x73); // F4
	device.AddPhysicalControl(Control_PushButton, 56, 0xA4); // left Alt
	device.AddPhysicalControl(Control_PushButton, 30, 0x41); // A
	ASSERT_TRUE(device.Activate({}));
	const auto step = [&](int64_t f4, int64_t alt, int64_t a)
	{
		device.Set(Control_PushButton, 62, f4);
		device.Set(Control_PushButton, 56, alt);
		device.Set(Control_PushButton, 30, a);
		device.Update();
		device.CalcVirtualState();
	};
	step(0, 0, 0x10000);
	// F4 and Alt go down in the same update, and F4 stands before Alt in the control list. The
	// check for Alt therefore has to look at the current values, not at the keys already handled.
	step(0x10000, 0x10000, 0);
	step(0, 0, 0);
	std::vector<std::pair<uint32_t, uint32_t>> events;
	keyEvent event;
	while (DequeueKeyEvent(&event))
		events.push_back({event.key, event.event});
	EXPECT_EQ(events,
			  (std::vector<std::pair<uint32_t, uint32_t>>{{0x41, 1}, {0xA4, 1}, {0x41, 2}, {0x73, 2}, {0xA4, 2}}))
		<< "F4's press came with Alt held; its release did not";
}
} // namespace
