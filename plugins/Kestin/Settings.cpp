/*
 * Holds the one global settings record and the path of its file, and fills the record with
 * defaults as the library loads, so code that runs before LoadSettings already finds usable
 * values.
 */
#include "Settings.h"

#include <wx/string.h>

namespace Kestin
{
Settings g_settings;
std::string g_iniFile = "inis/Kestin.ini";
bool g_createInisFolder = true;

namespace
{
// Relies on definition order: g_settings stands above s_defaults in this file, so it is
// constructed before this constructor writes its strings.
struct DefaultsAtLoad
{
	DefaultsAtLoad() { g_settings.SetDefaults(); }
} s_defaults;
} // namespace

void Settings::SetDefaults()
{
	for (int port = 0; port < PortCount; ++port)
		for (int slot = 0; slot < SlotCount; ++slot)
		{
			padType[port][slot] = PadType_DualShock2;
			autoAnalog[port][slot] = 0;
		}
	closeHacks = 0;
	keyboardMode = Api_WindowMessages;
	mouseMode = Api_None;
	forceHide = 0;
	mouseUnfocus = 1;
	background = 1;
	multipleBinding = 0;
	directInputGames = 1;
	xInput = 1;
	dualShock3 = 0;
	multitap[0] = multitap[1] = 0;
	escapeFullscreenHack = 1;
	disableScreenSaver = 1;
	logging = 0;
	saveStateTitle = 0;
	guitarHero2 = 0;
	vistaVolume = 1;
	volume = 100;
	osVersion = 6;
	lastConfigPath = L"inis";
	lastConfigName = L"Kestin.kestin";
}

void SetSettingsFolder(const char* folder)
{
	if (folder == nullptr)
		return;
	const std::string file = std::string(folder) + "/Kestin.ini";
	if (wxString::FromUTF8(file.c_str()).length() > MaxIniFileChars)
		return;
	g_iniFile = file;
	// LoadSettings then no longer creates "inis".
	g_createInisFolder = false;
}
} // namespace Kestin
