// The caches have no targets yet: the calls that would write targets back or mark them only reach the observer.

#include "TargetCache.h"

void (*TargetCacheObserver)(const char* what, s32 start, s32 end) = nullptr;

namespace
{
void Observe(const char* what, s32 start, s32 end)
{
	if (TargetCacheObserver)
		TargetCacheObserver(what, start, end);
}
} // namespace

void ResolveTargetsInRange(s32 start, s32 end)
{
	Observe("resolve", start, end);
}

void ResolveRenderTargetsOver(s32 start, s32 end)
{
	Observe("resolveOver", start, end);
}

void AddTransferredRange(s32 start, s32 end)
{
	Observe("transferred", start, end);
}
