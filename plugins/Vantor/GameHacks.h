#pragma once

// Per-game hacks: the automatic game-option bits and memory-texture thresholds a game's CRC selects, the reports of
// the active hacks, and the F9 stepping through single hacks.

#include "DrawFlush.h"
#include "Utilities/Types.h"

// The names of the game-option bits: entry 0 "No hack", entry k + 1 bit k for bits 0 to 30.
extern const char HackNameTable[32][64];

struct GameCrcRecord
{
	u32 crc, title, region, options;
	s32 validateThreshold, texDestroyThreshold; // -1 keeps the threshold
};
constexpr u32 GameCrcRecordCount = 166;
extern const GameCrcRecord GameCrcTable[GameCrcRecordCount];
// The first record of the CRC, null for none.
const GameCrcRecord* FindGameCrc(u32 crc);

// The skip-draw callbacks by title number (most titles have none); filled at the first GSsetGameCRC.
constexpr u32 SkipDrawTitleCount = 91;
extern SkipDrawCallback SkipDrawCallbacks[SkipDrawTitleCount];
void FillSkipDrawCallbacks();

// GSsetGameCRC: MRT depth from the game options, the game's record applied when the CRC is new, the hacks reported.
void SetGameCrc(u32 crc);
// "'%s' hack enabled." for each set bit.
void ReportHacks(u32 bits);
void ReportActiveHacks();

// F9 (and Shift+F9, reverse): the next hack of the stepping list replaces the current one in the user's options.
void StepHack(bool reverse);
// The position in the stepping list (0 at start).
extern u32 HackStepPosition;
