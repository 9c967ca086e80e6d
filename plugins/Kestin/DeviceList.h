#pragma once

// The devices Kestin reads and which of them are in use.

namespace Kestin
{
// Loads the settings (and with them the device list) unless a device list exists.
void LoadSettingsOnce();
void DestroyDeviceList();
void DeactivateAllDevices();
// Which pads answer and which devices may be read, given the window's focus and the pads' bindings.
void UpdateDeviceFocus(bool force);
} // namespace Kestin
