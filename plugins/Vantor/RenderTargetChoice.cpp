// Stands in for the target caches until they are built: there are no targets to find, write back or drop; the
// memory textures are the device's own.

#include "RenderTargetChoice.h"
#include "MemoryTextures.h"
#include "TargetCache.h"
#include "VantorDevice.h"

void CheckFrame(u32) {}

void ResetRenderCaches()
{
	MemoryTextures.DeleteAll();
	DeleteBitmaskTextures();
}

void ResolveAllTargets() {}

void EmptyTargetCaches() {}
