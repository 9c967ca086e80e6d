// The pad protocol: the command byte at position 0 chooses the reply, data bytes at positions 1 and on are
// answered from it. Command 0x42 reads the pad's inputs first.

#include "Input.h"
#include "Merrow.h"

#include <algorithm>
#include <cstring>

namespace Merrow
{
PadBindings g_bindings;
PortState g_ports[PadCount];
TransferState g_transfer;

namespace
{
// Whether a hat at h hundredths of a degree points that way; a diagonal points both of its neighbours' ways and
// the centred value none.
bool HatPoints(uint32_t h, int direction)
{
	switch (direction)
	{
		case 0: return h <= 4500 || (h >= 31500 && h <= 36000);
		case 1: return h >= 4500 && h <= 13500;
		case 2: return h >= 13500 && h <= 22500;
		default: return h >= 22500 && h <= 31500;
	}
}

// The controller of a code (0x1000-0x3FFF); -1 for any other code or a controller past the fourth.
int DeviceOf(int32_t code)
{
	if (code < CodeButton || code >= CodeEnd)
		return -1;
	const int device = (code >> 8) & 15;
	return device < JoystickLimit ? device : -1;
}

enum class Read
{
	Pressed,
	Released,
	Failed,
};

// One binding of the update: reads its device once per cycle. Codes a settings file may hold but no binding
// produces (values 256-4095, controllers past the fourth, buttons, axes or hats past the last) read as released.
Read ReadBinding(int32_t code)
{
	if (code >= 1 && code <= 255)
	{
		if (!g_readThisCycle[0])
		{
			g_readThisCycle[0] = true;
			if (!ReadKeyboard(g_keyboard))
				return Read::Failed;
		}
		return (g_keyboard[code] & 0x80) ? Read::Pressed : Read::Released;
	}
	const int device = DeviceOf(code);
	if (device < 0)
		return Read::Released;
	if (!g_readThisCycle[1 + device])
	{
		g_readThisCycle[1 + device] = true;
		if (!ReadJoystick(device))
			return Read::Failed;
	}
	const JoystickState& state = g_joysticks[device];
	bool pressed = false;
	if (code < CodeAxis)
	{
		const int button = code & 0xFF;
		pressed = button < ButtonLimit && state.buttons[button] != 0;
	}
	else if (code < CodeHat)
	{
		const int axis = (code >> 1) & 127;
		if (axis < AxisLimit)
			pressed = (code & 1) ? state.axes[axis] >= 64 : state.axes[axis] < -64;
	}
	else
	{
		const int hat = (code >> 2) & 63;
		pressed = hat < HatLimit && HatPoints(state.hats[hat], code & 3);
	}
	return pressed ? Read::Pressed : Read::Released;
}

void FillPollReply(const PortState& pad)
{
	uint8_t* reply = g_transfer.reply;
	reply[1] = 0x5A;
	reply[2] = static_cast<uint8_t>(pad.buttons);
	reply[3] = static_cast<uint8_t>(pad.buttons >> 8);
	if (pad.configMode)
	{
		std::memset(reply + 4, 0, ReplyBytes - 4);
		return;
	}
	const int32_t* codes = g_bindings.code[&pad - g_ports];
	reply[4] = StickByte(codes[RightX]);
	reply[5] = StickByte(codes[RightY]);
	reply[6] = StickByte(codes[LeftX]);
	reply[7] = StickByte(codes[LeftY]);
	if (pad.mode == ModePressure)
	{
		static constexpr int PressureOrder[12] = {Right, Left,   Up, Down, Triangle, Circle,
												  Cross, Square, L1, R1,   L2,       R2};
		for (int i = 0; i < 12; ++i)
			reply[8 + i] = PressureByte(pad.pressTick[PressureOrder[i]]);
	}
}

void SetReply(const uint8_t (&bytes)[7])
{
	std::memcpy(g_transfer.reply + 1, bytes, 7);
	g_transfer.length = 8;
}

void DataByte(PortState& pad, int n, uint8_t value)
{
	uint8_t* reply = g_transfer.reply;
	switch (g_transfer.command)
	{
		case 0x42:
			if (n == pad.smallMotorPos)
				pad.smallMotor = value;
			if (n == pad.largeMotorPos)
				pad.largeMotor = value;
			break;
		case 0x43:
			if (n == 2)
				pad.configMode = value;
			break;
		case 0x44:
			if (n == 2)
				SetAnalog(g_transfer.port, std::min<int32_t>(value, 1));
			else if (n == 3)
				pad.analogLocked = value == 3;
			break;
		case 0x46:
			if (n == 2 && value <= 1)
			{
				static constexpr uint8_t Tables[2][3] = {{0x02, 0x00, 0x0A}, {0x01, 0x01, 0x14}};
				std::memcpy(reply + 5, Tables[value], 3);
			}
			break;
		case 0x4C:
			if (n == 2)
			{
				static constexpr uint8_t Fifth[4] = {0x04, 0x07, 0x02, 0x05};
				reply[5] = Fifth[value & 3];
			}
			break;
		case 0x4D:
			if (n >= 2 && n < ReplyBytes)
			{
				if (n == pad.smallMotorPos)
					reply[n] = 0x00;
				if (n == pad.largeMotorPos)
					reply[n] = 0x01;
				if (value == 0 || value == 1)
				{
					(value == 0 ? pad.smallMotorPos : pad.largeMotorPos) = n;
					const int32_t words = (n - 1) / 2;
					if ((pad.mode & 0x0F) < words)
						pad.mode = (pad.mode & 0xF0) + words;
				}
			}
			break;
		default: break;
	}
}
} // namespace

uint8_t StickByte(int32_t code)
{
	// Only an axis binding moves a stick; a stick bound to anything else, or to a controller or axis that does
	// not exist, stays in the centre.
	const int device = DeviceOf(code);
	const int axis = (code >> 1) & 127;
	if (device < 0 || code < CodeAxis || code >= CodeHat || axis >= AxisLimit)
		return 127;
	int32_t r = g_joysticks[device].axes[axis] + 127;
	if (r >= 192)
		++r;
	return static_cast<uint8_t>(std::clamp(r, 0, 255));
}

uint8_t PressureByte(uint32_t pressTick)
{
	if (pressTick == 0)
		return 0;
	const uint32_t held = g_tickCount() - pressTick;
	return held > 2550 ? 255 : static_cast<uint8_t>(held / 10);
}

void SetAnalog(int pad, int32_t analog)
{
	PortState& state = g_ports[pad];
	state.analog = analog;
	state.smallMotorPos = state.largeMotorPos = 0;
	state.smallMotor = state.largeMotor = 0;
	state.mode = ModeTable[analog + 2 * state.pressure];
}

void UpdatePort(int pad)
{
	// Each device is read once per cycle of both ports, the cycle starting with port 1.
	if (pad == 0)
		std::fill(std::begin(g_readThisCycle), std::end(g_readThisCycle), false);
	PortState& state = g_ports[pad];
	const int32_t* codes = g_bindings.code[pad];
	for (int i = AnalogToggle; i >= 0; --i)
	{
		if (codes[i] == CodeNone)
			continue;
		const Read read = ReadBinding(codes[i]);
		if (read == Read::Failed)
			return; // no new input: the rest of the buttons, the toggle and the motors stay as they were
		const bool pressed = read == Read::Pressed;
		if (i < ButtonWordBits)
		{
			if (pressed)
			{
				state.buttons &= static_cast<uint16_t>(~(1u << i));
				if (state.pressTick[i] == 0)
					state.pressTick[i] = g_tickCount();
			}
			else
			{
				state.buttons |= static_cast<uint16_t>(1u << i);
				state.pressTick[i] = 0;
			}
		}
		else if (pressed != (state.toggleLast != 0) && !state.analogLocked)
		{
			state.toggleLast = pressed;
			if (pressed)
				SetAnalog(pad, !state.analog);
		}
	}
	// The sticks' controllers are read too, so that a stick moves when no button is bound to its controller.
	for (int i = LeftX; i <= RightY; ++i)
	{
		const int device = DeviceOf(codes[i]);
		if (device >= 0 && !g_readThisCycle[1 + device])
		{
			g_readThisCycle[1 + device] = true;
			ReadJoystick(device);
		}
	}
	const int32_t small = state.smallMotor ? 2000 : 0;
	const int32_t large = state.largeMotor ? state.largeMotor * 37 + 500 : 0;
	if (state.rumbleDevice >= 0)
	{
		if (small != state.smallSent)
		{
			state.smallSent = small;
			SetMotorForce(state.rumbleDevice, Motor::Small, small);
		}
		if (large != state.largeSent)
		{
			state.largeSent = large;
			SetMotorForce(state.rumbleDevice, Motor::Large, large);
		}
	}
}

uint8_t StartPoll(int32_t port)
{
	if (port != 1 && port != 2)
	{
		g_transfer.ignored = true;
		return 0;
	}
	g_transfer.ignored = false;
	g_transfer.port = port - 1;
	g_transfer.position = 0;
	return 0xFF;
}

uint8_t Poll(uint8_t value)
{
	if (g_transfer.ignored)
		return 0;
	PortState& pad = g_ports[g_transfer.port];
	if (g_transfer.position == 0)
	{
		g_transfer.command = value;
		g_transfer.position = 1;
		switch (value)
		{
			case 0x40: SetReply({0x5A, 0x00, 0x00, 0x02, 0x00, 0x00, 0x5A}); return 0xF3;
			case 0x41: SetReply({0x5A, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x5A}); return 0xF3;
			case 0x42: UpdatePort(g_transfer.port); [[fallthrough]];
			case 0x43:
				FillPollReply(pad);
				g_transfer.length = (pad.mode & 0x0F) * 2 + 2;
				return pad.configMode ? 0xF3 : static_cast<uint8_t>(pad.mode);
			case 0x44: SetReply({0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}); return 0xF3;
			case 0x45: SetReply({0x5A, 0x03, 0x02, static_cast<uint8_t>(pad.analog), 0x02, 0x01, 0x00}); return 0xF3;
			case 0x46: SetReply({0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}); return 0xF3;
			case 0x47: SetReply({0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}); return 0xF3;
			case 0x4C: SetReply({0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}); return 0xF3;
			case 0x4D: SetReply({0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}); return 0xF3;
			case 0x4F:
				pad.mode = ModePressure;
				pad.pressure = 1;
				SetReply({0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A});
				return 0xF3;
			default: break; // the previous reply answers, as data bytes
		}
	}
	const int n = g_transfer.position;
	DataByte(pad, n, value);
	if (n < g_transfer.length && n < ReplyBytes)
	{
		g_transfer.position = n + 1;
		return g_transfer.reply[n];
	}
	return 0x00;
}

int32_t ReadPort(int port, uint8_t* record)
{
	const PortState& pad = g_ports[port - 1];
	const int32_t* codes = g_bindings.code[port - 1];
	std::memset(record, 0, 102);
	record[0] = (pad.mode & 0xF0) == 0x40 ? 4 : 7;
	record[2] = static_cast<uint8_t>(pad.buttons);
	record[3] = static_cast<uint8_t>(pad.buttons >> 8);
	record[4] = StickByte(codes[RightX]);
	record[5] = StickByte(codes[RightY]);
	record[6] = StickByte(codes[LeftX]);
	record[7] = StickByte(codes[LeftY]);
	return 0;
}
} // namespace Merrow
