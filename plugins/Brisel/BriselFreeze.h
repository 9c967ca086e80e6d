#pragma once

// Brisel's savestate block: GS memory, the CLUT copy, `gs` with the GIF path records and the first 260 bytes of
// both drawing contexts, at fixed offsets. Render and depth targets are not saved: saving writes them back into
// GS memory first, loading drops them so that the next draws rebuild them from memory.

#include <cstddef>

#include "Utilities/Types.h"

inline constexpr u32 FreezeVersion = 0xaa000005;
// The earlier form: no size word in front of `gs`.
inline constexpr u32 FreezeVersionNoGsSize = 0xaa000004;

// Where the fields lie in a block of the current version.
inline constexpr size_t FreezeTagOffset = 0;
inline constexpr size_t FreezeVersionOffset = 16;
inline constexpr size_t FreezeBoundContextOffset = 32;
inline constexpr size_t FreezeContextSizeOffset = 36;
inline constexpr size_t FreezeMemoryOffset = 40;
inline constexpr size_t FreezeClutOffset = 0x400028;
inline constexpr size_t FreezeClutBytes = 1024;
inline constexpr size_t FreezeGsSizeOffset = 0x400428;
inline constexpr size_t FreezeGsOffset = 0x40042c;
inline constexpr size_t FreezeContextOffset = 0x4005fc;
inline constexpr size_t FreezeWrittenBytes = 0x400804;
// What GSfreeze reports for the size: 40 bytes more than the written part.
inline constexpr s32 FreezeBlockSize = 4196396;

// Writes the block into data, which holds FreezeBlockSize bytes; the bytes between the fields are left as they
// are. Every target is written back into GS memory first.
void SaveFreezeBlock(u8* data);

// Reads a block of size bytes. False for a bad block (wrong tag or version, shorter than its sizes say, or a
// register or path record the handlers could never have left): the state then stays as it was, except for the
// CLAMP caches, which every load clears.
bool LoadFreezeBlock(const u8* data, s32 size);
