#pragma once

// A minimal BIOS image for tests that reset the EE memory: a RESET file of recognisable words, the ROM
// directory and a ROMVER file, filling the 4 MB ROM area. The words at `MarkerOffset` of the ROM are
// MarkerWord so a test can find the image through the memory maps.

#include "Utilities/Types.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace TestBios
{
inline constexpr u32 MarkerOffset = 0x100;
inline constexpr u32 MarkerWord = 0xb105b105;

inline void Put32(std::vector<u8>& image, size_t at, u32 value)
{
	std::memcpy(image.data() + at, &value, 4);
}

// Writes the image to `path`; false when it cannot.
inline bool Write(const std::string& path)
{
	std::vector<u8> image(0x400000, 0);
	auto entry = [&](size_t at, const char* name, u32 size)
	{
		std::memcpy(image.data() + at, name, std::strlen(name));
		Put32(image, at + 12, size);
	};
	// Directory: RESET (0x200 bytes at 0), ROMDIR (its own 64 bytes at 0x200), ROMVER (16 bytes), end.
	entry(0x200, "RESET", 0x200);
	entry(0x210, "ROMDIR", 0x40);
	entry(0x220, "ROMVER", 0x10);
	std::memcpy(image.data() + 0x240, "0160EC20040614\n", 15);
	Put32(image, MarkerOffset, MarkerWord);
	std::FILE* f = std::fopen(path.c_str(), "wb");
	if (!f)
		return false;
	const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
	return std::fclose(f) == 0 && ok;
}
} // namespace TestBios
