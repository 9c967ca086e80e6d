// Up to four game controllers, in SDL's order, read as XInput pads: the fourteen buttons by their XInput bit
// numbers, the two triggers as pressure buttons and the four thumb axes, with the XInput scales; the two motors
// through SDL's rumble.

#include "SdlDevices.h"

#include <SDL2/SDL.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Kestin
{
const char* g_sdlLibrary = "libSDL2-2.0.so.0";

namespace
{
// The entry points, looked up by name: SDL is not a link-time dependency of the plug-in.
struct SdlApi
{
	decltype(&SDL_SetHint) SetHint;
	decltype(&SDL_InitSubSystem) InitSubSystem;
	decltype(&SDL_Quit) Quit;
	decltype(&SDL_NumJoysticks) NumJoysticks;
	decltype(&SDL_IsGameController) IsGameController;
	decltype(&SDL_GameControllerOpen) Open;
	decltype(&SDL_GameControllerClose) Close;
	decltype(&SDL_GameControllerUpdate) Update;
	decltype(&SDL_GameControllerGetAttached) GetAttached;
	decltype(&SDL_GameControllerGetButton) GetButton;
	decltype(&SDL_GameControllerGetAxis) GetAxis;
	decltype(&SDL_GameControllerRumble) Rumble;
};

enum class LoadState
{
	NotTried,
	Loaded,
	Failed,
};
LoadState s_state = LoadState::NotTried;
void* s_library = nullptr;
SdlApi s_sdl = {};
uint32_t s_rumbleRequests = 0;

template <typename Fn>
bool Find(Fn& fn, const char* name)
{
	fn = reinterpret_cast<Fn>(dlsym(s_library, name));
	return fn != nullptr;
}

bool Load()
{
	if (s_state != LoadState::NotTried)
		return s_state == LoadState::Loaded;
	s_state = LoadState::Failed;
	s_library = dlopen(g_sdlLibrary, RTLD_NOW | RTLD_LOCAL);
	if (!s_library)
		return false;
	const bool found =
		Find(s_sdl.SetHint, "SDL_SetHint") && Find(s_sdl.InitSubSystem, "SDL_InitSubSystem") &&
		Find(s_sdl.Quit, "SDL_Quit") && Find(s_sdl.NumJoysticks, "SDL_NumJoysticks") &&
		Find(s_sdl.IsGameController, "SDL_IsGameController") && Find(s_sdl.Open, "SDL_GameControllerOpen") &&
		Find(s_sdl.Close, "SDL_GameControllerClose") && Find(s_sdl.Update, "SDL_GameControllerUpdate") &&
		Find(s_sdl.GetAttached, "SDL_GameControllerGetAttached") &&
		Find(s_sdl.GetButton, "SDL_GameControllerGetButton") && Find(s_sdl.GetAxis, "SDL_GameControllerGetAxis") &&
		Find(s_sdl.Rumble, "SDL_GameControllerRumble");
	// The pads are read while the host's window has the focus or, with "Background", while it has not: SDL
	// must not hold their events back for a window it does not know.
	if (found)
		s_sdl.SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
	if (!found || s_sdl.InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
	{
		dlclose(s_library);
		s_library = nullptr;
		return false;
	}
	s_state = LoadState::Loaded;
	return true;
}

// The joystick index of the n-th game controller, or -1.
int ControllerIndex(int n)
{
	const int count = s_sdl.NumJoysticks();
	for (int i = 0; i < count; ++i)
		if (s_sdl.IsGameController(i) && n-- == 0)
			return i;
	return -1;
}

struct ButtonInfo
{
	uint16_t id; // the XInput button bit
	SDL_GameControllerButton button;
	const wchar_t* name;
};
const ButtonInfo Buttons[] = {
	{0, SDL_CONTROLLER_BUTTON_DPAD_UP, L"D-pad Up"},
	{1, SDL_CONTROLLER_BUTTON_DPAD_DOWN, L"D-pad Down"},
	{2, SDL_CONTROLLER_BUTTON_DPAD_LEFT, L"D-pad Left"},
	{3, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, L"D-pad Right"},
	{4, SDL_CONTROLLER_BUTTON_START, L"Start"},
	{5, SDL_CONTROLLER_BUTTON_BACK, L"Back"},
	{6, SDL_CONTROLLER_BUTTON_LEFTSTICK, L"Left Thumb"},
	{7, SDL_CONTROLLER_BUTTON_RIGHTSTICK, L"Right Thumb"},
	{8, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, L"Left Shoulder"},
	{9, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, L"Right Shoulder"},
	{12, SDL_CONTROLLER_BUTTON_A, L"A"},
	{13, SDL_CONTROLLER_BUTTON_B, L"B"},
	{14, SDL_CONTROLLER_BUTTON_X, L"X"},
	{15, SDL_CONTROLLER_BUTTON_Y, L"Y"},
};
constexpr size_t ButtonCount = std::size(Buttons);

class SdlPad : public Device
{
public:
	SdlPad(int userIndex, const std::wstring& name) : Device(Api_XInput, Device_Other, name), m_userIndex(userIndex)
	{
		for (const ButtonInfo& button : Buttons)
			AddPhysicalControl(Control_PushButton, button.id, 0, button.name);
		AddPhysicalControl(Control_PressureButton, 16, 0, L"Left Trigger");
		AddPhysicalControl(Control_PressureButton, 17, 0, L"Right Trigger");
		AddPhysicalControl(Control_AbsoluteAxis, 18, 0, L"Left Thumb X");
		AddPhysicalControl(Control_AbsoluteAxis, 19, 0, L"Left Thumb Y");
		AddPhysicalControl(Control_AbsoluteAxis, 20, 0, L"Right Thumb X");
		AddPhysicalControl(Control_AbsoluteAxis, 21, 0, L"Right Thumb Y");
		AddFFAxis(L"Slow Motor", 0);
		AddFFAxis(L"Fast Motor", 1);
		AddEffectType(L"Constant Effect", L"Constant", Effect_Constant);
	}
	~SdlPad() override
	{
		if (active)
			SdlPad::Deactivate();
	}

	bool Activate(const ActivationInfo& info) override
	{
		if (active)
			Deactivate();
		if (!Load())
			return false;
		s_sdl.Update();
		const int index = ControllerIndex(m_userIndex);
		m_controller = index >= 0 ? s_sdl.Open(index) : nullptr;
		if (!m_controller)
			return false;
		AllocateValues();
		activeInfo = info;
		active = true;
		return true;
	}

	void Deactivate() override
	{
		std::memset(m_motors, 0, sizeof(m_motors));
		m_lastLeft = m_lastRight = 0;
		if (m_controller)
		{
			s_sdl.Rumble(m_controller, 0, 0, 0);
			s_sdl.Close(m_controller);
		}
		m_controller = nullptr;
		Device::Deactivate();
	}

	bool Update() override
	{
		if (!active || !m_controller)
			return false;
		s_sdl.Update();
		if (!s_sdl.GetAttached(m_controller))
			return false; // unplugged: deactivated now, activated again once it is back
		for (size_t i = 0; i < ButtonCount; ++i)
			physicalValues[i] = s_sdl.GetButton(m_controller, Buttons[i].button) ? 0x10000 : 0;
		physicalValues[ButtonCount] = TriggerValue(s_sdl.GetAxis(m_controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
		physicalValues[ButtonCount + 1] = TriggerValue(s_sdl.GetAxis(m_controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
		// SDL's vertical axes grow downwards, XInput's upwards.
		physicalValues[ButtonCount + 2] = ThumbValue(s_sdl.GetAxis(m_controller, SDL_CONTROLLER_AXIS_LEFTX));
		physicalValues[ButtonCount + 3] = ThumbValue(-s_sdl.GetAxis(m_controller, SDL_CONTROLLER_AXIS_LEFTY));
		physicalValues[ButtonCount + 4] = ThumbValue(s_sdl.GetAxis(m_controller, SDL_CONTROLLER_AXIS_RIGHTX));
		physicalValues[ButtonCount + 5] = ThumbValue(-s_sdl.GetAxis(m_controller, SDL_CONTROLLER_AXIS_RIGHTY));
		return true;
	}

	void SetEffect(int port, int slot, uint8_t motor, uint8_t force) override
	{
		if (port < 0 || port >= PortCount || slot < 0 || slot >= SlotCount || motor > 1)
			return;
		m_motors[port][slot][motor] = force;
		int64_t left, right;
		SumMotorForces(*this, m_motors, &left, &right);
		Send(left, right);
	}

	void TestEffect(ForceFeedbackBinding& binding, uint8_t) override
	{
		// As if it were the only binding, its motor at full force.
		Send(AxisForce(*this, binding, 0), AxisForce(*this, binding, 1));
	}

	// The thumb's value, -32768 to 32767, as a physical value: 2v, and 2 more from half way up.
	static uint32_t ThumbValue(int32_t v)
	{
		v = std::clamp(v, -32768, 32767);
		return static_cast<uint32_t>(2 * v + (v >= 16384 ? 2 : 0));
	}
	// SDL gives the triggers 0 to 32767; XInput 0 to 255, which become (t + t / 128) × 256.
	static uint32_t TriggerValue(int32_t v)
	{
		const int32_t t = (std::clamp(v, 0, 32767) * 255 + 16383) / 32767;
		return static_cast<uint32_t>((t + t / 128) * 256);
	}

private:
	void Send(int64_t left, int64_t right)
	{
		const uint16_t low = static_cast<uint16_t>(std::clamp<int64_t>(left, 0, 65535));
		const uint16_t high = static_cast<uint16_t>(std::clamp<int64_t>(right, 0, 65535));
		if (!m_controller || (low == 0 && high == 0 && m_lastLeft == 0 && m_lastRight == 0))
			return;
		++s_rumbleRequests;
		if (s_sdl.Rumble(m_controller, low, high, SdlRumbleMs) == 0)
		{
			m_lastLeft = low;
			m_lastRight = high;
		}
	}

	int m_userIndex;
	SDL_GameController* m_controller = nullptr;
	uint8_t m_motors[PortCount][SlotCount][2] = {};
	uint16_t m_lastLeft = 0, m_lastRight = 0;
};
} // namespace

uint32_t SdlRumbleRequests()
{
	return s_rumbleRequests;
}

bool SdlAvailable()
{
	return Load();
}

void UnloadSdl()
{
	if (s_state == LoadState::Loaded)
	{
		// All of SDL: its hints too, which would be lost with the library otherwise.
		s_sdl.Quit();
		dlclose(s_library);
		s_library = nullptr;
	}
	s_state = LoadState::NotTried;
}

void EnumerateSdlDevices(DeviceVector& into)
{
	if (!g_settings.xInput || !Load())
		return;
	s_sdl.Update();
	for (int pad = 0; pad < 4 && ControllerIndex(pad) >= 0; ++pad)
	{
		wchar_t name[32];
		std::swprintf(name, 32, L"XInput Pad %i", pad);
		into.push_back(std::make_unique<SdlPad>(pad, name));
	}
}
} // namespace Kestin
