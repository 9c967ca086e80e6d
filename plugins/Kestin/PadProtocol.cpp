// The pad side of the console's serial pad port: a DualShock 2 (digital, analog and pressure modes, the
// configuration commands, vibration mapping, button masks) or a guitar, for eight pads.
//
// The host's SIO opens a transfer with PADstartPoll and hands every further byte the game sends to PADpoll. Reply
// byte 0 answers the opening, byte 1 the command byte; reply lengths count both.

#include "PadState.h"

#include "InputUpdate.h"
#include "PadLog.h"
#include "Settings.h"

#include <algorithm>
#include <cstring>

namespace Kestin
{
PadState g_pads[PortCount][SlotCount];
int32_t g_activeSlot[PortCount];
// A numBytes of 0 makes PadPoll answer 0 until a transfer has been opened.
PadQuery g_query = {0, 0, 0, 0, 0, 0xFF, {0xF3}};
uint8_t g_hostIdentified;

namespace
{
using Template = uint8_t[7]; // reply bytes 2 to 8

constexpr Template ConfigTemplate = {0x5A, 0x00, 0x00, 0x02, 0x00, 0x00, 0x5A};  // 0x40
constexpr Template ZeroTemplate = {0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};    // 0x43, 0x44, 0x4C
constexpr Template ModelDualShock2 = {0x5A, 0x03, 0x02, 0x00, 0x02, 0x01, 0x00}; // 0x45
constexpr Template ModelOther = {0x5A, 0x01, 0x02, 0x00, 0x02, 0x01, 0x00};      // 0x45
// Indexed by parameter byte 3. The two rows differ only from reply byte 6 on, so CommandParameter
// can swap them at byte 3 without contradicting bytes already sent.
constexpr Template Query46[2] = {{0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A},     // 0x46
								 {0x5A, 0x00, 0x00, 0x01, 0x01, 0x01, 0x14}};
constexpr Template Query47 = {0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00};         // 0x47
constexpr Template SetMaskTemplate = {0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A}; // 0x4F

// Command 0x41's reply, rewritten in place by every 0x41.
uint8_t s_maskReply[7] = {0x5A, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x5A};

PadState& QueryPad()
{
	return g_pads[g_query.port][g_query.slot];
}

int32_t QueryPadType()
{
	return g_settings.padType[g_query.port][g_query.slot];
}

bool SpeaksLikeDualShock2()
{
	const int32_t type = QueryPadType();
	return type == PadType_DualShock2 || (type == PadType_Guitar && g_settings.guitarHero2);
}

// Fills reply bytes 2 to 8 and leaves byte 1, the mode or 0xF3, as it was. The source must hold at
// least 7 bytes.
void SetReply(const uint8_t* bytes)
{
	std::memcpy(&g_query.reply[2], bytes, 7);
}

// Unmaps every parameter byte and stops both motors. Only the first seven of the eight bytes ever
// reach a reply, through SetReply.
void ResetVibrationMap(PadState& pad)
{
	static constexpr uint8_t unmapped[8] = {0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
	std::memcpy(pad.vibrate, unmapped, sizeof(unmapped));
	pad.largeMotor = 0;
	pad.smallMotor = 0;
}

bool AutoAnalogApplies(int port, int slot)
{
	return g_settings.autoAnalog[port][slot] && !g_hostIdentified;
}

// Maps -255..255 to 0..255: -255 gives 0, centre gives 255 / 2 = 127, and 255 gives 255.
uint8_t StickByte(int32_t value)
{
	return static_cast<uint8_t>(std::clamp((value + 255) / 2, 0, 255));
}

uint8_t PressureByte(int32_t value)
{
	return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Commands 0x42 and 0x43 outside configuration mode: the pad's buttons and sticks, updated from the devices.
void ReadPadData()
{
	PadState& pad = QueryPad();
	g_query.reply[2] = 0x5A;
	UpdatePads(g_query.port, g_query.slot);
	if (QueryPadType() == PadType_Guitar && !g_settings.guitarHero2)
		pad.sum.value[ButtonSum::PadX] = -255; // a guitar without the hack always holds Left
	const int32_t* v = pad.sum.value;
	// Button bits are active low: a pressed button contributes 0. With Cross alone held, reply
	// byte 3 is 0xFF and byte 4 is 0xBF.
	const auto bit = [](bool pressed, int n) { return pressed ? 0 : 1 << n; };
	g_query.reply[3] = static_cast<uint8_t>(bit(v[ButtonSum::Select] > 0, 0) | bit(v[ButtonSum::L3] > 0, 1) |
											bit(v[ButtonSum::R3] > 0, 2) | bit(v[ButtonSum::Start] > 0, 3) |
											bit(v[ButtonSum::PadY] < 0, 4) | bit(v[ButtonSum::PadX] > 0, 5) |
											bit(v[ButtonSum::PadY] > 0, 6) | bit(v[ButtonSum::PadX] < 0, 7));
	g_query.reply[4] = static_cast<uint8_t>(bit(v[ButtonSum::L2] > 0, 0) | bit(v[ButtonSum::R2] > 0, 1) |
											bit(v[ButtonSum::L1] > 0, 2) | bit(v[ButtonSum::R1] > 0, 3) |
											bit(v[ButtonSum::Triangle] > 0, 4) | bit(v[ButtonSum::Circle] > 0, 5) |
											bit(v[ButtonSum::Cross] > 0, 6) | bit(v[ButtonSum::Square] > 0, 7));
	// Replaces the 0xF3 that StartCommand put there, so outside configuration mode the game sees
	// the pad's mode as byte 1.
	g_query.reply[1] = pad.mode;
	if (pad.mode == PadMode_Digital)
	{
		g_query.numBytes = 5;
		return;
	}
	g_query.reply[5] = StickByte(v[ButtonSum::RightX]);
	g_query.reply[6] = StickByte(v[ButtonSum::RightY]);
	g_query.reply[7] = StickByte(v[ButtonSum::LeftX]);
	g_query.reply[8] = StickByte(v[ButtonSum::LeftY]);
	g_query.numBytes = 9;
	if (pad.mode != PadMode_Pressure)
		return;
	// Order is right, left, up, down, then the buttons. Each d-pad axis appears once with either
	// sign and PressureByte clamps the negative one to 0: PadX = -255 gives right 0 and left 255.
	const int32_t pressures[12] = {v[ButtonSum::PadX],  -v[ButtonSum::PadX],    -v[ButtonSum::PadY],
								   v[ButtonSum::PadY],  v[ButtonSum::Triangle], v[ButtonSum::Circle],
								   v[ButtonSum::Cross], v[ButtonSum::Square],   v[ButtonSum::L1],
								   v[ButtonSum::R1],    v[ButtonSum::L2],       v[ButtonSum::R2]};
	for (int i = 0; i < 12; ++i)
		g_query.reply[9 + i] = i < 4 ? PressureByte(pressures[i]) : static_cast<uint8_t>(pressures[i]);
	g_query.numBytes = 21;
}

// The command byte: the reply to it, the reply's bytes and length.
void StartCommand(uint8_t command)
{
	PadState& pad = QueryPad();
	g_query.command = command;
	// Defaults for a configuration reply of 9 bytes, with parameters still to be handled. They are
	// set before the switch because ReadPadData and the default case override them.
	g_query.reply[1] = 0xF3;
	g_query.numBytes = 9;
	g_query.done = 0;
	switch (command)
	{
		case 0x40:
			SetReply(ConfigTemplate);
			g_query.done = 1;
			break;
		case 0x41:
			if (pad.mode == PadMode_Digital)
			{
				s_maskReply[1] = s_maskReply[2] = s_maskReply[3] = s_maskReply[6] = 0;
			}
			else
			{
				// Entry i goes out as reply byte i + 2, so the two mask bytes are reply bytes 3
				// and 4.
				s_maskReply[1] = pad.buttonMask[0];
				s_maskReply[2] = pad.buttonMask[1];
				s_maskReply[3] = 3;
				s_maskReply[6] = 0x5A;
			}
			SetReply(s_maskReply);
			g_query.done = 1;
			break;
		case 0x43:
			// Outside configuration mode 0x43 returns pad data exactly as 0x42 does, while its
			// parameter byte 3 can still enter configuration mode.
			if (pad.configMode)
			{
				SetReply(ZeroTemplate);
				break;
			}
			[[fallthrough]];
		case 0x42: ReadPadData(); break;
		case 0x44:
			ResetVibrationMap(pad);
			SetReply(ZeroTemplate);
			break;
		case 0x45:
			SetReply(SpeaksLikeDualShock2() ? ModelDualShock2 : ModelOther);
			// Must follow SetReply, which overwrites byte 5. The low nibble is 1 only for digital
			// (0x41), giving 0; analog (0x73) and pressure (0x79) give 1.
			g_query.reply[5] = (pad.mode & 0xF) != 1 ? 1 : 0;
			g_query.done = 1;
			break;
		case 0x46: SetReply(Query46[0]); break;
		case 0x47:
			SetReply(Query47);
			g_query.done = 1;
			break;
		case 0x4C: SetReply(ZeroTemplate); break;
		case 0x4D:
			// The old mapping is copied into the reply before the reset; swapping the two calls
			// would always report an unmapped pad.
			SetReply(pad.vibrate);
			ResetVibrationMap(pad);
			break;
		case 0x4F:
			SetReply(SetMaskTemplate);
			// For other pad types the reply is streamed at once, so the parameters that would
			// change the mask and mode are ignored.
			g_query.done = !SpeaksLikeDualShock2();
			break;
		default:
			// An unknown command still gets 0xF3 as byte 1; with the length at 0, PadPoll answers
			// 0 to everything after it.
			g_query.numBytes = 0;
			g_query.done = 1;
			break;
	}
}

// The command's handling of parameter byte n (2 and up), before reply byte n goes out.
void CommandParameter(int n, uint8_t value)
{
	PadState& pad = QueryPad();
	switch (g_query.command)
	{
		case 0x42:
			// A position of 0 matches nothing, since n starts at 2. If both motors share a
			// position, the small one takes the value.
			if (n == pad.smallMotorPosition)
				pad.smallMotor = value ? 0xFF : 0;
			else if (n == pad.largeMotorPosition)
				pad.largeMotor = value;
			break;
		case 0x43:
			if (n == 3)
			{
				// Any nonzero value enters configuration mode. This reply was built at the command
				// byte, so the change shows from the next command on.
				pad.configMode = value;
				g_query.done = 1;
			}
			break;
		case 0x44:
			if (n == 3)
			{
				if (value == 0)
					pad.mode = PadMode_Digital;
				else if (value == 1)
					pad.mode = PadMode_Analog;
			}
			else if (n == 4)
			{
				if (value == 3)
					pad.modeLock = 3;
				else
				{
					pad.modeLock = 0;
					// Byte 3 has already chosen the mode by now, so with Auto Analog a game that
					// asks for digital without locking it still ends up in analog.
					if (pad.mode == PadMode_Digital && AutoAnalogApplies(g_query.port, g_query.slot))
						pad.mode = PadMode_Analog;
				}
				g_query.done = 1;
			}
			break;
		case 0x46:
			if (n == 3)
			{
				if (value < 2)
					SetReply(Query46[value]);
				g_query.done = 1;
			}
			break;
		case 0x4C:
			if (n == 3 && value < 2)
			{
				// Byte 6 has not gone out yet at parameter 3, so it can still be set: value 0
				// gives 4, value 1 gives 7.
				g_query.reply[6] = static_cast<uint8_t>(4 + 3 * value);
				g_query.done = 1;
			}
			break;
		case 0x4D:
			if (n >= 3 && n <= 8)
			{
				// Parameter bytes 3 to 8 land in vibrate[1] to vibrate[6]; vibrate[0] keeps its
				// 0x5A. A value of 0 assigns that byte to the small motor, 1 to the large one.
				pad.vibrate[n - 2] = value;
				if (value == 0)
					pad.smallMotorPosition = static_cast<uint8_t>(n);
				else if (value == 1)
					pad.largeMotorPosition = static_cast<uint8_t>(n);
			}
			break;
		case 0x4F:
			if (n == 3 || n == 4)
				pad.buttonMask[n - 3] = value;
			else if (n == 5)
			{
				// Bit 0 turns analog on and bit 1 adds pressure: 0x01 selects analog, 0x03
				// pressure, and 0x02 stays digital because bit 0 is clear.
				if (!(value & 1))
					pad.mode = PadMode_Digital;
				else
					pad.mode = (value & 2) ? PadMode_Pressure : PadMode_Analog;
			}
			break;
		default: break;
	}
}

// True for 0x42, 0x43, 0x44, 0x46, 0x4C, 0x4D and 0x4F, the commands CommandParameter has a case
// for.
bool HasParameterHandling(uint8_t command)
{
	return command >= 0x42 && command <= 0x4F && command != 0x45 && !(command >= 0x47 && command <= 0x4B) &&
		   command != 0x4E;
}
} // namespace

void ResetPad(int port, int slot)
{
	PadState& pad = g_pads[port][slot];
	// Saved across the clearing because UpdatePadEnabledFlags owns this flag.
	const uint8_t enabled = pad.enabled;
	pad = PadState{};
	pad.enabled = enabled;
	pad.mode = PadMode_Digital;
	pad.buttonMask[0] = pad.buttonMask[1] = 0xFF;
	ResetVibrationMap(pad);
	pad.initialized = 1;
	if (AutoAnalogApplies(port, slot))
		pad.mode = PadMode_Analog;
}

void UpdatePadEnabledFlags()
{
	for (int port = 0; port < PortCount; ++port)
		for (int slot = 0; slot < SlotCount; ++slot)
		{
			PadState& pad = g_pads[port][slot];
			pad.enabled = pad.initialized && g_settings.padType[port][slot] != PadType_Unplugged &&
						  (slot == 0 || g_settings.multitap[port]);
		}
}

uint8_t PadStartPoll(int32_t port)
{
	PadLogStartTransfer();
	const uint8_t index = static_cast<uint8_t>(port - 1);
	if (port == 1 || port == 2)
	{
		// The slot is fixed in g_query here, so a later PadSetSlot affects the next transfer, not
		// this one.
		const int slot = g_activeSlot[index];
		if (g_pads[index][slot].enabled)
		{
			g_query.port = index;
			g_query.slot = static_cast<uint8_t>(slot);
			g_query.done = 0;
			g_query.numBytes = 2;
			g_query.currentByte = 0;
			// The log's first two pairs are not wire bytes: they record port index and slot on one
			// line, the opening answer and enabled flag on the other.
			PadLogReceived(index);
			PadLogSent(0xFF);
			PadLogReceived(static_cast<uint8_t>(slot));
			PadLogSent(g_pads[index][slot].enabled);
			return 0xFF;
		}
	}
	// With length 0 every following PadPoll answers 0, and currentByte 1 keeps it from being taken
	// as awaiting a command.
	g_query.done = 1;
	g_query.numBytes = 0;
	g_query.currentByte = 1;
	PadLogReceived(0);
	PadLogSent(0);
	PadLogReceived(index);
	PadLogSent(0);
	return 0;
}

uint8_t PadPoll(uint8_t value)
{
	PadLogReceived(value);
	uint8_t answer = 0;
	// Past the end the answer is 0 and currentByte stops moving. A 9-byte reply sends byte 8 when
	// currentByte is 7, then gives 0 from 8 on.
	if (g_query.currentByte + 1 >= g_query.numBytes)
		answer = 0;
	else if (g_query.currentByte != 0 && g_query.done)
		answer = g_query.reply[++g_query.currentByte];
	else if (g_query.currentByte == 0)
	{
		g_query.currentByte = 1;
		StartCommand(value);
		answer = g_query.reply[1];
	}
	else
	{
		const int n = ++g_query.currentByte;
		if (HasParameterHandling(g_query.command))
		{
			// Runs before the answer is read, so a parameter can alter the reply from this byte
			// on. If it sets done, later bytes skip the handling and are streamed.
			CommandParameter(n, value);
			answer = g_query.reply[n];
		}
	}
	PadLogSent(answer);
	return answer;
}

int32_t PadSetSlot(uint8_t port, uint8_t slot)
{
	if (port < 1 || port > 2 || slot < 1 || slot > 4)
		return 0;
	// Ports and slots are numbered from 1 outside and from 0 here. Whether the slot has a pad is
	// only checked when a transfer opens.
	g_activeSlot[port - 1] = slot - 1;
	return 1;
}

int32_t PadQueryMultitap(uint8_t port)
{
	return (port == 1 || port == 2) ? g_settings.multitap[port - 1] : 0;
}
} // namespace Kestin

namespace Kestin
{
int32_t ReadPort(int32_t port, uint8_t* record)
{
	PadStartPoll(port);
	// One poll is enough: ReadPadData fills the whole reply at the command byte. No parameters
	// follow, so the motors keep their values.
	PadPoll(0x42);
	// Keeps the mode's high nibble: 0x41 becomes 4, 0x73 and 0x79 become 7.
	record[0] = static_cast<uint8_t>(g_query.reply[1] >> 4);
	for (int i = 1; i < 7; ++i)
		record[i] = g_query.reply[i + 1];
	return 0;
}
} // namespace Kestin
