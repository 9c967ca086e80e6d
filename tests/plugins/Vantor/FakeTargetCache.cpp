#include "FakeTargetCache.h"

#include <ostream>

#include "TargetCache.h"

std::vector<TargetCacheCall>& TargetCacheCalls()
{
	static std::vector<TargetCacheCall> calls;
	return calls;
}

void ResolveTargetsInRange(s32 start, s32 end)
{
	TargetCacheCalls().push_back({"resolve", start, end});
}

void ResolveRenderTargetsOver(s32 start, s32 end)
{
	TargetCacheCalls().push_back({"resolveOver", start, end});
}

void AddTransferredRange(s32 start, s32 end)
{
	TargetCacheCalls().push_back({"transferred", start, end});
}

void MarkMemoryTexturesDirty(s32 start, s32 end)
{
	TargetCacheCalls().push_back({"dirty", start, end});
}
