/*
 * Holds one input device's controls, values and bindings, and turns what was read into values that
 * can be bound. CalcVirtualState derives the virtual values from the physical ones after an
 * update, and PostRead keeps a copy to compare the next read with. The virtual controls of one
 * physical control lie side by side in a fixed order, which AddPhysicalControl sets up and
 * CalcVirtualState relies on. Bindings refer to controls and effect types by index, so those
 * vectors may only grow at the end.
 */
#include "Device.h"

#include "KeyQueue.h"

#include "Utilities/VirtualKeys.h"

#include <wx/string.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace Kestin
{
namespace
{
bool SameTextNoCase(const std::wstring& a, const std::wstring& b)
{
	return wxString(a).CmpNoCase(wxString(b)) == 0;
}

constexpr uint16_t F4Key = 0x73;

// Indexed by Uid::Part, so the order must follow that enum.
const wchar_t* const PartSuffix[] = {L"", L" +", L" -", L" N", L" E", L" S", L" W"};
} // namespace

// An empty instance ID falls back to the display name, which gives RebuildDeviceList something to
// match in its first pass.
Device::Device(int32_t api_, int32_t type_, const std::wstring& displayName_, const std::wstring& instanceId_,
			   const std::wstring& productId_)
	: api(api_), type(type_), instanceId(instanceId_.empty() ? displayName_ : instanceId_), productId(productId_),
	  displayName(displayName_)
{
}

Device::~Device() = default;

std::wstring Device::GetPhysicalControlName(int32_t index)
{
	const PhysicalControl& control = physicalControls[index];
	if (!control.name.empty())
		return control.name;
	wchar_t text[32];
	if (control.type & Control_Button)
		std::swprintf(text, 32, L"Button %i", control.id);
	else if (control.type & Control_Axis)
		std::swprintf(text, 32, L"Axis %i", control.id);
	else if (control.type & Control_Pov)
		std::swprintf(text, 32, L"POV %i", control.id);
	else
		return L"Unknown";
	return text;
}

const wchar_t* Device::GetVirtualControlName(int32_t index)
{
	// Shared by every device that uses this method, so a name must be copied before another one is
	// asked for.
	static wchar_t text[100];
	const VirtualControl& control = virtualControls[index];
	std::wstring name;
	if (control.physical >= 0)
		name = GetPhysicalControlName(control.physical);
	else
	{
		// Without a physical control to ask, the name comes from the type and id packed in the
		// uid.
		const uint32_t controlType = Uid::Type(control.uid);
		wchar_t number[32];
		const int id = static_cast<int>(Uid::Id(control.uid));
		if (controlType & Control_Button)
			std::swprintf(number, 32, L"Button %i", id);
		else if (controlType & Control_Axis)
			std::swprintf(number, 32, L"Axis %i", id);
		else if (controlType & Control_Pov)
			std::swprintf(number, 32, L"POV %i", id);
		else
			std::wcscpy(number, L"Unknown");
		name = number;
	}
	const uint32_t part = Uid::PartOf(control.uid);
	// Cutting at 95 leaves room for the suffix, which a long name would otherwise push out of the
	// buffer's 99 characters. Whole axes and hats have part 0 and get no suffix: their marks are
	// bits 31 and 30, outside the part.
	if (part != 0 && part < std::size(PartSuffix))
		name = name.substr(0, 95) + PartSuffix[part];
	name = name.substr(0, 99);
	std::wcsncpy(text, name.c_str(), 99);
	text[99] = 0;
	return text;
}

bool Device::Activate(const ActivationInfo&)
{
	// A plain Device cannot be opened, so the stand-alone copy made for a detached device never
	// becomes active.
	return false;
}

void Device::Deactivate()
{
	FreeValues();
	active = false;
}

bool Device::Update()
{
	return active;
}

void Device::TestEffect(ForceFeedbackBinding&, uint8_t) {}

void Device::SetEffect(int port, int slot, uint8_t motor, uint8_t force)
{
	// Several bindings may drive the same motor, each with its own effect, so the loop goes on
	// after a match.
	for (ForceFeedbackBinding& binding : ffBindings[port][slot])
		if (binding.motor == motor)
			TestEffect(binding, force);
}

void Device::PostRead()
{
	// DetectControl measures changes from this copy, so calling this sets a new starting point for
	// them.
	oldVirtualValues = virtualValues;
}

void Device::AllocateValues()
{
	virtualValues.assign(virtualControls.size(), 0);
	oldVirtualValues.assign(virtualControls.size(), 0);
	physicalValues.assign(physicalControls.size(), 0);
}

void Device::FreeValues()
{
	virtualValues.clear();
	oldVirtualValues.clear();
	physicalValues.clear();
}

PhysicalControl* Device::AddPhysicalControl(uint32_t controlType, uint16_t id, uint16_t virtualKey,
											const std::wstring& name)
{
	const int32_t physical = static_cast<int32_t>(physicalControls.size());
	// Taken before the virtual controls are added below, the current count is the index of the
	// first one in this control's group.
	physicalControls.push_back({static_cast<int32_t>(virtualControls.size()), controlType, id, virtualKey, name});
	const uint32_t base = Uid::Make(controlType, id);
	if (controlType & Control_Axis)
	{
		// CalcVirtualState writes to firstVirtual, +1 and +2 in this order. Absolute axis 1, for
		// example, gives the uids 0x80020001, 0x01020001 and 0x02020001.
		AddVirtualControl(base | Uid::WholeAxis, physical);
		AddVirtualControl(Uid::Make(controlType, id, Uid::Positive), physical);
		AddVirtualControl(Uid::Make(controlType, id, Uid::Negative), physical);
	}
	else if (controlType & Control_Pov)
	{
		// Five entries: the whole hat, then north, east, south and west, as CalcVirtualState fills
		// them.
		AddVirtualControl(base | Uid::WholePov, physical);
		for (uint32_t part = Uid::North; part <= Uid::West; ++part)
			AddVirtualControl(Uid::Make(controlType, id, part), physical);
	}
	else
		AddVirtualControl(base, physical);
	// The value buffers no longer match the controls: the next activation makes them again.
	FreeValues();
	// Points into the vector, so it is valid only until the next physical control is added.
	return &physicalControls.back();
}

int32_t Device::AddVirtualControl(uint32_t uid, int32_t physical)
{
	virtualControls.push_back({uid, physical});
	return static_cast<int32_t>(virtualControls.size() - 1);
}

int32_t Device::FindVirtualControl(uint32_t uid) const
{
	for (size_t i = 0; i < virtualControls.size(); ++i)
		if (virtualControls[i].uid == uid)
			return static_cast<int32_t>(i);
	return -1;
}

int32_t Device::AddEffectType(const std::wstring& display, const std::wstring& settings, int32_t kind)
{
	effectTypes.push_back({display, settings, kind});
	return static_cast<int32_t>(effectTypes.size() - 1);
}

int32_t Device::FindEffectType(const std::wstring& settingsName) const
{
	for (size_t i = 0; i < effectTypes.size(); ++i)
		if (SameTextNoCase(effectTypes[i].settingsName, settingsName))
			return static_cast<int32_t>(i);
	return -1;
}

int32_t Device::AddFFAxis(const std::wstring& name, int32_t id)
{
	// The axes stay sorted by id, and every existing binding gets a 0 at the same place to keep
	// its forces parallel to them. With ids 0 and 2, adding 1 returns index 1 and turns the forces
	// {100, 200} into {100, 0, 200}. Indexes handed out earlier for higher ids move up by one.
	const auto at = std::find_if(ffAxes.begin(), ffAxes.end(), [id](const ForceFeedbackAxis& a) { return a.id > id; });
	const size_t index = static_cast<size_t>(at - ffAxes.begin());
	ffAxes.insert(at, {name, id});
	for (auto& port : ffBindings)
		for (auto& pad : port)
			for (ForceFeedbackBinding& binding : pad)
				binding.axisForces.insert(binding.axisForces.begin() + static_cast<std::ptrdiff_t>(index), 0);
	return static_cast<int32_t>(index);
}

int32_t Device::FindFFAxis(int32_t id) const
{
	for (size_t i = 0; i < ffAxes.size(); ++i)
		if (ffAxes[i].id == id)
			return static_cast<int32_t>(i);
	return -1;
}

void Device::CalcVirtualState()
{
	// Freed or outdated buffers do not match the controls, and indexing them below would run past
	// their end.
	if (virtualValues.size() != virtualControls.size() || physicalValues.size() != physicalControls.size())
		return;
	const bool keyEvents = api == Api_DirectInput && type == Device_Keyboard;
	bool altHeld = false;
	// Alt is looked for in a pass of its own, since F4 may come before it in the list of controls.
	// An F4 change while Alt is down is not queued as a key event, though its virtual value still
	// changes.
	if (keyEvents)
		for (const PhysicalControl& control : physicalControls)
		{
			const uint16_t vk = control.virtualKey;
			if ((vk == VirtualKey::Menu || vk == VirtualKey::LeftMenu || vk == VirtualKey::RightMenu) &&
				static_cast<int32_t>(physicalValues[&control - physicalControls.data()]) >= 0x8000)
				altHeld = true;
		}
	for (size_t i = 0; i < physicalControls.size(); ++i)
	{
		const PhysicalControl& control = physicalControls[i];
		const size_t v = static_cast<size_t>(control.firstVirtual);
		const uint32_t raw = physicalValues[i];
		const int32_t a = static_cast<int32_t>(raw);
		if (control.type & Control_Button)
		{
			if (keyEvents && control.virtualKey)
			{
				// The previous state is still in the virtual value, so this must run before the
				// assignment below. Only a crossing of half pressure, 0x8000, makes an event; a
				// key held down makes no more.
				const bool was = virtualValues[v] >= 0x8000, is = a >= 0x8000;
				if (was != is && !(control.virtualKey == F4Key && altHeld))
					QueueKeyEvent(is ? KeyEvent_Pressed : KeyEvent_Released, control.virtualKey);
			}
			virtualValues[v] = a;
		}
		else if (control.type & Control_AbsoluteAxis)
		{
			// The whole axis maps -65536..65536 to 0..65536, with the centre at 32768; each half
			// is 0 on the other side. A value of 32768 gives 49152, 32768 and 0.
			virtualValues[v] = (a + 65536) / 2;
			virtualValues[v + 1] = std::max(a, 0);
			virtualValues[v + 2] = std::max(-a, 0);
		}
		else if (control.type & Control_RelativeAxis)
		{
			// The position wraps; the move since the last read is the wrapped difference.
			const int64_t delta = static_cast<int32_t>(raw - static_cast<uint32_t>(virtualValues[v]));
			// The whole control keeps the raw position as the base of the next difference, so it
			// may be replaced only after delta is taken.
			virtualValues[v] = a;
			virtualValues[v + 1] = static_cast<int32_t>(std::max<int64_t>(delta, 0));
			// A delta of -2147483648 has no positive counterpart in 32 bits, hence the 64-bit
			// arithmetic and the cap.
			virtualValues[v + 2] = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(-delta, 0), INT32_MAX));
		}
		else if (control.type & Control_Pov)
		{
			virtualValues[v] = a;
			int32_t north = 0, east = 0, south = 0, west = 0;
			// The angle is in hundredths of a degree. Larger values, such as -1 read as unsigned,
			// leave all four directions at 0.
			if (raw <= 37000)
			{
				const double angle = raw * M_PI / 18000.0;
				const double s = std::sin(angle), c = std::cos(angle);
				// Dividing by the larger component lets diagonals reach full deflection on both
				// directions. At 4500 sine and cosine are equal, so north and east both become
				// 65536; at 3000 north is 65536 and east about 37837.
				const double scale = 65536.0 / std::max(std::fabs(s), std::fabs(c));
				const int32_t y = static_cast<int32_t>(std::floor(-c * scale + 0.5));
				const int32_t x = static_cast<int32_t>(std::floor(s * scale + 0.5));
				north = std::max(-y, 0);
				east = std::max(x, 0);
				south = std::max(y, 0);
				west = std::max(-x, 0);
			}
			virtualValues[v + 1] = north;
			virtualValues[v + 2] = east;
			virtualValues[v + 3] = south;
			virtualValues[v + 4] = west;
		}
	}
}

bool Device::HasBindings() const
{
	for (int port = 0; port < PortCount; ++port)
		for (int slot = 0; slot < SlotCount; ++slot)
			if (HasBindingsForPad(port, slot))
				return true;
	return false;
}

bool Device::HasBindingsForPad(int port, int slot) const
{
	return !bindings[port][slot].empty() || !ffBindings[port][slot].empty();
}

namespace
{

// Two bindings conflict when they read the same virtual control, or the same physical control through its whole
// axis or hat.
bool SameControl(const Device& device, int32_t a, int32_t b)
{
	if (a == b)
		return true;
	// The low 24 bits are type and id. The whole axis 0x80020001 conflicts with its half
	// 0x01020001, but the halves 0x01020001 and 0x02020001 do not conflict with each other, as
	// neither is marked whole.
	const uint32_t ua = device.virtualControls[a].uid, ub = device.virtualControls[b].uid;
	return (ua & 0xFFFFFF) == (ub & 0xFFFFFF) && ((ua | ub) & (Uid::WholeAxis | Uid::WholePov)) != 0;
}

// Returns where the kept binding is once the others are gone.
size_t RemoveConflicts(Device& device, int port, int slot, const Binding& kept, size_t keptRow, bool otherPadsToo)
{
	for (int p = 0; p < PortCount; ++p)
		for (int s = 0; s < SlotCount; ++s)
		{
			const bool ownPad = p == port && s == slot;
			if (!ownPad && !otherPadsToo)
				continue;
			std::vector<Binding>& list = device.bindings[p][s];
			// Going backwards, an erase shifts only entries already visited. The kept binding must
			// be a copy outside the lists, or erasing would change it during the comparison.
			for (size_t i = list.size(); i-- > 0;)
			{
				if (ownPad && i == keptRow)
					continue;
				const Binding& other = list[i];
				// With multiple bindings on, only an exact repeat of control and command goes;
				// otherwise a control keeps a single binding.
				const bool conflict = g_settings.multipleBinding
										  ? other.controlIndex == kept.controlIndex && other.command == kept.command
										  : SameControl(device, other.controlIndex, kept.controlIndex);
				if (!conflict)
					continue;
				list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
				if (ownPad && i < keptRow)
					--keptRow;
			}
		}
	return keptRow;
}
} // namespace

int64_t AxisForce(const Device& device, const ForceFeedbackBinding& binding, int32_t axisId)
{
	const int32_t axis = device.FindFFAxis(axisId);
	if (axis < 0 || static_cast<size_t>(axis) >= binding.axisForces.size())
		return 0;
	return binding.axisForces[axis];
}

void SumMotorForces(const Device& device, const uint8_t motors[PortCount][SlotCount][2], int64_t* axis0, int64_t* axis1)
{
	*axis0 = *axis1 = 0;
	for (int port = 0; port < PortCount; ++port)
		for (int slot = 0; slot < SlotCount; ++slot)
			for (const ForceFeedbackBinding& binding : device.ffBindings[port][slot])
			{
				// The mask keeps the index within the two motors. A force of 65536 at motor
				// strength 128 adds 65536 * 128 / 255 = 32896. The sums are not clamped, so two
				// full bindings on one axis give 131072.
				const uint8_t force = motors[port][slot][binding.motor & 1];
				*axis0 += AxisForce(device, binding, 0) * force / 255;
				*axis1 += AxisForce(device, binding, 1) * force / 255;
			}
}

int BindCommand(Device* device, uint32_t uid, int port, int slot, int32_t command, int32_t sensitivity,
				int32_t deadZone, uint8_t turbo)
{
	if (!device || port < 0 || port >= PortCount || slot < 0 || slot >= SlotCount)
		return -1;
	// Zero stands for the default in both sensitivity and dead zone, so neither can be bound as a
	// real 0, except the dead zone of push and toggle buttons.
	if (sensitivity == 0)
		sensitivity = 0x10000;
	// Push and toggle buttons are on or off; pressure buttons and axes ignore the smallest values.
	const uint32_t controlType = Uid::Type(uid);
	if (controlType & (Control_PushButton | Control_ToggleButton))
		deadZone = 0;
	else
	{
		if (deadZone == 0)
			deadZone = (controlType & Control_PressureButton) ? 1 : 13172;
		// A relative axis cannot be flipped; only the size of its sensitivity is kept.
		if (controlType & Control_RelativeAxis)
			sensitivity = sensitivity < 0 ? -sensitivity : sensitivity;
	}
	const int32_t index = device->FindVirtualControl(uid);
	if (index < 0)
		return -1;
	std::vector<Binding>& list = device->bindings[port][slot];
	// Goes in by control index, ahead of bindings already there for the same control. The row is
	// worked out before the insert, which invalidates the iterator.
	const auto at =
		std::find_if(list.begin(), list.end(), [index](const Binding& b) { return b.controlIndex >= index; });
	size_t row = static_cast<size_t>(at - list.begin());
	const Binding binding = {index, command, sensitivity, deadZone, turbo};
	list.insert(at, binding);
	// Removing conflicts earlier in this pad's list moves the new binding up, so the row is taken
	// from the result.
	row = RemoveConflicts(*device, port, slot, binding, row, !g_settings.multipleBinding);
	return static_cast<int>(row);
}

ForceFeedbackBinding* BindForceFeedback(Device* device, const std::wstring& effectName, int port, int slot,
										uint8_t motor, int* row)
{
	if (!device || port < 0 || port >= PortCount || slot < 0 || slot >= SlotCount || motor > 1 ||
		device->effectTypes.empty())
		return nullptr;
	int32_t effect = device->FindEffectType(effectName);
	if (effect < 0)
		effect = 0;
	std::vector<ForceFeedbackBinding>& list = device->ffBindings[port][slot];
	const auto at =
		std::find_if(list.begin(), list.end(), [motor](const ForceFeedbackBinding& b) { return b.motor >= motor; });
	const size_t index = static_cast<size_t>(at - list.begin());
	// The forces start at 0, one per axis, so the binding adds nothing to AxisForce until the
	// caller fills them in.
	list.insert(at, {std::vector<int32_t>(device->ffAxes.size(), 0), effect, motor});
	if (row)
		*row = static_cast<int>(index);
	// Valid only until this pad's force-feedback list changes.
	return &list[index];
}
} // namespace Kestin
