// Stands in for the targets until the target caches are built: there are none to find, write back or drop.

#include "RenderTargetChoice.h"
#include "TargetCache.h"
#include "VantorDevice.h"

void CheckFrame(u32) {}

void ResetRenderCaches() {}

void ResolveAllTargets() {}

void EmptyTargetCaches() {}
