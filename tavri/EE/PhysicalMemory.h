#pragma once

// The EE's view of guest physical memory through the physical map, for the few EE paths that address
// it directly (the fast-boot redirection, the debug-call channel).

#include "Memory/vtlb.h"

#include <string>

// The host address of a physical address below 0x20000000, or null for a page served by handlers.
inline u8* eePhysicalHost(u32 physical)
{
	if (physical >= 0x20000000)
		return nullptr;
	const u32 entry = vtlbPhysicalMap[physical >> VtlbPageShift];
	if (entry & VtlbHandlerBit)
		return nullptr;
	return reinterpret_cast<u8*>(static_cast<uptr>(entry) + (physical & (VtlbPageSize - 1)));
}

// The zero-terminated text at a physical address, cut at maxLength bytes and where the memory it
// lies in ends (the first page without host memory), so a missing terminator cannot run past it.
inline std::string eePhysicalString(u32 physical, u32 maxLength)
{
	std::string text;
	while (text.size() < maxLength)
	{
		const u8* host = eePhysicalHost(physical);
		if (!host || *host == 0)
			break;
		text += static_cast<char>(*host);
		++physical;
	}
	return text;
}
