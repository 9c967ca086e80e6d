/*
 * Loads and saves the settings file and turns a game's CRC into option bits and thresholds.
 * Reading first sets defaults, then either writes them to a new file or replaces them with the
 * stored values, from which the window size is taken. SetGameCrc combines the advanced options
 * held in the settings with the host's bits, so it depends on the settings having been read
 * before.
 */
#include "BriselSettings.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "BriselDevice.h"
#include "BriselPlugin.h"
#include "Utilities/PrivateProfile.h"

u32 lastCrc = 0;
s32 VALIDATE_THRESH = 8;
s32 TEXDESTROY_THRESH = 16;
u32 savedWindowStyle = 0;

namespace
{
const char* const Section = "Settings";

u32 ReadValue(const char* key, const std::string& path)
{
	return PrivateProfile::GetUnsigned(Section, key, path.c_str());
}

void WriteValue(const char* key, u32 value, const std::string& path)
{
	PrivateProfile::WriteUnsigned(Section, key, value, path.c_str());
}
} // namespace

void WindowSizeOfOptions(u32 options, s32& width, s32& height)
{
	static const s32 widths[8] = {640, 800, 1024, 1280, 960, 1280, 1920, 640};
	static const s32 heights[8] = {480, 600, 768, 960, 540, 720, 1080, 480};
	// Bits 4-6 pick the size: options 0x30 gives index 3, which is 1280 by 960. Index 7 repeats
	// the 640 by 480 of index 0.
	const u32 index = (options >> 4) & 7;
	width = widths[index];
	height = heights[index];
}

void ReadIniSettings()
{
	settings = BriselSettings{};
	settings.bilinear = 1;
	windowWidth = 640;
	windowHeight = 480;
	mrtDepth = 1;
	savedWindowStyle = 0;

	const std::string path = SettingsFilePath();
	if (std::FILE* file = std::fopen(path.c_str(), "r"))
		std::fclose(file);
	else
	{
		// One level of folder: the host's settings folder itself (a failure shows in the write, which is ignored).
		mkdir(settingsDir.c_str(), 0777);
		// The new file gets the defaults set above. Option_Loaded stays clear on this path.
		WriteIniSettings();
		return;
	}
	settings.interlace = static_cast<u8>(ReadValue("Interlace", path));
	settings.antialiasing = static_cast<u8>(ReadValue("Antialiasing", path));
	settings.options = ReadValue("Options", path);
	settings.advancedOptions = ReadValue("AdvancedOptions", path);
	settings.bilinear = static_cast<u8>(ReadValue("Bilinear", path));
	PrivateProfile::GetString(Section, "AviCompressor", "", settings.aviCompressor, sizeof(settings.aviCompressor),
							  path.c_str());
	// The value was cut to a byte above, so 256 arrives as 0, and 5 to 255 become 0 here.
	if (settings.antialiasing > 4)
		settings.antialiasing = 0;
	WindowSizeOfOptions(settings.options, windowWidth, windowHeight);
	// Full screen, recording and wireframe are not carried over from the file, so each reading
	// starts without them.
	settings.options = (settings.options & ~(Option_FullScreen | Option_Recording | Option_Wireframe)) | Option_Loaded;
}

void WriteIniSettings()
{
	const std::string path = SettingsFilePath();
	WriteValue("Interlace", static_cast<u32>(settings.interlace), path);
	WriteValue("Antialiasing", static_cast<u32>(settings.antialiasing), path);
	WriteValue("Bilinear", static_cast<u32>(settings.bilinear), path);
	WriteValue("Options", settings.options, path);
	WriteValue("AdvancedOptions", settings.advancedOptions, path);
}

void SetGameCrc(u32 crc, s32 options)
{
	gameOptions = static_cast<u32>(options) | settings.advancedOptions | GameOption_Path3Hack;
	// Set back first so that a value raised for an earlier game does not stay.
	VALIDATE_THRESH = 8;
	mrtDepth = (mrtCapable && !(settings.advancedOptions & GameOption_DisableMrt)) ? 1 : 0;
	lastCrc = crc;
	switch (crc)
	{
		case 0x0e7807b2:
		case 0xa3d63039:
			gameOptions |= GameOption_GameFix;
			VALIDATE_THRESH = 64;
			TEXDESTROY_THRESH = 32;
			break;
		case 0x7d2fe035: VALIDATE_THRESH = 24; break;
		case 0x54a548b4: SetExactColorConstant(true); break;
		default: break;
	}
	std::printf("Brisel: Set game options: 0x%8.8x\n", gameOptions);
	std::fflush(stdout);
}
