#include "Input.h"

#include <mutex>

namespace Merrow
{
JoystickState g_joysticks[JoystickLimit];
bool g_readThisCycle[1 + JoystickLimit];
uint8_t g_keyboard[256];

namespace
{
std::unique_ptr<InputBackend>& Backend()
{
	static std::unique_ptr<InputBackend> backend = MakeSystemInput();
	return backend;
}

// Two threads must not create the objects twice (the settings dialog runs on the GUI thread, polls on the
// emulation thread, though never both at once).
std::mutex& CreationLock()
{
	static std::mutex lock;
	return lock;
}
} // namespace

InputBackend& Input()
{
	return *Backend();
}

void SetInputBackend(std::unique_ptr<InputBackend> backend)
{
	if (Backend())
		Backend()->Release();
	Backend() = std::move(backend);
}

bool OpenInput()
{
	std::lock_guard<std::mutex> guard(CreationLock());
	return Input().Open();
}

void ReleaseInput()
{
	Input().Release();
}

int JoystickCount()
{
	return Input().JoystickCount();
}

bool ReadKeyboard(uint8_t state[256])
{
	if (!OpenInput() || !Input().HasKeyboard())
		return false;
	return Input().ReadKeyboard(state);
}

bool ReadJoystick(int device)
{
	if (device < 0 || device >= JoystickLimit || !OpenInput() || device >= Input().JoystickCount())
		return false;
	return Input().ReadJoystick(device, g_joysticks[device]);
}

void SetMotorForce(int device, Motor motor, int32_t force)
{
	if (device < 0 || device >= JoystickLimit || !OpenInput() || device >= Input().JoystickCount())
		return;
	Input().SetMotor(device, motor, force);
}
} // namespace Merrow
