#pragma once

// Game devices, keyboards and mice read from the kernel's input devices (/dev/input/event*), api 1: the interface
// the settings file has always called "DirectInput". Reading them needs the rights of group "input" (or a udev
// rule).
//
// The back-end talks to a device through EvdevSource, so that recorded event streams can stand in for hardware.

#include "DeviceList.h"

#include <linux/input.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Kestin
{
class EvdevSource
{
public:
	virtual ~EvdevSource() = default;
	virtual std::string Name() = 0;
	virtual std::string Phys() = 0;
	virtual uint16_t Vendor() = 0;
	virtual uint16_t Product() = 0;
	virtual bool HasCode(uint16_t type, uint16_t code) = 0;
	// The range and the current value of an absolute axis; null when the device has none of that code.
	virtual const input_absinfo* AbsInfo(uint16_t code) = 0;
	// The current value of a key or an axis, for the first read after activation.
	virtual int32_t Value(uint16_t type, uint16_t code) = 0;
	// 1: an event came; 0: none waiting; negative: the device is gone.
	virtual int NextEvent(input_event& event) = 0;
	virtual bool Grab(bool grab) = 0;
	// Uploads an effect (a new one when its id is -1, which is then set) or changes an uploaded one.
	virtual bool UploadEffect(ff_effect& effect) = 0;
	virtual bool PlayEffect(int16_t id, bool play) = 0;
	virtual bool EraseEffect(int16_t id) = 0;
};

// Where the back-end finds devices and how it opens one; the tests put fakes here.
extern std::function<std::vector<std::string>()> g_evdevNodes;
extern std::function<std::unique_ptr<EvdevSource>(const std::string& node)> g_evdevOpen;

void EnumerateEvdevDevices(DeviceVector& into);

// The force-feedback effect types, by the names the settings files store.
extern const wchar_t* const EvdevConstantGuid; // "13541C20-8E33-11D0-9AD0-00A0C9A06E35"
extern const wchar_t* const EvdevSquareGuid;   // "13541C22-8E33-11D0-9AD0-00A0C9A06E35"

// An effect's strength, 0 to 10000, for a pad's force of 0 to 255 on a binding whose strongest axis has that
// force (16.16).
int32_t EffectMagnitude(uint8_t force, int32_t largestAxisForce);

// A POV position in hundredths of a degree from a hat's two axes (-1, 0, 1 each); 0xFFFFFFFF when centred.
uint32_t HatToPov(int x, int y);
} // namespace Kestin
