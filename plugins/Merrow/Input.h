#pragma once

// Merrow's input objects: the keyboard and up to four game controllers behind one back-end. The objects are
// created on first use and released after any failure other than a failed read, so a controller plugged in later
// is found at the next open or after the next failure.

#include "Merrow.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Merrow
{
// One controller's state as the plug-in reads it: eight axes scaled to -128..127, four hats in hundredths of a
// degree (all ones when centred) and 32 buttons (non-zero when pressed).
struct JoystickState
{
	int32_t axes[AxisLimit];
	uint32_t hats[HatLimit];
	uint8_t buttons[ButtonLimit];
};
constexpr uint32_t HatCentred = 0xFFFFFFFFu;

enum class Motor
{
	Small, // the fast, high-frequency motor
	Large, // the slow, low-frequency motor
};

class InputBackend
{
public:
	virtual ~InputBackend() = default;
	// Creates the keyboard and the controllers when they are missing; false when that failed (everything is then
	// released).
	virtual bool Open() = 0;
	virtual void Release() = 0;
	virtual bool HasKeyboard() = 0;
	// The keyboard by scan code, bit 7 set for a key that is down.
	virtual bool ReadKeyboard(uint8_t state[256]) = 0;
	virtual int JoystickCount() = 0;
	virtual bool ReadJoystick(int device, JoystickState& state) = 0;
	// force is 0 (stopped) to 10000; a controller without rumble drops it.
	virtual void SetMotor(int device, Motor motor, int32_t force) = 0;
};

// The system's keyboard (X11) and controllers (SDL 2), or what a test puts in its place.
InputBackend& Input();
void SetInputBackend(std::unique_ptr<InputBackend> backend);
std::unique_ptr<InputBackend> MakeSystemInput();

// The name of a keyboard scan code as the keyboard layout gives it; empty when it has none.
std::string KeyName(int32_t scanCode);

// The controllers' states as last read, and which devices were read in this poll cycle (keyboard, then the
// four controllers).
extern JoystickState g_joysticks[JoystickLimit];
extern bool g_readThisCycle[1 + JoystickLimit];
extern uint8_t g_keyboard[256];

// The operations of the input layer; only OpenInput is locked.
bool OpenInput();
void ReleaseInput();
bool ReadKeyboard(uint8_t state[256]);
bool ReadJoystick(int device);
int JoystickCount();
void SetMotorForce(int device, Motor motor, int32_t force);
} // namespace Merrow
