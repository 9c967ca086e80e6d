#pragma once

// Counts the heap allocations made through operator new on any thread while counting is on (this test
// program replaces the global operator new and delete).

namespace AllocationCount
{
void Start();
// Stops counting; the allocations since Start.
int Stop();
} // namespace AllocationCount
