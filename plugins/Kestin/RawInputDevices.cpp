// Raw keyboards and mice through XInput2 raw events. They come on a connection of the back-end's own, selected
// on the root window while at least one raw device is active; the first raw device read in an update hands every
// waiting event to the active devices of its source.

#include "RawInputDevices.h"

#include "WindowDevices.h"

#include "Utilities/VirtualKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <unistd.h>

#include <wx/string.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace Kestin
{
namespace
{
std::recursive_mutex s_lock;
Display* s_display = nullptr;
int s_opcode = -1; // XInputExtension's major opcode; -1 when the server has no XInput 2
bool s_probed = false;
int s_selected = 0; // active raw devices, which keep the raw events selected

class RawDevice;
std::vector<RawDevice*> s_active;

bool Connect()
{
	if (s_probed)
		return s_opcode >= 0;
	s_probed = true;
	// A busy server may refuse a connection for a moment: without one the raw devices stay off for the whole run.
	for (int attempt = 0; attempt < 5 && !s_display && std::getenv("DISPLAY"); ++attempt)
	{
		if (attempt)
			usleep(20000u << attempt);
		s_display = XOpenDisplay(nullptr);
	}
	if (!s_display)
		return false;
	int event = 0, error = 0, opcode = 0, major = 2, minor = 0;
	if (XQueryExtension(s_display, "XInputExtension", &opcode, &event, &error) &&
		XIQueryVersion(s_display, &major, &minor) == Success && major >= 2)
		s_opcode = opcode;
	else
	{
		XCloseDisplay(s_display);
		s_display = nullptr;
	}
	return s_opcode >= 0;
}

void SelectRawEvents(bool on)
{
	unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
	if (on)
		for (int type : {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion})
			XISetMask(bits, type);
	XIEventMask mask = {XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits};
	XISelectEvents(s_display, DefaultRootWindow(s_display), &mask, 1);
	XSync(s_display, False);
	if (!on)
	{
		// Whatever came before the selection ended is not for anyone.
		while (XPending(s_display))
		{
			XEvent event;
			XNextEvent(s_display, &event);
		}
	}
}

class RawDevice : public Device
{
public:
	RawDevice(int32_t deviceType, const std::wstring& name, const std::wstring& instance, const std::wstring& product,
			  int sourceId)
		: Device(Api_RawInput, deviceType, name, instance, product), m_source(sourceId)
	{
		if (deviceType == Device_Keyboard)
			AddKeys(*this);
		else
			AddMouseControls(*this, false);
	}
	~RawDevice() override
	{
		if (active)
			RawDevice::Deactivate();
	}

	bool Activate(const ActivationInfo& info) override
	{
		if (active)
			Deactivate();
		std::lock_guard lock(s_lock);
		if (m_source < 0 || !Connect())
			return false;
		AllocateValues();
		if (type == Device_Keyboard)
			ReadHeldKeys(*this);
		else if (info.window && !s_capture.window)
			s_capture.Capture(info.window); // the first raw mouse holds the pointer for all of them
		if (s_selected++ == 0)
			SelectRawEvents(true);
		s_active.push_back(this);
		activeInfo = info;
		active = true;
		return true;
	}

	void Deactivate() override
	{
		if (active)
		{
			std::lock_guard lock(s_lock);
			s_active.erase(std::remove(s_active.begin(), s_active.end(), this), s_active.end());
			if (--s_selected == 0)
				SelectRawEvents(false);
			const bool mouseLeft = std::any_of(s_active.begin(), s_active.end(),
											   [](const RawDevice* d) { return d->type == Device_Mouse; });
			if (type == Device_Mouse && !mouseLeft)
				s_capture.Release();
		}
		Device::Deactivate();
	}

	bool Update() override
	{
		if (!active)
			return false;
		std::lock_guard lock(s_lock);
		Pump();
		return true;
	}

private:
	static void Pump()
	{
		while (s_display && XPending(s_display))
		{
			XEvent event;
			XNextEvent(s_display, &event);
			XGenericEventCookie* cookie = &event.xcookie;
			if (cookie->type != GenericEvent || cookie->extension != s_opcode || !XGetEventData(s_display, cookie))
				continue;
			const XIRawEvent* raw = static_cast<const XIRawEvent*>(cookie->data);
			for (RawDevice* device : s_active)
				if (device->m_source == raw->sourceid)
					device->OnRaw(cookie->evtype, *raw);
			XFreeEventData(s_display, cookie);
		}
	}

	void OnRaw(int evtype, const XIRawEvent& raw)
	{
		if (type == Device_Keyboard)
		{
			if (evtype != XI_RawKeyPress && evtype != XI_RawKeyRelease)
				return;
			const uint32_t vk =
				VirtualKeyFromKeysym(XkbKeycodeToKeysym(s_display, static_cast<KeyCode>(raw.detail), 0, 0));
			RecordKeyChange(*this, vk, evtype == XI_RawKeyPress);
			return;
		}
		switch (evtype)
		{
			case XI_RawButtonPress:
			case XI_RawButtonRelease:
			{
				const bool down = evtype == XI_RawButtonPress;
				static const int buttonIndex[] = {-1, 0, 2, 1, -1, -1, -1, -1, 3, 4}; // X buttons 1 to 9
				if (raw.detail == 4 || raw.detail == 5)
				{
					// Wheel notches come as presses of buttons 4 (away) and 5 (towards the user).
					if (down)
						AddTo(7, raw.detail == 4 ? 0x10000 : -0x10000);
				}
				else if (raw.detail > 0 && raw.detail < 10 && buttonIndex[raw.detail] >= 0)
					physicalValues[buttonIndex[raw.detail]] = down ? 0x10000 : 0;
				break;
			}
			case XI_RawMotion:
			{
				// Valuators 0 and 1 are the relative X and Y moves, listed in mask order.
				const double* value = raw.raw_values;
				for (int axis = 0; axis < raw.valuators.mask_len * 8; ++axis)
				{
					if (!XIMaskIsSet(raw.valuators.mask, axis))
						continue;
					if (axis < 2)
						AddTo(5 + axis, static_cast<int64_t>(*value * 8192));
					++value;
				}
				break;
			}
			default: break;
		}
	}

	// Relative positions wrap; the device model takes the wrapped differences.
	void AddTo(int index, int64_t amount)
	{
		physicalValues[index] = static_cast<uint32_t>(physicalValues[index] + static_cast<uint32_t>(amount));
	}

	int m_source;
	static PointerCapture s_capture;
};
PointerCapture RawDevice::s_capture;
} // namespace

bool RawInputAvailable()
{
	std::lock_guard lock(s_lock);
	return Connect();
}

int RawInputConnectionFd()
{
	std::lock_guard lock(s_lock);
	return s_display ? ConnectionNumber(s_display) : -1;
}

void CloseRawInput()
{
	std::lock_guard lock(s_lock);
	if (s_display)
		XCloseDisplay(s_display);
	s_display = nullptr;
	s_opcode = -1;
	s_probed = false;
	s_selected = 0;
	s_active.clear();
}

void EnumerateRawDevices(DeviceVector& into)
{
	std::lock_guard lock(s_lock);
	if (!Connect())
		return;
	int count = 0;
	XIDeviceInfo* devices = XIQueryDevice(s_display, XIAllDevices, &count);
	int simulatedKeyboard = -1, simulatedMouse = -1;
	std::vector<std::unique_ptr<Device>> keyboards, mice;
	for (int i = 0; i < count; ++i)
	{
		const XIDeviceInfo& info = devices[i];
		const bool keyboard = info.use == XISlaveKeyboard, mouse = info.use == XISlavePointer;
		if (!keyboard && !mouse)
			continue;
		const std::string name = info.name ? info.name : "";
		if (name.find("XTEST") != std::string::npos)
		{
			(keyboard ? simulatedKeyboard : simulatedMouse) = info.deviceid;
			continue;
		}
		const std::wstring wide = wxString::FromUTF8(name.c_str()).ToStdWstring();
		wchar_t display[300];
		auto& list = keyboard ? keyboards : mice;
		if (!wide.empty())
			std::swprintf(display, 300, keyboard ? L"Raw KB: %ls" : L"Raw MS: %ls", wide.c_str());
		else
			std::swprintf(display, 300, keyboard ? L"Raw Keyboard %i" : L"Raw Mouse %i",
						  static_cast<int>(list.size() + 1));
		list.push_back(std::make_unique<RawDevice>(keyboard ? Device_Keyboard : Device_Mouse, display,
												   wide.empty() ? display : wide, keyboard ? L"" : wide,
												   info.deviceid));
	}
	XIFreeDeviceInfo(devices);
	for (auto& device : keyboards)
		into.push_back(std::move(device));
	for (auto& device : mice)
		into.push_back(std::move(device));
	into.push_back(std::make_unique<RawDevice>(Device_Keyboard, L"Simulated Keyboard", L"", L"", simulatedKeyboard));
	into.push_back(std::make_unique<RawDevice>(Device_Mouse, L"Simulated Mouse", L"", L"", simulatedMouse));
}
} // namespace Kestin
