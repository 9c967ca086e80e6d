#pragma once

// Shared by Merrow's tests: input objects whose keys, controllers and failures a test sets and whose motor forces
// it reads back, a clock the test moves, transfers as byte lists, and a plug-in opened on a scratch settings
// folder.

#include "Input.h"
#include "Merrow.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace MerrowTest
{
using Bytes = std::vector<uint8_t>;

struct MotorCall
{
	int device;
	Merrow::Motor motor;
	int32_t force;
	bool operator==(const MotorCall&) const = default;
};

class FakeInput : public Merrow::InputBackend
{
public:
	bool keyboard = true;
	bool failKeyboard = false;
	int joysticks = 0;
	bool failJoystick[Merrow::JoystickLimit] = {};
	uint8_t keys[256] = {};
	Merrow::JoystickState states[Merrow::JoystickLimit] = {};
	int keyboardReads = 0;
	int joystickReads[Merrow::JoystickLimit] = {};
	std::vector<MotorCall> motors;

	FakeInput()
	{
		for (Merrow::JoystickState& state : states)
			std::memset(state.hats, 0xFF, sizeof(state.hats));
	}

	bool Open() override { return true; }
	void Release() override {}
	bool HasKeyboard() override { return keyboard; }
	bool ReadKeyboard(uint8_t state[256]) override
	{
		++keyboardReads;
		if (failKeyboard)
			return false;
		std::memcpy(state, keys, 256);
		return true;
	}
	int JoystickCount() override { return joysticks; }
	bool ReadJoystick(int device, Merrow::JoystickState& state) override
	{
		++joystickReads[device];
		if (failJoystick[device])
			return false;
		state = states[device];
		return true;
	}
	void SetMotor(int device, Merrow::Motor motor, int32_t force) override { motors.push_back({device, motor, force}); }

	void Press(int scanCode, bool down = true) { keys[scanCode] = down ? 0x80 : 0; }
};

struct FakeClock
{
	static inline uint32_t now = 1000;
	static uint32_t Read() { return now; }
};

// One transfer on a port (1 or 2): PADstartPoll's answer, then PADpoll's answer to every byte sent.
inline Bytes Transfer(int port, const Bytes& sent)
{
	Bytes answers = {Merrow::StartPoll(port)};
	for (uint8_t value : sent)
		answers.push_back(Merrow::Poll(value));
	return answers;
}

// A 0x42 poll of that many bytes after the command, data bytes 0.
inline Bytes Poll42(int port, size_t dataBytes, const Bytes& data = {})
{
	Bytes sent = {0x42};
	for (size_t i = 0; i < dataBytes; ++i)
		sent.push_back(i < data.size() ? data[i] : 0);
	return Transfer(port, sent);
}

// The plug-in on fake input and a fake clock, its settings in a scratch folder.
class MerrowFixture : public testing::Test
{
protected:
	void SetUp() override
	{
		auto input = std::make_unique<FakeInput>();
		m_input = input.get();
		Merrow::SetInputBackend(std::move(input));
		Merrow::g_tickCount = FakeClock::Read;
		FakeClock::now = 1000;
		Merrow::SetSettingsFolder(m_folder.Root().string().c_str());
	}
	void TearDown() override
	{
		while (Merrow::g_openCount > 0)
			Merrow::Close();
		// The key events compare each keyboard read with the one before, which the plug-in keeps for good: the
		// next test starts from a keyboard read with every key up, as its own fake keyboard and the test display
		// have it.
		Merrow::SetInputBackend(std::make_unique<FakeInput>());
		if (Merrow::Open(nullptr) == 0)
		{
			for (int change = 0; change < 256 && Merrow::NextKeyEvent(); ++change)
			{
			}
			Merrow::Close();
		}
		// The analog toggle's last state is kept over a close too (a toggle held at the next open is no press):
		// released, as a freshly loaded plug-in has it.
		for (Merrow::PortState& port : Merrow::g_ports)
			port.toggleLast = 0;
		Merrow::SetInputBackend(Merrow::MakeSystemInput());
		Merrow::g_tickCount = Merrow::MonotonicTicks;
		Merrow::SetSettingsFolder(nullptr);
	}

	// Opens the plug-in with these codes of pad 1 in its settings file.
	void OpenWith(const std::vector<std::pair<int, int32_t>>& pad1,
				  const std::vector<std::pair<int, int32_t>>& pad2 = {})
	{
		Merrow::PadBindings bindings = {};
		for (auto [index, code] : pad1)
			bindings.code[0][index] = code;
		for (auto [index, code] : pad2)
			bindings.code[1][index] = code;
		Merrow::g_bindings = bindings;
		Merrow::SaveSettings();
		Merrow::g_bindings = {};
		ASSERT_EQ(Merrow::Open(nullptr), 0);
	}

	TempFolder m_folder{"merrow"};
	FakeInput* m_input = nullptr;
};
} // namespace MerrowTest
