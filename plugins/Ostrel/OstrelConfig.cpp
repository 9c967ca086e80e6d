/*
 * Holds the settings in three globals and moves them between memory and the ini file, with the
 * path buffers turned into hexadecimal text and back. LoadConfig and SaveConfig build the file's
 * path anew on each call, so a folder set through OstrelSetSettingsFolder counts from the next
 * load or save.
 */
#include "OstrelConfig.h"

#include "Utilities/PrivateProfile.h"

#include <cstdlib>
#include <cstring>

char IsoFile[OstrelPathSize];
char CurrentWorkingFolder[OstrelPathSize];
int32_t BlockDump;

namespace
{
constexpr const char* Section = "ZA2VOD";
// Default handed to GetString, so that an absent value can be told from one that is present but
// empty.
constexpr const char* Missing = "\x01missing";
std::string settingsFolder = "inis";

std::string ToHex(const char (&bytes)[OstrelPathSize])
{
	static const char digits[] = "0123456789ABCDEF";
	std::string text;
	text.reserve(OstrelPathSize * 2);
	for (const char c : bytes)
	{
		// Where char is signed, a byte above 127 would be negative and index outside the digit
		// table. The byte 0x4A becomes "4A".
		const auto b = static_cast<unsigned char>(c);
		text += digits[b >> 4];
		text += digits[b & 15];
	}
	return text;
}

int HexDigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return -1;
}

// A binary value back into its buffer. A value that is no such hex string (written by hand) is taken as the path.
void FromValue(const std::string& value, char (&setting)[OstrelPathSize])
{
	bool hex = value.size() == OstrelPathSize * 2;
	// Decoded aside, so a bad digit halfway never leaves a half-written setting.
	char bytes[OstrelPathSize] = {};
	for (size_t i = 0; hex && i < OstrelPathSize; ++i)
	{
		const int hi = HexDigit(value[2 * i]), lo = HexDigit(value[2 * i + 1]);
		if (hi < 0 || lo < 0)
			hex = false;
		else
			bytes[i] = static_cast<char>(hi * 16 + lo);
	}
	if (hex)
	{
		// The digits may fill all 256 bytes, so the terminator is forced.
		bytes[OstrelPathSize - 1] = 0;
		std::memcpy(setting, bytes, OstrelPathSize);
	}
	else
		OstrelSetPath(setting, value.c_str());
}
} // namespace

void OstrelSetSettingsFolder(const char* folder)
{
	settingsFolder = folder && *folder ? folder : "inis";
}

std::string OstrelSettingsPath()
{
	std::string path = settingsFolder;
	if (!path.empty() && path.back() != '/')
		path += '/';
	return path + "Ostrel.ini";
}

void OstrelSetPath(char (&setting)[OstrelPathSize], const char* text)
{
	// Supplies the last byte's zero, which strncpy never reaches, and makes null text an empty
	// path. Because it runs first, `text` must not point into `setting`.
	std::memset(setting, 0, OstrelPathSize);
	if (text)
		std::strncpy(setting, text, OstrelPathSize - 1);
}

void SaveConfig()
{
	const std::string path = OstrelSettingsPath();
	PrivateProfile::WriteString(Section, "IsoFile", ToHex(IsoFile).c_str(), path.c_str());
	PrivateProfile::WriteString(Section, "CurrentWorkingFolder", ToHex(CurrentWorkingFolder).c_str(), path.c_str());
	PrivateProfile::WriteString(Section, "BlockDump", std::to_string(BlockDump).c_str(), path.c_str());
}

void LoadConfig()
{
	std::memset(IsoFile, 0, sizeof(IsoFile));
	const std::string path = OstrelSettingsPath();
	const std::string iso = PrivateProfile::GetString(Section, "IsoFile", Missing, path.c_str());
	const std::string folder = PrivateProfile::GetString(Section, "CurrentWorkingFolder", Missing, path.c_str());
	const std::string dump = PrivateProfile::GetString(Section, "BlockDump", Missing, path.c_str());
	if (iso == Missing && folder == Missing && dump == Missing)
	{
		// No settings yet: the file gets the values in memory.
		SaveConfig();
		return;
	}
	if (iso != Missing)
		FromValue(iso, IsoFile);
	if (folder != Missing)
		FromValue(folder, CurrentWorkingFolder);
	// Base 0 accepts "0x10" as 16 and "010" as 8; text without a number gives 0.
	if (dump != Missing)
		BlockDump = static_cast<int32_t>(std::strtol(dump.c_str(), nullptr, 0));
}
