#pragma once

// Windows virtual-key codes, the key numbers that cross the plug-in interface (keyEvent), and the one table
// that turns X11 keysyms into them. Every part of the program that reads keys from an X window (the pad
// plug-ins, the GS plug-ins' output windows) translates through it, so a key means the same everywhere.
//
// Header only, and free of X11 headers: the keysym numbers are the X protocol's, fixed by the X11 standard.

#include <cstdint>

namespace VirtualKey
{
enum : uint32_t
{
	Backspace = 0x08,
	Tab = 0x09,
	Return = 0x0D,
	Shift = 0x10,
	Control = 0x11,
	Menu = 0x12, // Alt
	Pause = 0x13,
	CapsLock = 0x14,
	Escape = 0x1B,
	Space = 0x20,
	PageUp = 0x21,
	PageDown = 0x22,
	End = 0x23,
	Home = 0x24,
	Left = 0x25,
	Up = 0x26,
	Right = 0x27,
	Down = 0x28,
	PrintScreen = 0x2C,
	Insert = 0x2D,
	Delete = 0x2E,
	Digit0 = 0x30,  // '0'..'9' are 0x30..0x39
	LetterA = 0x41, // 'A'..'Z' are 0x41..0x5A
	LeftWindows = 0x5B,
	RightWindows = 0x5C,
	Apps = 0x5D,
	Numpad0 = 0x60, // 0x60..0x69
	Multiply = 0x6A,
	Add = 0x6B,
	Separator = 0x6C,
	Subtract = 0x6D,
	Decimal = 0x6E,
	Divide = 0x6F,
	F1 = 0x70, // F1..F24 are 0x70..0x87
	NumLock = 0x90,
	ScrollLock = 0x91,
	LeftShift = 0xA0,
	RightShift = 0xA1,
	LeftControl = 0xA2,
	RightControl = 0xA3,
	LeftMenu = 0xA4,
	RightMenu = 0xA5,
	Semicolon = 0xBA, // ;:
	Plus = 0xBB,      // =+
	Comma = 0xBC,
	Minus = 0xBD,
	Period = 0xBE,
	Slash = 0xBF, // /?
	Grave = 0xC0, // `~
	LeftBracket = 0xDB,
	Backslash = 0xDC,
	RightBracket = 0xDD,
	Quote = 0xDE,
};
} // namespace VirtualKey

// The virtual-key code of an X11 keysym (as XLookupKeysym gives it for the key's first level); 0 for keys
// that have none.
constexpr uint32_t VirtualKeyFromKeysym(unsigned long keysym)
{
	using namespace VirtualKey;
	// Latin-1 letters and digits: both cases of a letter are one key.
	if (keysym >= 0x61 && keysym <= 0x7A) // a..z
		return static_cast<uint32_t>(keysym - 0x61 + LetterA);
	if (keysym >= 0x41 && keysym <= 0x5A) // A..Z
		return static_cast<uint32_t>(keysym);
	if (keysym >= 0x30 && keysym <= 0x39) // 0..9
		return static_cast<uint32_t>(keysym);
	if (keysym >= 0xFFBE && keysym <= 0xFFD5) // XK_F1..XK_F24
		return static_cast<uint32_t>(keysym - 0xFFBE + F1);
	if (keysym >= 0xFFB0 && keysym <= 0xFFB9) // XK_KP_0..XK_KP_9
		return static_cast<uint32_t>(keysym - 0xFFB0 + Numpad0);
	switch (keysym)
	{
		case 0xFF08: return Backspace; // XK_BackSpace
		case 0xFF09: return Tab;
		case 0xFF0D: return Return;
		case 0xFF8D: return Return; // XK_KP_Enter
		case 0xFF13: return Pause;
		case 0xFF14: return ScrollLock;
		case 0xFF1B: return Escape;
		case 0xFF50: return Home;
		case 0xFF51: return Left;
		case 0xFF52: return Up;
		case 0xFF53: return Right;
		case 0xFF54: return Down;
		case 0xFF55: return PageUp;
		case 0xFF56: return PageDown;
		case 0xFF57: return End;
		case 0xFF61: return PrintScreen;
		case 0xFF63: return Insert;
		case 0xFFFF: return Delete;
		case 0xFF67: return Apps; // XK_Menu
		case 0xFF7F: return NumLock;
		case 0xFFAA: return Multiply;
		case 0xFFAB: return Add;
		case 0xFFAC: return Separator;
		case 0xFFAD: return Subtract;
		case 0xFFAE: return Decimal;
		case 0xFFAF: return Divide;
		case 0xFFE1: return LeftShift;
		case 0xFFE2: return RightShift;
		case 0xFFE3: return LeftControl;
		case 0xFFE4: return RightControl;
		case 0xFFE5: return CapsLock;
		case 0xFFE9: return LeftMenu;  // XK_Alt_L
		case 0xFFEA: return RightMenu; // XK_Alt_R
		case 0xFE03: return RightMenu; // XK_ISO_Level3_Shift (AltGr)
		case 0xFFEB: return LeftWindows;
		case 0xFFEC: return RightWindows;
		case 0x0020: return Space;
		case 0x003B: return Semicolon;
		case 0x003D: return Plus;
		case 0x002C: return Comma;
		case 0x002D: return Minus;
		case 0x002E: return Period;
		case 0x002F: return Slash;
		case 0x0060: return Grave;
		case 0x005B: return LeftBracket;
		case 0x005C: return Backslash;
		case 0x005D: return RightBracket;
		case 0x0027: return Quote;
		default: return 0;
	}
}
