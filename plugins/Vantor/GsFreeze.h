#pragma once

#include "Utilities/Types.h"

// Size the plug-in reports for its savestate block: 40 bytes more than a save writes.
constexpr u32 FreezeBlockSize = 4196588;

void SaveFreezeBlock(u8* block);
// False when the block is not one of ours (tag or version) or too short; nothing but the remembered
// CLAMP words has changed then.
bool LoadFreezeBlock(const u8* block, u32 blockSize);
