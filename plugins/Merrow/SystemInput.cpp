// The system's input objects: the keyboard read through the X server's key map on a connection of the plug-in's
// own (global and in the background, whichever window has the focus), and the first four game controllers
// through SDL 2's joystick interface with its rumble for the two motors. SDL is loaded at run time: a machine
// without it only loses its controllers.

#include "Input.h"

#include "Utilities/ScanCodes.h"

#include <SDL2/SDL.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace Merrow
{
namespace
{
// The plug-in's own connection, opened on first use and closed when the library goes. A server busy with many
// clients may refuse a connection for a moment: the first use tries a few times, and a later use tries again at
// most once a second, so that a poll never waits long.
Display* KeyboardDisplay()
{
	static struct Connection
	{
		Display* display = nullptr;
		bool tried = false;
		uint32_t lastTry = 0;
		~Connection()
		{
			if (display)
				XCloseDisplay(display);
		}
	} connection;
	if (connection.display || !std::getenv("DISPLAY"))
		return connection.display;
	const uint32_t now = MonotonicTicks();
	if (connection.tried && now - connection.lastTry < 1000)
		return nullptr;
	for (int attempt = 0; attempt < (connection.tried ? 1 : 5) && !connection.display; ++attempt)
	{
		if (attempt)
			usleep(20000u << attempt);
		connection.display = XOpenDisplay(nullptr);
	}
	connection.tried = true;
	connection.lastTry = now;
	return connection.display;
}

// The entry points, looked up by name: SDL is not a link-time dependency of the plug-in.
struct SdlApi
{
	decltype(&SDL_SetHint) SetHint;
	decltype(&SDL_InitSubSystem) InitSubSystem;
	decltype(&SDL_QuitSubSystem) QuitSubSystem;
	decltype(&SDL_NumJoysticks) NumJoysticks;
	decltype(&SDL_JoystickOpen) Open;
	decltype(&SDL_JoystickClose) Close;
	decltype(&SDL_JoystickUpdate) Update;
	decltype(&SDL_JoystickGetAttached) GetAttached;
	decltype(&SDL_JoystickNumAxes) NumAxes;
	decltype(&SDL_JoystickNumHats) NumHats;
	decltype(&SDL_JoystickNumButtons) NumButtons;
	decltype(&SDL_JoystickGetAxis) GetAxis;
	decltype(&SDL_JoystickGetHat) GetHat;
	decltype(&SDL_JoystickGetButton) GetButton;
	decltype(&SDL_JoystickRumble) Rumble;
	decltype(&SDL_JoystickHasRumble) HasRumble; // may be missing in an older SDL
};

template <typename Fn>
bool Find(void* library, Fn& fn, const char* name)
{
	fn = reinterpret_cast<Fn>(dlsym(library, name));
	return fn != nullptr;
}

const SdlApi* Sdl()
{
	static SdlApi api = {};
	static const bool loaded = []
	{
		void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
		if (!library)
			return false;
		const bool found =
			Find(library, api.SetHint, "SDL_SetHint") && Find(library, api.InitSubSystem, "SDL_InitSubSystem") &&
			Find(library, api.QuitSubSystem, "SDL_QuitSubSystem") &&
			Find(library, api.NumJoysticks, "SDL_NumJoysticks") && Find(library, api.Open, "SDL_JoystickOpen") &&
			Find(library, api.Close, "SDL_JoystickClose") && Find(library, api.Update, "SDL_JoystickUpdate") &&
			Find(library, api.GetAttached, "SDL_JoystickGetAttached") &&
			Find(library, api.NumAxes, "SDL_JoystickNumAxes") && Find(library, api.NumHats, "SDL_JoystickNumHats") &&
			Find(library, api.NumButtons, "SDL_JoystickNumButtons") &&
			Find(library, api.GetAxis, "SDL_JoystickGetAxis") && Find(library, api.GetHat, "SDL_JoystickGetHat") &&
			Find(library, api.GetButton, "SDL_JoystickGetButton") && Find(library, api.Rumble, "SDL_JoystickRumble");
		Find(library, api.HasRumble, "SDL_JoystickHasRumble");
		if (!found)
			dlclose(library);
		return found;
	}();
	return loaded ? &api : nullptr;
}

// An SDL hat bit mask as hundredths of a degree clockwise from forward.
uint32_t HatHundredths(uint8_t mask)
{
	switch (mask)
	{
		case SDL_HAT_UP: return 0;
		case SDL_HAT_RIGHTUP: return 4500;
		case SDL_HAT_RIGHT: return 9000;
		case SDL_HAT_RIGHTDOWN: return 13500;
		case SDL_HAT_DOWN: return 18000;
		case SDL_HAT_LEFTDOWN: return 22500;
		case SDL_HAT_LEFT: return 27000;
		case SDL_HAT_LEFTUP: return 31500;
		default: return HatCentred;
	}
}

class SystemInput final : public InputBackend
{
public:
	~SystemInput() override { SystemInput::Release(); }

	bool Open() override
	{
		if (m_open)
			return true;
		m_open = true;
		m_keyboard = KeyboardDisplay() != nullptr;
		const SdlApi* sdl = Sdl();
		if (sdl)
		{
			// Controllers are read whichever window has the focus, as the keyboard is.
			sdl->SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
			m_sdlStarted = sdl->InitSubSystem(SDL_INIT_JOYSTICK) == 0;
		}
		if (m_sdlStarted)
		{
			sdl->Update();
			const int attached = sdl->NumJoysticks();
			for (int i = 0; i < attached && m_count < JoystickLimit; ++i)
				if (SDL_Joystick* joystick = sdl->Open(i))
					m_joysticks[m_count++] = {joystick, 0, 0};
		}
		return true;
	}

	void Release() override
	{
		const SdlApi* sdl = Sdl();
		for (int d = m_count - 1; d >= 0; --d)
		{
			if (m_joysticks[d].small || m_joysticks[d].large)
				sdl->Rumble(m_joysticks[d].joystick, 0, 0, 0);
			sdl->Close(m_joysticks[d].joystick);
			m_joysticks[d] = {};
		}
		m_count = 0;
		if (m_sdlStarted)
			sdl->QuitSubSystem(SDL_INIT_JOYSTICK);
		m_sdlStarted = false;
		m_keyboard = false;
		m_open = false;
	}

	bool HasKeyboard() override { return m_keyboard; }

	bool ReadKeyboard(uint8_t state[256]) override
	{
		Display* display = KeyboardDisplay();
		char keys[32];
		if (!display || !XQueryKeymap(display, keys))
			return false;
		std::memset(state, 0, 256);
		for (uint32_t keycode = 8; keycode < 256; ++keycode)
			if (keys[keycode / 8] & (1 << (keycode % 8)))
				if (const uint32_t scan = DikFromEvdev(keycode - 8))
					state[scan] = 0x80;
		return true;
	}

	int JoystickCount() override { return m_count; }

	bool ReadJoystick(int device, JoystickState& state) override
	{
		const SdlApi* sdl = Sdl();
		SDL_Joystick* joystick = m_joysticks[device].joystick;
		sdl->Update();
		if (!sdl->GetAttached(joystick))
		{
			// Unplugged: everything is made again at the next use, which finds the controllers then attached.
			Release();
			return false;
		}
		const int axes = std::min(sdl->NumAxes(joystick), AxisLimit);
		const int hats = std::min(sdl->NumHats(joystick), HatLimit);
		const int buttons = std::min(sdl->NumButtons(joystick), ButtonLimit);
		for (int a = 0; a < AxisLimit; ++a)
			state.axes[a] = a < axes ? std::clamp(sdl->GetAxis(joystick, a) / 256, -128, 127) : 0;
		for (int h = 0; h < HatLimit; ++h)
			state.hats[h] = h < hats ? HatHundredths(sdl->GetHat(joystick, h)) : HatCentred;
		for (int b = 0; b < ButtonLimit; ++b)
			state.buttons[b] = b < buttons && sdl->GetButton(joystick, b) ? 0x80 : 0;
		return true;
	}

	void SetMotor(int device, Motor motor, int32_t force) override
	{
		const SdlApi* sdl = Sdl();
		Joystick& joystick = m_joysticks[device];
		if (sdl->HasRumble && !sdl->HasRumble(joystick.joystick))
			return;
		(motor == Motor::Small ? joystick.small : joystick.large) = std::clamp(force, 0, 10000);
		// The large motor is SDL's low-frequency one, the small its high-frequency one. SDL bounds a rumble's
		// duration; its longest keeps the motors running until they are set again.
		sdl->Rumble(joystick.joystick, Magnitude(joystick.large), Magnitude(joystick.small), 0xFFFF);
	}

private:
	static Uint16 Magnitude(int32_t force) { return static_cast<Uint16>(force * 65535 / 10000); }

	struct Joystick
	{
		SDL_Joystick* joystick;
		int32_t small, large;
	};
	bool m_open = false;
	bool m_keyboard = false;
	bool m_sdlStarted = false;
	int m_count = 0;
	Joystick m_joysticks[JoystickLimit] = {};
};
} // namespace

std::unique_ptr<InputBackend> MakeSystemInput()
{
	return std::make_unique<SystemInput>();
}

std::string KeyName(int32_t scanCode)
{
	Display* display = KeyboardDisplay();
	if (!display || scanCode <= 0 || scanCode > 255)
		return {};
	for (uint32_t evdev = 1; evdev < 248; ++evdev)
		if (DikFromEvdev(evdev) == static_cast<uint32_t>(scanCode))
		{
			const KeySym keysym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(evdev + 8), 0, 0);
			const char* name = keysym != NoSymbol ? XKeysymToString(keysym) : nullptr;
			if (!name)
				return {};
			std::string text = name;
			// Letters read as the key caps show them.
			if (text.size() == 1)
				text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
			return text;
		}
	return {};
}
} // namespace Merrow
