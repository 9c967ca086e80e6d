// The settings file: the 168 bytes of both pads' binding codes, no header. A short file keeps what it does not
// cover; a missing one keeps everything; a failed save is silent and leaves the old file.

#include "Merrow.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace Merrow
{
std::string g_settingsFolder = "inis";

void SetSettingsFolder(const char* folder)
{
	g_settingsFolder = folder ? folder : "inis";
	// The host's folders end with a separator; the file name brings its own.
	while (g_settingsFolder.size() > 1 && g_settingsFolder.back() == '/')
		g_settingsFolder.pop_back();
}

std::string SettingsPath()
{
	return g_settingsFolder + SettingsFileName;
}

void LoadSettings()
{
	if (FILE* file = std::fopen(SettingsPath().c_str(), "rb"))
	{
		uint8_t bytes[sizeof(PadBindings)];
		const size_t read = std::fread(bytes, 1, sizeof(bytes), file);
		std::fclose(file);
		// The file is little-endian, as this machine is.
		std::memcpy(&g_bindings, bytes, read);
	}
	// The vibration goes to the controller of the pad's lowest-indexed controller binding.
	for (int pad = 0; pad < PadCount; ++pad)
	{
		g_ports[pad].rumbleDevice = -1;
		for (int i = ControlCount - 1; i >= 0; --i)
		{
			const int32_t code = g_bindings.code[pad][i];
			if (code >= CodeButton && code < CodeEnd && ((code >> 8) & 15) < JoystickLimit)
				g_ports[pad].rumbleDevice = (code >> 8) & 15;
		}
	}
}

void SaveSettings()
{
	mkdir(g_settingsFolder.c_str(), 0777);
	// Written beside the file and moved over it, so that a failed write leaves the old settings.
	const std::string path = SettingsPath(), partial = path + ".new";
	FILE* file = std::fopen(partial.c_str(), "wb");
	if (!file)
		return;
	const bool written = std::fwrite(&g_bindings, 1, sizeof(g_bindings), file) == sizeof(g_bindings);
	if (std::fclose(file) == 0 && written)
		std::rename(partial.c_str(), path.c_str());
	else
		std::remove(partial.c_str());
}
} // namespace Merrow
