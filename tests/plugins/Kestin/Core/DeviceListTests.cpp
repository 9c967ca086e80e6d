/*
 * Checks how the device list is rebuilt, how bindings move from old devices to new ones, which
 * devices are enabled and how a moved control is detected. Most tests describe the hardware in
 * Machine, call RefreshEnabledDevices so that the single fake back-end turns each entry into a
 * FakeDevice, and then inspect g_devices. The device list, settings, back-ends and focus flags are
 * globals, so settings have to be in place before the refresh or focus update that reads them.
 * Bindings can be made only after a refresh, since they need a device to belong to.
 */
#include "KestinTestSupport.h"

#include "Device.h"
#include "DeviceList.h"
#include "Kestin.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace Kestin;
using KestinTest::FakeDevice;

// What the fake back-ends find on the machine: each entry makes one device at every rebuild.
struct Plugged
{
	int32_t api, type;
	std::wstring name, instance, product;
};
// A function-local static, shared by the tests and the back-end, which is a plain function and
// gets no other argument to find it through.
std::vector<Plugged>& Machine()
{
	static std::vector<Plugged> machine;
	return machine;
}

// Every run creates new objects, so after a refresh devices should be looked up in g_devices again
// and not through a pointer taken earlier.
void EnumerateMachine(DeviceVector& into)
{
	for (const Plugged& p : Machine())
	{
		auto device = std::make_unique<FakeDevice>(p.api, p.type, p.name, p.instance, p.product);
		// The button is added first and so has physical index 0, which the rebinding test relies
		// on. The effect and its one axis are there for BindForceFeedback to refer to.
		device->AddPhysicalControl(Control_PushButton, 1, 0);
		device->AddPhysicalControl(Control_AbsoluteAxis, 0, 0);
		device->AddEffectType(L"Constant", L"13541C20-8E33-11D0-9AD0-00A0C9A06E35", Effect_Constant);
		device->AddFFAxis(L"X", 0);
		into.push_back(std::move(device));
	}
}

class KestinDeviceList : public testing::Test
{
protected:
	void SetUp() override
	{
		LoadSettingsOnce();
		Machine().clear();
		// Replaces the whole set of back-ends, so real hardware on the test machine cannot add
		// devices to the list.
		g_backEnds = {EnumerateMachine};
	}
	void TearDown() override { g_backEnds.clear(); }

	// Compares the full display name, so a detached device is found only with its prefix. The
	// pointer is borrowed from g_devices, and null means no match.
	static Device* Find(const std::wstring& name)
	{
		for (auto& device : g_devices)
			if (device->displayName == name)
				return device.get();
		return nullptr;
	}
	// Keeps the list's order, so comparisons with it check the order as well as the names.
	static std::vector<std::wstring> Names()
	{
		std::vector<std::wstring> names;
		for (auto& device : g_devices)
			names.push_back(device->displayName);
		return names;
	}
};

TEST_F(KestinDeviceList, AnUnpluggedBoundDeviceIsDetachedAndMatchedAgainWhenItComesBack)
{
	Machine() = {{Api_DirectInput, Device_Other, L"DX Pad", L"usb-1/pad", L"045E:028E"},
				 {Api_DirectInput, Device_Other, L"DX Unbound", L"usb-2/pad", L""}};
	RefreshEnabledDevices(true);
	ASSERT_EQ(Names(), (std::vector<std::wstring>{L"DX Pad", L"DX Unbound"}));
	Device* pad = Find(L"DX Pad");
	// The two zeros after the control select bindings[0][0], where the test looks for the binding
	// later.
	BindCommand(pad, Uid::Make(Control_PushButton, 1), 0, 0, Cmd_Cross, 0, 0, 0);
	// One force for the one force feedback axis that the fake device has. It must survive both the
	// detaching and the return.
	BindForceFeedback(pad, L"13541C20-8E33-11D0-9AD0-00A0C9A06E35", 0, 0, 0)->axisForces = {65536};

	Machine().clear();
	RefreshEnabledDevices(true);
	EXPECT_EQ(Names(), (std::vector<std::wstring>{L"[Detached] DX Pad"})) << "the unbound one is dropped";
	EXPECT_FALSE(g_devices[0]->attached);
	// Enabling is decided anew here, so the check below covers the focus update as well as the
	// rebuild.
	UpdateDeviceFocus(false);
	EXPECT_FALSE(g_devices[0]->enabled) << "a detached device is never read";
	ASSERT_EQ(g_devices[0]->bindings[0][0].size(), 1u);

	// It comes back on another port, with another name: its instance ID finds it.
	Machine() = {{Api_DirectInput, Device_Other, L"DX Other Name", L"usb-1/pad", L""}};
	RefreshEnabledDevices(true);
	ASSERT_EQ(Names(), (std::vector<std::wstring>{L"DX Other Name"}));
	EXPECT_TRUE(g_devices[0]->attached);
	ASSERT_EQ(g_devices[0]->bindings[0][0].size(), 1u);
	// A binding holds an index into virtualControls, and that entry points on to a physical
	// control. Index 0 is the push button, so the link has been resolved on the new object.
	EXPECT_EQ(g_devices[0]->virtualControls[g_devices[0]->bindings[0][0][0].controlIndex].physical, 0)
		<< "bound to the new device's own control";
	ASSERT_EQ(g_devices[0]->ffBindings[0][0].size(), 1u);
	EXPECT_EQ(g_devices[0]->ffBindings[0][0][0].axisForces, (std::vector<int32_t>{65536}));
}

// Instance ID first, then product ID, then the name (without regard to case); each device matched once.
TEST_F(KestinDeviceList, TheMergeMatchesEachDeviceOnce)
{
	Machine() = {{Api_DirectInput, Device_Other, L"A", L"i-a", L"P-1"},
				 {Api_DirectInput, Device_Other, L"B", L"i-b", L"P-1"},
				 {Api_DirectInput, Device_Other, L"C", L"i-c", L""}};
	RefreshEnabledDevices(true);
	for (int i = 0; i < 3; ++i)
		BindCommand(g_devices[i].get(), Uid::Make(Control_PushButton, 1), 0, 0, Cmd_Select + i, 0, 0, 0);
	// A's and B's instance IDs changed (a new port), they share a product ID; C was renamed in case only.
	Machine() = {{Api_DirectInput, Device_Other, L"c", L"i-c2", L""},
				 {Api_DirectInput, Device_Other, L"B2", L"i-b2", L"P-1"},
				 {Api_DirectInput, Device_Other, L"A2", L"i-a2", L"P-1"}};
	RefreshEnabledDevices(true);
	// The new list is in the back-end's order. B2 comes first of the two with P-1 and receives A's
	// binding; A is then used up, so A2 receives B's.
	ASSERT_EQ(Names(), (std::vector<std::wstring>{L"c", L"B2", L"A2"})) << "nothing left detached";
	EXPECT_EQ(g_devices[0]->bindings[0][0][0].command, Cmd_Select + 2);
	EXPECT_EQ(g_devices[1]->bindings[0][0][0].command, Cmd_Select + 0) << "the first product match";
	EXPECT_EQ(g_devices[2]->bindings[0][0][0].command, Cmd_Select + 1);
}

struct EnableCase
{
	const char* name;
	int32_t api, type;
	// Runs before the rebuild to change g_settings for this row.
	std::function<void()> settings;
	bool enabled;
	// Last and defaulted, so that only rows about a particular product need to give it.
	std::wstring product = {};
};

// GoogleTest finds this through the parameter's namespace and uses it to print the row's name;
// without it the parameter would be shown as raw bytes.
void PrintTo(const EnableCase& c, std::ostream* out)
{
	*out << c.name;
}

class KestinEnable : public KestinDeviceList, public testing::WithParamInterface<EnableCase>
{
};

TEST_P(KestinEnable, FollowsTheChosenInterfaces)
{
	const EnableCase& c = GetParam();
	c.settings();
	Machine() = {{c.api, c.type, L"Device", L"id", c.product}};
	RefreshEnabledDevices(true);
	ASSERT_EQ(g_devices.size(), 1u);
	// No focus update is made here, so this is the rebuild's decision from the interface, type,
	// product and settings alone.
	EXPECT_EQ(g_devices[0]->enabled, c.enabled);
}

const auto NoChange = [] {};

// A keyboard or mouse follows its mode setting, apart from the IgnoreKeys keyboard, which stays
// enabled when the mode is another interface. The last two rows use the same product ID: the evdev
// device is disabled only while the native DualShock 3 reading is on.
INSTANTIATE_TEST_SUITE_P(
	Kestin, KestinEnable,
	testing::Values(
		EnableCase{"WindowMessageKeyboardByDefault", Api_WindowMessages, Device_Keyboard, NoChange, true},
		EnableCase{"EvdevKeyboardNotByDefault", Api_DirectInput, Device_Keyboard, NoChange, false},
		EnableCase{"IgnoreKeysKeyboardAlways", Api_IgnoreKeys, Device_Keyboard,
				   [] { g_settings.keyboardMode = Api_DirectInput; }, true},
		EnableCase{"NoMouseByDefault", Api_WindowMessages, Device_Mouse, NoChange, false},
		EnableCase{"MouseOfTheMouseMode", Api_DirectInput, Device_Mouse, [] { g_settings.mouseMode = Api_DirectInput; },
				   true},
		EnableCase{"GameDeviceOverEvdev", Api_DirectInput, Device_Other, NoChange, true},
		EnableCase{"GameDeviceOverEvdevSwitchedOff", Api_DirectInput, Device_Other,
				   [] { g_settings.directInputGames = 0; }, false},
		EnableCase{"GameControllerOverSdl", Api_XInput, Device_Other, NoChange, true},
		EnableCase{"GameControllerSwitchedOff", Api_XInput, Device_Other, [] { g_settings.xInput = 0; }, false},
		EnableCase{"DualShock3OnlyWhenAskedFor", Api_DualShock3, Device_Other, NoChange, false},
		EnableCase{"DualShock3AskedFor", Api_DualShock3, Device_Other, [] { g_settings.dualShock3 = 1; }, true},
		EnableCase{"TheDualShock3OverEvdevGivesWayToItsNativeReading", Api_DirectInput, Device_Other,
				   [] { g_settings.dualShock3 = 1; }, false, L"054C:0268"},
		EnableCase{"TheDualShock3OverEvdevOtherwise", Api_DirectInput, Device_Other, NoChange, true, L"054C:0268"}));

struct FocusCase
{
	const char* name;
	int32_t api, type;
	// The rows give these flags by position, followed by the expected result, so a change of order
	// here silently changes what the rows mean.
	bool windowActive, mouseCaptured, background, bound;
	bool enabled;
};

void PrintTo(const FocusCase& c, std::ostream* out)
{
	*out << c.name;
}

class KestinFocus : public KestinDeviceList, public testing::WithParamInterface<FocusCase>
{
};

TEST_P(KestinFocus, DecidesWhichDevicesMayBeRead)
{
	const FocusCase& c = GetParam();
	Init(3);
	// The mouse is off by default, as the enable cases show. Without this the captured mouse would
	// stay disabled whatever the focus.
	g_settings.mouseMode = Api_WindowMessages;
	g_settings.background = c.background;
	g_settings.vistaVolume = 0;
	Machine() = {{c.api, c.type, L"Device", L"id", L""}};
	RefreshEnabledDevices(true);
	if (c.bound)
		BindCommand(g_devices[0].get(), Uid::Make(Control_PushButton, 1), 0, 0, Cmd_Cross, 0, 0, 0);
	g_windowActive = c.windowActive;
	g_mouseCaptured = c.mouseCaptured;
	// The focus flags are read at this call, so they have to be set before it.
	UpdateDeviceFocus(false);
	EXPECT_EQ(g_devices[0]->enabled, c.enabled);
}

// A keyboard needs the active window, even with background reading on, and a mouse needs to be
// captured. A game device needs a binding and either the active window or background reading. The
// IgnoreKeys device, though of keyboard type, needs a binding too.
INSTANTIATE_TEST_SUITE_P(
	Kestin, KestinFocus,
	testing::Values(
		FocusCase{"KeyboardWhileActive", Api_WindowMessages, Device_Keyboard, true, false, false, false, true},
		FocusCase{"KeyboardInTheBackground", Api_WindowMessages, Device_Keyboard, false, false, true, true, false},
		FocusCase{"MouseCaptured", Api_WindowMessages, Device_Mouse, true, true, false, false, true},
		FocusCase{"MouseNotCaptured", Api_WindowMessages, Device_Mouse, true, false, false, false, false},
		FocusCase{"GameDeviceBoundWhileActive", Api_DirectInput, Device_Other, true, false, false, true, true},
		FocusCase{"GameDeviceUnbound", Api_DirectInput, Device_Other, true, false, true, false, false},
		FocusCase{"GameDeviceInTheBackground", Api_DirectInput, Device_Other, false, false, true, true, true},
		FocusCase{"GameDeviceInTheBackgroundSwitchedOff", Api_DirectInput, Device_Other, false, false, false, true,
				  false},
		FocusCase{"IgnoreKeysWithBindingsOfTheFirstPad", Api_IgnoreKeys, Device_Keyboard, true, false, false, true,
				  true},
		FocusCase{"IgnoreKeysWithoutBindings", Api_IgnoreKeys, Device_Keyboard, true, false, false, false, false}));

TEST_F(KestinDeviceList, SwitchingXInputRebuildsTheList)
{
	Machine() = {{Api_XInput, Device_Other, L"XInput Pad 0", L"x0", L""}};
	RefreshEnabledDevices(true);
	Machine().push_back({Api_XInput, Device_Other, L"XInput Pad 1", L"x1", L""});
	RefreshEnabledDevices(false);
	EXPECT_EQ(g_devices.size(), 1u) << "not forced, no change";
	g_settings.xInput = 0;
	RefreshEnabledDevices(false);
	// Changing the setting forces the rebuild that the unforced call skipped before, which brings
	// in the second pad. Both count although XInput is now off: a switched-off device stays listed
	// and is only not enabled.
	EXPECT_EQ(g_devices.size(), 2u);
}

// The dialogs' detection: the largest change beyond half a press; releases and small drifts do not count, and an
// axis counts as a whole only when it swings from one end.
TEST_F(KestinDeviceList, DetectControlTakesTheLargestRealMove)
{
	auto owned = std::make_unique<FakeDevice>(Api_DirectInput, Device_Other, L"Pad");
	// Moving the unique_ptr into the list hands over ownership but not the object's address, so
	// this pointer stays valid.
	FakeDevice* device = owned.get();
	device->AddPhysicalControl(Control_PushButton, 1, 0);
	device->AddPhysicalControl(Control_PushButton, 2, 0);
	device->AddPhysicalControl(Control_AbsoluteAxis, 0, 0);
	device->AddPhysicalControl(Control_RelativeAxis, 1, 0);
	// Set by hand, because no rebuild or focus update decides it in this test.
	device->enabled = true;
	g_devices.push_back(std::move(owned));
	DetectedControl found;
	EXPECT_FALSE(DetectControl({}, &found)) << "the first read is the baseline";

	// Half a press is 0x8000, so 0x9000 would be enough alone; the other button wins with the
	// larger change of 0x10000.
	device->Set(Control_PushButton, 1, 0x9000);
	device->Set(Control_PushButton, 2, 0x10000);
	ASSERT_TRUE(DetectControl({}, &found));
	EXPECT_EQ(found.uid, Uid::Make(Control_PushButton, 2));
	EXPECT_EQ(found.value, 0x10000);

	// Makes the values just set the state that the next call compares with. Otherwise the first
	// button's 0x9000 would still count as a new press below.
	device->PostRead();
	device->Set(Control_PushButton, 2, 0);
	EXPECT_FALSE(DetectControl({}, &found)) << "a release";

	device->PostRead();
	device->Set(Control_PushButton, 1, 0);
	device->Set(Control_AbsoluteAxis, 0, 65536); // whole 32768 -> 65536, + 0 -> 65536
	ASSERT_TRUE(DetectControl({}, &found));
	EXPECT_EQ(found.uid, Uid::Make(Control_AbsoluteAxis, 0, Uid::Positive)) << "the whole axis did not start at an end";

	device->PostRead();
	// The positive half drops from 65536 to 0 here, which is a release and does not count.
	device->Set(Control_AbsoluteAxis, 0, -65536); // whole 65536 -> 0: from an end
	ASSERT_TRUE(DetectControl({}, &found));
	EXPECT_EQ(found.uid, Uid::Make(Control_AbsoluteAxis, 0) | Uid::WholeAxis);

	device->PostRead();
	device->Set(Control_RelativeAxis, 1, 0x1FFFC); // a change of 0x1FFFC counts as 0x8000
	EXPECT_FALSE(DetectControl({}, &found));
	device->PostRead();
	// The axis holds a running total, now 0x40000, and what counts is the change since the last
	// round. 0x20004 is just eight more than the step refused above, and it is reported unscaled.
	device->Set(Control_RelativeAxis, 1, 0x1FFFC + 0x20004);
	ASSERT_TRUE(DetectControl({}, &found));
	EXPECT_EQ(found.uid, Uid::Make(Control_RelativeAxis, 1) | Uid::WholeAxis);
	EXPECT_EQ(found.value, 0x20004);
}
} // namespace
