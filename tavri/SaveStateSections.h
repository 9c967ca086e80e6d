#pragma once

// The sizes of the machine's savestate sections.

#include "Utilities/Types.h"

// Bytes of each section behind its tag, the nested sections' tags included (what a unit taking a record over must
// keep).
struct SaveStateSectionSizes
{
	static constexpr u32 Tag = 32;
	static constexpr u32 CpuRegs = 984 + 792 + 264 + 2304;
	static constexpr u32 Cycles = 5 * 4 + 8 + 4 + 8 + 8;
	static constexpr u32 EeCounters = 112 + 12 + 12 + 4 + 4;
	static constexpr u32 Sio2 = 8628;
	static constexpr u32 Cdrom = 39348;
	static constexpr u32 Cdvd = 65756;
	static constexpr u32 Deci2 = 4 + 4 + 256;
	static constexpr u32 SprDma = 1 + 1 + 4;
	static constexpr u32 EeHardware = 1040;
	static constexpr u32 GifDma = 4 + 4 + 1 + 4;
	static constexpr u32 IopCounters = 320 + 4 + 4;
	static constexpr u32 Sio = 320 + 128;
};
