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
