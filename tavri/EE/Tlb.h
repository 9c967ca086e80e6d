#pragma once

// The EE's 48-entry TLB. Translation does not walk the TLB at each access: the address translation
// keeps a map of all 4 KB virtual pages, and every TLB write takes the old entry's pages out of that
// map and puts the new entry's pages in. Each page mapped or unmapped is also dropped from the
// recompiled-code cache, so code reached through a new mapping is translated again.

#include "Utilities/Types.h"

// Enters entry i's pages into the address translation (a savestate load maps all 48).
void eeTlbMapEntry(u32 index);
// Takes them out again.
void eeTlbUnmapEntry(u32 index);
