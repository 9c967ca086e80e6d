#pragma once

// State of units whose own variables are not there yet, held here so that every section of a state keeps its exact
// size and place today. Each record is taken over by its unit: the unit then freezes its own variables in the same
// bytes and the record goes.

#include "Utilities/Types.h"

struct SaveStateHeldRecords
{
	// "SPRdma": fromSPR finished, toSPR finished, MFIFO quadwords written and not yet announced.
	u8 sprFromFinished;
	u8 sprToFinished;
	u32 sprMfifoTransferred;
};

extern SaveStateHeldRecords saveStateHeld;

// Bytes of each section behind its tag, the nested sections' tags included (what a unit taking a record over must
// keep).
struct SaveStateSectionSizes
{
	static constexpr u32 Tag = 32;
	static constexpr u32 CpuRegs = 984 + 792 + 264 + 2304;
	static constexpr u32 Cycles = 5 * 4 + 8;
	static constexpr u32 EeCounters = 112 + 12 + 12 + 4 + 4;
	static constexpr u32 Sio2 = 8628;
	static constexpr u32 Cdrom = 39348;
	static constexpr u32 Cdvd = 65756;
	static constexpr u32 Deci2 = 4 + 4 + 256;
	static constexpr u32 SprDma = 1 + 1 + 4;
	static constexpr u32 GifDma = 4 + 4 + 1 + 4;
	static constexpr u32 IopCounters = 320 + 4 + 4;
	static constexpr u32 Sio = 320 + 128;
};
