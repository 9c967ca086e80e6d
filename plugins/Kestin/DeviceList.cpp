/*
 * Keeps the list of input devices, decides which may be read, and reads them. RebuildDeviceList
 * asks the back ends for devices and carries bindings over from the old list.
 * RefreshEnabledDevices enables what the settings allow, and UpdateDeviceFocus then narrows that
 * by window focus, mouse capture and bindings. ReadAllDevices opens enabled devices on demand, so
 * the other functions only ever close them. DetectControl finds the control that changed most
 * since the values were last stored by PostRead.
 */
#include "DeviceList.h"

#include "DualShock3Devices.h"
#include "EvdevDevices.h"
#include "Kestin.h"
#include "PadState.h"
#include "RawInputDevices.h"
#include "SdlDevices.h"
#include "Settings.h"
#include "SettingsFile.h"
#include "WindowDevices.h"

#include <wx/string.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace Kestin
{
DeviceVector g_devices;
bool g_deviceListExists = false;
std::vector<BackEndEnumerator> DefaultBackEnds()
{
	return {EnumerateWindowDevices, EnumerateRawDevices, EnumerateDualShock3s, EnumerateSdlDevices,
			EnumerateEvdevDevices};
}
std::vector<BackEndEnumerator> g_backEnds = DefaultBackEnds();

namespace
{
// Differs from a setting of 0 or 1, so the first refresh builds the list even when not forced.
int s_lastXInput = -1;

bool SameTextNoCase(const std::wstring& a, const std::wstring& b)
{
	// Empty texts never match; otherwise two unrelated devices without a product ID would be
	// paired and swap bindings.
	return !a.empty() && !b.empty() && wxString(a).CmpNoCase(wxString(b)) == 0;
}

// The DualShock 3 as evdev reports it, when it is read natively.
bool IsDualShock3(const Device& device)
{
	return device.productId == L"054C:0268" || SameTextNoCase(device.displayName, L"DX PLAYSTATION(R)3 Controller");
}

// A matched old device's bindings go to the new device, control by control.
void MoveBindings(Device& from, Device& to)
{
	for (int port = 0; port < PortCount; ++port)
		for (int slot = 0; slot < SlotCount; ++slot)
		{
			for (const Binding& b : from.bindings[port][slot])
			{
				// The same control can have another index on the new device, so it is looked up by
				// uid. A binding whose control is absent there is dropped.
				const int32_t index = to.FindVirtualControl(from.virtualControls[b.controlIndex].uid);
				if (index >= 0)
				{
					Binding moved = b;
					moved.controlIndex = index;
					to.bindings[port][slot].push_back(moved);
				}
			}
			for (const ForceFeedbackBinding& b : from.ffBindings[port][slot])
			{
				// Effects are matched by settings name and axes by id, for the same reason. An
				// unknown effect drops the binding, while an unknown axis loses only its force.
				const int32_t effect = to.FindEffectType(from.effectTypes[b.effectIndex].settingsName);
				if (effect < 0)
					continue;
				ForceFeedbackBinding moved = {std::vector<int32_t>(to.ffAxes.size(), 0), effect, b.motor};
				for (size_t a = 0; a < from.ffAxes.size() && a < b.axisForces.size(); ++a)
				{
					const int32_t axis = to.FindFFAxis(from.ffAxes[a].id);
					if (axis >= 0)
						moved.axisForces[axis] = b.axisForces[a];
				}
				to.ffBindings[port][slot].push_back(std::move(moved));
			}
		}
}

// An old device that is not on the machine now: the same device without its physical controls.
std::unique_ptr<Device> Detached(const Device& old)
{
	auto device = std::make_unique<Device>(old.api, old.type, old.displayName, old.instanceId, old.productId);
	device->attached = false;
	// Added in the old order, so the control indexes in the copied bindings still fit.
	for (const VirtualControl& control : old.virtualControls)
		device->AddVirtualControl(control.uid);
	device->effectTypes = old.effectTypes;
	device->ffAxes = old.ffAxes;
	for (int port = 0; port < PortCount; ++port)
		for (int slot = 0; slot < SlotCount; ++slot)
		{
			device->bindings[port][slot] = old.bindings[port][slot];
			device->ffBindings[port][slot] = old.ffBindings[port][slot];
		}
	return device;
}
} // namespace

std::vector<std::string> NumberedNodes(const std::string& folder, const char* prefix)
{
	std::vector<std::pair<long, std::string>> found;
	const size_t length = std::strlen(prefix);
	if (DIR* dir = opendir(folder.c_str()))
	{
		while (const dirent* entry = readdir(dir))
		{
			char* end = nullptr;
			// The digit test turns away names that strtol would accept, such as a sign after the
			// prefix. The check for the end of the name then rejects a tail: with the prefix
			// "event", "event3" passes and "event3x" does not.
			if (std::strncmp(entry->d_name, prefix, length) != 0 || !std::isdigit(entry->d_name[length]))
				continue;
			const long number = std::strtol(entry->d_name + length, &end, 10);
			if (*end == 0)
				found.emplace_back(number, folder + "/" + entry->d_name);
		}
		closedir(dir);
	}
	// Sorts by number rather than by text, so event2 comes before event10. A folder that cannot be
	// opened gives an empty list.
	std::sort(found.begin(), found.end());
	std::vector<std::string> nodes;
	for (auto& [number, node] : found)
		nodes.push_back(node);
	return nodes;
}

void LoadSettingsOnce()
{
	LoadSettings(false, nullptr);
}

void DestroyDeviceList()
{
	// The bindings go with the devices here; only RebuildDeviceList carries them over.
	for (auto& device : g_devices)
		if (device->active)
			device->Deactivate();
	g_devices.clear();
	g_deviceListExists = false;
}

void RebuildDeviceList()
{
	DeactivateAllDevices();
	DeviceVector old = std::move(g_devices);
	g_devices.clear();
	for (BackEndEnumerator enumerate : g_backEnds)
		enumerate(g_devices);

	// Every old device is matched at most once, with a new device matched at most once: by instance ID, then by
	// product ID, then by display name.
	std::vector<Device*> match(old.size(), nullptr);
	std::vector<bool> taken(g_devices.size(), false);
	// Each pass covers all old devices before a weaker identifier is tried. Of two identical pads,
	// the one whose instance ID still matches is paired first, so the product ID pass cannot give
	// it the other's bindings.
	for (int pass = 0; pass < 3; ++pass)
		for (size_t o = 0; o < old.size(); ++o)
		{
			if (match[o])
				continue;
			for (size_t n = 0; n < g_devices.size(); ++n)
			{
				if (taken[n])
					continue;
				const Device &a = *old[o], &b = *g_devices[n];
				const bool same = pass == 0   ? SameTextNoCase(a.instanceId, b.instanceId)
								  : pass == 1 ? SameTextNoCase(a.productId, b.productId)
											  : SameTextNoCase(a.displayName, b.displayName);
				if (same)
				{
					match[o] = g_devices[n].get();
					taken[n] = true;
					break;
				}
			}
		}
	for (size_t o = 0; o < old.size(); ++o)
	{
		// An old device survives only through its bindings; without them there is nothing to carry
		// over. Adding detached devices may move the list's storage, but match points at the
		// devices themselves.
		if (!old[o]->HasBindings())
			continue;
		if (match[o])
			MoveBindings(*old[o], *match[o]);
		else
			g_devices.push_back(Detached(*old[o]));
	}
}

void RefreshEnabledDevices(bool force)
{
	if (force || s_lastXInput != g_settings.xInput)
		RebuildDeviceList();
	s_lastXInput = g_settings.xInput;
	for (auto& device : g_devices)
	{
		// This runs on every refresh, and the test for '[' stops the prefix from being added
		// again.
		if (!device->attached && (device->displayName.empty() || device->displayName[0] != L'['))
			device->displayName = L"[Detached] " + device->displayName;
		bool enabled = false;
		if (device->type == Device_Keyboard)
			enabled = device->api == Api_IgnoreKeys || device->api == g_settings.keyboardMode;
		else if (device->type == Device_Mouse)
			enabled = device->api == g_settings.mouseMode;
		else
			enabled = (device->api == Api_DirectInput && g_settings.directInputGames &&
					   !(g_settings.dualShock3 && IsDualShock3(*device))) ||
					  (device->api == Api_DualShock3 && g_settings.dualShock3) ||
					  (device->api == Api_XInput && g_settings.xInput);
		device->enabled = enabled;
		// Activation is left to ReadAllDevices; here a device that lost its setting is only
		// closed.
		if (!enabled && device->active)
			device->Deactivate();
	}
}

void UpdateDeviceFocus(bool force)
{
	// Enables again what an earlier loss of focus had disabled. The loop below can only take
	// devices away, so this must come first, as must the pad flags that it reads.
	RefreshEnabledDevices(force);
	UpdatePadEnabledFlags();
	for (auto& device : g_devices)
	{
		if (!device->enabled)
			continue;
		bool keep = g_windowActive != 0;
		if (!device->attached)
			keep = false;
		else if (device->api == Api_IgnoreKeys)
			keep = g_windowActive &&
				   (g_settings.vistaVolume || (g_settings.keyboardMode != 0 && !device->bindings[0][0].empty()));
		else if (device->type == Device_Keyboard)
			keep = g_windowActive;
		else if (device->type == Device_Mouse)
			keep = g_mouseCaptured && g_windowActive;
		else
		{
			// A game device is kept only if it has bindings on an enabled pad; with the background
			// setting it works without focus too.
			bool bound = false;
			for (int port = 0; port < PortCount; ++port)
				for (int slot = 0; slot < SlotCount; ++slot)
					bound = bound || (g_pads[port][slot].enabled && device->HasBindingsForPad(port, slot));
			keep = (g_windowActive || g_settings.background) && bound;
		}
		if (!keep)
			DisableDevice(device.get());
	}
}

void DisableDevice(Device* device)
{
	// Lasts until the next refresh, which sets the flag anew from the settings.
	device->enabled = false;
	if (device->active)
		device->Deactivate();
}

void DeactivateAllDevices()
{
	for (auto& device : g_devices)
		if (device->active)
			device->Deactivate();
}

void PostReadAllDevices()
{
	for (auto& device : g_devices)
		if (device->active)
			device->PostRead();
}

void ReadAllDevices(const ActivationInfo& info)
{
	for (auto& device : g_devices)
	{
		if (!device->enabled || device->active)
			continue;
		if (device->Activate(info))
		{
			device->activeInfo = info;
			if (device->Update())
			{
				// Storing the first read as the old values keeps a button already held at
				// activation from looking like a new press.
				device->CalcVirtualState();
				device->PostRead();
			}
			else
				device->Deactivate();
		}
	}
	for (auto& device : g_devices)
	{
		if (!device->enabled || !device->active)
			continue;
		if (device->Update())
			device->CalcVirtualState();
		else
			device->Deactivate();
	}
}

bool DetectControl(const ActivationInfo& info, DetectedControl* out)
{
	ReadAllDevices(info);
	// A change must exceed half of full scale to count, and each find raises the bar, so the
	// largest wins and the first wins a tie.
	int64_t best = 0x8000;
	DetectedControl found;
	for (auto& device : g_devices)
	{
		if (!device->active)
			continue;
		for (size_t i = 0; i < device->virtualControls.size() && i < device->virtualValues.size(); ++i)
		{
			const int32_t current = device->virtualValues[i];
			int32_t previous = device->oldVirtualValues[i];
			if (current == previous)
				continue;
			const uint32_t uid = device->virtualControls[i].uid;
			// Its value is an angle, not a deflection; the four directions are compared instead.
			if (uid & Uid::WholePov)
				continue;
			const uint32_t controlType = Uid::Type(uid);
			if (!(controlType & (Control_Axis | Control_Pov)) && std::abs(current) < std::abs(previous))
				previous = 0; // a release does not count
			int64_t change = std::llabs(static_cast<int64_t>(current) - previous);
			// Relative motion is scaled down: it takes a move of 131072, giving 32769, to pass the
			// bar. Pressure buttons on the native DualShock 3 are scaled up, so anything above
			// 8192 passes.
			if (controlType & Control_RelativeAxis)
				change = change / 4 + 1;
			else if ((controlType & Control_Button) && device->api == Api_DualShock3)
				change *= 4;
			if (change <= best)
				continue;
			bool counts;
			// A half axis already resting near its end does not count when it moves away. The
			// whole axis counts only when it starts close to one end, like a trigger: going from 0
			// to 65536 it wins the tie against its positive half. A centred stick moves its whole
			// by at most 32768, which is not enough, so its half is found.
			if (!(uid & Uid::WholeAxis))
				counts = !(controlType & Control_AbsoluteAxis) || previous <= 61440;
			else
				counts = (controlType & Control_RelativeAxis) || (previous < 2048 && current > 8192) ||
						 (previous > 0xF800 && current < 0xE000);
			if (!counts)
				continue;
			best = change;
			found.device = device.get();
			found.uid = uid;
			found.index = static_cast<int32_t>(i);
			// For relative axes the caller gets the move, since a position alone says nothing.
			found.value = (controlType & Control_RelativeAxis) ? current - previous : current;
		}
	}
	// The output is left untouched when nothing is found.
	if (!found.device)
		return false;
	if (out)
		*out = found;
	return true;
}
} // namespace Kestin
