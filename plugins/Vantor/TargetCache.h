#pragma once

// What the drawing device keeps over GS memory (render and depth targets, memory textures) and must hear
// about when GS memory is read or written behind its back. The null device keeps nothing.

#include "Utilities/Types.h"

// Told of every call below with its name ("resolve", "resolveOver", "transferred", "dirty") and range; null in
// the plug-in, where nothing listens.
extern void (*TargetCacheObserver)(const char* what, s32 start, s32 end);

// Before GS memory in [start, end) is read: every render target over it is written back; both contexts are
// flushed first when any overlaps.
void ResolveTargetsInRange(s32 start, s32 end);

// Before [start, end) is partly overwritten: the whole-target write-back of every render target over it
// that is not virtual.
void ResolveRenderTargetsOver(s32 start, s32 end);

// A host-to-local transfer wrote [start, end): targets and textures over it are refreshed at the next draw.
void AddTransferredRange(s32 start, s32 end);

// A local-to-local copy wrote [start, end): memory textures made from it are stale.
void MarkMemoryTexturesDirty(s32 start, s32 end);

// Empties both target caches, destroying every target unwritten (callers write them back first when the
// pictures matter).
void EmptyTargetCaches();
