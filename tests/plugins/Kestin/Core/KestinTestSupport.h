#pragma once

// Shared by Kestin's unit tests: a scratch working folder (the plug-in writes "logs" and "inis" below the
// current folder), transfers as byte lists, and a recorder for the plug-in's message boxes.

#include "Device.h"
#include "DeviceList.h"
#include "InputUpdate.h"
#include "Kestin.h"
#include "PadState.h"
#include "Settings.h"

#include "ScratchDir.h"
#include "TestDisplay.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace KestinTest
{
using Bytes = std::vector<uint8_t>;

// One transfer on a port (1 or 2): PADstartPoll's answer, then PADpoll's answer to every byte sent.
inline Bytes Transfer(int port, const Bytes& sent)
{
	Bytes answers = {Kestin::PadStartPoll(port)};
	for (uint8_t value : sent)
		answers.push_back(Kestin::PadPoll(value));
	return answers;
}

struct RecordedBox
{
	std::string text, caption;
};
inline std::vector<RecordedBox>& RecordedBoxes()
{
	static std::vector<RecordedBox> boxes;
	return boxes;
}
inline void RecordBox(const char* text, const char* caption)
{
	RecordedBoxes().push_back({text, caption});
}

// A device whose controls and values the test sets: Update copies `values` (one per physical control) in.
class FakeDevice : public Kestin::Device
{
public:
	struct Effect
	{
		int port, slot;
		uint8_t motor, force;
	};

	FakeDevice(int32_t api, int32_t type, const std::wstring& name, const std::wstring& instanceId = {},
			   const std::wstring& productId = {})
		: Device(api, type, name, instanceId, productId)
	{
	}
	bool Activate(const Kestin::ActivationInfo&) override
	{
		if (failActivate)
			return false;
		AllocateValues();
		active = true;
		++activations;
		return true;
	}
	bool Update() override
	{
		if (!active || failUpdate)
			return false;
		values.resize(physicalControls.size(), 0);
		physicalValues = values;
		return true;
	}
	void SetEffect(int port, int slot, uint8_t motor, uint8_t force) override
	{
		effects.push_back({port, slot, motor, force});
	}
	// Sets the physical value of the control with that id and type.
	void Set(uint32_t type, uint16_t id, int64_t value)
	{
		values.resize(physicalControls.size(), 0);
		for (size_t i = 0; i < physicalControls.size(); ++i)
			if (physicalControls[i].type == type && physicalControls[i].id == id)
				values[i] = static_cast<uint32_t>(value);
	}

	std::vector<uint32_t> values;
	std::vector<Effect> effects;
	bool failActivate = false, failUpdate = false;
	int activations = 0;
};

// A clock the test moves; each Tick passes the input update's 15 ms.
struct FakeClock
{
	static uint32_t& Now()
	{
		static uint32_t now = 100000;
		return now;
	}
	static uint32_t Read() { return Now(); }
	static void Tick(uint32_t ms = 20) { Now() += ms; }
};

// The plug-in open, both ports initialised, the fake clock in place, and the device as the list's only one,
// enabled.
inline FakeDevice* InstallDevice(std::unique_ptr<FakeDevice> device)
{
	Kestin::LoadSettingsOnce();
	Kestin::g_clock = FakeClock::Read;
	Kestin::Init(3);
	Kestin::g_openCount = 1;
	Kestin::UpdatePadEnabledFlags();
	FakeDevice* raw = device.get();
	raw->enabled = true;
	Kestin::g_devices.push_back(std::move(device));
	return raw;
}

// One full input update, as a poll of port 1 asks it.
inline void FullUpdate()
{
	FakeClock::Tick();
	Kestin::g_pads[0][0].countdown = 0;
	Kestin::UpdatePads(Kestin::Update_Port0, 0);
}
} // namespace KestinTest
