/*
 * Passes heap requests through a per-thread gate that can make them fail on demand. The allocating
 * functions reach RequestAllowed directly or through tvAlignedMalloc, while frees bypass it.
 * ScopedAllocFailure sets the allowance and restores the previous one on destruction, so scopes
 * can nest.
 */
#include "Utilities/ScopedAlloc.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// Heap requests still allowed on this thread before they start failing; negative means no failure is armed.
thread_local int t_allowedRequests = -1;
thread_local int t_requestCount = 0;

bool RequestAllowed()
{
	++t_requestCount;
	if (t_allowedRequests < 0)
		return true;
	if (t_allowedRequests == 0)
		return false;
	// With an allowance of 2, two requests pass and later ones get null until the allowance is
	// changed.
	--t_allowedRequests;
	return true;
}
} // namespace

void* tvMalloc(size_t bytes)
{
	return RequestAllowed() ? std::malloc(bytes) : nullptr;
}

void* tvRealloc(void* ptr, size_t bytes)
{
	return RequestAllowed() ? std::realloc(ptr, bytes) : nullptr;
}

void tvFree(void* ptr)
{
	std::free(ptr);
}

void* tvAlignedMalloc(size_t bytes, size_t align)
{
	if (!RequestAllowed())
		return nullptr;
	void* result = nullptr;
	if (posix_memalign(&result, std::max(align, sizeof(void*)), bytes) != 0)
		return nullptr;
	return result;
}

void* tvAlignedRealloc(void* ptr, size_t newbytes, size_t oldbytes, size_t align)
{
	void* grown = tvAlignedMalloc(newbytes, align);
	// If the new block can't be had, the old one is left untouched and still belongs to the
	// caller.
	if (grown && ptr)
	{
		std::memcpy(grown, ptr, std::min(newbytes, oldbytes));
		std::free(ptr);
	}
	return grown;
}

void tvAlignedFree(void* ptr)
{
	std::free(ptr);
}

namespace HeapTesting
{
ScopedAllocFailure::ScopedAllocFailure(int allowed) : m_previous(t_allowedRequests)
{
	t_allowedRequests = allowed;
}

ScopedAllocFailure::~ScopedAllocFailure()
{
	t_allowedRequests = m_previous;
}

int RequestCount()
{
	return t_requestCount;
}
} // namespace HeapTesting
