#pragma once

// Reading and writing values of a private-profile ini file: "[Section]" lines and "Key=Value" lines below them,
// the format plug-ins have always kept their own settings in. Section and key names compare without regard to
// letter case; values are taken trimmed of surrounding blanks. Backslashes in the file path are folder
// separators. Plain C++ without the GUI toolkit, so any plug-in can use it.

#include <cstdint>
#include <string>

namespace PrivateProfile
{
// The value of the key, or defaultValue when the file, the section or the key is missing. At most size - 1
// characters are copied to dest, which always ends with a zero; returns the number copied.
uint32_t GetString(const char* section, const char* key, const char* defaultValue, char* dest, uint32_t size,
				   const char* path);
std::string GetString(const char* section, const char* key, const char* defaultValue, const char* path);

// Stores the value under the key, adding the key (and the section) when they are missing, keeping every other line
// of the file as it was. Creates the file but no folder; false when the file cannot be written.
bool WriteString(const char* section, const char* key, const char* value, const char* path);

// The key's value as an unsigned decimal number, read from at most 19 characters the way the C library converts
// one: a value that does not start with digits, or a missing key, reads as 0.
uint32_t GetUnsigned(const char* section, const char* key, const char* path);
// Stores the value as an unsigned decimal number ("%u"), as WriteString does.
bool WriteUnsigned(const char* section, const char* key, uint32_t value, const char* path);

// The path with backslashes turned into forward slashes.
std::string NativePath(const char* path);
} // namespace PrivateProfile
