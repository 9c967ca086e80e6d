/*
 * Appends each observed target cache call to one shared list, which tests read and clear through
 * TargetCacheCalls.
 */
#include "FakeTargetCache.h"

#include "TargetCache.h"

std::vector<TargetCacheCall>& TargetCacheCalls()
{
	// Built on first use, whatever the order of static initialisation.
	static std::vector<TargetCacheCall> calls;
	return calls;
}

namespace
{
void Record(const char* what, s32 start, s32 end)
{
	TargetCacheCalls().push_back({what, start, end});
}

struct Install
{
	Install() { TargetCacheObserver = &Record; }
} install;
} // namespace
