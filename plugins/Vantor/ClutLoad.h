#pragma once

// When a TEX0 or TEX2 write loads the GS CLUT buffer (CLD), and whether a load would change it.

#include "Utilities/Types.h"

// CLD handling for the context's latched TEX0: 0 none, 1 load, 2/3 remember CBP in clutCbp0/1 and load,
// 4/5 load only when CBP differs from the remembered one (and remember it), 6/7 load. A load flushes the
// other context first. Clears a pending TEXFLUSH request.
void LoadClutIfNeeded(u32 contextIndex);

// True when loading the CLUT this TEX0 high word names would change the CLUT buffer.
bool CheckClutChange(u32 tex0Hi, u32 texturePsm);
