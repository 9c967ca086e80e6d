/*
 * Linux queries for total memory and for a monotonic nanosecond clock whose tick rate is stored on
 * first use.
 */
#include "Utilities/HostSystem.h"

#include <atomic>
#include <ctime>

#include <sys/sysinfo.h>

namespace
{
std::atomic<u64> s_tickFrequency{0};
}

u64 GetMemoryStatus()
{
	struct sysinfo info = {};
	if (sysinfo(&info) != 0)
		return 0;
	// totalram counts units of mem_unit bytes; widening first keeps the product in 64 bits.
	return static_cast<u64>(info.totalram) * info.mem_unit;
}

u64 GetCpuTicks()
{
	timespec now = {};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<u64>(now.tv_sec) * 1000000000ull + static_cast<u64>(now.tv_nsec);
}

void InitTickFrequency()
{
	// GetCpuTicks counts nanoseconds.
	s_tickFrequency.store(1000000000ull);
}

u64 GetTickFrequency()
{
	if (s_tickFrequency.load() == 0)
		InitTickFrequency();
	return s_tickFrequency.load();
}
