/*
 * Reads and writes INI-style files as lists of text lines, with no cache: each lookup or write
 * reads the file again. ReadLines supplies the lines, SectionName and Entry classify them, and
 * names are compared without regard to ASCII case. WriteString edits the list in memory and then
 * rewrites the whole file, so lines it doesn't touch keep their text. The unsigned variants go
 * through the string ones.
 */
#include "Utilities/PrivateProfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <strings.h>
#include <vector>

namespace
{
std::string Trim(const std::string& text)
{
	const size_t first = text.find_first_not_of(" \t\r\n");
	if (first == std::string::npos)
		return {};
	const size_t last = text.find_last_not_of(" \t\r\n");
	return text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const char* b)
{
	return strcasecmp(a.c_str(), b) == 0;
}

// "[Name]" gives Name; anything else is not a section line.
bool SectionName(const std::string& line, std::string& name)
{
	const std::string t = Trim(line);
	if (t.size() < 2 || t.front() != '[')
		return false;
	// Text after the closing bracket is ignored, so "[Video] x" still names the section Video.
	const size_t close = t.find(']');
	if (close == std::string::npos)
		return false;
	name = Trim(t.substr(1, close - 1));
	return true;
}

// "Key=Value" gives both; a line without "=" is no entry.
bool Entry(const std::string& line, std::string& key, std::string& value)
{
	// The first "=" splits the line, so "a=b=c" gives key "a" and value "b=c".
	const size_t eq = line.find('=');
	if (eq == std::string::npos)
		return false;
	key = Trim(line.substr(0, eq));
	value = Trim(line.substr(eq + 1));
	return !key.empty();
}

std::vector<std::string> ReadLines(const std::string& path)
{
	std::vector<std::string> lines;
	std::ifstream in(path, std::ios::binary);
	std::string line;
	while (std::getline(in, line))
	{
		// The stream is binary, so the CR of a CRLF ending survives getline and has to be dropped
		// here; WriteString adds it back.
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		lines.push_back(line);
	}
	return lines;
}
} // namespace

namespace PrivateProfile
{
std::string NativePath(const char* path)
{
	std::string native = path ? path : "";
	std::replace(native.begin(), native.end(), '\\', '/');
	return native;
}

std::string GetString(const char* section, const char* key, const char* defaultValue, const char* path)
{
	// An unreadable file yields no lines, so the lookup falls through to the default. With
	// duplicate keys the first match wins.
	const std::vector<std::string> lines = ReadLines(NativePath(path));
	bool inSection = false;
	for (const std::string& line : lines)
	{
		std::string name, k, v;
		if (SectionName(line, name))
			inSection = SameName(name, section);
		else if (inSection && Entry(line, k, v) && SameName(k, key))
			return v;
	}
	return defaultValue ? defaultValue : "";
}

uint32_t GetString(const char* section, const char* key, const char* defaultValue, char* dest, uint32_t size,
				   const char* path)
{
	if (dest == nullptr || size == 0)
		return 0;
	const std::string value = GetString(section, key, defaultValue, path);
	// Longer values are cut to size - 1 bytes to leave room for the terminator: with size 4,
	// "12345" becomes "123" and 3 is returned.
	const size_t count = std::min<size_t>(value.size(), size - 1);
	std::memcpy(dest, value.data(), count);
	dest[count] = 0;
	return uint32_t(count);
}

bool WriteString(const char* section, const char* key, const char* value, const char* path)
{
	const std::string native = NativePath(path);
	std::vector<std::string> lines = ReadLines(native);
	const std::string entry = std::string(key) + "=" + (value ? value : "");

	// Find the section and, inside it, the key or the line after the section's last entry.
	bool sectionFound = false, replaced = false;
	size_t insertAt = lines.size();
	for (size_t i = 0; i < lines.size(); ++i)
	{
		std::string name, k, v;
		if (SectionName(lines[i], name))
		{
			if (sectionFound)
				break; // the next section begins: a new key goes before it
			if (SameName(name, section))
			{
				sectionFound = true;
				insertAt = i + 1;
			}
		}
		else if (sectionFound)
		{
			if (Entry(lines[i], k, v) && SameName(k, key))
			{
				lines[i] = entry;
				replaced = true;
				break;
			}
			// Blank lines don't move the insertion point. For "[A]", "x=1", "", "[B]" a new key of
			// A goes in at index 2, straight after "x=1" and before the blank line.
			if (!Trim(lines[i]).empty())
				insertAt = i + 1;
		}
	}
	if (!replaced)
	{
		if (!sectionFound)
		{
			lines.push_back(std::string("[") + section + "]");
			lines.push_back(entry);
		}
		else
			lines.insert(lines.begin() + insertAt, entry);
	}

	// Opening truncates the file, which is why all lines were read beforehand. A file that didn't
	// exist is created here.
	std::FILE* out = std::fopen(native.c_str(), "wb");
	if (out == nullptr)
		return false;
	bool ok = true;
	for (const std::string& line : lines)
		ok = ok && std::fprintf(out, "%s\r\n", line.c_str()) >= 0;
	// fclose comes first so that it runs even after a failed print; it also reports errors from
	// flushing buffered data.
	return std::fclose(out) == 0 && ok;
}

uint32_t GetUnsigned(const char* section, const char* key, const char* path)
{
	char text[20];
	GetString(section, key, "", text, sizeof(text), path);
	return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

bool WriteUnsigned(const char* section, const char* key, uint32_t value, const char* path)
{
	char text[16];
	std::snprintf(text, sizeof(text), "%u", value);
	return WriteString(section, key, text, path);
}
} // namespace PrivateProfile
