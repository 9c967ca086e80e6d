#pragma once

// The eight emulated pads (two ports, four multitap slots each) and the one transfer in progress.
//
// A pad's first 19 bytes are what a savestate keeps of it, in this order; the rest is its input, which the input
// update rebuilds from the devices.

#include <cstddef>
#include <cstdint>

namespace Kestin
{
enum PadType : int32_t
{
	PadType_Unplugged = 0,
	PadType_DualShock2 = 1,
	PadType_Guitar = 2,
};

enum PadMode : uint8_t
{
	PadMode_Digital = 0x41,
	PadMode_Analog = 0x73,
	PadMode_Pressure = 0x79, // analog with the twelve pressure bytes
};

// The input of one pad: the twelve buttons 0 to 255, the d-pad and both sticks -255 to 255 (positive is right and
// down).
struct ButtonSum
{
	enum Index
	{
		Select,
		L3,
		R3,
		Start,
		L2,
		R2,
		L1,
		R1,
		Triangle,
		Circle,
		Cross,
		Square,
		PadX, // d-pad horizontal
		PadY, // d-pad vertical
		RightX,
		RightY,
		LeftX,
		LeftY,
		Count
	};
	static constexpr int ButtonCount = 12;

	int32_t value[Count] = {};
};

// Lock state bits of a pad (and of the lock requests of one update).
enum LockBits : int32_t
{
	Lock_Input = 1,
	Lock_Direction = 2,
	Lock_Buttons = 4,
};

struct PadState
{
	uint8_t mode;
	uint8_t modeLock; // 0, or 3 while the Analog command must not toggle the mode
	uint8_t configMode;
	uint8_t vibrate[8]; // 5A, the mapping bytes of transfer bytes 3 to 8, FF
	uint8_t buttonMask[2];
	uint8_t smallMotorPosition; // transfer byte (3 to 8) carrying each motor's value; 0: none
	uint8_t largeMotorPosition;
	uint8_t largeMotorLastSent;
	uint8_t smallMotorLastSent;
	uint8_t largeMotor; // 0 to 255
	uint8_t smallMotor; // 0 or 0xFF

	ButtonSum sum;       // the current input
	ButtonSum lockedSum; // what the locks hold
	int32_t lockState;   // LockBits

	uint8_t initialized;
	int8_t countdown; // full updates this pad's polls may still reuse
	uint8_t enabled;  // the pad answers transfers
};

constexpr size_t PadSavedBytes = 19;
static_assert(offsetof(PadState, smallMotor) + 1 == PadSavedBytes, "the saved part of a pad is its first 19 bytes");

// The transfer in progress, kept whole in a savestate. Reply byte n is reply[n]; byte 0 answers PADstartPoll.
struct PadQuery
{
	uint8_t port;
	uint8_t slot;
	uint8_t currentByte;
	uint8_t command;
	uint8_t numBytes; // the reply's length, bytes 0 and 1 included
	uint8_t done;     // the rest of the reply is streamed as it stands
	uint8_t reply[42];
};
static_assert(sizeof(PadQuery) == 48, "the transfer is 48 bytes in a savestate");

constexpr int PortCount = 2;
constexpr int SlotCount = 4;

extern PadState g_pads[PortCount][SlotCount];
extern int32_t g_activeSlot[PortCount];
extern PadQuery g_query;

// Set by any of the three identification exports: the host is a PS2 host, and Auto Analog no longer applies.
extern uint8_t g_hostIdentified;

// The whole pad cleared but its enabled flag, then the state of a pad just plugged in.
void ResetPad(int port, int slot);
// A pad answers when it is initialized and plugged, and a slot after the first only behind the port's multitap.
void UpdatePadEnabledFlags();

// The protocol: the host's SIO opens a transfer and hands over every further byte.
uint8_t PadStartPoll(int32_t port);
uint8_t PadPoll(uint8_t value);
int32_t PadSetSlot(uint8_t port, uint8_t slot);
int32_t PadQueryMultitap(uint8_t port);
} // namespace Kestin

namespace Kestin
{
// The older interface's read of a port (1 or 2): a transfer with command 0x42, then bytes 0 to 6 of the record:
// the reply's mode byte shifted right by 4, reply byte 2, the two button bytes, right stick X and Y, left stick X.
int32_t ReadPort(int32_t port, uint8_t* record);
} // namespace Kestin
