#pragma once

// Counts the heap allocations made through operator new on any thread while counting is on. Linking
// tavri_allocation_count replaces the program's global operator new and delete.

namespace AllocationCount
{
void Start();
// Stops counting; the allocations since Start.
int Stop();
} // namespace AllocationCount
