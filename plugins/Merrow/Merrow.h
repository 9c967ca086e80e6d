#pragma once

// Merrow, the small pad plug-in: two DualShock 2 pads (digital, analog and pressure-sensitive modes) from the
// keyboard and up to four game controllers, with the analog buttons' pressure taken from how long their input has
// been held. Each of a pad's 21 controls is bound to one input by a code; the codes of both pads are the whole
// settings file. All state is global (one instance per process) and every export runs on its caller's thread.

#include "PluginInterface.h"

#include <cstdint>
#include <string>

namespace Merrow
{
constexpr const char* LibNameText = "Merrow PAD Pressure Mod";
// Interface version 2, revision 1, build 7, extra byte 1: shown by the host as 1.7.1.
constexpr uint32_t LibVersion = 0x1020107;
constexpr uint32_t PsxLibType = 8;
constexpr uint32_t PsxLibVersion = 0x20107;
constexpr const char* AboutCaption = "Merrow PAD plugin";

// Binding codes. 0 is no input, 1-255 a keyboard scan code (1 is Escape); the rest name a controller d (0-3) and
// one of its buttons (0-31), one direction of an axis (0-7: 0 towards the minimum, 1 towards the maximum) or one
// direction of a hat (0-3: forward, right, back, left).
constexpr int32_t CodeNone = 0;
constexpr int32_t CodeEscape = 1;
constexpr int32_t CodeButton = 0x1000, CodeAxis = 0x2000, CodeHat = 0x3000, CodeEnd = 0x4000;
constexpr int JoystickLimit = 4, ButtonLimit = 32, AxisLimit = 8, HatLimit = 4;

constexpr int32_t ButtonCode(int device, int button)
{
	return CodeButton + device * 256 + button;
}
constexpr int32_t AxisCode(int device, int axis, int direction)
{
	return CodeAxis + device * 256 + 2 * axis + direction;
}
constexpr int32_t HatCode(int device, int hat, int direction)
{
	return CodeHat + device * 256 + 4 * hat + direction;
}

// The controls by binding index; 0-15 are also the bits of the pad's button word (active low, sent low byte
// first).
enum Control : int
{
	Select,
	L3,
	R3,
	Start,
	Up,
	Right,
	Down,
	Left,
	L2,
	R2,
	L1,
	R1,
	Triangle,
	Circle,
	Cross,
	Square,
	AnalogToggle,
	LeftX,
	LeftY,
	RightX,
	RightY,
	ControlCount
};
constexpr int PadCount = 2;
constexpr int ButtonWordBits = 16;

// The settings record and the whole settings file: pad 1's codes by index, then pad 2's, little-endian.
struct PadBindings
{
	int32_t code[PadCount][ControlCount];
};
static_assert(sizeof(PadBindings) == 168);
constexpr const char* SettingsFileName = "/Merrow.cfg";

// Mode identifiers by analog flag + 2 × pressure flag. The low nibble is the number of 16-bit words a poll
// returns after its header.
constexpr uint8_t ModeTable[4] = {0x41, 0x73, 0x41, 0x79};
constexpr int32_t ModeDigital = 0x41, ModeAnalog = 0x73, ModePressure = 0x79;

struct PortState
{
	int32_t mode;
	int32_t analog;
	int32_t pressure;                     // set by 0x4F, never cleared while open
	int32_t configMode;                   // the last value sent with 0x43
	int32_t analogLocked;                 // set by 0x44: the toggle input does nothing
	int32_t smallMotorPos, largeMotorPos; // 0x42 transfer positions of the motor values, 0 = not mapped
	int32_t smallMotor, largeMotor;       // the last motor values received
	int32_t smallSent, largeSent;         // the last forces given to the rumble
	int32_t rumbleDevice;                 // the controller that vibrates for this pad, -1 for none
	uint16_t buttons;                     // active low
	uint32_t pressTick[ButtonWordBits];   // when each button's press was first seen, 0 while released
	uint8_t toggleLast;                   // the toggle input at the last update
};

constexpr int ReplyBytes = 20;
struct TransferState
{
	int32_t port;
	int32_t position;
	int32_t command;
	int32_t length;
	uint8_t reply[ReplyBytes];
	bool ignored; // started on a port that does not exist
};

extern PadBindings g_bindings;
extern PortState g_ports[PadCount];
extern TransferState g_transfer;
extern int32_t g_openCount;
extern std::string g_settingsFolder;

// Milliseconds of a monotonic clock, wrapping at 2^32; differences are taken unsigned. Tests put a fake here.
extern uint32_t (*g_tickCount)();
uint32_t MonotonicTicks();

// Settings.
void SetSettingsFolder(const char* folder);
std::string SettingsPath();
void LoadSettings();
void SaveSettings();

// The pad protocol.
uint8_t StartPoll(int32_t port);
uint8_t Poll(uint8_t value);
void UpdatePort(int pad);
void SetAnalog(int pad, int32_t analog);
uint8_t StickByte(int32_t code);
uint8_t PressureByte(uint32_t pressTick);
int32_t ReadPort(int port, uint8_t* record);

// Lifecycle.
int32_t Open(const void* windowHandle);
void Close();
void Configure();
void ShowAbout();
// Shows a message box over the host's window (standard error without a GUI); tests record.
extern void (*g_messageBox)(const char* text, const char* caption);
// Zeroes what the first open resets: bindings, pads (their toggle input excepted), the joystick states and the
// transfer.
void ResetState();
keyEvent* NextKeyEvent();
} // namespace Merrow
