#pragma once

// Every input source of Kestin (a keyboard, a mouse, a game controller) is a Device: the controls it reports
// (physical controls), the controls derived from them that can be bound (virtual controls: an axis gives its whole
// and both halves, a hat its whole and four directions), and per emulated pad its bindings to PS2 controls and its
// force-feedback bindings from the pad's motors.
//
// Values are 16.16 fixed point: 0x10000 is a button pressed fully or a half axis deflected fully.

#include "PadState.h"
#include "Settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Kestin::WindowHooks
{
class HookList;
}

namespace Kestin
{
enum ControlType : uint32_t
{
	Control_RelativeAxis = 1,
	Control_AbsoluteAxis = 2,
	Control_PushButton = 4,
	Control_ToggleButton = 8,
	Control_Pov = 16,
	Control_PressureButton = 32,
	Control_Button = Control_PushButton | Control_ToggleButton | Control_PressureButton,
	Control_Axis = Control_RelativeAxis | Control_AbsoluteAxis,
};

enum DeviceType : int32_t
{
	Device_Keyboard = 1,
	Device_Mouse = 2,
	Device_Other = 3, // game devices
};

// Virtual control uids: type << 16 | id, the part in bits 24 to 27, bit 31 for a whole axis, bit 30 for a whole hat.
namespace Uid
{
enum Part : uint32_t
{
	Whole = 0,
	Positive = 1,
	Negative = 2,
	North = 3,
	East = 4,
	South = 5,
	West = 6,
};
constexpr uint32_t WholeAxis = 0x80000000u;
constexpr uint32_t WholePov = 0x40000000u;

constexpr uint32_t Make(uint32_t type, uint32_t id, uint32_t part = Whole)
{
	return type << 16 | (id & 0xFFFF) | part << 24;
}
constexpr uint32_t Type(uint32_t uid)
{
	return (uid >> 16) & 0xFF;
}
constexpr uint32_t Id(uint32_t uid)
{
	return uid & 0xFFFF;
}
constexpr uint32_t PartOf(uint32_t uid)
{
	return (uid >> 24) & 0xF;
}
} // namespace Uid

// PS2 controls, the commands of bindings. The configuration dialog's buttons carry 4336 + the command.
enum Command : int32_t
{
	Cmd_LockButtons = 12,
	Cmd_LockInput = 13,
	Cmd_LockDirection = 14,
	Cmd_Mouse = 15,
	Cmd_Select = 16, // to Cmd_Start (19)
	Cmd_Up = 20,
	Cmd_Right = 21,
	Cmd_Down = 22,
	Cmd_Left = 23,
	Cmd_L2 = 24, // to Cmd_Square (31)
	Cmd_Cross = 30,
	Cmd_Circle = 29,
	Cmd_Square = 31,
	Cmd_LStickUp = 32, // up, right, down, left; then the right stick from 36
	Cmd_RStickUp = 36,
	Cmd_Analog = 40,
	Cmd_IgnoreKey = 127,
};

struct PhysicalControl
{
	int32_t firstVirtual;
	uint32_t type; // a ControlType
	uint16_t id;
	uint16_t virtualKey; // the key's virtual-key code for keyboard keys, else 0
	std::wstring name;   // empty: the default name
};

struct VirtualControl
{
	uint32_t uid;
	int32_t physical; // -1: known only from the settings
};

struct Binding
{
	int32_t controlIndex;
	int32_t command;
	int32_t sensitivity; // 16.16; negative: the control is flipped
	int32_t deadZone;    // 16.16
	uint8_t turbo;
};

struct ForceFeedbackBinding
{
	std::vector<int32_t> axisForces; // one per force-feedback axis, 16.16
	int32_t effectIndex;
	uint8_t motor; // 0 big, 1 small
};

enum EffectKind : int32_t
{
	Effect_Constant = 0,
	Effect_Periodic = 1,
	Effect_Ramp = 2,
};

struct ForceFeedbackEffectType
{
	std::wstring displayName;
	std::wstring settingsName; // matched on load
	int32_t kind;
};

struct ForceFeedbackAxis
{
	std::wstring name;
	int32_t id;
};

// What a device is activated with: the window it reads through and whether the configuration dialog is waiting
// for an "Ignore Key" press.
struct ActivationInfo
{
	int32_t capture = 0;
	uintptr_t window = 0;
	// Where devices that read the window's events put their hooks.
	WindowHooks::HookList* hooks = nullptr;
};

class Device
{
public:
	Device(int32_t api, int32_t type, const std::wstring& displayName, const std::wstring& instanceId = {},
		   const std::wstring& productId = {});
	virtual ~Device();
	Device(const Device&) = delete;
	Device& operator=(const Device&) = delete;

	// The name of a virtual control: its physical control's, else "Button %i", "Axis %i" or "POV %i", else
	// "Unknown", with the part's suffix. The text lives until the next call.
	virtual const wchar_t* GetVirtualControlName(int32_t index);
	virtual std::wstring GetPhysicalControlName(int32_t index);
	virtual bool Activate(const ActivationInfo& info);
	virtual void Deactivate();
	// Reads the device into the physical values.
	virtual bool Update();
	// Plays one force-feedback binding at a force of 0 to 255.
	virtual void TestEffect(ForceFeedbackBinding& binding, uint8_t force);
	virtual void SetEffect(int port, int slot, uint8_t motor, uint8_t force);
	void PostRead();

	PhysicalControl* AddPhysicalControl(uint32_t type, uint16_t id, uint16_t virtualKey, const std::wstring& name = {});
	int32_t AddVirtualControl(uint32_t uid, int32_t physical = -1);
	int32_t FindVirtualControl(uint32_t uid) const;
	int32_t AddEffectType(const std::wstring& displayName, const std::wstring& settingsName, int32_t kind);
	int32_t FindEffectType(const std::wstring& settingsName) const; // case-insensitive; -1 when none
	int32_t AddFFAxis(const std::wstring& name, int32_t id);
	int32_t FindFFAxis(int32_t id) const;

	// Turns the physical values into the virtual values (after a successful update).
	void CalcVirtualState();
	bool HasBindings() const;
	bool HasBindingsForPad(int port, int slot) const;

	// The value buffers, made at activation and dropped at deactivation.
	void AllocateValues();
	void FreeValues();

	int32_t api;
	int32_t type;
	bool active = false;
	bool attached = true;
	bool enabled = false;
	ActivationInfo activeInfo;
	std::wstring instanceId, productId, displayName;

	std::vector<Binding> bindings[PortCount][SlotCount];
	std::vector<ForceFeedbackBinding> ffBindings[PortCount][SlotCount];
	std::vector<VirtualControl> virtualControls;
	std::vector<int32_t> virtualValues, oldVirtualValues;
	// Relative axes accumulate here as unsigned positions that wrap; their halves are the wrapped differences.
	std::vector<uint32_t> physicalValues;
	std::vector<PhysicalControl> physicalControls;
	std::vector<ForceFeedbackEffectType> effectTypes;
	std::vector<ForceFeedbackAxis> ffAxes;
};

// The force (16.16) a force-feedback binding puts on the device's axis with that id; 0 without such an axis.
int64_t AxisForce(const Device& device, const ForceFeedbackBinding& binding, int32_t axisId);
// For devices whose two motors are axes 0 and 1: over every pad's force-feedback bindings, the force on each axis
// times the pad's force (0 to 255) for the binding's motor, / 255.
void SumMotorForces(const Device& device, const uint8_t motors[PortCount][SlotCount][2], int64_t* axis0,
					int64_t* axis1);

// Binds the virtual control with the uid to a PS2 control of a pad; the new binding's position in the pad's list,
// or -1 (no such control, a slot past 3). Conflicting bindings go, as "Multiple Bindings" says.
int BindCommand(Device* device, uint32_t uid, int port, int slot, int32_t command, int32_t sensitivity,
				int32_t deadZone, uint8_t turbo);
// A force-feedback binding of a pad's motor, with the effect type of that settings name (else the first); null
// when the arguments or the device have none.
ForceFeedbackBinding* BindForceFeedback(Device* device, const std::wstring& effectName, int port, int slot,
										uint8_t motor, int* row = nullptr);
} // namespace Kestin
