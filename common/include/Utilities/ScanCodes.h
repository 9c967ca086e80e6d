#pragma once

// Keyboard scan codes: the Linux input layer's key codes (evdev, X keycode - 8), the DirectInput numbering that
// pad settings files store (set-1 scan codes, 0x80 + code for the keys sent with an E0 prefix), and the
// Windows virtual keys of both. Header only, free of system headers: the numbers are fixed by the kernel's
// input ABI and by the PC keyboard.

#include "Utilities/VirtualKeys.h"

#include <cstdint>

// The DirectInput scan code of an evdev key code; 0 for keys that have none. Codes 1 to 88 are the set-1 scan
// codes themselves.
constexpr uint32_t DikFromEvdev(uint32_t code)
{
	if (code >= 1 && code <= 88)
		return code;
	switch (code)
	{
		case 89: return 0x73;  // KEY_RO: ABNT C1
		case 92: return 0x79;  // KEY_HENKAN: Convert
		case 93: return 0x70;  // KEY_KATAKANAHIRAGANA: Kana
		case 94: return 0x7B;  // KEY_MUHENKAN: No convert
		case 96: return 0x9C;  // KEY_KPENTER
		case 97: return 0x9D;  // KEY_RIGHTCTRL
		case 98: return 0xB5;  // KEY_KPSLASH
		case 99: return 0xB7;  // KEY_SYSRQ
		case 100: return 0xB8; // KEY_RIGHTALT
		case 102: return 0xC7; // KEY_HOME
		case 103: return 0xC8; // KEY_UP
		case 104: return 0xC9; // KEY_PAGEUP
		case 105: return 0xCB; // KEY_LEFT
		case 106: return 0xCD; // KEY_RIGHT
		case 107: return 0xCF; // KEY_END
		case 108: return 0xD0; // KEY_DOWN
		case 109: return 0xD1; // KEY_PAGEDOWN
		case 110: return 0xD2; // KEY_INSERT
		case 111: return 0xD3; // KEY_DELETE
		case 113: return 0xA0; // KEY_MUTE
		case 114: return 0xAE; // KEY_VOLUMEDOWN
		case 115: return 0xB0; // KEY_VOLUMEUP
		case 117: return 0x8D; // KEY_KPEQUAL
		case 119: return 0xC5; // KEY_PAUSE
		case 121: return 0xB3; // KEY_KPCOMMA
		case 124: return 0x7D; // KEY_YEN
		case 125: return 0xDB; // KEY_LEFTMETA
		case 126: return 0xDC; // KEY_RIGHTMETA
		case 127: return 0xDD; // KEY_COMPOSE: Applications
		case 183: return 0x64; // KEY_F13
		case 184: return 0x65; // KEY_F14
		case 185: return 0x66; // KEY_F15
		default: return 0;
	}
}

// The virtual key of a DirectInput scan code, as Windows maps a scan code to a virtual key: one code for both
// Shift, both Ctrl and both Alt keys; 0 for codes with no key.
constexpr uint32_t VirtualKeyFromDik(uint32_t dik)
{
	using namespace VirtualKey;
	// Rows of the main block, from code 16 (Q) and 30 (A) and 44 (Z).
	constexpr char rowQ[] = "QWERTYUIOP", rowA[] = "ASDFGHJKL", rowZ[] = "ZXCVBNM";
	if (dik >= 2 && dik <= 10)
		return Digit0 + dik - 1;
	if (dik >= 16 && dik <= 25)
		return static_cast<uint32_t>(rowQ[dik - 16]);
	if (dik >= 30 && dik <= 38)
		return static_cast<uint32_t>(rowA[dik - 30]);
	if (dik >= 44 && dik <= 50)
		return static_cast<uint32_t>(rowZ[dik - 44]);
	if (dik >= 59 && dik <= 68)
		return F1 + dik - 59;
	if (dik >= 0x64 && dik <= 0x66)
		return F1 + 12 + dik - 0x64; // F13 to F15
	switch (dik)
	{
		case 1: return Escape;
		case 11: return Digit0;
		case 12: return Minus;
		case 13: return Plus;
		case 14: return Backspace;
		case 15: return Tab;
		case 26: return LeftBracket;
		case 27: return RightBracket;
		case 28: return Return;
		case 29: return Control;
		case 39: return Semicolon;
		case 40: return Quote;
		case 41: return Grave;
		case 42: return Shift;
		case 43: return Backslash;
		case 51: return Comma;
		case 52: return Period;
		case 53: return Slash;
		case 54: return Shift;
		case 55: return Multiply;
		case 56: return Menu;
		case 57: return Space;
		case 58: return CapsLock;
		case 69: return NumLock;
		case 70: return ScrollLock;
		case 71: return Numpad0 + 7;
		case 72: return Numpad0 + 8;
		case 73: return Numpad0 + 9;
		case 74: return Subtract;
		case 75: return Numpad0 + 4;
		case 76: return Numpad0 + 5;
		case 77: return Numpad0 + 6;
		case 78: return Add;
		case 79: return Numpad0 + 1;
		case 80: return Numpad0 + 2;
		case 81: return Numpad0 + 3;
		case 82: return Numpad0;
		case 83: return Decimal;
		case 86: return 0xE2; // the key left of Z on 102-key keyboards
		case 87: return F1 + 10;
		case 88: return F1 + 11;
		case 0x9C: return Return;
		case 0x9D: return Control;
		case 0xB5: return Divide;
		case 0xB7: return PrintScreen;
		case 0xB8: return Menu;
		case 0xC5: return Pause;
		case 0xC7: return Home;
		case 0xC8: return Up;
		case 0xC9: return PageUp;
		case 0xCB: return Left;
		case 0xCD: return Right;
		case 0xCF: return End;
		case 0xD0: return Down;
		case 0xD1: return PageDown;
		case 0xD2: return Insert;
		case 0xD3: return Delete;
		case 0xDB: return LeftWindows;
		case 0xDC: return RightWindows;
		case 0xDD: return Apps;
		case 0xA0: return 0xAD; // volume mute
		case 0xAE: return 0xAE; // volume down
		case 0xB0: return 0xAF; // volume up
		default: return 0;
	}
}

// The virtual key of an evdev key code, with the left and right modifiers apart (as the keysym table gives
// them); 0 for keys that have none.
constexpr uint32_t VirtualKeyFromEvdev(uint32_t code)
{
	using namespace VirtualKey;
	switch (code)
	{
		case 42: return LeftShift;
		case 54: return RightShift;
		case 29: return LeftControl;
		case 97: return RightControl;
		case 56: return LeftMenu;
		case 100: return RightMenu;
		default: return VirtualKeyFromDik(DikFromEvdev(code));
	}
}
