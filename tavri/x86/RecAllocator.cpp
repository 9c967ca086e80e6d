/*
 * Holds the process-wide flush hook and a separate MMX allocator pointer for each thread.
 */
#include "x86/RecAllocator.h"

recFlushForCallFn recFlushForCallHandler = nullptr;

namespace
{
thread_local MmxRegisterAllocator* s_mmxAllocator = nullptr;
}

void SetMmxAllocator(MmxRegisterAllocator* allocator)
{
	s_mmxAllocator = allocator;
}

MmxRegisterAllocator* GetMmxAllocator()
{
	return s_mmxAllocator;
}
