#pragma once

// The devices Kestin reads: those on the machine, as the back-ends find them, plus detached devices known only
// from the settings, which keep their bindings while they are unplugged. Which of them are enabled follows the
// chosen input interfaces; which may be active follows the window's focus and the pads' bindings.

#include "Device.h"

#include <memory>
#include <string>
#include <vector>

namespace Kestin
{
using DeviceVector = std::vector<std::unique_ptr<Device>>;

// The list; empty and absent until the first settings load.
extern DeviceVector g_devices;
extern bool g_deviceListExists;

// A back-end's enumeration: appends the devices it finds. The list is rebuilt in the order of this table: the
// ignore-keys keyboard, the window-message keyboard and mouse, raw input, the DualShock 3, game controllers, evdev.
using BackEndEnumerator = void (*)(DeviceVector& into);
extern std::vector<BackEndEnumerator> g_backEnds;
// The product's table.
std::vector<BackEndEnumerator> DefaultBackEnds();

// Loads the settings (and with them the device list) unless a device list exists.
// The nodes "<folder>/<prefix>N" in the folder, by N.
std::vector<std::string> NumberedNodes(const std::string& folder, const char* prefix);

void LoadSettingsOnce();
void DestroyDeviceList();

void RebuildDeviceList();
// Rebuilds the list when forced or when the "XInput" setting changed, then enables devices by interface.
void RefreshEnabledDevices(bool force);
// The enabled devices, then the pads that answer, then which devices may be read given the window's focus.
void UpdateDeviceFocus(bool force);

void DisableDevice(Device* device);
void DeactivateAllDevices();
void PostReadAllDevices();
// Activates the enabled devices that are not active (their first read is the baseline), then reads every active
// one into its virtual values.
void ReadAllDevices(const ActivationInfo& info);

struct DetectedControl
{
	Device* device = nullptr;
	uint32_t uid = 0;
	int32_t index = -1;
	int32_t value = 0;
};
// The control the user moved most since the last read, for the configuration dialogs; false when none moved
// enough.
bool DetectControl(const ActivationInfo& info, DetectedControl* out);
} // namespace Kestin
