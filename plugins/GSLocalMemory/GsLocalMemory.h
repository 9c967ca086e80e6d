#pragma once

// The GS local memory: the 4 MB in which the console's GS keeps every frame buffer, depth buffer,
// texture and CLUT, and the plug-in's copy of the GS CLUT buffer.
//
// Both live for the whole life of the library: they are zero-filled when it is loaded and released when
// it is unloaded. Behind the 4 MB lies a 64 KB guard that no address reaches: every address computed from
// guest registers is wrapped at 4 MB first.

#include "Utilities/Types.h"

constexpr u32 GsMemorySize = 0x400000;
constexpr u32 GsMemoryGuardSize = 0x10000;
constexpr u32 GsMemoryMask = GsMemorySize - 1;

// 256-byte blocks, 8 KB pages of 32 blocks.
constexpr u32 GsBlockSize = 256;
constexpr u32 GsPageSize = 8192;

alignas(1024) extern u8 GsLocalMemory[GsMemorySize + GsMemoryGuardSize];

// The CLUT buffer proper is the first kilobyte; a 256-entry CLUT loaded at a nonzero CSA runs on into the
// second.
constexpr u32 ClutCopySize = 2048;
constexpr u32 ClutBufferSize = 1024;
alignas(1024) extern u8 ClutCopy[ClutCopySize];
