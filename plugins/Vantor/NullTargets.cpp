// The null device has no targets or memory textures. (Kept apart from the rest of the device, so that
// tests can stand in for exactly these.)

#include "TargetCache.h"

void ResolveTargetsInRange(s32, s32) {}

void ResolveRenderTargetsOver(s32, s32) {}

void AddTransferredRange(s32, s32) {}

void MarkMemoryTexturesDirty(s32, s32) {}
