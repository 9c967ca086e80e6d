#pragma once

// Two savestates compared byte for byte, and where they first differ, by the section of the state.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Utilities/Types.h"

namespace RomHarness
{
// The section a byte of a state lies in: the last section tag before it.
inline std::string SectionOf(const std::vector<u8>& state, size_t offset)
{
	static const char* const tags[] = {
		"BIOS",      "cpuRegs",  "Cycles", "EE-Subsystems", "vuMicroRegs", "VIFdma",         "SIFdma",      "IPU",
		"IPUdma",    "Gif Unit", "GIFdma", "SPRdma",        "EE-Hardware", "IOP-Subsystems", "iopCounters", "sio",
		"hostFiles", "sio2",     "cdrom",  "cdvd",          "deci2",       "Plugin:"};
	size_t best = 0;
	std::string name = "the memory images";
	for (const char* tag : tags)
	{
		const size_t length = std::strlen(tag);
		for (size_t at = 0; at + length <= offset && at + length <= state.size(); ++at)
			if (std::memcmp(state.data() + at, tag, length) == 0 && at >= best)
			{
				best = at;
				name = tag;
			}
	}
	return name + " + " + std::to_string(offset - best);
}

// Empty when both states are the same bytes; otherwise where they first differ.
inline std::string StateDifference(const std::vector<u8>& expected, const std::vector<u8>& actual)
{
	if (expected.empty() || actual.empty())
		return "a state is missing";
	const size_t common = std::min(expected.size(), actual.size());
	for (size_t i = 0; i < common; ++i)
		if (expected[i] != actual[i])
		{
			char text[128];
			std::snprintf(text, sizeof(text), "first difference at %zu (%s): 0x%02X instead of 0x%02X", i,
						  SectionOf(expected, i).c_str(), actual[i], expected[i]);
			return text;
		}
	return expected.size() == actual.size()
			   ? std::string()
			   : "sizes differ: " + std::to_string(actual.size()) + " instead of " + std::to_string(expected.size());
}
} // namespace RomHarness
