// The kernel input back-end on recorded event streams: a fake source stands where libevdev reads a node, keeps
// the stream the test queues and records what the back-end asks of the device (grabs, effects).

#include "BackEndFakes.h"
#include "KeyQueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace Kestin;
using KestinTest::FakeNode;
using KestinTest::MakePad;

// Holds the machine's fake input nodes by path. The installed source reads m_nodes itself, so a
// test can add, change or clear nodes at any time and the next Enumerate sees the result. Events
// queued on a node reach the device at its next Update.
class KestinEvdev : public testing::Test
{
protected:
	void SetUp() override
	{
		g_clock = KestinTest::FakeClock::Read;
		m_installed = std::make_unique<KestinTest::InstalledEvdevNodes>(m_nodes);
	}
	void TearDown() override { m_installed.reset(); }

	// Creates the node on first use. References into a std::map survive later insertions, but
	// m_nodes.clear() ends them, so tests that clear fetch the node anew.
	FakeNode& Node(const std::string& name) { return m_nodes[name]; }

	// The devices the back-end finds now.
	DeviceVector Enumerate()
	{
		DeviceVector devices;
		EnumerateEvdevDevices(devices);
		return devices;
	}
	// The one device of the machine, activated.
	std::unique_ptr<Device> Activated()
	{
		DeviceVector devices = Enumerate();
		EXPECT_EQ(devices.size(), 1u);
		if (devices.empty())
			return nullptr;
		// Moved out of the local vector, which would otherwise destroy the device on return.
		std::unique_ptr<Device> device = std::move(devices[0]);
		EXPECT_TRUE(device->Activate({}));
		return device;
	}
	// Finds a control by its shown name and reads the physical value at the same index. The cast
	// makes a centred hat read as -1. An unknown name records a failure, so the 0 returned cannot
	// pass for a real value.
	static int32_t Value(Device& device, const std::wstring& name)
	{
		for (size_t i = 0; i < device.physicalControls.size(); ++i)
			if (device.GetPhysicalControlName(static_cast<int32_t>(i)) == name)
				return static_cast<int32_t>(device.physicalValues[i]);
		ADD_FAILURE() << "no control named " << wxString(name);
		return 0;
	}

	std::map<std::string, FakeNode> m_nodes;
	std::unique_ptr<KestinTest::InstalledEvdevNodes> m_installed;
};

// The expected ids show how they are built: the display name is the node's name behind "DX ", the
// instance id is the physical location directly followed by the name, and the product id is vendor
// and product in upper-case hexadecimal.
TEST_F(KestinEvdev, AGameDeviceIsNamedAndListsItsControls)
{
	MakePad(Node("/dev/input/event3"));
	Node("/dev/input/event4").name = "Nothing To Read"; // no controls and no force feedback: not kept
	DeviceVector devices = Enumerate();
	ASSERT_EQ(devices.size(), 1u);
	Device& pad = *devices[0];
	EXPECT_EQ(pad.api, Api_DirectInput);
	EXPECT_EQ(pad.type, Device_Other);
	EXPECT_EQ(pad.displayName, L"DX Fake Pad");
	EXPECT_EQ(pad.instanceId, L"usb-0000:00:1d.0-1/input0Fake Pad");
	EXPECT_EQ(pad.productId, L"045E:028E");
	std::vector<std::wstring> names;
	for (size_t i = 0; i < pad.physicalControls.size(); ++i)
		names.push_back(pad.GetPhysicalControlName(static_cast<int32_t>(i)));
	EXPECT_EQ(names, (std::vector<std::wstring>{L"Button 0", L"Button 1", L"X Axis", L"Y Axis", L"POV 0"}));
}

TEST_F(KestinEvdev, RecordedStreamsGiveTheScales)
{
	struct Case
	{
		const char* what;
		std::vector<std::tuple<uint16_t, uint16_t, int32_t>> events;
		std::wstring control;
		int32_t expected;
	};
	// An axis is stretched from its own range to -65536..65536 and truncated. X runs from 0 to
	// 255, so 128 gives 128 × 131072 / 255 - 65536 = 257. The signed Y axis has no exact middle
	// either, so its 0 becomes 1. A hat's two axes merge into one clockwise angle from up, in
	// hundredths of a degree, with -1 when both are zero. A key value of 2, the kernel's
	// autorepeat, counts as pressed.
	const Case cases[] = {
		{"axis at its minimum", {{EV_ABS, ABS_X, 0}}, L"X Axis", -65536},
		{"axis at its maximum", {{EV_ABS, ABS_X, 255}}, L"X Axis", 65536},
		{"axis just past its centre", {{EV_ABS, ABS_X, 128}}, L"X Axis", 257},
		{"signed axis", {{EV_ABS, ABS_Y, -32768}}, L"Y Axis", -65536},
		{"signed axis at its centre", {{EV_ABS, ABS_Y, 0}}, L"Y Axis", 1},
		{"button pressed", {{EV_KEY, BTN_SOUTH, 1}}, L"Button 0", 0x10000},
		{"button repeating", {{EV_KEY, BTN_EAST, 2}}, L"Button 1", 0x10000},
		{"button released", {{EV_KEY, BTN_SOUTH, 1}, {EV_KEY, BTN_SOUTH, 0}}, L"Button 0", 0},
		{"hat up", {{EV_ABS, ABS_HAT0Y, -1}}, L"POV 0", 0},
		{"hat up right", {{EV_ABS, ABS_HAT0Y, -1}, {EV_ABS, ABS_HAT0X, 1}}, L"POV 0", 4500},
		{"hat down", {{EV_ABS, ABS_HAT0Y, 1}}, L"POV 0", 18000},
		{"hat left", {{EV_ABS, ABS_HAT0X, -1}}, L"POV 0", 27000},
		{"hat up left", {{EV_ABS, ABS_HAT0X, -1}, {EV_ABS, ABS_HAT0Y, -1}}, L"POV 0", 31500},
		{"hat centred again", {{EV_ABS, ABS_HAT0X, 1}, {EV_ABS, ABS_HAT0X, 0}}, L"POV 0", -1},
	};
	for (const Case& c : cases)
	{
		// A fresh node and device for each case, so that no key or hat position carries over from
		// the one before.
		m_nodes.clear();
		FakeNode& node = MakePad(Node("/dev/input/event0"));
		std::unique_ptr<Device> pad = Activated();
		ASSERT_TRUE(pad);
		for (auto [type, code, value] : c.events)
			node.Queue(type, code, value);
		node.Queue(EV_SYN, SYN_REPORT, 0);
		ASSERT_TRUE(pad->Update()) << c.what;
		EXPECT_EQ(Value(*pad, c.control), c.expected) << c.what;
	}
}

TEST_F(KestinEvdev, TheFirstReadStartsFromTheDevicesState)
{
	FakeNode& node = MakePad(Node("/dev/input/event0"));
	// Set before activation and without queued events. The values are checked with no call to
	// Update, so Activate itself has to fetch the current state; otherwise a key already held
	// would read as released until it next changed.
	node.values[{EV_KEY, BTN_EAST}] = 1;
	node.values[{EV_ABS, ABS_X}] = 255;
	node.values[{EV_ABS, ABS_HAT0X}] = 1;
	std::unique_ptr<Device> pad = Activated();
	EXPECT_EQ(Value(*pad, L"Button 1"), 0x10000);
	EXPECT_EQ(Value(*pad, L"X Axis"), 65536);
	EXPECT_EQ(Value(*pad, L"POV 0"), 9000);
}

// A grab keeps a device's events from other readers. The pad is grabbed on activation and released
// on deactivation, and the keyboard sees no grab request of either kind. When the grab is refused,
// Activate fails instead of sharing the device.
TEST_F(KestinEvdev, GameDevicesAndMiceAreGrabbedAndKeyboardsAreNot)
{
	FakeNode& pad = MakePad(Node("/dev/input/event0"));
	std::unique_ptr<Device> device = Activated();
	EXPECT_EQ(pad.grabs, std::vector<bool>{true});
	device->Deactivate();
	EXPECT_EQ(pad.grabs, (std::vector<bool>{true, false}));

	m_nodes.clear();
	FakeNode& keyboard = Node("/dev/input/event1");
	keyboard.name = "Keys";
	// These two keys are enough for the node to be taken as a keyboard.
	for (uint16_t code : {KEY_A, KEY_SPACE})
		keyboard.Has(EV_KEY, code);
	device = Activated();
	EXPECT_EQ(device->type, Device_Keyboard);
	EXPECT_TRUE(keyboard.grabs.empty());

	m_nodes.clear();
	FakeNode& refusing = MakePad(Node("/dev/input/event2"));
	refusing.refuseGrab = true; // another program holds it
	DeviceVector devices = Enumerate();
	ASSERT_EQ(devices.size(), 1u);
	EXPECT_FALSE(devices[0]->Activate({}));
}

TEST_F(KestinEvdev, KeyboardKeysAreVirtualKeysAndQueueKeyEvents)
{
	FakeNode& node = Node("/dev/input/event1");
	node.name = "AT Keyboard";
	// Deliberately not in key-code order, so the expected list shows that the device sorts its
	// controls. The keypad's Enter shares the virtual key 0x0D.
	for (uint16_t code : {KEY_A, KEY_SPACE, KEY_LEFTSHIFT, KEY_RIGHTALT, KEY_UP, KEY_KPENTER, KEY_F12})
		node.Has(EV_KEY, code);
	std::unique_ptr<Device> keyboard = Activated();
	ASSERT_TRUE(keyboard);
	EXPECT_EQ(keyboard->displayName, L"DX AT Keyboard");
	std::vector<uint16_t> keys;
	for (const PhysicalControl& control : keyboard->physicalControls)
		keys.push_back(control.virtualKey);
	EXPECT_EQ(keys, (std::vector<uint16_t>{0x41, 0xA0, 0x20, 0x7B, 0x0D, 0xA5, 0x26}))
		<< "A, Left Shift, Space, F12, keypad Enter, Right Alt, Up in key-code order";
	EXPECT_EQ(keyboard->GetPhysicalControlName(0), L"A");

	ClearKeyQueue();
	// No SYN_REPORT follows, so Update has to apply a key event without waiting for the end of the
	// packet.
	node.Queue(EV_KEY, KEY_A, 1);
	ASSERT_TRUE(keyboard->Update());
	keyboard->CalcVirtualState();
	EXPECT_EQ(keyboard->physicalValues[0], 0x10000u);
	keyEvent event = {};
	ASSERT_TRUE(DequeueKeyEvent(&event));
	EXPECT_EQ(event.event, uint32_t{KeyEvent_Pressed});
	EXPECT_EQ(event.key, 0x41u);
}

// A relative axis keeps a position that wraps; its halves are the same moves wherever the position is.
TEST_F(KestinEvdev, RelativeAxesCount21845PerStepAcrossTheWraps)
{
	struct Start
	{
		const char* what;
		int32_t steps; // moved before the test's moves
	};
	// One step is 21845, so three steps make 65535. From zero, three steps forward and four back
	// end at -21845, below the unsigned wrap. 98304 steps stand at 2147450880, which is 32768
	// short of 2^31, so the next three steps cross the signed wrap and the four back cross it
	// again.
	const Start starts[] = {{"from zero", 0}, {"below the int32 wrap", 98304}, {"below the uint32 wrap", 196607}};
	for (const Start& start : starts)
	{
		m_nodes.clear();
		FakeNode& node = Node("/dev/input/event2");
		node.name = "Mouse";
		node.Has(EV_REL, REL_X);
		node.Has(EV_REL, REL_Y);
		node.Has(EV_REL, REL_WHEEL);
		node.Has(EV_KEY, BTN_LEFT);
		std::unique_ptr<Device> mouse = Activated();
		ASSERT_TRUE(mouse);
		ASSERT_EQ(mouse->type, Device_Mouse);
		ASSERT_EQ(mouse->GetPhysicalControlName(0), L"L Button");
		// Brings the position to its starting point in an update of its own, so that this large
		// move is not part of the halves checked below.
		node.Queue(EV_REL, REL_X, start.steps);
		ASSERT_TRUE(mouse->Update());
		mouse->CalcVirtualState();
		mouse->PostRead();

		// Two events in one update add up to three steps.
		node.Queue(EV_REL, REL_X, 2);
		node.Queue(EV_REL, REL_X, 1);
		ASSERT_TRUE(mouse->Update());
		mouse->CalcVirtualState();
		// The button is control 0, so control 1 is the X axis. firstVirtual is the index of its
		// whole axis, with the + half next and the - half after that.
		const int32_t x = mouse->physicalControls[1].firstVirtual;
		EXPECT_EQ(mouse->virtualValues[x + 1], 3 * 21845) << start.what;
		EXPECT_EQ(mouse->virtualValues[x + 2], 0) << start.what;

		// The halves count from the previous update and not from the starting point: four steps
		// back after three forward give 4 on the - half, not 1.
		node.Queue(EV_REL, REL_X, -4);
		ASSERT_TRUE(mouse->Update());
		mouse->CalcVirtualState();
		EXPECT_EQ(mouse->virtualValues[x + 1], 0) << start.what;
		EXPECT_EQ(mouse->virtualValues[x + 2], 4 * 21845) << start.what;
	}
}

TEST_F(KestinEvdev, AGoneDeviceFailsItsRead)
{
	FakeNode& node = MakePad(Node("/dev/input/event0"));
	std::unique_ptr<Device> pad = Activated();
	// From here on reads fail and the node cannot be opened, as when a device is unplugged.
	node.gone = true;
	EXPECT_FALSE(pad->Update());
	EXPECT_FALSE(pad->Activate({})) << "the node cannot be opened again";
}

TEST(KestinEvdevEffects, MagnitudeIsForceTimesTheStrongestAxisCappedAt10000)
{
	struct Case
	{
		uint8_t force;
		int32_t largest;
		int32_t magnitude;
	};
	// The magnitude is force / 255 × largest / 65536 × 10000, truncated: 128 with 0x8000 gives
	// 2509 and 100 with 0x10000 gives 3921. An axis force above 0x10000 may make up for a weak
	// motor force, but the result stops at 10000, as 255 with 0x18000 would give 15000.
	const Case cases[] = {
		{255, 0x10000, 10000}, {128, 0x8000, 2509},  {255, 0x20000, 10000}, {0, 0x10000, 0}, {1, 1, 0},
		{255, 0x18000, 10000}, {100, 0x10000, 3921},
	};
	for (const Case& c : cases)
		EXPECT_EQ(EffectMagnitude(c.force, c.largest), c.magnitude) << int(c.force) << " " << c.largest;
}

// Adds force feedback to the standard pad. The kernel announces the periodic type and its
// waveforms as separate bits, so a full device needs FF_PERIODIC as well as the single shapes. The
// rumble-only variant has just FF_RUMBLE.
FakeNode& MakeForceDevice(FakeNode& node, bool rumbleOnly)
{
	MakePad(node);
	if (rumbleOnly)
		node.Has(EV_FF, FF_RUMBLE);
	else
		for (uint16_t code :
			 {FF_CONSTANT, FF_PERIODIC, FF_RAMP, FF_SQUARE, FF_SINE, FF_TRIANGLE, FF_SAW_UP, FF_SAW_DOWN})
			node.Has(EV_FF, code);
	return node;
}

TEST_F(KestinEvdev, EffectsAreUploadedPlayedAndErasedByTheirSettingsNames)
{
	struct Case
	{
		const wchar_t* guid;
		uint16_t type, waveform;
	};
	const Case cases[] = {
		{L"13541C20-8E33-11D0-9AD0-00A0C9A06E35", FF_CONSTANT, 0},
		{L"13541C21-8E33-11D0-9AD0-00A0C9A06E35", FF_RAMP, 0},
		{L"13541C22-8E33-11D0-9AD0-00A0C9A06E35", FF_PERIODIC, FF_SQUARE},
		{L"13541c23-8e33-11d0-9ad0-00a0c9a06e35", FF_PERIODIC, FF_SINE}, // names match without regard to case
		{L"13541C24-8E33-11D0-9AD0-00A0C9A06E35", FF_PERIODIC, FF_TRIANGLE},
		{L"13541C25-8E33-11D0-9AD0-00A0C9A06E35", FF_PERIODIC, FF_SAW_UP},
		{L"13541C26-8E33-11D0-9AD0-00A0C9A06E35", FF_PERIODIC, FF_SAW_DOWN},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(wxString(c.guid).ToStdString());
		m_nodes.clear();
		FakeNode& node = MakeForceDevice(Node("/dev/input/event0"), false);
		DeviceVector devices = Enumerate();
		ASSERT_EQ(devices.size(), 1u);
		Device& device = *devices[0];
		ASSERT_EQ(device.effectTypes.size(), 7u);
		ASSERT_EQ(device.ffAxes.size(), 2u);
		ForceFeedbackBinding* binding = BindForceFeedback(&device, c.guid, 0, 0, 0);
		ASSERT_NE(binding, nullptr);
		ASSERT_EQ(device.effectTypes[binding->effectIndex].kind, c.type == FF_CONSTANT ? Effect_Constant
																 : c.type == FF_RAMP   ? Effect_Ramp
																					   : Effect_Periodic);
		binding->axisForces = {0x10000, 0}; // pulls along X only

		// Activation uploads the effect once but does not play it; the kernel hands out the id
		// that later changes must reuse.
		ASSERT_TRUE(device.Activate({}));
		ASSERT_EQ(node.uploads.size(), 1u);
		EXPECT_EQ(node.uploads[0].type, c.type);
		EXPECT_EQ(node.uploads[0].replay.length, 1000);
		EXPECT_EQ(node.uploads[0].direction, 0xC000) << "a force along +X points right";
		// The waveform lies in a union, so it can be read only for periodic effects.
		if (c.waveform)
		{
			EXPECT_EQ(node.uploads[0].u.periodic.waveform, c.waveform);
		}

		device.TestEffect(device.ffBindings[0][0][0], 128);
		ASSERT_EQ(node.uploads.size(), 2u);
		const ff_effect& played = node.uploads[1];
		EXPECT_EQ(played.id, node.uploads[0].id) << "the same effect, changed";
		EXPECT_EQ(played.replay.length, 2000);
		// A force of 128 gives 128 × 10000 / 255 = 5019, which becomes 5019 × 32767 / 10000 =
		// 16445 on the kernel's signed 16-bit scale.
		const int16_t level = static_cast<int16_t>(5019 * 0x7FFF / 10000); // 128 × 10000 / 255 of 10000
		if (c.type == FF_CONSTANT)
			EXPECT_EQ(played.u.constant.level, level);
		else if (c.type == FF_RAMP)
		{
			EXPECT_EQ(played.u.ramp.start_level, level);
			EXPECT_EQ(played.u.ramp.end_level, level);
		}
		else
		{
			// A periodic effect is played as a steady push: its swing is zero and the whole
			// strength sits in the offset.
			EXPECT_EQ(played.u.periodic.magnitude, 0);
			EXPECT_EQ(played.u.periodic.offset, level);
			EXPECT_EQ(played.u.periodic.phase, 0);
			EXPECT_EQ(played.u.periodic.period, 2000) << "2,000,000 µs";
		}
		EXPECT_EQ(node.plays, (std::vector<std::pair<int16_t, bool>>{{played.id, true}}));

		// Deactivation has to stop the effect and free its id on the device.
		device.Deactivate();
		EXPECT_EQ(node.plays.back(), (std::pair<int16_t, bool>{played.id, false}));
		EXPECT_EQ(node.erases, std::vector<int16_t>{played.id});
	}
}

// Effects are found by the binding's position in the list. A binding that gets no effect must
// still take up a slot, or those after it would play their neighbour's effect.
TEST_F(KestinEvdev, ABindingWithoutAnEffectKeepsAnEmptySlotAndTheNextGetsItsOwn)
{
	MakeForceDevice(Node("/dev/input/event0"), false);
	FakeNode& node = m_nodes["/dev/input/event0"];
	DeviceVector devices = Enumerate();
	Device& device = *devices[0];
	// Adds the odd name as a type of its own. Without it, BindForceFeedback would fall back to the
	// first type, which does have an effect.
	device.AddEffectType(L"Odd", L"not a GUID", Effect_Constant);
	ForceFeedbackBinding* odd = BindForceFeedback(&device, L"not a GUID", 0, 0, 0);
	odd->axisForces = {0x10000, 0};
	// Each binding is filled in before the next bind, because an insertion can move the entries:
	// this one goes from position 1 to 2 when the square binding is added.
	ForceFeedbackBinding* silent = BindForceFeedback(&device, EvdevConstantGuid, 0, 0, 1);
	silent->axisForces = {0, 0}; // no axis pulls
	// Bindings stay sorted by motor: this one goes before the silent one.
	ForceFeedbackBinding* good = BindForceFeedback(&device, EvdevSquareGuid, 0, 0, 1);
	good->axisForces = {0, -0x10000};
	ASSERT_EQ(&device.ffBindings[0][0][1], good);
	ASSERT_TRUE(device.Activate({}));
	ASSERT_EQ(node.uploads.size(), 1u) << "only the square binding has an effect";
	EXPECT_EQ(node.uploads[0].u.periodic.waveform, FF_SQUARE);
	EXPECT_EQ(node.uploads[0].direction, 0x8000) << "a force along -Y points up";

	// Position 0 has a type without an effect and position 2 has no force, so the valid binding
	// between them is the only one that can upload.
	device.TestEffect(device.ffBindings[0][0][0], 255);
	device.TestEffect(device.ffBindings[0][0][2], 255);
	EXPECT_EQ(node.uploads.size(), 1u) << "the empty slots play nothing";
	device.TestEffect(device.ffBindings[0][0][1], 255);
	ASSERT_EQ(node.uploads.size(), 2u);
	// The axis force was negative, but the strength stays positive and full, as the sign only
	// shows in the direction.
	EXPECT_EQ(node.uploads[1].u.periodic.offset, 0x7FFF);
}

// The device has no constant force, yet the constant binding is accepted and turned into a rumble
// effect on activation.
TEST_F(KestinEvdev, PadsThatOnlyRumbleRunEveryEffectTypeOnTheirMotors)
{
	FakeNode& node = MakeForceDevice(Node("/dev/input/event0"), true);
	DeviceVector devices = Enumerate();
	Device& device = *devices[0];
	ASSERT_EQ(device.effectTypes.size(), 7u) << "the dialog's defaults must find their types";
	ForceFeedbackBinding* binding = BindForceFeedback(&device, EvdevConstantGuid, 0, 0, 0);
	// On a rumble pad the two axes are two motors, not a direction, so each keeps its own
	// strength. At force 255 the first gives the strong motor 0xFFFF, and half of that, rounded
	// down, gives the weak one 0x7FFF.
	binding->axisForces = {0x10000, 0x8000};
	ASSERT_TRUE(device.Activate({}));
	ASSERT_EQ(node.uploads.size(), 1u);
	EXPECT_EQ(node.uploads[0].type, FF_RUMBLE);
	device.TestEffect(device.ffBindings[0][0][0], 255);
	ASSERT_EQ(node.uploads.size(), 2u);
	EXPECT_EQ(node.uploads[1].u.rumble.strong_magnitude, 0xFFFF);
	EXPECT_EQ(node.uploads[1].u.rumble.weak_magnitude, 0x7FFF);
	EXPECT_EQ(node.uploads[1].replay.length, 2000);
}
} // namespace
