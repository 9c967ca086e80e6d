#pragma once

// Ostrel's three settings, global for the library's lifetime: the image to open, the folder the open-file dialog
// starts in, and whether a block dump of every read is written while playing.
//
// They live in the ini file "Ostrel.ini" of the settings folder the host names (setSettingsDir; "inis" until then),
// section "ZA2VOD", under the value names "IsoFile", "CurrentWorkingFolder" and "BlockDump". The two paths are
// binary values of all 256 bytes of their buffers, zero padding included, written as 512 hexadecimal digits.

#include <cstdint>
#include <string>

constexpr int OstrelPathSize = 256;

extern char IsoFile[OstrelPathSize];
extern char CurrentWorkingFolder[OstrelPathSize];
extern int32_t BlockDump;

void OstrelSetSettingsFolder(const char* folder);
std::string OstrelSettingsPath();

// Empties IsoFile, then reads the three values; a file without the section is created from the values in memory,
// and a value that is missing keeps its setting.
void LoadConfig();
// Writes the three values; failures are not reported.
void SaveConfig();

// Copies at most 255 characters of `text` into a path setting, always ending it with a zero.
void OstrelSetPath(char (&setting)[OstrelPathSize], const char* text);
