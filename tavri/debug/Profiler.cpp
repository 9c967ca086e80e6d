#include "debug/Profiler.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{
std::mutex& ProfilerLock()
{
	static std::mutex lock;
	return lock;
}

std::vector<ProfilerRange>& ProfilerRanges()
{
	static std::vector<ProfilerRange> ranges;
	return ranges;
}
} // namespace

void ProfilerRegisterSource(const wxString& name, const void* base, u32 length)
{
	std::lock_guard<std::mutex> guard(ProfilerLock());
	auto& ranges = ProfilerRanges();
	if (std::any_of(ranges.begin(), ranges.end(), [&](const ProfilerRange& r) { return r.name == name; }))
		return;
	const uptr begin = reinterpret_cast<uptr>(base);
	ranges.push_back({begin, begin + length - 1, length, name, 0});
}

void ProfilerTerminateSource(const wxString& name)
{
	std::lock_guard<std::mutex> guard(ProfilerLock());
	auto& ranges = ProfilerRanges();
	const auto found =
		std::find_if(ranges.begin(), ranges.end(), [&](const ProfilerRange& r) { return r.name == name; });
	if (found != ranges.end())
		ranges.erase(found);
}

bool ProfilerLookup(uptr address)
{
	std::lock_guard<std::mutex> guard(ProfilerLock());
	for (ProfilerRange& r : ProfilerRanges())
	{
		if (r.begin <= address && address <= r.end)
		{
			++r.hits;
			return true;
		}
	}
	return false;
}
