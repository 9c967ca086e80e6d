#pragma once

// The GS storage formats (PSM codes) that have a layout in GS memory.

#include "Utilities/Types.h"

enum GsPsm : u32
{
	PSMCT32 = 0x00,
	PSMCT24 = 0x01,
	PSMCT16 = 0x02,
	PSMCT16S = 0x0a,
	PSMT8 = 0x13,
	PSMT4 = 0x14,
	PSMT8H = 0x1b,
	PSMT4HL = 0x24,
	PSMT4HH = 0x2c,
	PSMT32Z = 0x30,
	PSMT24Z = 0x31,
	PSMT16Z = 0x32,
	PSMT16SZ = 0x3a,
};

// Bits per pixel of the format's page layout; 0 for a code without a layout.
constexpr u32 PsmLayoutBits(u32 psm)
{
	switch (psm)
	{
		case PSMCT32:
		case PSMCT24:
		case PSMT8H:
		case PSMT4HL:
		case PSMT4HH:
		case PSMT32Z:
		case PSMT24Z: return 32;
		case PSMCT16:
		case PSMCT16S:
		case PSMT16Z:
		case PSMT16SZ: return 16;
		case PSMT8: return 8;
		case PSMT4: return 4;
		default: return 0;
	}
}
