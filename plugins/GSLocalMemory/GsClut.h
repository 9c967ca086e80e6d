#pragma once

// The GS CLUT buffer (ClutCopy): loading it from GS memory in both storage modes, comparing it with CLUTs
// in memory and in memory textures, and turning indexed texels into colours.
//
// Layout of ClutCopy: a 32-bit entry i of CSA c lies at byte 64 x (c & 15) + 4i. A 16-bit entry i of CSA c
// lies at 64 x (c & 15) + 4i + 2 x (c >> 4): each 32-bit slot holds two 16-bit entries, CSA 0-15 name the
// low halves and CSA 16-31 the high halves, and entries past the 16 of one CSA continue with the next CSA:
// from CSA 0-15 through the low halves of the groups up to 15 and then the high halves from group 0; from
// CSA 16 + k through the high halves of groups k, k + 1, ... into the second kilobyte.

#include "Utilities/Types.h"

// CLUT-relevant fields of a latched TEX0 and of TEXCLUT.
struct ClutLoadParams
{
	u32 cbp;        // block pointer of the CLUT in GS memory
	u32 texturePsm; // 256 entries for PSMT8/PSMT8H ((psm & 3) == 3), else 16
	u32 cpsm;       // lowest bit cleared: 0 PSMCT32/24, 2 PSMCT16, 0xA PSMCT16S
	u32 csm;        // 0 CSM1, 1 CSM2
	u32 csa;
	u32 cbw; // TEXCLUT: CBW x 64
	u32 cou; // COU x 16
	u32 cov;
};

// Loads the CLUT into ClutCopy. A CSM2 CLUT whose last entry lies at or past the end of GS memory is not
// loaded ("texClutWrite out of bounds." is logged) and false comes back.
bool WriteClut(const ClutLoadParams& params);

// True when the CLUT stored at `clut` in GS memory in the CSM1 arrangement differs from ClutCopy at the
// CSA: 32-bit entries (64 or 1024 bytes), 16-bit entries (32 or 512 bytes).
bool CompareClutMemory32(u32 csa, u32 bytes, const u8* clut);
bool CompareClutMemory16(u32 csa, u32 bytes, const u8* clut);

// True when a memory texture's stored CLUT (consecutive entries) differs from ClutCopy at the CSA.
bool CompareClutCopy32(u32 csa, u32 bytes, const u32* stored);
bool CompareClutCopy16(u32 bytes, const u16* stored, u32 csa);

// The 16-bit entries of ClutCopy at the CSA as consecutive entries.
void GetClut16(u32 bytes, u16* dst, u32 csa);

// Indexed texels of a memory texture to colours: for each of `rows` rows of MemoryTextureWidth words of
// source, PSMT8 4N texels (a byte each), PSMT4 8N (two a byte, low nibble first), PSMT8H, PSMT4HL, PSMT4HH
// N (from bits 24-31, 24-27, 28-31 of each word), N = MemoryTextureWidth. Other formats give nothing.
void ClutIndexedToColor32(u32 texturePsm, u32* dst, const u32* clut, u32 rows, const u8* src);
void ClutIndexedToColor16(u32 texturePsm, u16* dst, const u16* clut, u32 rows, const u8* src);
