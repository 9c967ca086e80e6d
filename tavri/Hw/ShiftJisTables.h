#pragma once

// The Shift-JIS tables behind ShiftJis.h (generated: scripts/gen-shiftjis-tables.py).

#include "Utilities/Types.h"

// 1 single-byte character, 2 lead byte, 0 anything else (converted as its own value).
extern const u8 ShiftJisByteClass[256];
// UTF-16 of each single-byte character (entries of other classes are 0).
extern const u16 ShiftJisSingleByte[256];
// Per lead byte, the UTF-16 of each trail byte (0xCDCD where the pair is undefined); null for other bytes.
extern const u16* const ShiftJisDoubleByte[256];
