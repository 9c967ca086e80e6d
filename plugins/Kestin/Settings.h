#pragma once

// Kestin's settings record: the pads' types, the input interfaces, the switches of the General page and the
// files the settings live in.

#include "PadState.h"

#include <cstdint>
#include <string>

namespace Kestin
{
enum CloseHackBits : uint8_t
{
	CloseHack_SendEscape = 1, // "Send escape on window close"
	CloseHack_Exit = 2,       // "Exit emulator on window close"
};

// The input interfaces a device comes through; the numbers are stored in the settings file.
enum DeviceApi : int32_t
{
	Api_None = 0,
	Api_DirectInput = 1, // evdev devices here, under the name the settings have always used
	Api_WindowMessages = 2,
	Api_RawInput = 3, // XInput2 raw events here
	Api_XInput = 4,   // game controllers through SDL here
	Api_DualShock3 = 5,
	Api_IgnoreKeys = 7,
};

struct Settings
{
	int32_t padType[PortCount][SlotCount];
	uint8_t autoAnalog[PortCount][SlotCount];
	uint8_t closeHacks;
	int32_t keyboardMode; // a DeviceApi (1 to 3)
	int32_t mouseMode;    // 0 none, else a DeviceApi (1 to 3)

	// The fifteen switches, in the order of the settings file.
	uint8_t forceHide;            // "Force Cursor Hide"
	uint8_t mouseUnfocus;         // "Mouse Unfocus"
	uint8_t background;           // "Background"
	uint8_t multipleBinding;      // "Multiple Bindings"
	uint8_t directInputGames;     // "DirectInput Game Devices"
	uint8_t xInput;               // "XInput"
	uint8_t dualShock3;           // "DualShock 3"
	uint8_t multitap[PortCount];  // "Multitap 1", "Multitap 2"
	uint8_t escapeFullscreenHack; // "Escape Fullscreen Hack"
	uint8_t disableScreenSaver;   // "Disable Screen Saver"
	uint8_t logging;              // "Logging"
	uint8_t saveStateTitle;       // "Save State in Title"
	uint8_t guitarHero2;          // "GH2"
	uint8_t vistaVolume;          // "Vista Volume"

	int32_t volume;    // 0 to 100
	int32_t osVersion; // the major version the volume control depends on

	std::wstring lastConfigPath; // the folder and name of the last binding file
	std::wstring lastConfigName;

	// Every value as an empty settings file gives it.
	void SetDefaults();
};

extern Settings g_settings;

// The settings file: "inis/Kestin.ini" until the host names its settings folder.
extern std::string g_iniFile;
// Set until the host names its settings folder or the first load has made "inis".
extern bool g_createInisFolder;

// Longest settings file name, in characters.
constexpr size_t MaxIniFileChars = 520;

// The host's settings folder: the settings file becomes "<folder>/Kestin.ini". A null folder, or one whose
// file name would pass the limit, changes nothing.
void SetSettingsFolder(const char* folder);
} // namespace Kestin
