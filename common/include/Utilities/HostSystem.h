#pragma once

// Host queries that any thread may call.

#include "Utilities/Types.h"

// Total physical memory in bytes.
u64 GetMemoryStatus();

// The performance counter: a monotonic clock in ticks of GetTickFrequency() per second.
u64 GetCpuTicks();
// Read once by InitTickFrequency at start-up (on first use when it has not run).
u64 GetTickFrequency();
void InitTickFrequency();
