#include "IOP/IopHle.h"

#include "Memory/IopMemory.h"

#include <array>
#include <cstring>

namespace
{
constexpr u32 importTableMarker = 0x41e00000;
// A module's import table lists its stubs right after its header; no library imports anywhere near
// this many functions, and the bound keeps a stray J from scanning all of memory.
constexpr u32 importScanWords = 0x4000;

struct HleEntry
{
	char library[8];
	u32 index;
	IrxHleHandler handler;
};

// The firmware services the host performs itself.
constexpr std::array<HleEntry, 0> hleTable = {};
} // namespace

const char* irxImportLibraryName(u32 address)
{
	static char name[9];
	u32 at = address & ~3u;
	for (u32 n = 0; n < importScanWords && at >= 4; ++n)
	{
		at -= 4;
		if (iopRead32(at) != importTableMarker)
			continue;
		for (u32 i = 0; i < 8; ++i)
			name[i] = static_cast<char>(iopRead8(at + 12 + i));
		name[8] = 0;
		return name;
	}
	return nullptr;
}

IrxHleHandler irxHleHandler(const char* library, u32 index)
{
	for (const HleEntry& entry : hleTable)
		if (entry.index == index && std::strncmp(entry.library, library, 8) == 0)
			return entry.handler;
	return nullptr;
}
