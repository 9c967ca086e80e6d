// Kernel input devices through libevdev: absolute axes scaled from their range to -65536..65536, buttons,
// hats as POV hundredths, relative axes ×21845 accumulated as wrapping positions, keyboards' keys as virtual keys,
// and force feedback as uploaded effects. Game devices and mice are grabbed while they are read (the exclusive
// access of the settings' "DirectInput" devices); keyboards are shared.

#include "EvdevDevices.h"

#include "KeyEvents.h"

#include "Utilities/ScanCodes.h"

#include <libevdev/libevdev.h>
#include <wx/string.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <map>

namespace Kestin
{
// Turns each kernel input node into a device whose controls are worked out once, at enumeration,
// from the codes the node reports. The source opened for that is dropped afterwards; Activate
// opens the node again, grabs it if needed, reads the current state and uploads one effect per
// force-feedback binding. From then on Update drains events and Apply writes each into
// physicalValues through the code map built by AddControls. TestEffect retunes and plays an effect
// uploaded at activation, so bindings must be in place before the device is activated. Nodes are
// listed and opened through g_evdevNodes and g_evdevOpen.
const wchar_t* const EvdevConstantGuid = L"13541C20-8E33-11D0-9AD0-00A0C9A06E35";
const wchar_t* const EvdevSquareGuid = L"13541C22-8E33-11D0-9AD0-00A0C9A06E35";

namespace
{
constexpr int32_t RelativeScale = 21845;
// The codes run X, Y, X, Y from here, so hat n has its axes at FirstHat + 2n and the code after
// it.
constexpr uint16_t FirstHat = ABS_HAT0X, LastHat = ABS_HAT3Y;

// The effect types, by the names DirectInput gave them (the settings files and the dialog's defaults use them).
struct EffectKindInfo
{
	// Handed to AddEffectType as the settings name, which KindOfGuid later turns back into this
	// row.
	const wchar_t* guid;
	const wchar_t* name;
	int32_t kind;
	uint16_t evdevType; // FF_CONSTANT, FF_RAMP or FF_PERIODIC
	uint16_t waveform;  // for FF_PERIODIC
};
const EffectKindInfo EffectKinds[] = {
	{L"13541C20-8E33-11D0-9AD0-00A0C9A06E35", L"Constant Force", Effect_Constant, FF_CONSTANT, 0},
	{L"13541C21-8E33-11D0-9AD0-00A0C9A06E35", L"Ramp Force", Effect_Ramp, FF_RAMP, 0},
	{L"13541C22-8E33-11D0-9AD0-00A0C9A06E35", L"Square", Effect_Periodic, FF_PERIODIC, FF_SQUARE},
	{L"13541C23-8E33-11D0-9AD0-00A0C9A06E35", L"Sine", Effect_Periodic, FF_PERIODIC, FF_SINE},
	{L"13541C24-8E33-11D0-9AD0-00A0C9A06E35", L"Triangle", Effect_Periodic, FF_PERIODIC, FF_TRIANGLE},
	{L"13541C25-8E33-11D0-9AD0-00A0C9A06E35", L"Sawtooth Up", Effect_Periodic, FF_PERIODIC, FF_SAW_UP},
	{L"13541C26-8E33-11D0-9AD0-00A0C9A06E35", L"Sawtooth Down", Effect_Periodic, FF_PERIODIC, FF_SAW_DOWN},
};

// A settings name that reads as a GUID text ("%08X-%04X-%04X-%04X-%04X%08X"), at most 50 characters.
bool IsGuidText(const std::wstring& text)
{
	// 32 hex digits and 4 dashes, grouped 8-4-4-4-12.
	if (text.size() != 36)
		return false;
	for (size_t i = 0; i < text.size(); ++i)
	{
		const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
		if (dash ? text[i] != L'-' : !std::iswxdigit(static_cast<wint_t>(text[i])))
			return false;
	}
	return true;
}

const EffectKindInfo* KindOfGuid(const std::wstring& text)
{
	// Names of another form, such as the plain words other back-ends store, give null and so no
	// effect.
	if (!IsGuidText(text))
		return nullptr;
	// Case is ignored, because IsGuidText lets lower-case digits through and a settings file may
	// hold them.
	for (const EffectKindInfo& info : EffectKinds)
		if (std::wcslen(info.guid) == text.size() &&
			std::equal(text.begin(), text.end(), info.guid,
					   [](wchar_t a, wchar_t b) { return std::towupper(a) == std::towupper(b); }))
			return &info;
	return nullptr;
}

const wchar_t* AbsName(uint16_t code)
{
	switch (code)
	{
		case ABS_X: return L"X Axis";
		case ABS_Y: return L"Y Axis";
		case ABS_Z: return L"Z Axis";
		case ABS_RX: return L"X Rotation";
		case ABS_RY: return L"Y Rotation";
		case ABS_RZ: return L"Z Rotation";
		case ABS_THROTTLE: return L"Throttle";
		case ABS_RUDDER: return L"Rudder";
		case ABS_WHEEL: return L"Wheel";
		case ABS_GAS: return L"Gas";
		case ABS_BRAKE: return L"Brake";
		default: return L"";
	}
}

const wchar_t* RelName(uint16_t code)
{
	switch (code)
	{
		case REL_X: return L"X Axis";
		case REL_Y: return L"Y Axis";
		case REL_WHEEL: return L"Y Wheel";
		case REL_HWHEEL: return L"X Wheel";
		default: return L"";
	}
}

std::wstring Widen(const std::string& text)
{
	return wxString::FromUTF8(text.c_str()).ToStdWstring();
}

class LibevdevSource : public EvdevSource
{
public:
	static std::unique_ptr<EvdevSource> Open(const std::string& node)
	{
		int fd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
		// Playing an effect writes to the node; without write rights the device can still be read.
		if (fd < 0)
			fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		if (fd < 0)
			return nullptr;
		libevdev* device = nullptr;
		if (libevdev_new_from_fd(fd, &device) < 0)
		{
			// libevdev does not take over the descriptor, so it must be closed here, as in the
			// destructor.
			close(fd);
			return nullptr;
		}
		return std::unique_ptr<EvdevSource>(new LibevdevSource(fd, device));
	}
	~LibevdevSource() override
	{
		libevdev_free(m_device);
		close(m_fd);
	}

	std::string Name() override { return Text(libevdev_get_name(m_device)); }
	std::string Phys() override { return Text(libevdev_get_phys(m_device)); }
	uint16_t Vendor() override { return static_cast<uint16_t>(libevdev_get_id_vendor(m_device)); }
	uint16_t Product() override { return static_cast<uint16_t>(libevdev_get_id_product(m_device)); }
	bool HasCode(uint16_t type, uint16_t code) override { return libevdev_has_event_code(m_device, type, code) == 1; }
	const input_absinfo* AbsInfo(uint16_t code) override { return libevdev_get_abs_info(m_device, code); }
	int32_t Value(uint16_t type, uint16_t code) override { return libevdev_get_event_value(m_device, type, code); }
	// Reduces libevdev's results to the three that Update tells apart. While m_syncing is set, the
	// events are the changes missed during an overflow, so the values catch up without a full
	// read.
	int NextEvent(input_event& event) override
	{
		for (;;)
		{
			const int rc =
				libevdev_next_event(m_device, m_syncing ? LIBEVDEV_READ_FLAG_SYNC : LIBEVDEV_READ_FLAG_NORMAL, &event);
			if (rc == LIBEVDEV_READ_STATUS_SUCCESS)
				return 1;
			if (rc == LIBEVDEV_READ_STATUS_SYNC)
			{
				// Events were dropped: libevdev hands out the differences to its state first.
				m_syncing = true;
				// The event handed out at this first turn is the SYN_DROPPED marker, which Apply
				// ignores.
				return 1;
			}
			// No differences are left. Reading goes on in normal mode at once, so events that came
			// meanwhile are not held back until the next update.
			if (rc == -EAGAIN && m_syncing)
			{
				m_syncing = false;
				continue;
			}
			return rc == -EAGAIN ? 0 : -1;
		}
	}
	bool Grab(bool grab) override { return libevdev_grab(m_device, grab ? LIBEVDEV_GRAB : LIBEVDEV_UNGRAB) == 0; }
	// The kernel writes the new id into the effect, so the caller must keep the same structure for
	// later changes.
	bool UploadEffect(ff_effect& effect) override { return ioctl(m_fd, EVIOCSFF, &effect) >= 0; }
	bool PlayEffect(int16_t id, bool play) override
	{
		input_event event = {};
		event.type = EV_FF;
		event.code = static_cast<uint16_t>(id);
		event.value = play ? 1 : 0;
		return write(m_fd, &event, sizeof(event)) == static_cast<ssize_t>(sizeof(event));
	}
	bool EraseEffect(int16_t id) override { return ioctl(m_fd, EVIOCRMFF, static_cast<int>(id)) >= 0; }

private:
	LibevdevSource(int fd, libevdev* device) : m_fd(fd), m_device(device) {}
	// libevdev returns null for a missing physical path, and a std::string must not be built from
	// null.
	static std::string Text(const char* text) { return text ? text : ""; }

	int m_fd;
	libevdev* m_device;
	bool m_syncing = false;
};

std::vector<std::string> ListEventNodes()
{
	return NumberedNodes("/dev/input", "event");
}

class EvdevDevice : public Device
{
public:
	EvdevDevice(const std::string& node, EvdevSource& source, int32_t deviceType, const std::wstring& name,
				const std::wstring& instance, const std::wstring& product)
		: Device(Api_DirectInput, deviceType, name, instance, product), m_node(node)
	{
		// The source is used only here and not kept; the device remembers the node's path.
		AddControls(source);
	}
	~EvdevDevice() override
	{
		if (active)
			EvdevDevice::Deactivate();
	}

	// The order matters: the values must be allocated before the current state is read into them,
	// and the effects need the open source. On failure the source is released and the device stays
	// inactive.
	bool Activate(const ActivationInfo& info) override
	{
		if (active)
			Deactivate();
		m_source = g_evdevOpen(m_node);
		if (!m_source)
			return false;
		// Game devices and mice are read exclusively; keyboards stay shared with the desktop.
		m_grabbed = type != Device_Keyboard;
		// The grab fails when another program holds the device; activation then fails too instead
		// of sharing it.
		if (m_grabbed && !m_source->Grab(true))
		{
			m_source.reset();
			return false;
		}
		AllocateValues();
		ReadCurrentValues();
		MakeEffects();
		activeInfo = info;
		active = true;
		return true;
	}

	void Deactivate() override
	{
		if (m_source)
		{
			// Effects are stopped and erased while the source is still open; their ids mean
			// nothing on a descriptor opened later.
			for (EffectSlot& slot : m_slots)
				if (slot.effect.id >= 0)
				{
					m_source->PlayEffect(slot.effect.id, false);
					m_source->EraseEffect(slot.effect.id);
				}
			if (m_grabbed)
				m_source->Grab(false);
		}
		m_slots.clear();
		m_source.reset();
		Device::Deactivate();
	}

	bool Update() override
	{
		if (!active || !m_source)
			return false;
		// A device that only takes force feedback is kept by the enumeration, but it has no events
		// to read.
		if (physicalControls.empty())
			return true;
		input_event event;
		// Takes everything waiting, so for keys and axes the last event counts, while relative
		// moves add up.
		for (;;)
		{
			const int got = m_source->NextEvent(event);
			if (got < 0)
				return false;
			if (got == 0)
				return true;
			Apply(event);
		}
	}

	void TestEffect(ForceFeedbackBinding& binding, uint8_t force) override
	{
		// Null for a binding with an empty slot, which therefore does nothing.
		EffectSlot* slot = SlotOf(binding);
		if (!slot || !m_source)
			return;
		const int32_t magnitude = EffectMagnitude(force, slot->largestForce);
		// Scales 0 to 10000 onto the kernel's signed 16 bits: 10000 gives 32767, 5019 gives 16445.
		// The sign of the force is not here but in the effect's direction, set by MakeEffects.
		const int16_t level = static_cast<int16_t>(magnitude * 0x7FFF / 10000);
		ff_effect& effect = slot->effect;
		switch (effect.type)
		{
			case FF_CONSTANT: effect.u.constant.level = level; break;
			case FF_PERIODIC:
				// With no amplitude the waveform drops out, and the offset pushes steadily like a
				// constant force.
				effect.u.periodic.magnitude = 0;
				effect.u.periodic.offset = level;
				effect.u.periodic.phase = 0;
				effect.u.periodic.period = 2000; // ms
				break;
			case FF_RAMP:
				effect.u.ramp.start_level = level;
				effect.u.ramp.end_level = level;
				break;
			case FF_RUMBLE:
			{
				// Pads that only rumble: the X axis's share drives the strong motor, the Y axis's the weak one.
				const int64_t full = int64_t{magnitude} * 0xFFFF / 10000;
				// Keeps the divisions below from dividing by zero.
				const int64_t largest = std::max<int64_t>(slot->largestForce, 1);
				// With axis forces of 65536 and 32768 at magnitude 10000, the strong motor gets
				// 65535 and the weak one 32767.
				effect.u.rumble.strong_magnitude = static_cast<uint16_t>(full * slot->axisForce[0] / largest);
				effect.u.rumble.weak_magnitude = static_cast<uint16_t>(full * slot->axisForce[1] / largest);
				break;
			}
			default: return;
		}
		// The effect ends by itself after this time unless it is played again.
		effect.replay.length = 2000; // ms
		// The id is already set, so this changes the uploaded effect in place instead of using up
		// another of the device's effect slots.
		if (m_source->UploadEffect(effect))
			m_source->PlayEffect(effect.id, true);
	}

private:
	struct EffectSlot
	{
		// The binding's place in ffBindings; SlotOf compares the address found there with the
		// binding it is given.
		int port, slot;
		size_t row;
		// Its id is -1 while the device holds no such effect.
		ff_effect effect;
		int32_t largestForce;
		int64_t axisForce[2]; // magnitudes on the X and Y axes, for rumble
	};

	enum class Source : uint8_t
	{
		Key,
		Abs,
		Rel,
		Hat,
	};
	struct CodeMap
	{
		Source source;
		// An evdev code, except for hats, where it is the hat's number from 0 to 3.
		uint16_t code;
		// The control's place in physicalControls and, equally, in physicalValues.
		int32_t physical;
	};

	// Fills the controls, the code map, the axis ranges and the force-feedback abilities. It
	// relies on the device type already being set, and the order of the steps fixes the order of
	// the controls.
	void AddControls(EvdevSource& source)
	{
		if (type == Device_Keyboard)
		{
			for (uint16_t code = 1; code < BTN_MISC; ++code)
			{
				// Keys without a virtual key are left out, as nothing could be sent for them.
				const uint32_t vk = VirtualKeyFromEvdev(code);
				if (vk && source.HasCode(EV_KEY, code))
					Map(Source::Key, code,
						AddPhysicalControl(Control_PushButton, code, static_cast<uint16_t>(vk), GetKeyName(vk)));
			}
		}
		else
		{
			static const wchar_t* const mouseButtons[] = {L"L Button", L"R Button", L"M Button", L"Mouse 4",
														  L"Mouse 5"};
			// Buttons are numbered by the order of those present, not by code: a device with only
			// BTN_LEFT and BTN_MIDDLE gets ids 0 and 1. Keyboard keys use the code itself.
			uint16_t ordinal = 0;
			for (uint16_t code = BTN_MISC; code < KEY_MAX; ++code)
			{
				if (!source.HasCode(EV_KEY, code))
					continue;
				std::wstring name;
				// The five codes from BTN_LEFT to BTN_EXTRA match the five names above one for
				// one.
				if (type == Device_Mouse && code >= BTN_LEFT && code <= BTN_EXTRA)
					name = mouseButtons[code - BTN_LEFT];
				Map(Source::Key, code, AddPhysicalControl(Control_PushButton, ordinal++, 0, name));
			}
			// Stops before the multi-touch codes, whose values belong to separate contacts and are
			// no single axis.
			for (uint16_t code = 0; code < ABS_MT_SLOT; ++code)
			{
				if (code >= FirstHat && code <= LastHat)
					continue;
				if (source.HasCode(EV_ABS, code) && source.AbsInfo(code))
				{
					// Copied, because the source and its data are gone after enumeration while
					// ScaleAbs needs the range later.
					m_absInfo[code] = *source.AbsInfo(code);
					Map(Source::Abs, code, AddPhysicalControl(Control_AbsoluteAxis, code, 0, AbsName(code)));
				}
			}
			for (uint16_t hat = 0; hat < 4; ++hat)
			{
				const uint16_t x = static_cast<uint16_t>(FirstHat + 2 * hat);
				// One axis is enough to make a hat; the missing one stays at 0.
				if (source.HasCode(EV_ABS, x) || source.HasCode(EV_ABS, x + 1))
					Map(Source::Hat, hat, AddPhysicalControl(Control_Pov, hat, 0));
			}
		}
		for (uint16_t code = 0; code < REL_CNT; ++code)
		{
			// The high-resolution wheels repeat the wheels.
			if (code == REL_WHEEL_HI_RES || code == REL_HWHEEL_HI_RES || !source.HasCode(EV_REL, code))
				continue;
			Map(Source::Rel, code, AddPhysicalControl(Control_RelativeAxis, code, 0, RelName(code)));
		}

		// A device that rumbles offers every effect type, since MakeEffects can fall back to
		// rumble for those it lacks.
		const bool rumble = source.HasCode(EV_FF, FF_RUMBLE);
		for (const EffectKindInfo& info : EffectKinds)
		{
			const bool native =
				source.HasCode(EV_FF, info.evdevType) && (!info.waveform || source.HasCode(EV_FF, info.waveform));
			if (native || rumble)
				AddEffectType(info.name, info.guid, info.kind);
		}
		if (!effectTypes.empty())
		{
			AddFFAxis(L"X Axis", 0);
			AddFFAxis(L"Y Axis", 1);
		}
		// Set for any device that can rumble, even one with native effects; MakeEffects looks at
		// it only when the native type is missing.
		m_rumbleOnly = rumble;
		for (const EffectKindInfo& info : EffectKinds)
			if (source.HasCode(EV_FF, info.evdevType))
				m_native[info.evdevType] = true;
		// The five waveform codes are consecutive from FF_SQUARE, so the difference is an index
		// from 0 to 4.
		for (uint16_t waveform : {FF_SQUARE, FF_SINE, FF_TRIANGLE, FF_SAW_UP, FF_SAW_DOWN})
			m_waveforms[waveform - FF_SQUARE] = source.HasCode(EV_FF, waveform);
	}

	void Map(Source kind, uint16_t code, PhysicalControl* control)
	{
		// Stores an index because the pointer may go stale when more controls are added.
		m_map.push_back({kind, code, static_cast<int32_t>(control - physicalControls.data())});
	}
	const CodeMap* Find(Source kind, uint16_t code) const
	{
		for (const CodeMap& entry : m_map)
			if (entry.source == kind && entry.code == code)
				return &entry;
		// Codes that were not mapped at enumeration end here, and their events are ignored.
		return nullptr;
	}

	int32_t ScaleAbs(uint16_t code, int32_t value) const
	{
		const auto it = m_absInfo.find(code);
		// A device may report an empty or reversed range, which would divide by zero or flip the
		// axis; it reads as centred instead.
		if (it == m_absInfo.end() || it->second.maximum <= it->second.minimum)
			return 0;
		const int64_t range = int64_t{it->second.maximum} - it->second.minimum;
		// For a range of 0 to 255, 0 gives -65536, 255 gives 65536 and 128 gives 65793 - 65536 =
		// 257. 64 bits hold the product for wide ranges.
		const int64_t scaled = (int64_t{value} - it->second.minimum) * 131072 / range - 65536;
		return static_cast<int32_t>(std::clamp<int64_t>(scaled, -65536, 65536));
	}

	void SetHat(uint16_t hat)
	{
		if (const CodeMap* entry = Find(Source::Hat, hat))
			physicalValues[entry->physical] = HatToPov(m_hat[hat][0], m_hat[hat][1]);
	}

	// Events report only changes, so without this a key already held or a stick already pushed
	// would read as at rest until it moved.
	void ReadCurrentValues()
	{
		for (const CodeMap& entry : m_map)
			switch (entry.source)
			{
				case Source::Key:
					physicalValues[entry.physical] = m_source->Value(EV_KEY, entry.code) ? 0x10000 : 0;
					break;
				case Source::Abs:
					physicalValues[entry.physical] =
						static_cast<uint32_t>(ScaleAbs(entry.code, m_source->Value(EV_ABS, entry.code)));
					break;
				case Source::Hat:
					// HatToPov uses these as table indexes, so a device with a wider hat range
					// must be brought down to -1, 0 or 1.
					m_hat[entry.code][0] = std::clamp(m_source->Value(EV_ABS, FirstHat + 2 * entry.code), -1, 1);
					m_hat[entry.code][1] = std::clamp(m_source->Value(EV_ABS, FirstHat + 2 * entry.code + 1), -1, 1);
					SetHat(entry.code);
					break;
				// A relative axis has no current position to ask for; only its later moves count.
				case Source::Rel: break;
			}
	}

	void Apply(const input_event& event)
	{
		switch (event.type)
		{
			case EV_KEY:
				// Any nonzero value is a press, so the kernel's autorepeat value 2 keeps a held
				// key down.
				if (const CodeMap* entry = Find(Source::Key, event.code))
					physicalValues[entry->physical] = event.value ? 0x10000 : 0;
				break;
			case EV_ABS:
				if (event.code >= FirstHat && event.code <= LastHat)
				{
					// ABS_HAT1Y lies 3 after FirstHat: 3 / 2 is hat 1 and 3 % 2 is its Y axis. An
					// event carries one axis, so m_hat keeps the other for SetHat.
					const uint16_t hat = static_cast<uint16_t>((event.code - FirstHat) / 2);
					m_hat[hat][(event.code - FirstHat) % 2] = std::clamp(event.value, -1, 1);
					SetHat(hat);
				}
				else if (const CodeMap* entry = Find(Source::Abs, event.code))
					physicalValues[entry->physical] = static_cast<uint32_t>(ScaleAbs(event.code, event.value));
				break;
			// A move of -2 adds -43690 modulo 2^32, so moving back by the same count restores the
			// earlier value exactly.
			case EV_REL:
				// A position that wraps: the device model takes the moves as wrapped differences.
				if (const CodeMap* entry = Find(Source::Rel, event.code))
					physicalValues[entry->physical] += static_cast<uint32_t>(int64_t{event.value} * RelativeScale);
				break;
			default: break;
		}
	}

	// One effect per force-feedback binding, in pad order; a binding whose effect type is no known GUID, that
	// has no nonzero axis or that the device refuses keeps an empty slot.
	void MakeEffects()
	{
		m_slots.clear();
		for (int port = 0; port < PortCount; ++port)
			for (int pad = 0; pad < SlotCount; ++pad)
				for (size_t row = 0; row < ffBindings[port][pad].size(); ++row)
				{
					const ForceFeedbackBinding& binding = ffBindings[port][pad][row];
					// The id of -1 asks the kernel for a new effect at the first upload.
					EffectSlot slot = {port, pad, row, {}, 0, {0, 0}};
					slot.effect.id = -1;
					int64_t x = 0, y = 0;
					for (size_t a = 0; a < binding.axisForces.size() && a < ffAxes.size(); ++a)
					{
						const int32_t f = binding.axisForces[a];
						// The strongest axis sets the strength and the signs of x and y set the
						// direction, so the sign is dropped here.
						slot.largestForce = std::max(slot.largestForce, std::abs(f));
						if (ffAxes[a].id == 0)
							x = f;
						else if (ffAxes[a].id == 1)
							y = f;
					}
					slot.axisForce[0] = std::llabs(x);
					slot.axisForce[1] = std::llabs(y);
					const EffectKindInfo* kind = nullptr;
					// The index may be unset or point past the device's effect types.
					if (binding.effectIndex >= 0 && static_cast<size_t>(binding.effectIndex) < effectTypes.size())
						kind = KindOfGuid(effectTypes[binding.effectIndex].settingsName);
					if (kind && slot.largestForce > 0)
					{
						ff_effect& effect = slot.effect;
						// A periodic type needs its waveform as well; a device can support
						// FF_PERIODIC without every waveform.
						const bool native =
							m_native[kind->evdevType] && (!kind->waveform || m_waveforms[kind->waveform - FF_SQUARE]);
						if (native)
						{
							effect.type = kind->evdevType;
							if (kind->waveform)
								effect.u.periodic.waveform = kind->waveform;
						}
						else if (m_rumbleOnly)
							effect.type = FF_RUMBLE;
						// The direction of the forces: 0 pulls down, 0x4000 left, 0x8000 up, 0xC000 right.
						const double angle = std::atan2(-static_cast<double>(x), static_cast<double>(y));
						// A pull to the right alone (x > 0, y = 0) gives an angle of -pi/2, so
						// -16384, and the mask turns that into 0xC000.
						effect.direction = static_cast<uint16_t>(std::lround(angle / (2 * M_PI) * 65536.0) & 0xFFFF);
						effect.replay.length = 1000; // ms
						// Uploaded with zero strength and not played, so activation is not felt;
						// TestEffect sets the strength.
						if (effect.type && !m_source->UploadEffect(effect))
							effect.id = -1;
						if (!effect.type)
							effect.id = -1;
					}
					m_slots.push_back(slot);
				}
	}

	EffectSlot* SlotOf(const ForceFeedbackBinding& binding)
	{
		// The row is checked first because the bindings may have become fewer since activation. A
		// copy of a binding never matches, as addresses are compared.
		for (EffectSlot& slot : m_slots)
			if (slot.effect.id >= 0 && slot.row < ffBindings[slot.port][slot.slot].size() &&
				&ffBindings[slot.port][slot.slot][slot.row] == &binding)
				return &slot;
		return nullptr;
	}

	std::string m_node;
	// Null except while the device is active.
	std::unique_ptr<EvdevSource> m_source;
	bool m_grabbed = false;
	std::vector<CodeMap> m_map;
	std::map<uint16_t, input_absinfo> m_absInfo;
	int m_hat[4][2] = {};
	std::vector<EffectSlot> m_slots;
	bool m_native[FF_MAX + 1] = {};
	bool m_waveforms[5] = {};
	bool m_rumbleOnly = false;
};
} // namespace

std::function<std::vector<std::string>()> g_evdevNodes = ListEventNodes;
std::function<std::unique_ptr<EvdevSource>(const std::string& node)> g_evdevOpen = LibevdevSource::Open;

int32_t EffectMagnitude(uint8_t force, int32_t largestAxisForce)
{
	// Full force 255 on an axis of 65536 gives 10000; force 128 on 32768 gives 2509. A negative
	// axis force gives the same strength, and axis forces above 65536 are held to 10000.
	const int64_t magnitude = std::llabs(int64_t{force} * 10000 * largestAxisForce / 65536 / 255);
	return static_cast<int32_t>(std::min<int64_t>(magnitude, 10000));
}

uint32_t HatToPov(int x, int y)
{
	if (x == 0 && y == 0)
		return 0xFFFFFFFFu;
	// Up is y < 0; the angle runs clockwise from up.
	static const uint32_t table[3][3] = {
		{31500, 27000, 22500}, // x = -1: y = -1, 0, 1
		{0, 0xFFFFFFFFu, 18000},
		{4500, 9000, 13500},
	};
	// Both arguments must lie in -1 to 1. Right alone (1, 0) reads row 2, column 1: 9000.
	return table[x + 1][y + 1];
}

void EnumerateEvdevDevices(DeviceVector& into)
{
	int unnamed = 0;
	for (const std::string& node : g_evdevNodes())
	{
		std::unique_ptr<EvdevSource> source = g_evdevOpen(node);
		// Nodes that cannot be opened, for lack of rights for example, are passed over without
		// ending the enumeration.
		if (!source)
			continue;
		int32_t deviceType = Device_Other;
		// The keyboard test comes first, so a node with letter keys and a pointer counts as a
		// keyboard and is not grabbed.
		if (source->HasCode(EV_KEY, KEY_A) && source->HasCode(EV_KEY, KEY_SPACE))
			deviceType = Device_Keyboard;
		else if (source->HasCode(EV_REL, REL_X) && source->HasCode(EV_REL, REL_Y) && source->HasCode(EV_KEY, BTN_LEFT))
			deviceType = Device_Mouse;
		std::wstring name = Widen(source->Name());
		if (name.empty())
		{
			wchar_t text[32];
			// Counts only the nameless devices, from 0.
			std::swprintf(text, 32, L"Device %i", unnamed++);
			name = text;
		}
		wchar_t product[16];
		std::swprintf(product, 16, L"%04X:%04X", source->Vendor(), source->Product());
		// The physical path tells apart two devices of the same name on different ports.
		std::wstring instance = Widen(source->Phys()) + name;
		auto device = std::make_unique<EvdevDevice>(node, *source, deviceType, L"DX " + name, instance, product);
		// Nodes with nothing to read and nothing to drive are dropped.
		if (device->physicalControls.empty() && device->ffAxes.empty())
			continue;
		into.push_back(std::move(device));
	}
}
} // namespace Kestin
