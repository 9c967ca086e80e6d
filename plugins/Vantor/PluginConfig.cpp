/*
 * Keeps the settings record in memory and moves it to and from the ini file. A load starts from
 * the defaults, reads the keys and then derives the window size from VTOptions, so the option bits
 * decide the final width and height. When the file cannot be opened, the defaults are written out
 * and stay in force.
 */
#include "PluginConfig.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "Utilities/PrivateProfile.h"
#include "VantorLog.h"
#include "VantorPlugin.h"

PluginConfig config = {1, 0, 0, 1, 0, 0, 0, 640, 480, false, 0, false};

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

void PluginConfig::SetDefaults()
{
	*this = PluginConfig{};
	mrtDepth = 1;
	bilinear = 1;
	width = 640;
	height = 480;
}

std::string IniFilePath()
{
	return (std::filesystem::path(SettingsFolder.utf8_string()) / "vantor-rx.ini").string();
}

void ReadIniSettings()
{
	// This also zeroes autoOptions and fileLogging, which the file does not hold, so they have to
	// be set after a load.
	config.SetDefaults();
	const std::string path = IniFilePath();
	if (std::FILE* file = std::fopen(path.c_str(), "r"))
		std::fclose(file);
	else
	{
		ShowMessageBox("Unable to open Vantor-RX's ini file!");
		std::error_code ignored;
		std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
		WriteIniSettings();
		// Returning here skips the load rules, so this call leaves VTOption_Loaded clear.
		return;
	}
	config.interlace = static_cast<u8>(ReadValue("Interlace", path));
	config.antiAlias = static_cast<u8>(ReadValue("Antialiasing", path));
	config.VTOptions = ReadValue("VTOptions", path);
	config.advancedOptions = ReadValue("AdvancedOptions", path);
	config.bilinear = static_cast<u8>(ReadValue("Bilinear", path));
	config.width = static_cast<s32>(ReadValue("Width", path));
	config.height = static_cast<s32>(ReadValue("Height", path));
	config.skipDraw = static_cast<s32>(ReadValue("SkipDraw", path));
	// The cast to eight bits comes first: 5 falls back to 0, while 257 has already become 1.
	if (config.antiAlias > 4)
		config.antiAlias = 0;
	// The window size is the one of VTOptions bits 6-7; wide screen gives the 16:9 heights.
	static const s32 widths[4] = {640, 800, 1024, 1280};
	static const s32 heights[2][4] = {{480, 600, 768, 960}, {360, 450, 576, 720}};
	config.wideScreen = (config.VTOptions & VTOption_WideScreen) != 0;
	// The mask keeps the index within 0 to 3. VTOptions 0x88 has the wide-screen bit and size 2,
	// which gives 1024 x 576.
	const u32 size = (config.VTOptions & VTOption_WindowSizeMask) >> 6;
	config.width = widths[size];
	config.height = heights[config.wideScreen ? 1 : 0][size];
	config.VTOptions = (config.VTOptions & ~(VTOption_CaptureAvi | VTOption_Wireframe)) | VTOption_Loaded;
	if (config.width <= 0 || config.height <= 0)
	{
		config.width = 640;
		config.height = 480;
	}
}

void WriteIniSettings()
{
	const std::string path = IniFilePath();
	WriteValue("Interlace", config.interlace, path);
	WriteValue("Antialiasing", config.antiAlias, path);
	WriteValue("Bilinear", config.bilinear, path);
	WriteValue("VTOptions", config.VTOptions, path);
	WriteValue("AdvancedOptions", config.advancedOptions, path);
	WriteValue("Width", static_cast<u32>(config.width), path);
	WriteValue("Height", static_cast<u32>(config.height), path);
	WriteValue("SkipDraw", static_cast<u32>(config.skipDraw), path);
}
