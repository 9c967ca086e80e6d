// The devices that live on the host's window: "WM Keyboard" (the window's key events), "WM Mouse" (the pointer,
// grabbed to the window while it is read) and "Ignore Keyboard", which only holds the "Ignore Key" bindings and is
// never read.

#include "WindowDevices.h"

#include "DeviceList.h"
#include "Kestin.h"
#include "KeyEvents.h"
#include "KeyQueue.h"
#include "WindowHooks.h"
#include "X11Connection.h"

#include "Utilities/VirtualKeys.h"

#include <X11/XKBlib.h>

namespace Kestin
{
namespace
{
// RemoveHook is given just this id, so all keyboards here share one and all mice the other; that
// works because one of each kind is active at a time.
enum HookId
{
	KeyboardHook = 10,
	MouseHook = 11,
};

// The device of each kind that holds the hook. Not owned: Deactivate clears the pointer, and the
// destructors deactivate an active device, so it does not outlive its object.
Device* s_activeKeyboard = nullptr;
Device* s_activeMouse = nullptr;

// Null when there is no hook list or it has no window; Activate then fails and the device stays
// inactive.
WindowHooks::HookList* ListFor(const ActivationInfo& info)
{
	return info.hooks && info.hooks->Window() ? info.hooks : nullptr;
}

class WmKeyboard : public Device
{
public:
	WmKeyboard(int32_t keyboardApi = Api_WindowMessages, const wchar_t* name = L"WM Keyboard")
		: Device(keyboardApi, Device_Keyboard, name)
	{
		AddKeys(*this);
	}
	~WmKeyboard() override
	{
		// The hook's lambda holds this object, so it must be removed before the object goes.
		if (active)
			WmKeyboard::Deactivate();
	}

	bool Activate(const ActivationInfo& info) override
	{
		if (active)
			Deactivate();
		if (s_activeKeyboard && s_activeKeyboard != this)
			s_activeKeyboard->Deactivate();
		WindowHooks::HookList* list = ListFor(info);
		if (!list)
			return false;
		// The order matters: OnEvent and ReadHeldKeys both write into physicalValues, so the
		// values are allocated first, and keys already down are taken in before events arrive.
		AllocateValues();
		ReadHeldKeys(*this);
		m_list = list;
		list->AddHook(KeyboardHook, [this](const XEvent& event) { return OnEvent(event); });
		s_activeKeyboard = this;
		active = true;
		return true;
	}
	void Deactivate() override
	{
		if (m_list)
			m_list->RemoveHook(KeyboardHook);
		m_list = nullptr;
		if (s_activeKeyboard == this)
			s_activeKeyboard = nullptr;
		Device::Deactivate();
	}

private:
	WindowHooks::HookResult OnEvent(const XEvent& event)
	{
		// Once focus is gone, key releases go to another window, and a held key would stay down.
		// The values are cleared directly, so no release events are queued for the host.
		if (event.type == FocusOut)
			std::fill(physicalValues.begin(), physicalValues.end(), 0);
		else if (event.type == KeyPress || event.type == KeyRelease)
		{
			// XLookupKeysym wants a non-const event, hence the copy. Index 0 is the unshifted
			// symbol, so a key pressed with Shift and released without it keeps the same virtual
			// key.
			XKeyEvent key = event.xkey;
			const uint32_t vk = VirtualKeyFromKeysym(XLookupKeysym(&key, 0));
			RecordKeyChange(*this, vk, event.type == KeyPress);
		}
		return WindowHooks::Continue;
	}

	WindowHooks::HookList* m_list = nullptr;
};

class WmMouse : public Device
{
public:
	WmMouse() : Device(Api_WindowMessages, Device_Mouse, L"WM Mouse") { AddMouseControls(*this, true); }
	~WmMouse() override
	{
		if (active)
			WmMouse::Deactivate();
	}

	bool Activate(const ActivationInfo& info) override
	{
		if (active)
			Deactivate();
		if (s_activeMouse && s_activeMouse != this)
			s_activeMouse->Deactivate();
		WindowHooks::HookList* list = ListFor(info);
		if (!list)
			return false;
		AllocateValues();
		m_list = list;
		m_window = list->Window();
		list->AddHook(MouseHook, [this](const XEvent& event) { return OnEvent(event); });
		s_activeMouse = this;
		active = true;
		m_capture.Capture(m_window);
		return true;
	}
	void Deactivate() override
	{
		if (m_list)
			m_list->RemoveHook(MouseHook);
		m_list = nullptr;
		if (s_activeMouse == this)
			s_activeMouse = nullptr;
		m_capture.Release();
		Device::Deactivate();
	}

private:
	// Adds modulo 2^32, so negative steps work on unsigned values: 0x10000 plus -0x10000
	// (0xFFFF0000) wraps to 0.
	void AddTo(int index, int64_t amount)
	{
		physicalValues[index] = static_cast<uint32_t>(physicalValues[index] + static_cast<uint32_t>(amount));
	}

	WindowHooks::HookResult OnEvent(const XEvent& event)
	{
		switch (event.type)
		{
			case MotionNotify:
			{
				// The pointer is put back to the centre after each move, so its distance from
				// there is the movement. The warp causes a motion event of its own, which arrives
				// with 0, 0 and is dropped; otherwise each warp would trigger another.
				const int dx = event.xmotion.x - m_capture.centreX, dy = event.xmotion.y - m_capture.centreY;
				if (dx == 0 && dy == 0)
					break;
				// One pixel counts 8192, so eight pixels make 0x10000, the value of a pressed
				// button. The product is formed in 64 bits so it cannot overflow before AddTo
				// narrows it.
				AddTo(5, int64_t{dx} * 8192);
				AddTo(6, int64_t{dy} * 8192);
				m_capture.Recentre();
				break;
			}
			case ButtonPress:
			case ButtonRelease:
			{
				const bool down = event.type == ButtonPress;
				// X numbers the middle button 2 and the right one 3, while the controls have right
				// at 1 and middle at 2, so these two cross over.
				switch (event.xbutton.button)
				{
					case 1: physicalValues[0] = down ? 0x10000 : 0; break;
					case 2: physicalValues[2] = down ? 0x10000 : 0; break; // middle
					case 3: physicalValues[1] = down ? 0x10000 : 0; break; // right
					case 8: physicalValues[3] = down ? 0x10000 : 0; break;
					case 9: physicalValues[4] = down ? 0x10000 : 0; break;
					// Wheels come as presses of buttons 4 to 7, one notch each.
					case 4:
					case 5:
						// A notch sends a press and a release; counting the press alone gives one
						// step per notch.
						if (down)
							AddTo(7, event.xbutton.button == 4 ? 0x10000 : -0x10000);
						break;
					case 6:
					case 7:
						if (down)
							AddTo(8, event.xbutton.button == 7 ? 0x10000 : -0x10000);
						break;
					default: break;
				}
				break;
			}
			default: break;
		}
		return WindowHooks::Continue;
	}

	WindowHooks::HookList* m_list = nullptr;
	uintptr_t m_window = 0;
	PointerCapture m_capture;
};

// Inherits the full key list, so a binding here can name any key the window's keyboard has.
class IgnoreKeyboard : public WmKeyboard
{
public:
	IgnoreKeyboard() : WmKeyboard(Api_IgnoreKeys, L"Ignore Keyboard") {}
	// Holds the "Ignore Key" bindings only: never read, so they never act on a pad; only the configuration
	// dialog, waiting for a key to ignore, reads it as the window's keyboard.
	bool Activate(const ActivationInfo& info) override
	{
		if (info.capture)
			return WmKeyboard::Activate(info);
		activeInfo = info;
		return false;
	}
};
} // namespace

void PointerCapture::Capture(uintptr_t id)
{
	window = id;
	X11::Trapped(
		[this](Display* display)
		{
			const ::Window xid = static_cast<::Window>(window);
			XWindowAttributes attributes;
			// If the window cannot be queried, nothing is grabbed and m_cursor stays 0; window is
			// still set, so Release runs as usual.
			if (!XGetWindowAttributes(display, xid, &attributes))
				return;
			centreX = attributes.width / 2;
			centreY = attributes.height / 2;
			// A single bit of 0 used as both shape and mask draws nothing, which makes the cursor
			// invisible.
			static char empty[1] = {0};
			const Pixmap pixmap = XCreateBitmapFromData(display, xid, empty, 1, 1);
			XColor black = {};
			m_cursor = XCreatePixmapCursor(display, pixmap, pixmap, &black, &black, 0, 0);
			XFreePixmap(display, pixmap);
			// With owner events off, positions are reported relative to the grab window, which the
			// comparison with the centre needs. Naming the window again as the confining one keeps
			// the pointer inside.
			XGrabPointer(display, xid, False, PointerMotionMask | ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
						 GrabModeAsync, xid, m_cursor, CurrentTime);
			XWarpPointer(display, None, xid, 0, 0, 0, 0, centreX, centreY);
		});
}

void PointerCapture::Recentre()
{
	X11::Trapped([this](Display* display)
				 { XWarpPointer(display, None, static_cast<::Window>(window), 0, 0, 0, 0, centreX, centreY); });
}

void PointerCapture::Release()
{
	// No capture is held, so Deactivate may run on a mouse that was not activated or was already
	// released.
	if (!window)
		return;
	X11::Trapped(
		[this](Display* display)
		{
			XUngrabPointer(display, CurrentTime);
			if (m_cursor)
				XFreeCursor(display, m_cursor);
		});
	// Cleared so that a second release cannot free the same cursor again.
	m_cursor = 0;
	window = 0;
}

// The controls are added in id order, and WmMouse::OnEvent uses these ids as indexes into
// physicalValues, so neither may change alone.
void AddMouseControls(Device& device, bool xWheel)
{
	static const wchar_t* const buttons[] = {L"L Button", L"R Button", L"M Button", L"Mouse 4", L"Mouse 5"};
	for (uint16_t i = 0; i < 5; ++i)
		device.AddPhysicalControl(Control_PushButton, i, 0, buttons[i]);
	device.AddPhysicalControl(Control_RelativeAxis, 5, 0, L"X Axis");
	device.AddPhysicalControl(Control_RelativeAxis, 6, 0, L"Y Axis");
	device.AddPhysicalControl(Control_RelativeAxis, 7, 0, L"Y Wheel");
	if (xWheel)
		device.AddPhysicalControl(Control_RelativeAxis, 8, 0, L"X Wheel");
}

// Key n is control n, which lets RecordKeyChange and ReadHeldKeys index the values by virtual key.
void AddKeys(Device& device)
{
	for (uint32_t code = 0; code < 256; ++code)
		device.AddPhysicalControl(Control_PushButton, static_cast<uint16_t>(code), static_cast<uint16_t>(code),
								  GetKeyName(code));
}

void RecordKeyChange(Device& device, uint32_t vk, bool pressed)
{
	if (vk < 8 || vk > 255 || vk >= device.physicalValues.size())
		return;
	const uint32_t value = pressed ? 0x10000 : 0;
	// Auto-repeat sends further presses of a held key; they end here, so the host gets one event
	// per change.
	if (device.physicalValues[vk] == value)
		return;
	device.physicalValues[vk] = value;
	// With Alt held, F4 (0x73) keeps its new value for the bindings but queues no event, on press
	// and release alike.
	if (vk == 0x73)
		for (uint32_t alt : {VirtualKey::Menu, VirtualKey::LeftMenu, VirtualKey::RightMenu})
			if (device.physicalValues[alt])
				return;
	QueueKeyEvent(pressed ? KeyEvent_Pressed : KeyEvent_Released, vk);
}

void ReadHeldKeys(Device& device)
{
	X11::Trapped(
		[&device](Display* display)
		{
			char keys[32];
			XQueryKeymap(display, keys);
			// The key map has one bit per keycode, and X keycodes start at 8: keycode 38 is bit 6
			// of byte 4.
			for (int code = 8; code < 256; ++code)
				if (keys[code / 8] & (1 << (code % 8)))
				{
					const uint32_t vk =
						VirtualKeyFromKeysym(XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0));
					// The modifiers start released: the window may have missed their releases.
					const bool modifier = (vk >= 0x10 && vk <= 0x12) || (vk >= 0xA0 && vk <= 0xA5);
					// Written straight to the values, so keys held at activation queue no key
					// events. AllocateValues must have run, or the size check rejects them all.
					if (vk >= 5 && vk < device.physicalValues.size() && !modifier)
						device.physicalValues[vk] = 0x10000;
				}
		});
}

void EnumerateWindowDevices(DeviceVector& into)
{
	// The vector owns the devices; destroying it deactivates an active one, which removes its hook
	// and releases the pointer.
	into.push_back(std::make_unique<IgnoreKeyboard>());
	into.push_back(std::make_unique<WmKeyboard>());
	into.push_back(std::make_unique<WmMouse>());
}
} // namespace Kestin
