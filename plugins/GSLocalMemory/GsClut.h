#pragma once

// The GS CLUT buffer (ClutCopy): loading it from GS memory in both storage modes, comparing it with CLUTs
// in memory and in memory textures, and turning indexed texels into colours.
//
// Layout of ClutCopy: a 32-bit entry i of CSA c lies at byte 64 x (c & 15) + 4i. A 16-bit entry i of CSA c
// lies at 64 x (c & 15) + 4i + 2 x (c >> 4): each 32-bit slot holds two 16-bit entries, CSA 0-15 name the
// low halves and CSA 16-31 the high halves, and entries past the 16 of one CSA continue with the next.

#include "Utilities/Types.h"

// CLUT-relevant fields of a latched TEX0 and of TEXCLUT.
struct ClutLoadParams
{
	u32 cbp;        // block pointer of the CLUT in GS memory
	u32 texturePsm; // 256 entries for PSMT8/PSMT8H ((psm & 3) == 3), else 16
	u32 cpsm;       // PSMCT32/24 (0) or PSMCT16 (2), PSMCT16S (0xA)
	u32 csm;        // 0 CSM1, 1 CSM2
	u32 csa;
	u32 cbw; // TEXCLUT: CBW x 64
	u32 cou; // COU x 16
	u32 cov;
};

// Loads the CLUT into ClutCopy. A CSM2 CLUT whose last entry lies at or past the end of GS memory is not
// loaded ("texClutWrite out of bounds." is logged) and false comes back.
bool WriteClut(const ClutLoadParams& params);

// True when the CLUT stored at `clut` in GS memory in the CSM1 arrangement differs from ClutCopy at
// the CSA: 32-bit entries (64 or 1024 bytes), 16-bit entries (32 or 512 bytes).
bool CompareClutMemory32(u32 csa, u32 bytes, const u8* clut);
bool CompareClutMemory16(u32 csa, u32 bytes, const u8* clut);
