/*
 * Counts allocations by replacing the global operator new and delete with versions over malloc and
 * free that add to an atomic counter between Start and Stop.
 */
#include "AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> s_counting{false};
std::atomic<int> s_count{0};
} // namespace

namespace AllocationCount
{
void Start()
{
	s_count = 0;
	s_counting = true;
}

int Stop()
{
	s_counting = false;
	return s_count.load();
}
} // namespace AllocationCount

void* operator new(std::size_t size)
{
	if (s_counting.load(std::memory_order_relaxed))
		s_count.fetch_add(1, std::memory_order_relaxed);
	// malloc(0) may return null, which would be taken for a failure here.
	if (void* p = std::malloc(size ? size : 1))
		return p;
	throw std::bad_alloc();
}
// Goes through the single-object form, so an array counts once.
void* operator new[](std::size_t size)
{
	return operator new(size);
}
void operator delete(void* p) noexcept
{
	std::free(p);
}
void operator delete[](void* p) noexcept
{
	std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
	std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
	std::free(p);
}
