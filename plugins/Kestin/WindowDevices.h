#pragma once

// The devices on the host's window: "Ignore Keyboard", "WM Keyboard" and "WM Mouse", first in the device list.

#include "DeviceList.h"

namespace Kestin
{
void EnumerateWindowDevices(DeviceVector& into);

// A mouse read while the host's window holds the pointer: grabbed to the window, hidden and kept at its centre,
// so that every move is a delta from there.
class PointerCapture
{
public:
	void Capture(uintptr_t window);
	void Recentre();
	void Release();

	uintptr_t window = 0;
	int centreX = 0, centreY = 0;

private:
	unsigned long m_cursor = 0;
};

// A mouse's controls: buttons 0 to 4 "L Button" … "Mouse 5", relative axes 5 "X Axis", 6 "Y Axis", 7 "Y Wheel"
// and, with xWheel, 8 "X Wheel".
void AddMouseControls(Device& device, bool xWheel);
// The 256 keys of a keyboard, ids and virtual keys 0 to 255, named by their key names.
void AddKeys(Device& device);
// A key of a keyboard went down or up: its value, and a key event for the host when it changed (codes below 8
// and above 255 are not keys; no F4 while the keyboard holds Alt).
void RecordKeyChange(Device& device, uint32_t vk, bool pressed);
// The keys held down now, but the modifiers.
void ReadHeldKeys(Device& device);
} // namespace Kestin
