/*
 * Compares the memory size and tick counter with what Linux itself reports.
 */
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Utilities/HostSystem.h"

namespace
{
TEST(HostSystem, MemoryMatchesTheKernelsTotal)
{
	std::ifstream meminfo("/proc/meminfo");
	std::string key;
	unsigned long long kb = 0;
	meminfo >> key >> kb;
	ASSERT_EQ(key, "MemTotal:");
	// The kernel counts in units of 1024 bytes, hence the division.
	EXPECT_EQ(GetMemoryStatus() / 1024, kb);
}

TEST(HostSystem, TicksAreNanosecondsAndNeverGoBack)
{
	InitTickFrequency();
	EXPECT_EQ(GetTickFrequency(), 1000000000ull);
	const u64 a = GetCpuTicks();
	const u64 b = GetCpuTicks();
	EXPECT_GT(a, 0u);
	// Two quick reads may return the same tick.
	EXPECT_GE(b, a);
}
} // namespace
