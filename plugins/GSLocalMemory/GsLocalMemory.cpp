/*
 * Gives both buffers static storage, so nothing here allocates them.
 */
#include "GsLocalMemory.h"

alignas(1024) u8 GsLocalMemory[GsMemorySize + GsMemoryGuardSize];
alignas(1024) u8 ClutCopy[ClutCopySize];
