#pragma once

// Every keyboard and mouse of the X server apart, api 3 (the settings' "raw input"): XInput2's raw events on the
// root window, one device per slave device. The XTEST slaves, through which programs type and move the pointer,
// are "Simulated Keyboard" and "Simulated Mouse". It needs no rights to /dev/input.

#include "DeviceList.h"

namespace Kestin
{
void EnumerateRawDevices(DeviceVector& into);

// Whether the X server has XInput 2 (the back-end's own connection is opened for it).
bool RawInputAvailable();
// The socket of the back-end's connection, for a caller that waits for its events; -1 without one.
int RawInputConnectionFd();
// Closes the back-end's connection, when the plug-in goes.
void CloseRawInput();
} // namespace Kestin
